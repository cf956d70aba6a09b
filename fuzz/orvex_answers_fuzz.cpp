// The card command library against a PC/SC service that answers anything:
// each entry point is called with arguments from the input, and every
// SCardControl it makes is answered by the input (any bytes, any result code,
// a byte count that may not match what was written). Also the answer check
// alone over each answer layout the library uses.
//
// This target's own SCardControl stands in for pcsc-lite's: the library,
// linked as the shared library it ships as, binds to it first.
//
// Input layout (fuzz::Input fields):
//   Byte   row of kEntryPoints, or from fuzz::kFirstAnswerLayoutRow on a row
//          of kAnswerLayouts
//   U16 a, U16 b, U16 c, Byte d: the row's arguments (lengths, capacities,
//          offsets, slot, codes; d bit 7: null buffers, bit 6: null returned
//          length)
//   then one answer per SCardControl call, each:
//     Byte   result: 0 success, else a PC/SC failure
//     Byte   bit 0: the byte count reported is U16 below, not the bytes written
//     U16    reported byte count
//     Counted() the answer bytes (written up to the caller's capacity)
//
// Adding an entry point: a row in kEntryPoints (in the family's section) that
// calls it with buffers of exactly the stated capacity and checks what it
// reports; adding an answer layout: a row in kAnswerLayouts.
#include <winscard.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cardlib/orvex_api.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_layouts.h"
#include "orvexemv/escape_frame.h"
#include "orvexemv/orvex_exports.h"
#include "wire/orvex_requests.h"

namespace {

using fuzz::Require;
using Bytes = std::vector<std::uint8_t>;
namespace wire = orvex::wire;

constexpr SCARDHANDLE kCard = 0x1234;
// Caller capacities tried: past every payload the library takes (256).
constexpr std::uint32_t kMaxCapacity = 300;
constexpr std::uint32_t kMaxVersionTextLength = 16;
constexpr std::uint8_t kNullBuffersFlag = 0x80;
constexpr std::uint8_t kNullLengthFlag = 0x40;
// Most SCardControl calls one entry point makes.
constexpr int kMaxCallsPerEntryPoint = 64;

constexpr LONG kServiceFailures[] = {SCARD_E_INVALID_HANDLE,      SCARD_E_NOT_TRANSACTED, SCARD_W_REMOVED_CARD,
                                     SCARD_E_INSUFFICIENT_BUFFER, SCARD_E_TIMEOUT,        SCARD_F_COMM_ERROR};

// The PC/SC service of the current input.
fuzz::Input* g_service = nullptr;
int g_calls = 0;
// The answer bytes the service has handed over for the current call: what it
// reports, up to the receive buffer's size (a library cannot tell a
// misreported count from a true one, but must never go past either).
std::uint64_t g_written = 0;

struct Arguments {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  std::uint8_t d = 0;

  std::uint32_t Capacity() const { return a % (kMaxCapacity + 1); }
  bool NullBuffers() const { return (d & kNullBuffersFlag) != 0; }
  // The pointer for a returned length, or none when the input asks for that.
  std::uint32_t* Length(std::uint32_t& variable) const { return (d & kNullLengthFlag) != 0 ? nullptr : &variable; }
};

// A caller buffer of exactly `size` bytes (a write past it is a sanitizer
// report), or none when the input asks for null buffers.
struct CallerBuffer {
  CallerBuffer(std::uint32_t size, bool null) : bytes(size, 0xA5), isNull(null) {}
  std::uint8_t* data() { return isNull ? nullptr : bytes.data(); }
  Bytes bytes;
  bool isNull;
};

// ---- Entry points -----------------------------------------------------------

OrvexStatus GetDllVersion(const Arguments& args) {
  const std::uint32_t length = args.a % (kMaxVersionTextLength + 1);
  std::vector<char> text(length);
  return Orvex_GetDllVersion(length, args.NullBuffers() ? nullptr : text.data());
}

OrvexStatus GetFirmwareVersion(const Arguments& args) {
  const std::uint32_t capacity = args.Capacity();
  CallerBuffer buffer(capacity, args.NullBuffers());
  std::uint32_t returned = 0;
  const OrvexStatus status = Orvex_CmdGetFirmwareVersion(kCard, args.d, capacity, buffer.data(), args.Length(returned));
  if (status == kOrvexOk) Require(returned == wire::kFirmwareVersionSize && returned <= capacity);
  return status;
}

OrvexStatus FirmwareWrite(const Arguments& args) {
  const std::uint32_t length = args.Capacity();
  CallerBuffer data(length, args.NullBuffers());
  return Orvex_CmdFirmwareWrite(kCard, args.b, args.c, length, data.data());
}

OrvexStatus SwitchCardMode(const Arguments& args) {
  return Orvex_SwitchCardMode(kCard, args.b, args.d);
}

OrvexStatus SwitchCertificationMode(const Arguments& args) {
  return Orvex_SwitchCertificationMode(kCard, args.b);
}

OrvexStatus FirmwareRead(const Arguments& args) {
  const std::uint32_t length = args.Capacity();
  CallerBuffer buffer(length, args.NullBuffers());
  std::uint32_t returned = 0;
  const OrvexStatus status = Orvex_CmdFirmwareRead(kCard, args.b, args.c, length, buffer.data(), args.Length(returned));
  if (status == kOrvexOk) Require(returned == length);
  return status;
}

OrvexStatus PowerOn(const Arguments& args) {
  const std::uint32_t capacity = args.Capacity();
  CallerBuffer atr(capacity, args.NullBuffers());
  std::uint32_t atrLength = 0;
  const OrvexStatus status = Orvex_PowerOn(kCard, args.b, capacity, atr.data(), args.Length(atrLength));
  if (status == kOrvexOk) Require(atrLength >= 1 && atrLength <= capacity);
  return status;
}

OrvexStatus PowerOff(const Arguments& args) {
  return Orvex_PowerOff(kCard, args.b);
}

OrvexStatus GetReaderDescriptor(const Arguments& args) {
  const std::uint32_t length = args.Capacity();
  CallerBuffer buffer(length, args.NullBuffers());
  std::uint32_t returned = 0;
  const OrvexStatus status =
      Orvex_GetReaderDescriptor(kCard, args.d, args.b, length, buffer.data(), args.Length(returned));
  if (status == kOrvexOk) Require(returned <= length);
  return status;
}

OrvexStatus SetBaudRate(const Arguments& args) {
  return Orvex_SetBaudRate(kCard, args.b, args.d);
}

// ---- Memory-card entry points -------------------------------------------------
//
// Each is called with caller buffers of exactly the room the call is told of
// (ASan's red zones are the guard bytes around them); every count reported
// must fit that room and the bytes the service actually wrote.

// Largest count tried where a call takes an int or 32-bit count: past every
// card's memory (1568 AT88SC102 bits).
constexpr std::uint32_t kMaxLongCount = 1700;
constexpr std::uint8_t kOtherSlotFlag = 0x20;
constexpr std::uint8_t kNegativeCountFlag = 0x10;

std::uint32_t Slot(const Arguments& args) { return (args.d & kOtherSlotFlag) != 0 ? args.c : 0; }
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
// A signed count: negative when the input asks, else up to kMaxLongCount.
std::int32_t SignedCount(const Arguments& args) {
  return (args.d & kNegativeCountFlag) != 0 ? -static_cast<std::int32_t>(args.a)
                                            : static_cast<std::int32_t>(args.a % (kMaxLongCount + 1));
}
std::uint32_t RoomFor(std::int32_t count) { return count > 0 ? static_cast<std::uint32_t>(count) : 0; }

void RequireReported(std::uint64_t reported, std::uint64_t room) {
  Require(reported <= room && reported <= g_written);
}

// -- SLE4432/42
OrvexStatus Sle4442Read(const Arguments& args,
                        OrvexStatus (*read)(const Arguments&, std::uint8_t, std::uint8_t*, std::uint32_t*)) {
  const std::uint8_t length = Low(args.a);
  CallerBuffer buffer(length, args.NullBuffers());
  std::uint32_t count = 0;
  const OrvexStatus status = read(args, length, buffer.data(), args.Length(count));
  RequireReported(count, length);
  if (status == kOrvexOk && !args.NullBuffers() && (args.d & kNullLengthFlag) == 0) Require(count == length);
  return status;
}

OrvexStatus Sle4442ReadMain(const Arguments& args) {
  return Sle4442Read(args, [](const Arguments& a, std::uint8_t length, std::uint8_t* buffer, std::uint32_t* count) {
    return SLE4442Cmd_ReadMainMemory(kCard, Slot(a), Low(a.b), length, buffer, count);
  });
}
OrvexStatus Sle4442ReadProtection(const Arguments& args) {
  return Sle4442Read(args, [](const Arguments& a, std::uint8_t length, std::uint8_t* buffer, std::uint32_t* count) {
    return SLE4442Cmd_ReadProtectionMemory(kCard, Slot(a), length, buffer, count);
  });
}
OrvexStatus Sle4442ReadSecurity(const Arguments& args) {
  return Sle4442Read(args, [](const Arguments& a, std::uint8_t length, std::uint8_t* buffer, std::uint32_t* count) {
    return SLE4442Cmd_ReadSecurityMemory(kCard, Slot(a), length, buffer, count);
  });
}
OrvexStatus Sle4442UpdateMain(const Arguments& args) {
  return SLE4442Cmd_UpdateMainMemory(kCard, Slot(args), Low(args.b), High(args.b));
}
OrvexStatus Sle4442WriteProtection(const Arguments& args) {
  return SLE4442Cmd_WriteProtectionMemory(kCard, Slot(args), Low(args.b), High(args.b));
}
OrvexStatus Sle4442UpdateSecurity(const Arguments& args) {
  return SLE4442Cmd_UpdateSecurityMemory(kCard, Slot(args), Low(args.b), High(args.b));
}
OrvexStatus Sle4442Compare(const Arguments& args) {
  return SLE4442Cmd_CompareVerificationData(kCard, Slot(args), Low(args.b), High(args.b));
}
OrvexStatus Sle4442Verify(const Arguments& args) {
  const std::uint32_t length = args.a % (wire::kSle4442PinSize + 2);
  CallerBuffer pin(length, args.NullBuffers());
  return SLE4442Cmd_Verify(kCard, Slot(args), length, pin.data());
}

// -- AT24C
OrvexStatus Eeprom24Write(const Arguments& args, bool generic) {
  const std::uint32_t count = args.Capacity();
  CallerBuffer data(count, args.NullBuffers());
  const std::uint32_t pageSize = High(args.c) + (args.c & 1);  // 0..256
  const auto write = generic ? &EepromCmd_Write : &AT24CxxCmd_Write;
  return write(kCard, Slot(args) & 1, static_cast<std::uint8_t>(args.d & 0x7F), args.b, pageSize, count, data.data());
}
OrvexStatus Eeprom24Read(const Arguments& args, bool generic) {
  const std::uint32_t length = args.Capacity();
  CallerBuffer buffer(length, args.NullBuffers());
  std::uint32_t count = 0;
  const auto read = generic ? &EepromCmd_Read : &AT24CxxCmd_Read;
  const OrvexStatus status =
      read(kCard, Slot(args) & 1, static_cast<std::uint8_t>(args.d & 0x7F), args.b, length, buffer.data(),
           args.Length(count));
  RequireReported(count, length);
  return status;
}
OrvexStatus At24Write(const Arguments& args) { return Eeprom24Write(args, false); }
OrvexStatus At24Read(const Arguments& args) { return Eeprom24Read(args, false); }
OrvexStatus EepromWrite(const Arguments& args) { return Eeprom24Write(args, true); }
OrvexStatus EepromRead(const Arguments& args) { return Eeprom24Read(args, true); }

// -- SLE4418/28
OrvexStatus Sle4428WriteWithPB(const Arguments& args) {
  return SLE4428Cmd_WriteEraseWithPB(kCard, Slot(args), args.b, High(args.c));
}
OrvexStatus Sle4428WriteWithoutPB(const Arguments& args) {
  return SLE4428Cmd_WriteEraseWithoutPB(kCard, Slot(args), args.b, High(args.c));
}
OrvexStatus Sle4428WritePB(const Arguments& args) {
  return SLE4428Cmd_WritePBWithDataComparison(kCard, Slot(args), args.b, High(args.c));
}
OrvexStatus Sle4428Read(const Arguments& args, bool nine) {
  // The room is told through *count; the length asked may exceed it.
  const std::uint32_t room = args.Capacity();
  const std::uint32_t length = args.c % (kMaxCapacity + 1);
  CallerBuffer data(room, args.NullBuffers());
  CallerBuffer protection(room, args.NullBuffers());
  std::uint32_t count = room;
  const std::uint32_t address = args.b % (wire::kSle4428MemorySize + 2);
  const OrvexStatus status =
      nine ? SLE4428Cmd_Read9Bits(kCard, 0, address, length, data.data(), protection.data(), args.Length(count))
           : SLE4428Cmd_Read8Bits(kCard, 0, address, length, data.data(), args.Length(count));
  if ((args.d & kNullLengthFlag) == 0) {
    RequireReported(count, std::min(room, length));
    if (status == kOrvexOk) Require(count == length);
  }
  return status;
}
OrvexStatus Sle4428Read9(const Arguments& args) { return Sle4428Read(args, true); }
OrvexStatus Sle4428Read8(const Arguments& args) { return Sle4428Read(args, false); }
OrvexStatus Sle4428VerifyAndErase(const Arguments& args) {
  std::uint32_t reason = 0;
  return SLE4428Cmd_VerifyPSCAndEraseErrorCounter(kCard, Slot(args), Low(args.b), High(args.b), args.Length(reason));
}
OrvexStatus Sle4428WriteErrorCounter(const Arguments& args) {
  return SLE4428Cmd_WriteErrorCounter(kCard, Slot(args), Low(args.b));
}
OrvexStatus Sle4428Verify1st(const Arguments& args) { return SLE4428Cmd_Verify1stPSC(kCard, Slot(args), Low(args.b)); }
OrvexStatus Sle4428Verify2nd(const Arguments& args) { return SLE4428Cmd_Verify2ndPSC(kCard, Slot(args), Low(args.b)); }

// -- AT88SC1608
OrvexStatus At1608Write(const Arguments& args, bool configuration) {
  const std::uint8_t count = Low(args.a);
  CallerBuffer data(count, args.NullBuffers());
  const auto write = configuration ? &AT88SC1608Cmd_WriteConfigurationZone : &AT88SC1608Cmd_WriteUserZone;
  return write(kCard, Slot(args), Low(args.b), count, data.data());
}
OrvexStatus At1608Read(const Arguments& args, bool configuration) {
  const std::uint8_t length = Low(args.a);
  CallerBuffer buffer(length, args.NullBuffers());
  std::uint8_t received = 0;
  const auto read = configuration ? &AT88SC1608Cmd_ReadConfigurationZone : &AT88SC1608Cmd_ReadUserZone;
  const OrvexStatus status = read(kCard, Slot(args), Low(args.b), length, buffer.data(),
                                  (args.d & kNullLengthFlag) != 0 ? nullptr : &received);
  RequireReported(received, length);
  return status;
}
OrvexStatus At1608WriteUser(const Arguments& args) { return At1608Write(args, false); }
OrvexStatus At1608ReadUser(const Arguments& args) { return At1608Read(args, false); }
OrvexStatus At1608WriteConfiguration(const Arguments& args) { return At1608Write(args, true); }
OrvexStatus At1608ReadConfiguration(const Arguments& args) { return At1608Read(args, true); }
OrvexStatus At1608SetUserZone(const Arguments& args) {
  return AT88SC1608Cmd_SetUserZoneAddress(kCard, Slot(args), Low(args.b));
}
OrvexStatus At1608VerifyPassword(const Arguments& args) {
  return AT88SC1608Cmd_VerifyPassword(kCard, Slot(args), Low(args.b) % 9, High(args.b) % 3, Low(args.a), High(args.a),
                                      Low(args.c));
}
OrvexStatus At1608Authentication(const Arguments& args, bool verify) {
  const std::uint32_t length = args.a % (wire::kAt88sc1608AuthenticationSize + 2);
  CallerBuffer bytes(length, args.NullBuffers());
  return verify ? AT88SC1608Cmd_VerifyAuthentication(kCard, Slot(args), length, bytes.data())
                : AT88SC1608Cmd_InitializeAuthentication(kCard, Slot(args), length, bytes.data());
}
OrvexStatus At1608InitializeAuthentication(const Arguments& args) { return At1608Authentication(args, false); }
OrvexStatus At1608VerifyAuthentication(const Arguments& args) { return At1608Authentication(args, true); }
OrvexStatus At1608Raw(const Arguments& args) {
  const std::uint32_t sendLength = args.b % (wire::kAt88sc1608CommandHeader + wire::kAt88sc1608MaxWriteChunk + 4);
  CallerBuffer command(sendLength, args.NullBuffers());
  // The command, address and count bytes from the input; the data as filled.
  if (sendLength > 0) command.bytes[0] = Low(args.c);
  if (sendLength > 1) command.bytes[1] = High(args.c);
  if (sendLength > 2) command.bytes[2] = High(args.b);
  const std::uint32_t capacity = args.Capacity();
  CallerBuffer answer(capacity, args.NullBuffers());
  std::uint32_t answerLength = 0;
  const OrvexStatus status = AT88SC1608Cmd(kCard, 0, sendLength, command.data(), capacity, answer.data(),
                                           args.Length(answerLength));
  RequireReported(answerLength, capacity);
  return status;
}

// -- AT45D041
OrvexStatus At45Command(const Arguments& args) {
  const std::uint32_t length = args.Capacity();
  CallerBuffer writeData(length, args.NullBuffers());
  CallerBuffer readBuffer(length, args.NullBuffers());
  std::uint32_t received = 0;
  const std::uint32_t page = (args.d & kOtherSlotFlag) != 0 ? args.b : args.b % wire::kAt45d041PageCount;
  const std::uint32_t address = args.c % (wire::kAt45d041PageSize + 2);
  const OrvexStatus status = AT45D041Cmd(High(args.c), kCard, 0, page, address, length, writeData.data(), length,
                                         readBuffer.data(), args.Length(received));
  RequireReported(received, length);
  return status;
}

// -- AT88SC102
template <OrvexStatus (*call)(SCARDHANDLE, std::uint32_t)>
OrvexStatus At102Plain(const Arguments& args) {
  return call(kCard, Slot(args));
}
template <OrvexStatus (*call)(SCARDHANDLE, std::uint32_t, std::int32_t)>
OrvexStatus At102Count(const Arguments& args) {
  return call(kCard, Slot(args), SignedCount(args));
}
template <OrvexStatus (*call)(SCARDHANDLE, std::uint32_t, std::int32_t, std::uint8_t*)>
OrvexStatus At102Read(const Arguments& args) {
  const std::int32_t count = SignedCount(args);
  CallerBuffer buffer(RoomFor(count), args.NullBuffers());
  return call(kCard, Slot(args), count, buffer.data());
}
template <OrvexStatus (*call)(SCARDHANDLE, std::uint32_t, std::int32_t, const std::uint8_t*)>
OrvexStatus At102Send(const Arguments& args) {
  const std::int32_t count = SignedCount(args);
  CallerBuffer data(RoomFor(count), args.NullBuffers());
  return call(kCard, Slot(args), count, data.data());
}
OrvexStatus At102GetAddress(const Arguments& args) {
  std::int32_t address = -1;
  const OrvexStatus status = AT88SC102Cmd_OpBitGetAddr(kCard, Slot(args), args.NullBuffers() ? nullptr : &address);
  return status;
}

// -- SLE6636: replyCapacity bounds every reply buffer.
struct Sle6636Reply {
  explicit Sle6636Reply(const Arguments& args) : capacity(Low(args.a)), buffer(capacity, args.NullBuffers()) {}
  void Check() const { RequireReported(length, capacity); }
  std::uint8_t capacity;
  CallerBuffer buffer;
  std::uint32_t length = 0;
};
OrvexStatus Sle6636WriteMemory(const Arguments& args) {
  Sle6636Reply reply(args);
  const std::uint8_t length = Low(args.b) % (wire::kSle6636MemorySize + 2);
  CallerBuffer data(length, args.NullBuffers());
  const OrvexStatus status = SLE6636Cmd_WriteMemory(kCard, Slot(args), High(args.c), Low(args.c), length, data.data(),
                                                    reply.capacity, reply.buffer.data(), args.Length(reply.length));
  reply.Check();
  return status;
}
OrvexStatus Sle6636ReadMemory(const Arguments& args) {
  Sle6636Reply reply(args);
  const OrvexStatus status = SLE6636Cmd_ReadMemory(kCard, Slot(args), Low(args.b), High(args.b), reply.capacity,
                                                   reply.buffer.data(), args.Length(reply.length));
  reply.Check();
  return status;
}
OrvexStatus Sle6636WriteCounter(const Arguments& args) {
  Sle6636Reply reply(args);
  const OrvexStatus status = SLE6636Cmd_WriteCounter(kCard, Slot(args), Low(args.b) % 6, High(args.b), reply.capacity,
                                                     reply.buffer.data(), args.Length(reply.length));
  reply.Check();
  return status;
}
OrvexStatus Sle6636ReadCounters(const Arguments& args) {
  // The counter count is the reply buffer's room.
  Sle6636Reply reply(args);
  const OrvexStatus status =
      SLE6636Cmd_ReadCounters(kCard, Slot(args), reply.capacity, reply.buffer.data(), args.Length(reply.length));
  reply.Check();
  return status;
}
OrvexStatus Sle6636Reload(const Arguments& args) {
  Sle6636Reply reply(args);
  const OrvexStatus status = SLE6636Cmd_Reload(kCard, Slot(args), Low(args.b), reply.capacity, reply.buffer.data(),
                                               args.Length(reply.length));
  reply.Check();
  return status;
}
OrvexStatus Sle6636Authenticate(const Arguments& args) {
  Sle6636Reply reply(args);
  const std::uint8_t challengeLength = Low(args.c) % (wire::kSle6636MaxChallenge + 2);
  CallerBuffer challenge(challengeLength, args.NullBuffers());
  const OrvexStatus status =
      SLE6636Cmd_Authentication(kCard, Slot(args), Low(args.b) % 4, High(args.b), challengeLength, challenge.data(),
                                reply.capacity, reply.buffer.data(), args.Length(reply.length));
  reply.Check();
  return status;
}
OrvexStatus Sle6636Verify(const Arguments& args) {
  Sle6636Reply reply(args);
  const OrvexStatus status = SLE6636Cmd_Verification(kCard, Slot(args), Low(args.b), High(args.b), Low(args.c),
                                                     reply.capacity, reply.buffer.data(), args.Length(reply.length));
  reply.Check();
  return status;
}

struct EntryPoint {
  const char* name;
  OrvexStatus (*call)(const Arguments&);
};

const EntryPoint kEntryPoints[] = {
    {"Orvex_GetDllVersion", &GetDllVersion},
    {"Orvex_CmdGetFirmwareVersion", &GetFirmwareVersion},
    {"Orvex_CmdFirmwareWrite", &FirmwareWrite},
    {"Orvex_SwitchCardMode", &SwitchCardMode},
    {"Orvex_SwitchCertificationMode", &SwitchCertificationMode},
    {"Orvex_CmdFirmwareRead", &FirmwareRead},
    {"Orvex_PowerOn", &PowerOn},
    {"Orvex_PowerOff", &PowerOff},
    {"Orvex_GetReaderDescriptor", &GetReaderDescriptor},
    {"Orvex_SetBaudRate", &SetBaudRate},
    // -- SLE4432/42
    {"SLE4442Cmd_ReadMainMemory", &Sle4442ReadMain},
    {"SLE4442Cmd_UpdateMainMemory", &Sle4442UpdateMain},
    {"SLE4442Cmd_ReadProtectionMemory", &Sle4442ReadProtection},
    {"SLE4442Cmd_WriteProtectionMemory", &Sle4442WriteProtection},
    {"SLE4442Cmd_ReadSecurityMemory", &Sle4442ReadSecurity},
    {"SLE4442Cmd_UpdateSecurityMemory", &Sle4442UpdateSecurity},
    {"SLE4442Cmd_CompareVerificationData", &Sle4442Compare},
    {"SLE4442Cmd_Verify", &Sle4442Verify},

    // -- AT24C
    {"AT24CxxCmd_Write", &At24Write},
    {"AT24CxxCmd_Read", &At24Read},
    {"EepromCmd_Write", &EepromWrite},
    {"EepromCmd_Read", &EepromRead},

    // -- SLE4418/28
    {"SLE4428Cmd_WriteEraseWithPB", &Sle4428WriteWithPB},
    {"SLE4428Cmd_WriteEraseWithoutPB", &Sle4428WriteWithoutPB},
    {"SLE4428Cmd_WritePBWithDataComparison", &Sle4428WritePB},
    {"SLE4428Cmd_Read9Bits", &Sle4428Read9},
    {"SLE4428Cmd_Read8Bits", &Sle4428Read8},
    {"SLE4428Cmd_VerifyPSCAndEraseErrorCounter", &Sle4428VerifyAndErase},
    {"SLE4428Cmd_WriteErrorCounter", &Sle4428WriteErrorCounter},
    {"SLE4428Cmd_Verify1stPSC", &Sle4428Verify1st},
    {"SLE4428Cmd_Verify2ndPSC", &Sle4428Verify2nd},

    // -- AT88SC1608
    {"AT88SC1608Cmd_WriteUserZone", &At1608WriteUser},
    {"AT88SC1608Cmd_ReadUserZone", &At1608ReadUser},
    {"AT88SC1608Cmd_WriteConfigurationZone", &At1608WriteConfiguration},
    {"AT88SC1608Cmd_ReadConfigurationZone", &At1608ReadConfiguration},
    {"AT88SC1608Cmd_SetUserZoneAddress", &At1608SetUserZone},
    {"AT88SC1608Cmd_VerifyPassword", &At1608VerifyPassword},
    {"AT88SC1608Cmd_InitializeAuthentication", &At1608InitializeAuthentication},
    {"AT88SC1608Cmd_VerifyAuthentication", &At1608VerifyAuthentication},
    {"AT88SC1608Cmd", &At1608Raw},

    // -- AT45D041
    {"AT45D041Cmd", &At45Command},

    // -- AT88SC102
    {"AT88SC102Cmd_OpReset", &At102Plain<AT88SC102Cmd_OpReset>},
    {"AT88SC102Cmd_SetFusPinLow", &At102Plain<AT88SC102Cmd_SetFusPinLow>},
    {"AT88SC102Cmd_SetFusPinHigh", &At102Plain<AT88SC102Cmd_SetFusPinHigh>},
    {"AT88SC102Cmd_SetRstPinLow", &At102Plain<AT88SC102Cmd_SetRstPinLow>},
    {"AT88SC102Cmd_SetRstPinHigh", &At102Plain<AT88SC102Cmd_SetRstPinHigh>},
    {"AT88SC102Cmd_OpBitsRead", &At102Read<AT88SC102Cmd_OpBitsRead>},
    {"AT88SC102Cmd_OpBitsIncAddr", &At102Count<AT88SC102Cmd_OpBitsIncAddr>},
    {"AT88SC102Cmd_OpBitsGotoAddr", &At102Count<AT88SC102Cmd_OpBitsGotoAddr>},
    {"AT88SC102Cmd_OpBitGetAddr", &At102GetAddress},
    {"AT88SC102Cmd_OpSingleBitWrite", &At102Plain<AT88SC102Cmd_OpSingleBitWrite>},
    {"AT88SC102Cmd_OpSingleBitErase", &At102Plain<AT88SC102Cmd_OpSingleBitErase>},
    {"AT88SC102Cmd_OpBytesIncAddr", &At102Count<AT88SC102Cmd_OpBytesIncAddr>},
    {"AT88SC102Cmd_OpBytesRead", &At102Read<AT88SC102Cmd_OpBytesRead>},
    {"AT88SC102Cmd_OpBytesWrite", &At102Send<AT88SC102Cmd_OpBytesWrite>},
    {"AT88SC102Cmd_OpBytesComp", &At102Send<AT88SC102Cmd_OpBytesComp>},
    {"AT88SC102Cmd_OpStandby", &At102Plain<AT88SC102Cmd_OpStandby>},

    // -- SLE6636
    {"SLE6636Cmd_WriteMemory", &Sle6636WriteMemory},
    {"SLE6636Cmd_ReadMemory", &Sle6636ReadMemory},
    {"SLE6636Cmd_WriteCounter", &Sle6636WriteCounter},
    {"SLE6636Cmd_ReadCounters", &Sle6636ReadCounters},
    {"SLE6636Cmd_Reload", &Sle6636Reload},
    {"SLE6636Cmd_Authentication", &Sle6636Authenticate},
    {"SLE6636Cmd_Verification", &Sle6636Verify},

};

// ---- Answer layouts: a status byte and a payload of min..max bytes ----------

struct AnswerLayout {
  const char* name;
  std::size_t minPayload;
  std::size_t maxPayload;
};

const AnswerLayout kAnswerLayouts[] = {
    {"status only", 0, 0},
    {"firmware version", wire::kFirmwareVersionSize, wire::kFirmwareVersionSize},
    {"firmware block", wire::kFirmwareBlockSize, wire::kFirmwareBlockSize},
    {"ATR", 1, wire::kMaxAnswerPayload},
    {"descriptor bytes", 0, wire::kMaxAnswerPayload},
    // -- SLE4432/42

    // -- AT24C

    // -- SLE4418/28

    // -- AT88SC1608

    // -- AT45D041

    // -- AT88SC102

    // -- SLE6636

};

void CheckLayout(const AnswerLayout& layout, std::span<const std::uint8_t> answer) {
  const orvex::CheckedAnswer checked = orvex::CheckAnswer(answer, layout.minPayload, layout.maxPayload);
  if (checked.status != kOrvexOk) {
    Require(checked.payload.empty());
    return;
  }
  Require(checked.payload.size() >= layout.minPayload && checked.payload.size() <= layout.maxPayload);
  Require(checked.payload.data() >= answer.data() &&
          checked.payload.data() + checked.payload.size() <= answer.data() + answer.size());
}

}  // namespace

// The PC/SC service: answers from the input; past its end, "no card".
extern "C" LONG SCardControl(SCARDHANDLE card, DWORD controlCode, LPCVOID send, DWORD sendLength, LPVOID receive,
                             DWORD receiveLength, LPDWORD bytesReturned) {
  Require(card == kCard && controlCode == wire::kEscapeControlCode);
  // Every request the library sends has the vendor header, and none but the
  // monitor command (which the library never sends) may look like it to the
  // bridge: 8 bytes with 0x54 second.
  const auto* request = static_cast<const std::uint8_t*>(send);
  Require(send != nullptr && sendLength >= wire::kHeaderSize && request[0] == wire::kVendorRequestType);
  Require(!(sendLength == wire::kHeaderSize &&
            request[wire::kOffsetRequest] == static_cast<std::uint8_t>(wire::RequestCode::kMonitor)));
  Require(++g_calls <= kMaxCallsPerEntryPoint);
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (g_service == nullptr || g_service->Empty()) return SCARD_W_REMOVED_CARD;

  fuzz::Input& service = *g_service;
  const std::uint8_t result = service.Byte();
  const bool misreport = service.Flag();
  const std::uint16_t reported = service.U16();
  const auto answer = service.Counted();
  if (result != 0) return kServiceFailures[result % std::size(kServiceFailures)];
  // A service writes no more than the receive buffer holds; what it reports
  // is another matter.
  const std::size_t written = std::min<std::size_t>(answer.size(), receiveLength);
  if (written > 0) std::memcpy(receive, answer.data(), written);
  g_written += misreport ? std::min<std::uint64_t>(reported, receiveLength) : written;
  if (bytesReturned != nullptr) *bytesReturned = misreport ? reported : static_cast<DWORD>(written);
  return SCARD_S_SUCCESS;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(std::span(data, size));
  const std::uint8_t row = input.Byte();
  Arguments args;
  args.a = input.U16();
  args.b = input.U16();
  args.c = input.U16();
  args.d = input.Byte();

  if (row >= fuzz::kFirstAnswerLayoutRow) {
    const std::size_t layout = row - fuzz::kFirstAnswerLayoutRow;
    if (layout >= std::size(kAnswerLayouts)) return 0;
    // The answer check alone, on the first answer's bytes.
    input.Take(4);
    CheckLayout(kAnswerLayouts[layout], input.Counted());
    return 0;
  }
  if (row >= std::size(kEntryPoints)) return 0;
  g_service = &input;
  g_calls = 0;
  g_written = 0;
  static_cast<void>(kEntryPoints[row].call(args));
  g_service = nullptr;
  return 0;
}
