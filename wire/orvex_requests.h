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
  // The chip's own commands, one request each; wIndex of an update or write
  // carries the data byte. Answers: status, then the bytes read.
  kSle4442ReadMainMemory = 0xB0,           // wValue: address; wLength: count (address + count <= 256)
  kSle4442UpdateMainMemory = 0xB1,         // wValue: address; wIndex: data byte
  kSle4442ReadProtectionMemory = 0xB2,     // wLength: count (at most 4)
  kSle4442WriteProtectionMemory = 0xB3,    // wValue: address (0..31); wIndex: the byte's expected contents
  kSle4442ReadSecurityMemory = 0xB4,       // wLength: count (at most 4); SLE4432: refused
  kSle4442UpdateSecurityMemory = 0xB5,     // wValue: address (0..3); wIndex: data byte
  kSle4442CompareVerificationData = 0xB6,  // wValue: address (1..3); wIndex: data byte
  kSle4442Verify = 0xB7,                   // wLength: 3; data: the PIN; the reader runs the chip's verification

  // -- AT24C
  // One two-wire bus transaction each. wValue: the address bytes as they go
  // on the bus (the first one sent in the high byte when there are two);
  // wIndex low byte: the 7-bit device address, block bits included; wIndex
  // high byte: how many address bytes are sent (0, 1 or 2; 0 reads on from
  // the chip's own address counter). The chip takes as many of the bytes that
  // follow its device address as its own addressing uses.
  kAt24cWrite = 0xB8,  // wLength: data count (at most one page write, kAt24cMaxTransfer); data: the bytes
  kAt24cRead = 0xB9,   // wLength: count (at most kAt24cMaxTransfer); answer: status, the bytes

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
  // The chip is driven through its lines and its bit address counter; the
  // counter moves only by kAt88sc102Line (reset), the two increments and
  // kAt88sc102Goto. Reads, writes and compares work from the counter without
  // moving it. wIndex carries the slot.
  kAt88sc102Line = 0xE0,          // wValue: At88sc102LineOperation
  kAt88sc102BitsIncAddr = 0xE1,   // wValue: bits to add to the counter
  kAt88sc102BytesIncAddr = 0xE2,  // wValue: bytes (8 bits each) to add to the counter
  kAt88sc102Goto = 0xE3,          // wValue: bit address
  kAt88sc102GetAddr = 0xE4,       // wLength: 2; answer: status, address (16-bit little-endian)
  kAt88sc102BitsRead = 0xE5,    // wValue: offset in bits from the counter; wLength: bits; answer: status, a byte a bit
  kAt88sc102BytesRead = 0xE6,   // wValue: offset in bytes from the counter; wLength: bytes; answer: status, bytes
  kAt88sc102SingleBit = 0xE7,   // wValue: At88sc102BitOperation on the bit at the counter
  kAt88sc102BytesWrite = 0xE8,  // wLength: bytes; data: the bytes
  kAt88sc102BytesCompare = 0xE9,  // wLength: bytes; data: the bytes (at a code's address: presenting it)

  // -- SLE6636
  // Every answer carries the card's reply after the status byte. wIndex
  // carries the slot.
  kSle6636WriteMemory = 0xF0,   // wValue: address; wLength: bytes; data: the bytes; reply: the bytes as now held
  kSle6636ReadMemory = 0xF1,    // wValue: address; wLength: bytes; reply: the bytes
  kSle6636WriteCounter = 0xF2,  // wValue: stage (low byte), data (high byte); reply: the counter stages
  kSle6636ReadCounters = 0xF3,  // wLength: kSle6636CounterStages; reply: the counter stages
  kSle6636Reload = 0xF4,        // wValue: reload address; reply: the counter stages
  kSle6636Authenticate = 0xF5,  // wValue: key number (low byte), clock (high byte); wLength: challenge bytes;
                                // data: the challenge; reply: kSle6636ResponseSize bytes
  kSle6636Verify = 0xF6,        // wLength: 3; data: TC1, TC2, TC3; reply: one byte, the tries left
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

// -- AT88SC102
// Sub-operations of kAt88sc102Line.
enum class At88sc102LineOperation : std::uint16_t {
  kReset = 0,  // counter to bit address 0
  kFusLow = 1,
  kFusHigh = 2,
  kRstLow = 3,
  kRstHigh = 4,
  kStandby = 5,  // both lines low; counter and presented codes kept
};
// Sub-operations of kAt88sc102SingleBit.
enum class At88sc102BitOperation : std::uint16_t {
  kWrite = 0,  // clear the bit (to 0)
  kErase = 1,  // set the bit (to 1)
};
inline constexpr std::size_t kAt88sc102Bits = 1568;
inline constexpr std::size_t kAt88sc102Bytes = kAt88sc102Bits / 8;  // 196
inline constexpr std::size_t kAt88sc102AddressSize = 2;

// -- SLE6636
inline constexpr std::size_t kSle6636MemorySize = 48;  // addresses 0x00-0x2F
inline constexpr std::size_t kSle6636CounterStages = 5;
inline constexpr std::uint8_t kSle6636LastCounterStage = 4;
inline constexpr std::uint8_t kSle6636LastReloadAddress = 0x1F;
inline constexpr std::uint8_t kSle6636FirstKey = 1;
inline constexpr std::uint8_t kSle6636LastKey = 2;
inline constexpr std::size_t kSle6636MaxChallenge = 6;
inline constexpr std::size_t kSle6636ResponseSize = 6;
inline constexpr std::size_t kSle6636TransportCodeSize = 3;
// SLE4432/42: memory sizes and the PIN (programmable security code).
inline constexpr std::size_t kSle4442MainMemorySize = 256;
inline constexpr std::size_t kSle4442ProtectedBytes = 32;       // bytes 0..31 have a protection bit
inline constexpr std::size_t kSle4442ProtectionMemorySize = 4;  // 32 bits, byte k bit n covers byte 8k + n
inline constexpr std::size_t kSle4442SecurityMemorySize = 4;    // error counter, then the 3 PIN bytes
inline constexpr std::size_t kSle4442PinSize = 3;

// AT24C: largest transfer of one request, and the address-byte field.
inline constexpr std::size_t kAt24cMaxTransfer = 256;
inline constexpr unsigned kAt24cAddressBytesShift = 8;  // in wIndex
inline constexpr std::uint8_t kAt24cDeviceAddressMask = 0x7F;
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
