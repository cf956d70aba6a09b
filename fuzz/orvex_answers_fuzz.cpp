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
#include "orvexemv/orvex_requests.h"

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

    // -- AT24C

    // -- SLE4418/28

    // -- AT88SC1608

    // -- AT45D041

    // -- AT88SC102

    // -- SLE6636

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
  static_cast<void>(kEntryPoints[row].call(args));
  g_service = nullptr;
  return 0;
}
