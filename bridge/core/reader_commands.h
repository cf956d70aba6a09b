// The reader's requests: one routine per CCID message the reader understands,
// plus the chained transmit on top of the transfer.
//
// Every routine works on a channel (channel.h: its request lock, sequence
// counter, poll limit, card state and ATR state) and the port descriptor of
// its line, taken by value. It holds the channel's request lock for its whole
// exchange (the chained transmit once per block; never call one with
// the lock held), sends its frame at most three times and returns a Result:
// 0, an exchange code of result_codes.h, SCARD_E_INSUFFICIENT_BUFFER when the
// answer does not fit the caller's span (the needed length is then reported
// and nothing is copied), or kAnswerTooLong when the answer is longer than the
// bridge's own buffer for it. Answer bytes are awaited for at most the poll
// limit (in milliseconds; 0 still allows 1 ms) per read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/core/bridge_state.h"
#include "bridge/core/channel.h"
#include "bridge/core/result_codes.h"

namespace bridge {

// Largest answers the bridge takes in, by buffer.
inline constexpr std::size_t kMaxAtrLength = 41;            // power-on answer data
inline constexpr std::size_t kMaxAnswerData = 289;          // every other answer
inline constexpr std::size_t kMaxChainedBlockAnswer = 272;  // one block of a chained transmit
// Largest command one transfer or escape frame carries.
inline constexpr std::size_t kMaxCommandData = 389;
// Largest block the chained transmit sends.
inline constexpr std::size_t kChainBlockSize = 262;
inline constexpr std::size_t kProtocolDataSize = 7;

// Power select values of the power-on frame.
inline constexpr std::uint8_t kPowerSelectAutomatic = 0;

// ReaderPowerOn: PC_to_RDR_IccPowerOn with `powerSelect` in byte 7. On success
// sets the card state to present, copies the ATR into `atr` and its length
// into `atrLength`, and byte 9 of the answer into `status`. On any failure
// sets the card state to absent and leaves `atr`, `atrLength` as they were
// (except SCARD_E_INSUFFICIENT_BUFFER, which reports the needed length). The
// channel's ATR state is not touched: see PowerOnIntoAtrStore.
Result ReaderPowerOn(Channel& channel, int port, std::uint8_t powerSelect, std::span<std::uint8_t> atr,
                     std::uint8_t& atrLength, std::uint8_t& status);

// ReaderPowerOn into the channel's ATR store: on success the ATR state holds
// the new ATR (protocol fields unchanged); on failure it stays as it was.
Result PowerOnIntoAtrStore(Channel& channel, int port, std::uint8_t powerSelect, std::uint8_t& status);

// ReaderPowerOff: PC_to_RDR_IccPowerOff. Only the 11-byte header is read, so
// an answer that announces data fails with 0x00040003 and is sent again. On
// success byte 9 (clock status) goes to `status`. Card and ATR state stay.
Result ReaderPowerOff(Channel& channel, int port, std::uint8_t& status);

// ReaderXfrBlock: PC_to_RDR_XfrBlock with wLevelParameter `level`. A header
// that does not come is asked for again with the same bSeq; a time extension
// (bit 7 of bStatus) makes it wait for the next header without sending. On
// success `answerLength` is the answer's data length and `chainParameter` its
// byte 9. At most kMaxCommandData command bytes (else kCommandTooLong).
Result ReaderXfrBlock(Channel& channel, int port, std::uint16_t level, std::span<const std::uint8_t> command,
                      std::span<std::uint8_t> answer, std::uint32_t& answerLength, std::uint8_t& chainParameter);

// ReaderGetParameters: PC_to_RDR_GetParameters. On success the protocol data
// structure goes to `data`, its length to `dataLength`, bProtocolNum to
// `protocolNumber`.
Result ReaderGetParameters(Channel& channel, int port, std::span<std::uint8_t> data, std::uint32_t& dataLength,
                           std::uint8_t& protocolNumber);

// ReaderSetParameters: PC_to_RDR_SetParameters, always 7 data bytes.
// `answerLength` is 0 before the exchange and the answer's data length after a
// success.
Result ReaderSetParameters(Channel& channel, int port, std::uint8_t protocolNumber,
                           std::span<const std::uint8_t, kProtocolDataSize> protocolData,
                           std::span<std::uint8_t> answer, std::uint32_t& answerLength);

// ReaderEscape: PC_to_RDR_Escape. `answerLength` is 0 before the exchange.
// The monitor command (8 bytes, second byte 0x54) has its answer read but not
// validated and nothing copied out. At most kMaxCommandData command bytes.
Result ReaderEscape(Channel& channel, int port, std::span<const std::uint8_t> command, std::span<std::uint8_t> answer,
                    std::uint32_t& answerLength);

// ReaderSetSpeed: the maker's message 0x66 with the speed code (0 = 4800,
// 1 = 9600, 2 = 19200, 3 = 38400 bit/s), answered by 0x86. The reader then
// runs at that speed; the host line is switched by the caller.
Result ReaderSetSpeed(Channel& channel, int port, std::uint8_t speedCode);

// ReaderSetMonitor: the monitor escape 0x40, 0x54, value, 0, 0, 0, 0, 0.
// Non-zero asks the reader to send card-change notifications, 0 stops them.
Result ReaderSetMonitor(Channel& channel, int port, std::uint8_t value);

// TransmitChained: sends `command` in blocks of at most 262 bytes and gathers
// the answer blocks into `answer`; `totalLength` is set to 0 first and then to
// the bytes gathered. When the whole answer does not fit `answer`, the chain
// is still run to its end (so the reader is left in step), `totalLength` gets
// the needed length and the result is SCARD_E_INSUFFICIENT_BUFFER; nothing is
// written past `answer`. A chain parameter the exchange does not foresee
// gives SCARD_F_INTERNAL_ERROR; a failed block ends the transmit with its
// result, `totalLength` holding what was gathered before.
Result TransmitChained(Channel& channel, int port, std::span<const std::uint8_t> command,
                       std::span<std::uint8_t> answer, std::uint32_t& totalLength);

// The drop-in library's forms: the same requests on its one channel, the
// process-wide State(). Only the drop-in calls these; the reader driver
// passes the channel of the reader it serves.
inline Result ReaderPowerOn(int port, std::uint8_t powerSelect, std::span<std::uint8_t> atr, std::uint8_t& atrLength,
                            std::uint8_t& status) {
  return ReaderPowerOn(State(), port, powerSelect, atr, atrLength, status);
}
inline Result PowerOnIntoAtrStore(int port, std::uint8_t powerSelect, std::uint8_t& status) {
  return PowerOnIntoAtrStore(State(), port, powerSelect, status);
}
inline Result ReaderPowerOff(int port, std::uint8_t& status) {
  return ReaderPowerOff(State(), port, status);
}
inline Result ReaderXfrBlock(int port, std::uint16_t level, std::span<const std::uint8_t> command,
                             std::span<std::uint8_t> answer, std::uint32_t& answerLength,
                             std::uint8_t& chainParameter) {
  return ReaderXfrBlock(State(), port, level, command, answer, answerLength, chainParameter);
}
inline Result ReaderGetParameters(int port, std::span<std::uint8_t> data, std::uint32_t& dataLength,
                                  std::uint8_t& protocolNumber) {
  return ReaderGetParameters(State(), port, data, dataLength, protocolNumber);
}
inline Result ReaderSetParameters(int port, std::uint8_t protocolNumber,
                                  std::span<const std::uint8_t, kProtocolDataSize> protocolData,
                                  std::span<std::uint8_t> answer, std::uint32_t& answerLength) {
  return ReaderSetParameters(State(), port, protocolNumber, protocolData, answer, answerLength);
}
inline Result ReaderEscape(int port, std::span<const std::uint8_t> command, std::span<std::uint8_t> answer,
                           std::uint32_t& answerLength) {
  return ReaderEscape(State(), port, command, answer, answerLength);
}
inline Result ReaderSetSpeed(int port, std::uint8_t speedCode) {
  return ReaderSetSpeed(State(), port, speedCode);
}
inline Result ReaderSetMonitor(int port, std::uint8_t value) {
  return ReaderSetMonitor(State(), port, value);
}
inline Result TransmitChained(int port, std::span<const std::uint8_t> command, std::span<std::uint8_t> answer,
                              std::uint32_t& totalLength) {
  return TransmitChained(State(), port, command, answer, totalLength);
}

}  // namespace bridge
