// SCardControl: power, transmit, protocol and the reader's escape.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "bridge/core/bridge_state.h"
#include "bridge/core/family_switch.h"
#include "bridge/core/reader_commands.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/card_handle.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {
namespace {

// Offsets in the ATR store used to lay out the protocol data.
constexpr std::size_t kAtrFormatByte = 1;
constexpr std::size_t kAtrTa1 = 2;
constexpr std::uint8_t kFormatTa1Present = 0x10;
constexpr std::uint8_t kDefaultFiDi = 0x11;
// Protocol data after Fi/Di: TCCKS, guard time, waiting integers, clock stop, IFSC, NAD.
constexpr std::array<std::uint8_t, kProtocolDataSize - 1> kProtocolDataTail = {0x10, 0x00, 0x45, 0x00, 0xFE, 0x00};
constexpr std::uint8_t kProtocolNumberT0 = 0;
constexpr std::uint8_t kProtocolNumberT1 = 1;

struct ControlCall {
  int port;
  std::span<const std::uint8_t> input;
  LPVOID out;
  DWORD outCapacity;
  LPDWORD bytesReturned;
};

// The 32-bit value some control codes take as input.
bool ReadInputValue(std::span<const std::uint8_t> input, std::uint32_t& value) {
  if (input.size() < sizeof value) return false;
  std::memcpy(&value, input.data(), sizeof value);
  return true;
}

// Hands an answer to the caller's output buffer, honouring its capacity.
LONG DeliverOutput(std::span<const std::uint8_t> answer, const ControlCall& call) {
  DWORD length = call.outCapacity;
  const LONG result = DeliverAnswer(answer, call.out, &length, Allocation::Refused);
  *call.bytesReturned = length;
  return result;
}

LONG Power(const ControlCall& call) {
  std::uint32_t powerCode = 0;
  if (!ReadInputValue(call.input, powerCode)) return SCARD_E_INVALID_PARAMETER;
  std::uint8_t status = 0;
  if (powerCode == kPowerDown) {
    *call.bytesReturned = 0;
    return ReaderPowerOff(call.port, status);
  }
  const Result powered = PowerOnIntoAtrStore(call.port, static_cast<std::uint8_t>(powerCode & 0xFF), status);
  // The ATR as it now stands: after a failed power-on, the previous one.
  const AtrSnapshot atr = State().atr.Snapshot();
  const LONG delivered = DeliverOutput(atr.Atr(), call);
  if (powered == kSuccess && atr.atrLength != 0) {
    std::array<std::uint8_t, kMaxAnswerData> parameters{};
    std::uint32_t parametersLength = 0;
    std::uint8_t protocolNumber = 0;
    if (ReaderGetParameters(call.port, parameters, parametersLength, protocolNumber) == kSuccess &&
        State().atr.AtrLength() != 0) {
      State().atr.SetProtocol(static_cast<std::uint8_t>(protocolNumber + 1));
      return delivered;
    }
  }
  ClearAtrState();
  return SCARD_E_NO_SMARTCARD;
}

LONG TransmitControl(const ControlCall& call) {
  if (State().atr.AtrLength() == 0) return SCARD_E_NO_SMARTCARD;
  // The input is a protocol-control record (its second field is its length)
  // followed by the command; the record is copied ahead of the answer.
  SCARD_IO_REQUEST header{};
  if (call.input.size() < sizeof header) return SCARD_E_INVALID_PARAMETER;
  std::memcpy(&header, call.input.data(), sizeof header);
  const std::size_t headerLength = header.cbPciLength;
  if (headerLength > call.input.size()) return SCARD_E_INVALID_PARAMETER;
  if (call.out == nullptr || call.outCapacity < headerLength) {
    *call.bytesReturned = headerLength;
    return call.out == nullptr ? SCARD_S_SUCCESS : SCARD_E_INSUFFICIENT_BUFFER;
  }
  auto* out = static_cast<std::uint8_t*>(call.out);
  std::memcpy(out, call.input.data(), headerLength);
  std::uint32_t answerLength = 0;
  const Result result = TransmitChained(call.port, call.input.subspan(headerLength),
                                        std::span(out + headerLength, call.outCapacity - headerLength), answerLength);
  const bool counted = result == kSuccess || result == SCARD_E_INSUFFICIENT_BUFFER;
  *call.bytesReturned = headerLength + (counted ? answerLength : 0);
  return result;
}

LONG SetProtocol(const ControlCall& call) {
  std::uint32_t mask = 0;
  if (!ReadInputValue(call.input, mask)) return SCARD_E_INVALID_PARAMETER;
  std::uint8_t protocolNumber = 0;
  if ((mask & SCARD_PROTOCOL_T1) != 0) {
    protocolNumber = kProtocolNumberT1;
  } else if ((mask & SCARD_PROTOCOL_T0) != 0) {
    protocolNumber = kProtocolNumberT0;
  } else {
    return SCARD_E_UNEXPECTED;
  }
  const AtrSnapshot atr = State().atr.Snapshot();
  std::array<std::uint8_t, kProtocolDataSize> data{};
  const bool useTa1 = (mask & kProtocolDefault) != 0 && (atr.atr[kAtrFormatByte] & kFormatTa1Present) != 0;
  data[0] = useTa1 ? atr.atr[kAtrTa1] : kDefaultFiDi;
  std::copy(kProtocolDataTail.begin(), kProtocolDataTail.end(), data.begin() + 1);
  std::array<std::uint8_t, kMaxAnswerData> answer{};
  std::uint32_t answerLength = 0;
  const Result result = ReaderSetParameters(call.port, protocolNumber, data, answer, answerLength);
  if (result != kSuccess) {
    *call.bytesReturned = 0;
    return result;
  }
  return DeliverOutput(std::span(answer).first(answerLength), call);
}

LONG Escape(const ControlCall& call) {
  std::array<std::uint8_t, kMaxAnswerData> answer{};
  std::uint32_t answerLength = 0;
  const Result result = ProgramReaderEscape(State(), call.port, call.input, answer, answerLength);
  if (result != kSuccess) {
    *call.bytesReturned = 0;
    return result;
  }
  return DeliverOutput(std::span(answer).first(answerLength), call);
}

LONG Control(SCARDHANDLE hCard, DWORD dwControlCode, LPCVOID lpInBuffer, DWORD cbInBufferSize, LPVOID lpOutBuffer,
             DWORD cbOutBufferSize, LPDWORD lpBytesReturned) {
  const LONG handle = CheckCardHandle(hCard);
  if (handle != SCARD_S_SUCCESS) return handle;
  switch (dwControlCode) {
    case kControlNoOperationA:
    case kControlNoOperationB:
    case kIoctlSmartcardGetAttribute:
      return SCARD_S_SUCCESS;
    case kIoctlSmartcardPower:
    case kIoctlSmartcardTransmit:
    case kIoctlSmartcardSetProtocol:
    case kControlReaderEscape:
      break;
    default:
      return SCARD_E_UNEXPECTED;
  }
  if (lpBytesReturned == nullptr || (lpInBuffer == nullptr && cbInBufferSize != 0)) return SCARD_E_INVALID_PARAMETER;
  const ControlCall call{static_cast<int>(hCard),
                         std::span(static_cast<const std::uint8_t*>(lpInBuffer), cbInBufferSize), lpOutBuffer,
                         cbOutBufferSize, lpBytesReturned};
  switch (dwControlCode) {
    case kIoctlSmartcardPower:
      return Power(call);
    case kIoctlSmartcardTransmit:
      return TransmitControl(call);
    case kIoctlSmartcardSetProtocol:
      return SetProtocol(call);
    default:
      return Escape(call);
  }
}

}  // namespace
}  // namespace bridge::exports

// Control requests to the reader over the card handle, by code:
// - 101, 111, IOCTL_SMARTCARD_GET_ATTRIBUTE (0x00310008): nothing done;
// - IOCTL_SMARTCARD_POWER (0x00310004), input a 32-bit power code: 0 powers the
//   card down (ATR state kept, 0 bytes returned); any other code powers it on
//   with the code's low byte as power select, returns the ATR and reads the
//   protocol (SCARD_E_NO_SMARTCARD and the ATR state cleared on failure);
// - IOCTL_SMARTCARD_TRANSMIT (0x00310014), input a protocol-control record and
//   the command: output the record followed by the answer;
// - IOCTL_SMARTCARD_SET_PROTOCOL (0x00310030), input a 32-bit protocol mask:
//   sets the reader's parameters for T=1 or T=0 and returns the parameter
//   bytes (SCARD_E_UNEXPECTED for a mask with neither);
// - 0x003136B0, the reader's escape: the input goes to the reader, its answer
//   to the output; a family switch the reader carried out is recorded for
//   the class-FF storage commands, even when the answer does not fit.
// cbOutBufferSize is honoured: an answer that does not fit gives
// SCARD_E_INSUFFICIENT_BUFFER and its length in *lpBytesReturned, nothing
// written; a null lpOutBuffer asks for the length only. Returns
// SCARD_S_SUCCESS; SCARD_E_UNEXPECTED for the handle 0 or an unknown code;
// SCARD_E_INVALID_HANDLE for a handle that is no open port of the bridge
// (INVALID_HANDLE_VALUE, -1, reaches the reader routines, which answer it
// with 6); SCARD_E_INVALID_PARAMETER for a missing or short input or a null
// lpBytesReturned; or the exchange's code.
VORELINK_EXPORT LONG SCardControl(SCARDHANDLE hCard, DWORD dwControlCode, LPCVOID lpInBuffer, DWORD cbInBufferSize,
                                  LPVOID lpOutBuffer, DWORD cbOutBufferSize, LPDWORD lpBytesReturned) {
  return bridge::exports::Guarded([&] {
    return bridge::exports::Control(hCard, dwControlCode, lpInBuffer, cbInBufferSize, lpOutBuffer, cbOutBufferSize,
                                    lpBytesReturned);
  });
}
