// The card reset shared by the card-type selection and the card monitor, and
// one monitor pass, against scripted PC/SC answers: the protocol the reader
// reports or selects, every failing step, and what a pass shows for each
// card state.
#include "app/card_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/card_monitor.h"
#include "tests/app/scripted_pcsc.h"

namespace quillon {
namespace {

using Bytes = ScriptedPcsc::Bytes;

constexpr SCARDHANDLE kCard = 0x51;
// The text every successful reset below must leave in atrText: the scripted reader's ATR as spaced
// hex pairs.
constexpr const char* kAtrText = "3B 02 14 50";
// Logged attribute reads name the attribute by its decimal id, so the expected logs build them the
// same way.
const std::string kCurrent = "GetAttrib " + std::to_string(SCARD_ATTR_CURRENT_PROTOCOL_TYPE);
const std::string kTypes = "GetAttrib " + std::to_string(SCARD_ATTR_PROTOCOL_TYPES);

// One row per scripted outcome: what ResetAndReadAtr returns, what it leaves in the protocol and
// its text, and the PC/SC calls it made, in order.
struct ResetCase {
  const char* name;
  std::function<void(ScriptedPcsc&)> script;
  LONG result;
  DWORD protocol;            // stored through the pointer (2 before the call)
  std::string protocolText;  // starts as one blank, as the monitor passes it
  std::vector<std::string> log;
};

TEST(CardReset, ReadsOrSelectsTheProtocolAndFailsOnAnyStep) {
  // Every row that gets past the power-down logs these two first; plus appends the later steps.
  const std::vector<std::string> reset = {"PowerDown", "ColdReset"};
  auto plus = [&reset](std::vector<std::string> more) {
    std::vector<std::string> log = reset;
    log.insert(log.end(), more.begin(), more.end());
    return log;
  };
  // Any failing step returns SCARD_F_UNKNOWN_ERROR whatever code it gave and stops the sequence: a
  // failed power-down logs nothing more, a failed cold reset reads no attribute. The protocol is
  // masked with 3 wherever it comes from, e.g. 0x10003 & 3 = 3 shows as T0&T1.
  const std::vector<ResetCase> cases = {
      {"current T=1", [](ScriptedPcsc& p) { p.attributes[SCARD_ATTR_CURRENT_PROTOCOL_TYPE] = 2; }, SCARD_S_SUCCESS, 2,
       "T1", plus({kCurrent})},
      {"current masked with 3", [](ScriptedPcsc& p) { p.attributes[SCARD_ATTR_CURRENT_PROTOCOL_TYPE] = 0x10003; },
       SCARD_S_SUCCESS, 3, "T0&T1", plus({kCurrent})},
      {"none current: the reader selects T=0",
       [](ScriptedPcsc& p) {
         // No current protocol is scripted, so the supported types are read and offered to the
         // selection masked to 3; the answer 1 becomes T0.
         p.attributes[SCARD_ATTR_PROTOCOL_TYPES] = 0x7;
         p.selectedProtocol = 1;
       },
       SCARD_S_SUCCESS, 1, "T0", plus({kCurrent, kTypes, "SetProtocol"})},
      {"none current: the selection masked with 3",
       [](ScriptedPcsc& p) {
         // 0x102 & 3 = 2, so the selection's extra bit is dropped and the card shows as T1.
         p.attributes[SCARD_ATTR_PROTOCOL_TYPES] = 3;
         p.selectedProtocol = 0x102;
       },
       SCARD_S_SUCCESS, 2, "T1", plus({kCurrent, kTypes, "SetProtocol"})},
      {"none current, none selected: the text keeps its blank",
       [](ScriptedPcsc& p) { p.attributes[SCARD_ATTR_PROTOCOL_TYPES] = 3; }, SCARD_S_SUCCESS, 0, " ",
       plus({kCurrent, kTypes, "SetProtocol"})},
      {"power down fails",
       [](ScriptedPcsc& p) { p.powerDownResult = SCARD_E_NO_SMARTCARD; },
       SCARD_F_UNKNOWN_ERROR,
       2,
       " ",
       {"PowerDown"}},
      {"cold reset fails", [](ScriptedPcsc& p) { p.coldResetResult = SCARD_W_UNRESPONSIVE_CARD; },
       SCARD_F_UNKNOWN_ERROR, 2, " ", reset},
      {"current protocol unreadable: the stored one stays",
       [](ScriptedPcsc& p) { p.attributeResults[SCARD_ATTR_CURRENT_PROTOCOL_TYPE] = SCARD_E_UNSUPPORTED_FEATURE; },
       SCARD_F_UNKNOWN_ERROR, 2, " ", plus({kCurrent})},
      {"protocol types unreadable: none stored",
       [](ScriptedPcsc& p) { p.attributeResults[SCARD_ATTR_PROTOCOL_TYPES] = SCARD_E_UNSUPPORTED_FEATURE; },
       SCARD_F_UNKNOWN_ERROR, 0, " ", plus({kCurrent, kTypes})},
      {"selection fails: none stored", [](ScriptedPcsc& p) { p.setProtocolResult = SCARD_E_NOT_TRANSACTED; },
       SCARD_F_UNKNOWN_ERROR, 0, " ", plus({kCurrent, kTypes, "SetProtocol"})},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPcsc pcsc;
    c.script(pcsc);
    // A blank and protocol 2 stand for what the monitor passes in, so each row tells a kept value
    // from an overwritten one: a failed current-protocol read keeps 2, later failures store 0.
    std::string atrText = " ";
    std::string protocolText = " ";
    DWORD protocol = 2;
    EXPECT_EQ(ResetAndReadAtr(pcsc, kCard, atrText, protocolText, &protocol), c.result);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(protocolText, c.protocolText);
    EXPECT_EQ(pcsc.log, c.log);
    // Failing rows make no claim about the ATR text.
    if (c.result == SCARD_S_SUCCESS) {
      EXPECT_EQ(atrText, kAtrText);
    }
  }
}

// Each request carries one value in four little-endian bytes: power-down sends 0 with no output
// room, cold reset sends 1 with 64 bytes for the ATR; with no current protocol scripted the third
// request is the selection.
TEST(CardReset, RequestsCarryTheirFourByteValuesAndTheAtrBufferIsSixtyFourBytes) {
  ScriptedPcsc pcsc;
  pcsc.attributes[SCARD_ATTR_PROTOCOL_TYPES] = 0xFFFFFFFF;
  pcsc.selectedProtocol = 2;
  std::string atrText, protocolText;
  DWORD protocol = 0;
  ASSERT_EQ(ResetAndReadAtr(pcsc, kCard, atrText, protocolText, &protocol), SCARD_S_SUCCESS);
  ASSERT_EQ(pcsc.controls.size(), 3u);
  EXPECT_EQ(pcsc.controls[0].code, pcsc::kIoctlSmartcardPower);
  EXPECT_EQ(pcsc.controls[0].input, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(pcsc.controls[0].outputCapacity, 0u);
  EXPECT_EQ(pcsc.controls[1].code, pcsc::kIoctlSmartcardPower);
  EXPECT_EQ(pcsc.controls[1].input, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(pcsc.controls[1].outputCapacity, 64u);
  // The supported types masked with 3 go to the selection, which answers in 4 bytes.
  EXPECT_EQ(pcsc.controls[2].code, pcsc::kIoctlSmartcardSetProtocol);
  EXPECT_EQ(pcsc.controls[2].input, (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(pcsc.controls[2].outputCapacity, 4u);
}

TEST(CardReset, AnAtrCountBeyondTheBufferIsCutToIt) {
  ScriptedPcsc pcsc;
  // The reader claims 200 ATR bytes for a 64-byte buffer; the result keeps only the 64 the buffer
  // holds.
  pcsc.atr = Bytes(64, 0xA5);
  pcsc.atrCountReported = 200;
  std::vector<std::uint8_t> atr;
  ASSERT_EQ(pcsc::PowerCycleCard(pcsc, kCard, atr), SCARD_S_SUCCESS);
  EXPECT_EQ(atr, Bytes(64, 0xA5));
}

// A nullopt texts means the pass leaves the shown texts alone; seen is the flag carried between
// passes, and resets counts ColdReset entries in the log.
struct PassCase {
  const char* name;
  LONG statusResult;
  DWORD state;
  bool seenBefore;
  LONG coldResetResult;
  std::optional<MonitorTexts> texts;
  bool seenAfter;
  int resets;
};

TEST(CardMonitorPass, ShowsWhatEachCardStateCallsFor) {
  const MonitorTexts empty{"", ""};
  const MonitorTexts card{kAtrText, "T1"};
  // A failing status query, a card removed under the connection included, blanks both texts but
  // keeps seen; an absent card blanks them and clears seen. Only a present, unpowered card not yet
  // seen is reset, and it counts as seen even when the reset fails, so the next pass leaves it
  // alone. The counter in the upper sixteen bits never changes the outcome.
  const std::vector<PassCase> cases = {
      {"query fails, card seen", SCARD_E_INVALID_HANDLE, 0, true, SCARD_S_SUCCESS, empty, true, 0},
      {"query fails, none seen", SCARD_E_INVALID_HANDLE, 0, false, SCARD_S_SUCCESS, empty, false, 0},
      {"absent", SCARD_S_SUCCESS, SCARD_ABSENT, true, SCARD_S_SUCCESS, empty, false, 0},
      {"newly present: reset", SCARD_S_SUCCESS, SCARD_PRESENT, false, SCARD_S_SUCCESS, card, true, 1},
      {"present and seen: no change", SCARD_S_SUCCESS, SCARD_PRESENT, true, SCARD_S_SUCCESS, std::nullopt, true, 0},
      {"newly present, reset fails", SCARD_S_SUCCESS, SCARD_PRESENT, false, SCARD_W_UNRESPONSIVE_CARD, empty, true, 1},
      {"powered: no change", SCARD_S_SUCCESS, SCARD_PRESENT | SCARD_POWERED, false, SCARD_S_SUCCESS, std::nullopt,
       false, 0},
      {"specific: no change", SCARD_S_SUCCESS, SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC, true, SCARD_S_SUCCESS,
       std::nullopt, true, 0},
      {"absent, event counter set", SCARD_S_SUCCESS, 0x00070000 | SCARD_ABSENT, true, SCARD_S_SUCCESS, empty, false, 0},
      {"newly present, event counter set", SCARD_S_SUCCESS, 0x00080000 | SCARD_PRESENT, false, SCARD_S_SUCCESS, card,
       true, 1},
      {"newly present and in position", SCARD_S_SUCCESS, SCARD_PRESENT | SCARD_SWALLOWED, false, SCARD_S_SUCCESS, card,
       true, 1},
      {"powered, event counter set", SCARD_S_SUCCESS, 0x00020000 | SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE,
       false, SCARD_S_SUCCESS, std::nullopt, false, 0},
      {"removed under the connection", SCARD_W_REMOVED_CARD, 0, true, SCARD_S_SUCCESS, empty, true, 0},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPcsc pcsc;
    pcsc.statusResult = c.statusResult;
    pcsc.state = c.state;
    pcsc.coldResetResult = c.coldResetResult;
    // Current protocol 2, so a successful reset shows T1 and stores 2.
    pcsc.attributes[SCARD_ATTR_CURRENT_PROTOCOL_TYPE] = 2;
    DWORD protocol = 0;
    bool seen = c.seenBefore;
    EXPECT_EQ(CardMonitorPass(pcsc, kCard, &protocol, seen), c.texts);
    EXPECT_EQ(seen, c.seenAfter);
    EXPECT_EQ(std::count(pcsc.log.begin(), pcsc.log.end(), "ColdReset"), c.resets);
    // The protocol is written only on a pass that shows the card's texts; every other pass leaves
    // its starting 0.
    EXPECT_EQ(protocol, c.texts == card ? 2u : 0u);
  }
}

// Bits below the counter decide: absent alone is kAbsent, present without power is
// kPresentUnpowered even in position, and anything powered, unknown, zero or a bare counter is
// kOther.
TEST(CardMonitorPass, ReadsStatesByTheirBits) {
  struct Case {
    const char* name;
    DWORD state;
    CardStateMeaning meaning;
  };
  const Case cases[] = {
      {"absent", SCARD_ABSENT, CardStateMeaning::kAbsent},
      {"absent, counter 1", 0x00010000 | SCARD_ABSENT, CardStateMeaning::kAbsent},
      {"absent, counter at its top", 0xFFFF0000 | SCARD_ABSENT, CardStateMeaning::kAbsent},
      {"present", SCARD_PRESENT, CardStateMeaning::kPresentUnpowered},
      {"present, counter 3", 0x00030000 | SCARD_PRESENT, CardStateMeaning::kPresentUnpowered},
      {"present and in position", SCARD_PRESENT | SCARD_SWALLOWED, CardStateMeaning::kPresentUnpowered},
      {"powered", SCARD_PRESENT | SCARD_POWERED, CardStateMeaning::kOther},
      {"powered, negotiable", SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE, CardStateMeaning::kOther},
      {"powered, specific, counter 2", 0x00020000 | SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC,
       CardStateMeaning::kOther},
      {"unknown", SCARD_UNKNOWN, CardStateMeaning::kOther},
      {"nothing", 0, CardStateMeaning::kOther},
      {"a counter alone says nothing", 0x00040000, CardStateMeaning::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCardState(c.state), c.meaning) << c.name;
}

// The selection answers none, so the ATR is shown while the protocol text keeps its blank, the
// stored 1 becomes 0, and the card still counts as seen.
TEST(CardMonitorPass, ANewCardWithoutAProtocolKeepsTheBlank) {
  ScriptedPcsc pcsc;
  pcsc.attributes[SCARD_ATTR_PROTOCOL_TYPES] = 3;  // the reader selects none
  DWORD protocol = 1;
  bool seen = false;
  EXPECT_EQ(CardMonitorPass(pcsc, kCard, &protocol, seen), (MonitorTexts{kAtrText, " "}));
  EXPECT_EQ(protocol, 0u);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace quillon
