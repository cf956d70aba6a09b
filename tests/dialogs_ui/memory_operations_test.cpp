// The SLE4432/42 and AT24C dialogs' operations without widgets, against a
// scripted card command library and scripted PC/SC calls: what each one calls,
// with which arguments, and what the user sees in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/at24c_operations.h"
#include "dialogs/sle4442_operations.h"
#include "dialogs/text_conversions.h"
#include "pcsc/pcsc_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;

// Only handed through CardAccess: no scripted entry point and no ScriptedPcsc method looks at the
// handle, so no expectation depends on its value.
constexpr SCARDHANDLE kCard = 0x4442;
// The non-ok status most cases script as a refusal; the expected SLE4442 and AT24C messages print
// it in upper case as 0xE0000105.
constexpr OrvexStatus kRefused = 0xE0000105;

// The scripted library: every call is logged as "Name(arguments)" and answered
// from the script (one status per call, kOrvexOk when the script is empty).
struct Script {
  // Every scripted entry point appends here. In the SLE4442 test the view also writes here, and in
  // the AT24C test the PC/SC fake does too, so one list holds the full order of events.
  Log calls;
  // Consumed front first, one status per library call. Read calls consume one as well, so a case
  // lists statuses in exactly the order its calls happen.
  std::deque<OrvexStatus> statuses;
  Bytes readBytes;                             // what a read places in the buffer
  std::optional<std::uint32_t> reportedCount;  // the out count a read reports (default: bytes placed)

  // An empty queue answers kOrvexOk, so a case only needs to script statuses up to the last one it
  // wants to be non-ok.
  OrvexStatus Next() {
    if (statuses.empty()) return kOrvexOk;
    const OrvexStatus status = statuses.front();
    statuses.pop_front();
    return status;
  }
  // The status is taken before anything else, and the count is zeroed first, so a failed read
  // reports 0 bytes and writes nothing. On success min(readBytes size, length) bytes are placed:
  // with four scripted bytes and length 1, only the first is copied. The buffer must hold at least
  // length bytes.
  OrvexStatus Read(std::uint32_t length, std::uint8_t* buffer, std::uint32_t* count) {
    const OrvexStatus status = Next();
    *count = 0;
    if (status != kOrvexOk) return status;
    const std::size_t placed = std::min<std::size_t>(readBytes.size(), length);
    std::copy_n(readBytes.begin(), placed, buffer);
    *count = reportedCount.value_or(static_cast<std::uint32_t>(placed));
    return kOrvexOk;
  }
};
// The entry points are captureless lambdas, so they reach the current Script only through this
// pointer. The fixture sets it in SetUp and clears it in TearDown.
Script* g_script = nullptr;

// Upper-case hex with no prefix and no leading zeros, e.g. 0x0A gives "A" and 300 gives "12C".
// Sixteen characters hold any 32-bit value plus the terminator.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Each entry logs its name and arguments in Hex and ignores the handle and the unnamed second
// argument. The logged text is therefore all a case can assert about a call.
cardlib::EntryPointTable ScriptedTable() {
  cardlib::EntryPointTable t;
  // The length is logged in decimal and each PIN byte in Hex, so the PIN "1 02 03 04" logs as
  // "Verify(4 1 2 3 4)".
  t.SLE4442Cmd_Verify = [](SCARDHANDLE, std::uint32_t, std::uint32_t length, const std::uint8_t* pin) {
    std::string text = "Verify(" + std::to_string(length);
    for (std::uint32_t i = 0; i < length; ++i) text += " " + Hex(pin[i]);
    g_script->calls.push_back(text + ")");
    return g_script->Next();
  };
  t.SLE4442Cmd_ReadMainMemory = [](SCARDHANDLE, std::uint32_t, std::uint8_t address, std::uint8_t length,
                                   std::uint8_t* buffer, std::uint32_t* count) {
    g_script->calls.push_back("ReadMain(" + Hex(address) + " " + Hex(length) + ")");
    return g_script->Read(length, buffer, count);
  };
  t.SLE4442Cmd_UpdateMainMemory = [](SCARDHANDLE, std::uint32_t, std::uint8_t address, std::uint8_t data) {
    g_script->calls.push_back("UpdateMain(" + Hex(address) + " " + Hex(data) + ")");
    return g_script->Next();
  };
  t.SLE4442Cmd_ReadProtectionMemory = [](SCARDHANDLE, std::uint32_t, std::uint8_t length, std::uint8_t* buffer,
                                         std::uint32_t* count) {
    g_script->calls.push_back("ReadProtection(" + Hex(length) + ")");
    return g_script->Read(length, buffer, count);
  };
  t.SLE4442Cmd_WriteProtectionMemory = [](SCARDHANDLE, std::uint32_t, std::uint8_t address, std::uint8_t data) {
    g_script->calls.push_back("WriteProtection(" + Hex(address) + " " + Hex(data) + ")");
    return g_script->Next();
  };
  t.SLE4442Cmd_ReadSecurityMemory = [](SCARDHANDLE, std::uint32_t, std::uint8_t length, std::uint8_t* buffer,
                                       std::uint32_t* count) {
    g_script->calls.push_back("ReadSecurity(" + Hex(length) + ")");
    return g_script->Read(length, buffer, count);
  };
  t.SLE4442Cmd_UpdateSecurityMemory = [](SCARDHANDLE, std::uint32_t, std::uint8_t address, std::uint8_t data) {
    g_script->calls.push_back("UpdateSecurity(" + Hex(address) + " " + Hex(data) + ")");
    return g_script->Next();
  };
  t.SLE4442Cmd_CompareVerificationData = [](SCARDHANDLE, std::uint32_t, std::uint8_t address, std::uint8_t data) {
    g_script->calls.push_back("Compare(" + Hex(address) + " " + Hex(data) + ")");
    return g_script->Next();
  };
  // The data pointer is unnamed, so a write is checked only by device, address, page size and
  // count, never by the bytes written.
  t.AT24CxxCmd_Write = [](SCARDHANDLE, std::uint32_t, std::uint8_t device, std::uint32_t address,
                          std::uint32_t pageSize, std::uint32_t count, const std::uint8_t*) {
    g_script->calls.push_back("Write(" + Hex(device) + " " + Hex(address) + " " + Hex(pageSize) + " " + Hex(count) +
                              ")");
    return g_script->Next();
  };
  // The logged length is the one the operation asked for; a request above the buffer shows up here
  // as 12C.
  t.AT24CxxCmd_Read = [](SCARDHANDLE, std::uint32_t, std::uint8_t device, std::uint32_t address, std::uint32_t length,
                         std::uint8_t* buffer, std::uint32_t* count) {
    g_script->calls.push_back("Read(" + Hex(device) + " " + Hex(address) + " " + Hex(length) + ")");
    return g_script->Read(length, buffer, count);
  };
  return t;
}

// PC/SC calls of Initialize and of the AT24C transaction, logged into the
// same list as the library calls.
class ScriptedPcsc final : public pcsc::PcscApi {
 public:
  // Keeps a reference to the log, so the log must outlive this object; each test builds both
  // inside the same loop iteration.
  explicit ScriptedPcsc(Log& log) : log_(log) {}
  // The keys are the exact logged names, including the argument, e.g. "SetProtocol(3)". A name
  // without an entry succeeds.
  std::map<std::string, LONG> results;  // "PowerDown", "ColdReset", "Current", "Types", "SetProtocol"
  // These values come back in the first output byte. In the Initialize cases, current 1 is named
  // T0, and selected 3 is named T0&T1. With current 0 and selected 0, the reader is asked to
  // select a protocol and no name follows.
  std::uint32_t current = 0, types = 3, selected = 0;
  // Copied as the cold-reset answer; the Initialize expectations print exactly these six bytes
  // after "ATR :".
  Bytes atr = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};

  // Three branches: the power code with a power-down first byte, the power code otherwise (cold
  // reset), and any other code, which is treated as protocol selection. It assumes input holds at
  // least one byte and output can take the whole ATR.
  LONG Control(SCARDHANDLE, DWORD code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD& returned) override {
    returned = 0;
    if (code == pcsc::kIoctlSmartcardPower && input[0] == pcsc::kPowerDown) return Result("PowerDown");
    if (code == pcsc::kIoctlSmartcardPower) {
      // A scripted failure returns before the ATR is copied, so returned stays 0.
      if (const LONG r = Result("ColdReset")) return r;
      std::copy(atr.begin(), atr.end(), output.begin());
      returned = static_cast<DWORD>(atr.size());
      return SCARD_S_SUCCESS;
    }
    // Only the first output byte is set although 4 bytes are reported; the rest of output keeps
    // whatever the caller's buffer held.
    if (const LONG r = Result("SetProtocol(" + std::to_string(input[0]) + ")")) return r;
    output[0] = static_cast<std::uint8_t>(selected);
    returned = 4;
    return SCARD_S_SUCCESS;
  }
  // Any attribute other than the current protocol type is answered and logged as "Types".
  LONG GetAttrib(SCARDHANDLE, DWORD attribute, std::span<std::uint8_t> value, DWORD& length) override {
    const bool isCurrent = attribute == SCARD_ATTR_CURRENT_PROTOCOL_TYPE;
    length = 0;
    if (const LONG r = Result(isCurrent ? "Current" : "Types")) return r;
    value[0] = static_cast<std::uint8_t>(isCurrent ? current : types);
    length = 4;
    return SCARD_S_SUCCESS;
  }
  // End logs whether the disposition was SCARD_LEAVE_CARD, so the AT24C expectations check both
  // that the transaction is closed and how.
  LONG BeginTransaction(SCARDHANDLE) override { return Result("Begin"); }
  LONG EndTransaction(SCARDHANDLE, DWORD disposition) override {
    return Result(disposition == SCARD_LEAVE_CARD ? "End(leave)" : "End(other)");
  }
  // Calls none of these cases should make. They succeed but log "unexpected", which no expected
  // list contains, so such a call fails the comparison.
  LONG EstablishContext(DWORD, SCARDCONTEXT&) override { return Result("unexpected"); }
  LONG ReleaseContext(SCARDCONTEXT) override { return Result("unexpected"); }
  LONG ListReaders(SCARDCONTEXT, char*&, DWORD&) override { return Result("unexpected"); }
  LONG FreeMemory(SCARDCONTEXT, const void*) override { return Result("unexpected"); }
  LONG Connect(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE&, DWORD&) override { return Result("unexpected"); }
  LONG Disconnect(SCARDHANDLE, DWORD) override { return Result("unexpected"); }
  LONG Status(SCARDHANDLE, DWORD&) override { return Result("unexpected"); }
  LONG Transmit(SCARDHANDLE, const SCARD_IO_REQUEST&, std::span<const std::uint8_t>, SCARD_IO_REQUEST*,
                std::span<std::uint8_t>, DWORD&) override {
    return Result("unexpected");
  }

 private:
  // The name is logged before the lookup, so a failing step still appears in the log ahead of the
  // dialog that reports it.
  LONG Result(const std::string& name) {
    log_.push_back(name);
    const auto it = results.find(name);
    return it == results.end() ? SCARD_S_SUCCESS : it->second;
  }
  Log& log_;
};

// The view: every event in order, in the same log.
class RecordingView final : public dialogs::sle4442::Sle4442View {
 public:
  // Writes into a shared log, so view events interleave with the calls that cause them.
  explicit RecordingView(Log& log) : log_(log) {}
  void SetResponseText(const std::string& text) override { log_.push_back("response: " + text); }
  void SetResponseBox(const std::string& text) override { log_.push_back("box text: " + text); }
  void SetDataText(const std::string& text) override { log_.push_back("data: " + text); }
  void DialogMessage(const std::string& text) override { log_.push_back("dialog box: " + text); }
  void AppMessage(const std::string& text) override { log_.push_back("app box: " + text); }
  // Enable flags become "on" or "off" entries, so the order of button changes relative to messages
  // is checked.
  void EnableVerify(bool enable) override { log_.push_back(enable ? "Verify on" : "Verify off"); }
  void EnableChange(bool enable) override { log_.push_back(enable ? "Change on" : "Change off"); }

 private:
  Log& log_;
};

namespace sle = dialogs::sle4442;

// A null script keeps the default Script: every status ok and no bytes to read. The expected list
// mixes library calls and view events in the order they occur.
struct Sle4442Case {
  const char* name;
  std::function<void(Script&)> script;
  std::function<void(const sle::CardAccess&, RecordingView&)> operation;
  Log expected;
};

class OperationsTest : public ::testing::Test {
 protected:
  // Points the entry points at this fixture's script; TearDown nulls it so the pointer never
  // outlives the fixture.
  void SetUp() override { g_script = &script_; }
  void TearDown() override { g_script = nullptr; }
  // Reassigned per case, never replaced, so the address held in g_script stays valid across cases.
  Script script_;
  cardlib::EntryPointTable table_ = ScriptedTable();
};

TEST_F(OperationsTest, Sle4442OperationsCallAndReportInOrder) {
  // A read claiming more than the 300-byte buffer shows the buffer, no more.
  Bytes kSecurityBuffer(sle::kRowReadBufferSize, 0);
  // This mirrors the scripted read of 7,0,0,0: byte 0 is 7, the rest of the row buffer is expected
  // to be zero, and the reported 5000 is cut to the buffer size.
  kSecurityBuffer[0] = 7;
  const std::vector<Sle4442Case> cases = {
      {"verify passes the count untested",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::Verify(a, "1 02 03 04", v); },
       {"Verify(4 1 2 3 4)", "Verify off", "Change on", "response: PIN Number verified successfully!"}},
      {"verify failure in eight lower-case digits",
       [](Script& s) { s.statuses = {0x8010000C}; },
       [](const sle::CardAccess& a, RecordingView& v) { sle::Verify(a, "A7 3C 5E", v); },
       {"Verify(3 A7 3C 5E)", "dialog box: SLE4442 Verify FAIL: 0x8010000c."}},
      {"a PIN text beyond the buffer is refused",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::Verify(a, std::string(522, '1'), v); },
       {"app box: PIN Number too long! At most 260 bytes."}},
      {"change needs three bytes",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::Change(a, "01 02", v); },
       {"app box: PIN Number Length not equal 3!"}},
      {"change: five digits are three bytes",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::Change(a, "1 02 03", v); },
       {"UpdateSecurity(1 1)", "UpdateSecurity(2 2)", "UpdateSecurity(3 3)", "Verify on",
        "response: Change Password Successfully!"}},
      {"change: a failed byte that reads back equal carries on",
       [](Script& s) {
         // The first update succeeds and the second is refused. The read-back succeeds, and byte 2
         // of the four scripted bytes is 0x02, equal to the PIN byte for address 2, so the third
         // update still runs.
         s.statuses = {kOrvexOk, kRefused, kOrvexOk, kOrvexOk};
         s.readBytes = {0x07, 0x01, 0x02, 0x00};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::Change(a, "01 02 03", v); },
       {"UpdateSecurity(1 1)", "UpdateSecurity(2 2)", "ReadSecurity(4)", "UpdateSecurity(3 3)", "Verify on",
        "response: Change Password Successfully!"}},
      {"change: a read-back that did not reach the byte is a failure",
       [](Script& s) {
         // The update at address 1 is refused. The read-back reports only 1 byte, so index 1
         // (which holds 0x01) is not counted and the change fails.
         s.statuses = {kRefused, kOrvexOk};
         s.readBytes = {0x07, 0x01};
         s.reportedCount = 1;
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::Change(a, "01 02 03", v); },
       {"UpdateSecurity(1 1)", "ReadSecurity(4)", "dialog box: UpdateSecurityMemory FAIL: 0xE0000105."}},
      {"read main row: the dump of the out count",
       [](Script& s) {
         // Only three bytes are placed although FF was asked, and the dump follows the count of 3.
         s.readBytes = {1, 2, 3};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadMainMemoryRow(a, 0x10, 0xFF, v); },
       {"ReadMain(10 FF)", "response: 0000:  01 02 03 "}},
      {"read security row: a count beyond the buffer is cut to it",
       [](Script& s) {
         // The count of 5000 exceeds the row buffer; the expectation is a dump of exactly
         // kSecurityBuffer.
         s.readBytes = {7, 0, 0, 0};
         s.reportedCount = 5000;
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadSecurityMemoryRow(a, v); },
       {"ReadSecurity(4)", "response: " + dialogs::FormatHexDump(kSecurityBuffer)}},
      {"read protection row failure",
       [](Script& s) { s.statuses = {kRefused}; },
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadProtectionMemoryRow(a, v); },
       {"ReadProtection(4)", "dialog box: ReadProtectionMemory FAIL: 0xE0000105."}},
      {"update main refused, read back differs",
       [](Script& s) {
         // The update is refused, and the one-byte read at 40 returns FF, not 55. The PIN hint
         // appears before the failure dialog.
         s.statuses = {kRefused, kOrvexOk};
         s.readBytes = {0xFF};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::UpdateMainMemoryRow(a, 0x40, 0x55, v); },
       {"UpdateMain(40 55)", "ReadMain(40 1)", "response: Maybe you didn't verify the PIN Number!",
        "dialog box: UpdateMainMemory FAIL: 0xE0000105."}},
      {"update main refused, read back equal",
       [](Script& s) {
         // The read-back byte equals the value written, so only the equality message appears and
         // no failure dialog follows.
         s.statuses = {kRefused, kOrvexOk};
         s.readBytes = {0x55};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::UpdateMainMemoryRow(a, 0x40, 0x55, v); },
       {"UpdateMain(40 55)", "ReadMain(40 1)", "response: The updated data is equal to Original Value!"}},
      {"update main refused, read back fails",
       [](Script& s) {
         // The read-back itself fails; the dialog still reports the update's status, 0xE0000105,
         // not the read's.
         s.statuses = {kRefused, 0x8010000C};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::UpdateMainMemoryRow(a, 0x40, 0x55, v); },
       {"UpdateMain(40 55)", "ReadMain(40 1)", "dialog box: UpdateMainMemory FAIL: 0xE0000105."}},
      {"update security address 0 is refused before any call",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::UpdateSecurityMemoryRow(a, 0, 1, v); },
       {"app box: Cannot set addr to zero!"}},
      {"update security above address 3: the failure without a comparison",
       [](Script& s) { s.statuses = {kRefused}; },
       [](const sle::CardAccess& a, RecordingView& v) { sle::UpdateSecurityMemoryRow(a, 4, 0, v); },
       {"UpdateSecurity(4 0)", "dialog box: UpdateSecurityMemory FAIL: 0xE0000105."}},
      {"compare",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::CompareVerificationDataRow(a, 1, 0xA7, v); },
       {"Compare(1 A7)", "response: CompareVerificationData Success!"}},
      {"write protection row",
       [](Script& s) { s.statuses = {kRefused}; },
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteProtectionMemoryRow(a, 3, 0x91, v); },
       {"WriteProtection(3 91)", "dialog box: WriteProtectionMemory FAIL: 0xE0000105."}},
      {"write MM: length F0 from 10 is refused",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteMainMemoryRun(a, 0x10, 0xF0, "x", v); },
       {"app box: The Length value is not proper( length < 0xFF-Address )!"}},
      {"write MM: zero bytes after the text",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteMainMemoryRun(a, 0xFC, 3, "A", v); },
       {"UpdateMain(FC 41)", "UpdateMain(FD 0)", "UpdateMain(FE 0)",
        "response: Write Main Memory Operation Successfully!"}},
      {"write MM stops at the first failing byte",
       [](Script& s) {
         // Byte 0 is written, byte 1 is refused, and its read-back of 00 differs from 42. The run
         // stops there: the third status is never consumed, and the message counts the failing
         // byte as 1.
         s.statuses = {kOrvexOk, kRefused, kOrvexOk};
         s.readBytes = {0x00};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteMainMemoryRun(a, 0, 3, "ABC", v); },
       {"UpdateMain(0 41)", "UpdateMain(1 42)", "ReadMain(1 1)",
        "dialog box: Write Main Memory Operation in : 1 Byte, FAIL: 0xE0000105."}},
      {"write MM with length 0",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteMainMemoryRun(a, 0, 0, "", v); },
       {"response: Write Main Memory Operation Successfully!"}},
      {"read MM: length beyond FF - address",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadMainMemoryRun(a, 0x10, 0xF0, v); },
       {"app box: The Length value is not proper( length <= 0xFF-Address )"}},
      {"read MM shows characters and the dump",
       [](Script& s) {
         // A zero byte and a trailing space are among the four read; the expected data text keeps
         // only A and B, while the dump shows all four.
         s.readBytes = {'A', 0, 'B', ' '};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadMainMemoryRun(a, 0, 4, v); },
       {"ReadMain(0 4)", "data: AB", "response: Read Main Memory Operation Successfully!\r\n0000:  41 00 42 20 "}},
      {"read MM shows only the bytes the card sent",
       [](Script& s) {
         // The reported count of 2 limits both the data text and the dump, although four bytes sit
         // in the buffer.
         s.readBytes = {'A', 'B', 'C', 'D'};
         s.reportedCount = 2;
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadMainMemoryRun(a, 0, 4, v); },
       {"ReadMain(0 4)", "data: AB", "response: Read Main Memory Operation Successfully!\r\n0000:  41 42 "}},
      {"read MM with length 0",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::ReadMainMemoryRun(a, 0, 0, v); },
       {"ReadMain(0 0)", "data: ", "response: Read Main Memory Operation Successfully!\r\n0000:  "}},
      {"write protect: address 21 refuses even length 0",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteProtectRun(a, 0x21, 0, "", v); },
       {"app box: The Length value is not proper( length <= 0x20-Address )!"}},
      {"write protect: address 20, length 0 succeeds without a call",
       nullptr,
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteProtectRun(a, 0x20, 0, "", v); },
       {"response: Write Protection Memory Operation Successfully!"}},
      {"write protect stops at the first failure",
       [](Script& s) {
         // 'x' and 'y' are written as 78 and 79. The second is refused and, unlike main memory, no
         // read-back follows.
         s.statuses = {kOrvexOk, kRefused};
       },
       [](const sle::CardAccess& a, RecordingView& v) { sle::WriteProtectRun(a, 0x1E, 2, "xy", v); },
       {"WriteProtection(1E 78)", "WriteProtection(1F 79)",
        "dialog box: Write Protection Memory Operation in : 1 Byte, FAIL: 0xE0000105."}},
  };
  // Each case starts from a fresh Script and a fresh, empty PC/SC log. The view writes into
  // script_.calls, so one list holds calls and messages in order.
  for (const Sle4442Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assignment keeps g_script valid while clearing the previous case's calls, statuses and
    // counts.
    script_ = Script{};
    if (c.script) c.script(script_);
    Log log;
    ScriptedPcsc pcsc(log);
    RecordingView view(script_.calls);
    c.operation(sle::CardAccess{kCard, table_, pcsc}, view);
    EXPECT_EQ(script_.calls, c.expected);
    // None of these operations may touch PC/SC.
    EXPECT_TRUE(log.empty());
  }
}

// Here the PC/SC fake and the view share one log. The pause callback logs its duration, so the
// wait between power-down and cold reset is checked in order without sleeping.
TEST_F(OperationsTest, Sle4442InitializeReportsEachFailingStep) {
  // The ATR bytes come from ScriptedPcsc::atr. Each success case appends the protocol name, or
  // nothing when none was selected.
  const std::string head = "box text: Initialize Card successfully!\r\nATR : 3B 04 A2 13 10 91\r\nThe protocol is : ";
  struct Case {
    const char* name;
    std::function<void(ScriptedPcsc&)> script;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"current protocol T=0",
       [](ScriptedPcsc& p) { p.current = 1; },
       {"PowerDown", "pause 300", "ColdReset", "Current", head + "T0", "Verify on"}},
      {"none current: the reader selects",
       [](ScriptedPcsc& p) { p.selected = 3; },
       {"PowerDown", "pause 300", "ColdReset", "Current", "Types", "SetProtocol(3)", head + "T0&T1", "Verify on"}},
      {"none selected: no name",
       nullptr,
       {"PowerDown", "pause 300", "ColdReset", "Current", "Types", "SetProtocol(3)", head, "Verify on"}},
      {"power down fails",
       [](ScriptedPcsc& p) { p.results["PowerDown"] = SCARD_E_NO_SMARTCARD; },
       {"PowerDown", "dialog box: Power down Card FAIL: 0x8010000C."}},
      {"power on fails",
       [](ScriptedPcsc& p) { p.results["ColdReset"] = SCARD_W_UNRESPONSIVE_CARD; },
       {"PowerDown", "pause 300", "ColdReset", "dialog box: Power On Card FAIL: 0x80100066."}},
      {"current protocol unreadable",
       [](ScriptedPcsc& p) { p.results["Current"] = SCARD_E_UNSUPPORTED_FEATURE; },
       {"PowerDown", "pause 300", "ColdReset", "Current", "dialog box: Get Card Attribute FAIL: 0x8010001F."}},
      {"protocol types unreadable",
       [](ScriptedPcsc& p) { p.results["Types"] = SCARD_E_UNSUPPORTED_FEATURE; },
       {"PowerDown", "pause 300", "ColdReset", "Current", "Types", "dialog box: Get Card Attribute FAIL: 0x8010001F."}},
      {"selection fails",
       [](ScriptedPcsc& p) { p.results["SetProtocol(3)"] = SCARD_E_NOT_TRANSACTED; },
       {"PowerDown", "pause 300", "ColdReset", "Current", "Types", "SetProtocol(3)",
        "dialog box: Set Card Attribute FAIL: 0x80100016."}},
  };
  // Each case gets its own log and PC/SC fake; a scripted failure stops Initialize at that step,
  // so the later steps are absent from the expected list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    ScriptedPcsc pcsc(log);
    if (c.script) c.script(pcsc);
    RecordingView view(log);
    // Initialize takes the pause as a callback; this one only records the requested milliseconds.
    sle::Initialize(sle::CardAccess{kCard, table_, pcsc}, view, [&log](std::chrono::milliseconds pause) {
      log.push_back("pause " + std::to_string(pause.count()));
    });
    EXPECT_EQ(log, c.expected);
  }
}

namespace at = dialogs::at24c;
// Begins every successful AT24C read result, ahead of the hex dump.
const std::string kRule = "AT24CxxCmd_Read Success!\r\n==================================\r\n";

// The PC/SC fake logs into script_.calls, so Begin and End must bracket the library calls; End is
// expected even after a failed write or read.
TEST_F(OperationsTest, At24cWriteAndReadInsideOneTransaction) {
  struct Case {
    const char* name;
    std::function<void(Script&)> script;
    std::function<std::string(const at::CardAccess&)> operation;
    std::string eeprom;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"write then read back",
       [](Script& s) {
         // The read-back returns the two bytes just written; address 10 and count 2 must match the
         // write.
         s.readBytes = {1, 2};
       },
       [](const at::CardAccess& a) { return at::Write(a, 0x10, 8, "01 02"); },
       kRule + "0000:  01 02 ",
       {"Begin", "Write(50 10 8 2)", "Read(50 10 2)", "End(leave)"}},
      {"an empty box writes and reads 0 bytes",
       nullptr,
       [](const at::CardAccess& a) { return at::Write(a, 0, 8, ""); },
       kRule + "0000:  ",
       {"Begin", "Write(50 0 8 0)", "Read(50 0 0)", "End(leave)"}},
      {"300 bytes of text are cut to 256",
       [](Script& s) { s.readBytes = Bytes(256, 0xAB); },
       [](const at::CardAccess& a) {
         // 300 pairs of "AB" make 300 bytes; the write and read are both cut to 256, logged as
         // 100.
         std::string text;
         for (int i = 0; i < 300; ++i) text += "AB";
         return at::Write(a, 0, 8, text);
       },
       kRule + dialogs::FormatHexDump(Bytes(256, 0xAB)),
       {"Begin", "Write(50 0 8 100)", "Read(50 0 100)", "End(leave)"}},
      {"a failed write is not read back",
       [](Script& s) { s.statuses = {kRefused}; },
       [](const at::CardAccess& a) { return at::Write(a, 0x8010, 8, "01"); },
       "AT24CxxCmd_Write FAIL. 0xE0000105\r\n",
       {"Begin", "Write(50 8010 8 1)", "End(leave)"}},
      {"a failed read-back",
       [](Script& s) {
         // The write succeeds and the read-back fails. The result names the read's status, and
         // End(leave) still follows.
         s.statuses = {kOrvexOk, 0x80100016};
       },
       [](const at::CardAccess& a) { return at::Write(a, 0, 8, "01"); },
       "AT24CxxCmd_Read FAIL. 0x80100016\r\n",
       {"Begin", "Write(50 0 8 1)", "Read(50 0 1)", "End(leave)"}},
      {"read above the buffer asks for 300",
       nullptr,
       [](const at::CardAccess& a) { return at::Read(a, 0, 400); },
       kRule + "0000:  ",
       {"Begin", "Read(50 0 12C)", "End(leave)"}},
      {"a count beyond what was asked is not shown",
       [](Script& s) {
         // 299 is reported though only 3 were asked, and only the three requested bytes are shown.
         s.readBytes = {9, 9, 9};
         s.reportedCount = 299;
       },
       [](const at::CardAccess& a) { return at::Read(a, 0x8000, 3); },
       kRule + "0000:  09 09 09 ",
       {"Begin", "Read(50 8000 3)", "End(leave)"}},
  };
  // A fresh script per case. Unlike the SLE4442 loop, there is no view; the result text is
  // compared directly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{};
    if (c.script) c.script(script_);
    ScriptedPcsc pcsc(script_.calls);
    const std::string eeprom = c.operation(at::CardAccess{kCard, table_, pcsc});
    EXPECT_EQ(eeprom, c.eeprom);
    EXPECT_EQ(script_.calls, c.expected);
  }
  // With the flag set, bit 0x8000 is added (10 becomes 8010). Without it the address is kept as
  // given, so an address that already has the bit keeps it.
  EXPECT_EQ(at::StartAddress(0x10, true), 0x8010u);
  EXPECT_EQ(at::StartAddress(0x10, false), 0x10u);
  EXPECT_EQ(at::StartAddress(0x8010, false), 0x8010u);
}

}  // namespace
