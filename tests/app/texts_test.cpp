// What the main dialog derives from answers: reader lists, status line, caption,
// protocol names, and which card button a card type enables.
#include <gtest/gtest.h>

#include <string>

#include "app/card_reset.h"
#include "app/card_types.h"
#include "app/reader_texts.h"
#include "app/templates/main_template.h"

namespace quillon {
namespace {

// Wraps the whole string, embedded zero bytes included, because the span takes its length from
// size() rather than stopping at the first zero.
std::vector<std::string> Parse(const std::string& list) {
  return ParseReaderList(std::span(list.data(), list.size()));
}

TEST(ReaderList, NamesUpToTheEmptyNameInOrder) {
  // Seven bytes: "A", zero, "B 1", zero, zero. Names split at each zero and the empty name between
  // the last two zeros ends the list, so the space inside "B 1" stays part of the name.
  EXPECT_EQ(Parse(std::string("A\0B 1\0\0", 7)), (std::vector<std::string>{"A", "B 1"}));
  // A list that opens with its terminator and a list of no bytes at all both give no names.
  EXPECT_EQ(Parse(std::string("\0", 1)), std::vector<std::string>{});
  EXPECT_EQ(Parse(""), std::vector<std::string>{});
  // A list cut short of its terminators ends where its length says.
  EXPECT_EQ(Parse(std::string("Reader")), (std::vector<std::string>{"Reader"}));
}

TEST(ReaderList, KeepsTheFirstSixteenOfMore) {
  std::string list;
  // Twenty names, R0 to R19, each with its zero, then the closing zero. Only the first kMaxReaders
  // survive, and R15 is last only if that count is sixteen.
  for (int i = 0; i < 20; ++i) list += "R" + std::to_string(i) + '\0';
  list += '\0';
  const std::vector<std::string> names = Parse(list);
  ASSERT_EQ(names.size(), kMaxReaders);
  EXPECT_EQ(names.front(), "R0");
  EXPECT_EQ(names.back(), "R15");
}

TEST(StatusLine, ShowsVendorAndYearHighByteFirst) {
  const std::array<std::uint8_t, 8> version{0x1C, 0x2F, 0x26, 0x20, 0x03, 0x18, 0x01, 0x30};
  // The vendor and year pairs print as four hex digits with the second byte first, so 0x1C, 0x2F
  // gives "2F1C". Month and day print as one hex byte each, and the last pair keeps its given
  // order, so 0x01, 0x30 gives "0130".
  EXPECT_EQ(FirmwareStatusLine(version), "VID:2F1C Year:2026 Month:03 Day:18 Ver:0130");
}

TEST(Caption, CarriesTheLibraryVersionOnlyOnSuccess) {
  // The library version is read up to its first zero, so this buffer gives "1.08".
  const std::array<char, 6> version{'1', '.', '0', '8', 0, 0};
  EXPECT_EQ(WindowCaption(kOrvexOk, version), "VX3170 Demo AP V1.3.1.0 DLL Version: V1.08");
  // Any status other than the success one drops the version part entirely, whatever the buffer
  // holds.
  EXPECT_EQ(WindowCaption(kOrvexEntryPointMissing, version), "VX3170 Demo AP V1.3.1.0");
  // Six characters without a terminator stay within the buffer.
  const std::array<char, 6> full{'1', '2', '3', '4', '5', '6'};
  EXPECT_EQ(WindowCaption(kOrvexOk, full), "VX3170 Demo AP V1.3.1.0 DLL Version: V123456");
}

TEST(Protocol, NamesByMask) {
  // Bit 0 names T0 and bit 1 names T1, joined by "&" when both are set. No bit gives an empty
  // text, and higher bits, as in 0x10002, are ignored.
  EXPECT_EQ(pcsc::ProtocolText(0), "");
  EXPECT_EQ(pcsc::ProtocolText(1), "T0");
  EXPECT_EQ(pcsc::ProtocolText(2), "T1");
  EXPECT_EQ(pcsc::ProtocolText(3), "T0&T1");
  EXPECT_EQ(pcsc::ProtocolText(0x10002), "T1");
}

TEST(CardButtons, EachTypeEnablesExactlyItsButton) {
  // Indexed by card type. Type 0 expects id 0, which no button has, so that type must enable none.
  const int expectedButton[] = {0,
                                main_ids::kApduButton,
                                main_ids::kAt24cButton,
                                main_ids::kSle4428Button,
                                main_ids::kSle4442Button,
                                main_ids::kAt88scButton,
                                main_ids::kInPhoneButton,
                                main_ids::kAt45d041Button,
                                main_ids::kSle6636Button,
                                main_ids::kAt88sc102Button};
  // The button ids in the order CardButtonStates returns them, compared by value only.
  const int order[] = {1016, 1024, 1018, 1019, 1021, 1022, 1020, 1025, 1026};
  for (int type = 0; type <= 9; ++type) {
    const auto states = CardButtonStates(static_cast<std::uint8_t>(type));
    for (std::size_t i = 0; i < states.size(); ++i) {
      EXPECT_EQ(states[i].buttonId, order[i]);
      // Every listed button is checked for each type, so a type that enabled an extra button fails
      // just as one that enabled none.
      EXPECT_EQ(states[i].enabled, states[i].buttonId == expectedButton[type]) << "type " << type;
    }
  }
}

TEST(CardButtons, ListTextsAndSelections) {
  const std::vector<std::string>& items = CardTypeItems();
  ASSERT_EQ(items.size(), kCardTypes.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(kCardTypes[i].listText, items[i]);
    // The list order must match the table, and each entry's card type is its index plus one, the
    // mapping CardTypeOfSelection follows.
    EXPECT_EQ(kCardTypes[i].cardType, i + 1);
  }
  EXPECT_EQ(kCardTypes[0].listText, "Asynchronous card");
  EXPECT_EQ(kCardTypes[4].listText, "AT88SC card");
  EXPECT_EQ(kCardTypes[5].listText, "INPHONE card");
  EXPECT_EQ(kCardTypes[8].listText, "AT88SC102");
  // A selection of -1, no item chosen, maps to type 0, the type that enables no card button.
  EXPECT_EQ(CardTypeOfSelection(-1), 0);
  EXPECT_EQ(CardTypeOfSelection(0), 1);
  EXPECT_EQ(CardTypeOfSelection(8), 9);
}

}  // namespace
}  // namespace quillon
