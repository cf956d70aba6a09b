// Reader escape requests: the wire contract between the card command library
// and the reader.
//
// Every request travels as SCardControl(kEscapeControlCode) and reaches the
// reader as a CCID escape message. Its data start with an 8-byte header laid
// out like a USB vendor request, all 16-bit fields little-endian:
//
//   0  bmRequestType  kVendorRequestType (0x40)
//   1  bRequest       one of RequestCode
//   2  wValue         request-specific
//   4  wIndex         request-specific
//   6  wLength        number of answer bytes wanted, or of data bytes that follow
//   8  data           request-specific
//
// The reader's own requests (descriptor memory read, monitor) answer with their
// payload only. Every card-library request answers with one status byte
// (AnswerStatus) followed by its payload, so that the reader can refuse a
// request for a card reason without failing the CCID exchange.
//
// No request except kMonitor may be 8 bytes long with 0x54 as its second byte:
// the bridge reads such a request's answer without validating it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::wire {

inline constexpr std::uint32_t kEscapeControlCode = 0x003136B0;  // SCARD_CTL_CODE(3500)

inline constexpr std::uint8_t kVendorRequestType = 0x40;
inline constexpr std::size_t kHeaderSize = 8;

inline constexpr std::size_t kOffsetRequestType = 0;
inline constexpr std::size_t kOffsetRequest = 1;
inline constexpr std::size_t kOffsetValue = 2;
inline constexpr std::size_t kOffsetIndex = 4;
inline constexpr std::size_t kOffsetLength = 6;

enum class RequestCode : std::uint8_t {
  // The reader's own requests.
  kMonitor = 0x54,               // wValue: 0 notifications off, non-zero on
  kDescriptorMemoryRead = 0xC3,  // wValue: offset; wLength: count (low 8 bits)

  // Reader operations of the card command library. wIndex carries the slot
  // (always 0) where no other use is given; wLength of a request without data
  // is the number of payload bytes wanted after the status byte.
  kGetFirmwareVersion = 0xA0,       // wLength: 8; answer: status, 8 version bytes
  kSwitchCardMode = 0xA1,           // wValue: card type 1..9 (kCardTypeFirst..kCardTypeLast)
  kSwitchCertificationMode = 0xA2,  // wValue: mode
  kFirmwareWrite = 0xA3,            // wValue: block index; wIndex: bank; data: wLength bytes
  kFirmwareRead = 0xA4,             // wValue: block index; wIndex: bank; answer: status, wLength bytes
  kPowerOn = 0xA5,                  // wLength: most ATR bytes wanted (the library asks 256); answer: status, ATR
  kPowerOff = 0xA6,                 // answer: status
  kGetReaderDescriptor = 0xA7,      // wValue: offset; wLength: count; answer: status, bytes
  kSetBaudRate = 0xA8,              // wValue: speed code 0..3 (up to kSpeedCodeLast)

  // Memory-card families: each family owns one range of codes and adds its
  // requests inside it (0xC3 above belongs to the reader).
  //   0xB0-0xB7  SLE4432/42          0xB8-0xBF  AT24C (two-wire EEPROM)
  //   0xC8-0xCF  SLE4418/28          0xD0-0xD7  AT88SC1608
  //   0xD8-0xDF  AT45D041            0xE0-0xEF  AT88SC102
  //   0xF0-0xF7  SLE6636

  // -- SLE4432/42

  // -- AT24C

  // -- SLE4418/28
  // wValue: card address 0..1023 (kSle4428MemorySize); wIndex: slot. The
  // writes carry one data byte; a write to a protected byte, or on an SLE4428
  // before its PSC is verified, is refused (kCardRefused).
  kSle4428WriteEraseWithPB = 0xC8,       // data: the byte; writes it and sets its protection bit
  kSle4428WriteEraseWithoutPB = 0xC9,    // data: the byte
  kSle4428WritePBWithComparison = 0xCA,  // data: the byte; protects when it equals the stored byte
  kSle4428Read9Bits = 0xCB,    // wLength: n (at most kSle4428Max9BitRead); answer: status, n data, n PB bytes (1 = protected)
  kSle4428Read8Bits = 0xCC,    // wLength: n (at most kMaxAnswerPayload); answer: status, n bytes
  kSle4428VerifyPscAndErase = 0xCD,  // data: PSC1, PSC2; answer: status, reason (Sle4428VerifyReason)
  kSle4428WriteErrorCounter = 0xCE,  // data: the counter byte
  kSle4428ComparePscByte = 0xCF,     // wValue: 1 or 2 (which PSC byte); data: the byte

  // -- AT88SC1608
  // One chip command: data = the command bytes as the chip takes them
  // (At88sc1608Command: command, address, count, then data or password or
  // random number); wLength: the answer bytes wanted. Answer: status, then
  // what the chip sends (the bytes read). The card refuses with kCardRefused.
  kAt88sc1608Command = 0xD0,

  // -- AT45D041
  // One chip command: wValue: page 0..2047; wIndex: byte address 0..263 in the
  // buffer or page; wLength: the answer bytes wanted (at most
  // kMaxAnswerPayload); data: the opcode (At45d041Opcode), then the bytes to
  // write. Answer: status, the bytes read.
  kAt45d041Command = 0xD8,

  // -- AT88SC102

  // -- SLE6636
};

// First byte of a card-library request's answer.
enum class AnswerStatus : std::uint8_t {
  kOk = 0x00,
  kBadRequest = 0x01,    // unknown request or malformed header or data
  kNoCard = 0x02,        // no card, or not the card family the request is for
  kWrongMode = 0x03,     // the reader is not in the card family the request needs
  kBadParameter = 0x04,  // a value outside what the card or reader takes
  kCardRefused = 0x05,   // the card refused (wrong PIN, protected area, ...)
};

// Reader firmware version answer: 8 bytes.
inline constexpr std::size_t kFirmwareVersionSize = 8;
// Card types of kSwitchCardMode, as the application numbers its card families.
inline constexpr std::uint8_t kCardTypeFirst = 1;
inline constexpr std::uint8_t kCardTypeLast = 9;
// Highest speed code of kSetBaudRate.
inline constexpr std::uint8_t kSpeedCodeLast = 3;
// Most payload bytes a library request asks for in one answer (the bridge
// carries at most 289 answer bytes: the status byte and this many).
inline constexpr std::size_t kMaxAnswerPayload = 256;

// ---- SLE4418/28 --------------------------------------------------------------
inline constexpr std::size_t kSle4428MemorySize = 1024;
// Data and protection bits travel together: half an answer of each.
inline constexpr std::size_t kSle4428Max9BitRead = kMaxAnswerPayload / 2;
inline constexpr std::uint16_t kSle4428FirstPscByte = 1;
inline constexpr std::uint16_t kSle4428SecondPscByte = 2;
// The reason of kSle4428VerifyPscAndErase, as the application shows it.
enum class Sle4428VerifyReason : std::uint8_t {
  kNoError = 0,          // both PSC bytes matched, the error counter is erased
  kPscIncorrect = 1,     // a PSC byte did not match (an attempt is used up)
  kCounterAtZero = 2,    // no attempt left: the card is locked
};

// ---- AT88SC1608 ----------------------------------------------------------------
// The chip's commands (first byte of a kAt88sc1608Command request). Every
// command is at least kAt88sc1608CommandHeader bytes: command, address, count.
enum class At88sc1608Command : std::uint8_t {
  kWriteUserZone = 0xB0,            // address, count, count data bytes
  kReadUserZone = 0xB1,             // address, count; answer: count bytes
  kSetUserZone = 0xB2,              // zone 0..7, 0
  kVerifyPassword = 0xB3,           // set 0..7 | kAt88sc1608ReadPasswordFlag, 0, 3 password bytes
  kWriteConfigurationZone = 0xB4,   // address, count, count data bytes
  kReadConfigurationZone = 0xB5,    // address, count; answer: count bytes
  kInitializeAuthentication = 0xB6, // 0, 0, 8 random bytes (Q0)
  kVerifyAuthentication = 0xB7,     // 0, 0, 8 bytes (Q1, the host's answer)
};
inline constexpr std::size_t kAt88sc1608CommandHeader = 3;
inline constexpr std::uint8_t kAt88sc1608ReadPasswordFlag = 0x08;
inline constexpr std::size_t kAt88sc1608PasswordSize = 3;
inline constexpr std::size_t kAt88sc1608AuthenticationSize = 8;
inline constexpr std::size_t kAt88sc1608UserZoneSize = 256;
inline constexpr std::size_t kAt88sc1608UserZones = 8;
inline constexpr std::size_t kAt88sc1608ConfigurationZoneSize = 128;
// Most data bytes one write request carries (the chip writes them in one go).
inline constexpr std::size_t kAt88sc1608MaxWriteChunk = 128;

// ---- AT45D041 ------------------------------------------------------------------
enum class At45d041Opcode : std::uint8_t {
  kMainMemoryPageRead = 0x52,
  kBuffer1Read = 0x54,
  kBuffer2Read = 0x56,
  kPageToBuffer1Transfer = 0x53,
  kPageToBuffer2Transfer = 0x55,
  kPageToBuffer1Compare = 0x60,
  kPageToBuffer2Compare = 0x61,
  kBuffer1Write = 0x84,
  kBuffer2Write = 0x87,
  kBuffer1ToPageWithErase = 0x83,
  kBuffer2ToPageWithErase = 0x86,
  kBuffer1ToPageWithoutErase = 0x88,
  kBuffer2ToPageWithoutErase = 0x89,
  kPageProgramThroughBuffer1 = 0x82,
  kPageProgramThroughBuffer2 = 0x85,
  kAutoPageRewriteBuffer1 = 0x58,
  kAutoPageRewriteBuffer2 = 0x59,
  kStatusRegisterRead = 0x57,
};
inline constexpr std::size_t kAt45d041PageSize = 264;
inline constexpr std::size_t kAt45d041PageCount = 2048;
// Most bytes one request writes: the request's data also holds the opcode.
inline constexpr std::size_t kAt45d041MaxWriteChunk = 255;

// Firmware RAM block as the library writes it.
inline constexpr std::size_t kFirmwareBlockSize = 256;
inline constexpr std::size_t kFirmwareBlockCount = 8;

}  // namespace orvex::wire
