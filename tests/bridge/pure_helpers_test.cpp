// The entry points' pure helpers: reader lists and names, caller buffers,
// reader state words, result texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/core/result_codes.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/error_text.h"
#include "bridge/exports/reader_name.h"
#include "bridge/exports/reader_state.h"

namespace bridge::exports {
namespace {

TEST(ReaderList, HoldsTheNameAndTwoZeros) {
  // Filled with 'x' so that any byte FillReaderList leaves unwritten shows.
  std::array<char, kReaderListLength> list;
  list.fill('x');
  FillReaderList(list);
  EXPECT_EQ(std::string(list.data()), "RS232_MODE Orvex SmartCard Reader 0");
  // The name is 35 characters, so index 35 is its terminator and index 36 ends the list.
  EXPECT_EQ(list[35], '\0');
  EXPECT_EQ(list[36], '\0');

  // The char16_t overload must produce the same layout in wide characters.
  std::array<char16_t, kReaderListLength> wide;
  wide.fill(u'x');
  FillReaderList(wide);
  EXPECT_EQ(std::u16string(wide.data()), u"RS232_MODE Orvex SmartCard Reader 0");
  EXPECT_EQ(wide[36], u'\0');
}

TEST(ReaderList, ClassifiesNames) {
  struct Case {
    const char* name;
    ReaderKind kind;
  };
  // Only an exact match is Ours: a prefix or one extra character is Unknown, as are the empty
  // string and null.
  const Case cases[] = {
      {"RS232_MODE Orvex SmartCard Reader 0", ReaderKind::Ours},
      {"\\\\?PnP?\\Notification", ReaderKind::PnpNotification},
      {"RS232_MODE Orvex SmartCard Reader", ReaderKind::Unknown},     // a prefix
      {"RS232_MODE Orvex SmartCard Reader 00", ReaderKind::Unknown},  // longer
      {"", ReaderKind::Unknown},
      {nullptr, ReaderKind::Unknown},
  };
  // A null name is printed as "(null)" because streaming a null char* is undefined.
  for (const Case& c : cases) EXPECT_EQ(ClassifyReader(c.name), c.kind) << (c.name ? c.name : "(null)");
  EXPECT_EQ(ClassifyReader(u"RS232_MODE Orvex SmartCard Reader 0"), ReaderKind::Ours);
  EXPECT_EQ(ClassifyReader(u"other"), ReaderKind::Unknown);
}

TEST(CallerBuffer, DeliversOnlyWhatFits) {
  const std::vector<std::uint8_t> answer = {1, 2, 3, 4};
  struct Case {
    const char* what;
    bool buffer;
    DWORD capacity;
    Allocation allocation;
    LONG result;
    DWORD length;
    std::size_t written;
  };
  // In every case the length comes back as the answer's size, 4. Bytes are written only when a
  // buffer is given and its capacity is at least 4. A null buffer is a size query whatever length
  // is passed in; 1000 is not SCARD_AUTOALLOCATE, so Allowed makes no block.
  const Case cases[] = {
      {"fits exactly", true, 4, Allocation::Refused, SCARD_S_SUCCESS, 4, 4},
      {"room to spare", true, 10, Allocation::Refused, SCARD_S_SUCCESS, 4, 4},
      {"one short", true, 3, Allocation::Refused, SCARD_E_INSUFFICIENT_BUFFER, 4, 0},
      {"no room", true, 0, Allocation::Refused, SCARD_E_INSUFFICIENT_BUFFER, 4, 0},
      {"size query", false, 0, Allocation::Refused, SCARD_S_SUCCESS, 4, 0},
      {"size query, any length", false, 1000, Allocation::Allowed, SCARD_S_SUCCESS, 4, 0},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 12> buffer;
    // The 0xEE fill shows which bytes DeliverAnswer wrote.
    buffer.fill(0xEE);
    DWORD length = c.capacity;
    EXPECT_EQ(DeliverAnswer(answer, c.buffer ? buffer.data() : nullptr, &length, c.allocation), c.result) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], i < c.written ? answer[i] : 0xEE) << c.what << " byte " << i;
    }
  }
}

TEST(CallerBuffer, ShortBufferCodeAndAllocation) {
  const std::vector<std::uint8_t> answer = {9, 8, 7};
  DWORD length = 2;
  std::array<std::uint8_t, 2> small{};
  // The fifth argument chooses the code for a short buffer, here SCARD_E_UNEXPECTED in place of
  // SCARD_E_INSUFFICIENT_BUFFER. The length still reports the 3 bytes needed.
  EXPECT_EQ(DeliverAnswer(answer, small.data(), &length, Allocation::Refused, SCARD_E_UNEXPECTED), SCARD_E_UNEXPECTED);
  EXPECT_EQ(length, 3u);

  std::uint8_t* block = nullptr;
  // With Allowed and SCARD_AUTOALLOCATE, the buffer argument is the address of a pointer that
  // receives a new block, released with ReleaseCallerBlock.
  length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(DeliverAnswer(answer, &block, &length, Allocation::Allowed), SCARD_S_SUCCESS);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::memcmp(block, answer.data(), 3), 0);
  ReleaseCallerBlock(block);

  // A null length pointer is refused with SCARD_E_INVALID_PARAMETER.
  EXPECT_EQ(DeliverAnswer(answer, small.data(), nullptr, Allocation::Allowed), SCARD_E_INVALID_PARAMETER);
}

TEST(ReaderStateWord, AnswersOurReader) {
  const std::vector<std::uint8_t> atr = {0x3B, 0x02, 0x14, 0x50};
  const SlotObservation present = Observe(SlotPresence::Present, atr);
  const SlotObservation empty = Observe(SlotPresence::Empty, {});
  struct Case {
    const char* what;
    DWORD current;
    const SlotObservation* slot;
    std::uint16_t counter;
    DWORD event;
    bool changed;
  };
  // The counter is written to the upper 16 bits: counter 5 gives 0x50000. A change is reported
  // when the flags differ, or when the caller's word carries a nonzero counter that differs from
  // the current one. With bare flags (upper bits 0) the counter is written but not compared, and
  // the caller's own CHANGED bit counts as no change.
  const Case cases[] = {
      {"unaware caller, card", SCARD_STATE_UNAWARE, &present, 0, SCARD_STATE_PRESENT | SCARD_STATE_CHANGED, true},
      {"unaware caller, empty", SCARD_STATE_UNAWARE, &empty, 0, SCARD_STATE_EMPTY | SCARD_STATE_CHANGED, true},
      {"caller knows the card", SCARD_STATE_PRESENT, &present, 0, SCARD_STATE_PRESENT, false},
      {"card removed", SCARD_STATE_PRESENT, &empty, 1, SCARD_STATE_EMPTY | SCARD_STATE_CHANGED | 0x10000, true},
      {"counter handed back, same", SCARD_STATE_PRESENT | 0x30000, &present, 3, SCARD_STATE_PRESENT | 0x30000, false},
      {"counter moved: swapped card", SCARD_STATE_PRESENT | 0x30000, &present, 5,
       SCARD_STATE_PRESENT | SCARD_STATE_CHANGED | 0x50000, true},
      {"bare flags, counter not compared", SCARD_STATE_PRESENT, &present, 7, SCARD_STATE_PRESENT | 0x70000, false},
      {"caller's CHANGED bit is no change", SCARD_STATE_PRESENT | SCARD_STATE_CHANGED, &present, 0, SCARD_STATE_PRESENT,
       false},
  };
  for (const Case& c : cases) {
    const ReaderStateAnswer answer = AnswerReaderState(ReaderKind::Ours, c.current, *c.slot, c.counter);
    EXPECT_EQ(answer.eventState, c.event) << c.what;
    EXPECT_EQ(answer.changed, c.changed) << c.what;
    // For our reader the ATR is always written, empty for an empty slot.
    EXPECT_TRUE(answer.writesAtr) << c.what;
    EXPECT_EQ(answer.atr.size(), c.slot == &present ? atr.size() : 0u) << c.what;
  }
  // A mute card reads as PRESENT|MUTE, which differs from the caller's bare PRESENT, so CHANGED is
  // set.
  const SlotObservation mute = Observe(SlotPresence::Mute, {});
  EXPECT_EQ(AnswerReaderState(ReaderKind::Ours, SCARD_STATE_PRESENT, mute, 0).eventState,
            DWORD{SCARD_STATE_PRESENT | SCARD_STATE_MUTE | SCARD_STATE_CHANGED});
}

TEST(ReaderStateWord, PnpNeverChangesAndUnknownReadersAreUnknown) {
  const SlotObservation present = Observe(SlotPresence::Present, {});
  // For the PnP name, the caller's upper bits, 0x10000, are handed back without CHANGED, and no
  // ATR is written.
  const ReaderStateAnswer pnp =
      AnswerReaderState(ReaderKind::PnpNotification, 0x10000 | SCARD_STATE_CHANGED, present, 4);
  EXPECT_FALSE(pnp.changed);
  EXPECT_FALSE(pnp.writesAtr);
  EXPECT_EQ(pnp.eventState, 0x10000u);

  // An unknown reader answers UNKNOWN|IGNORE|CHANGED once; when that word is handed back as the
  // current state, no change is reported.
  const ReaderStateAnswer unknown = AnswerReaderState(ReaderKind::Unknown, SCARD_STATE_UNAWARE, present, 4);
  EXPECT_TRUE(unknown.changed);
  EXPECT_EQ(unknown.eventState, DWORD{SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE | SCARD_STATE_CHANGED});
  EXPECT_FALSE(AnswerReaderState(ReaderKind::Unknown, unknown.eventState, present, 4).changed);
}

TEST(ReaderStateWord, TrackerCountsEveryDifferentObservation) {
  SlotTracker tracker;
  const std::vector<std::uint8_t> atrA = {0x3B, 0x00};
  const std::vector<std::uint8_t> atrB = {0x3B, 0x01};
  // Each observation that differs from the previous one, in presence or ATR, adds one. A then A
  // gives 0; Empty gives 1; B gives 2; A again gives 3.
  tracker.Update(Observe(SlotPresence::Present, atrA));
  EXPECT_EQ(tracker.EventCounter(), 0);  // the first look is no event
  tracker.Update(Observe(SlotPresence::Present, atrA));
  EXPECT_EQ(tracker.EventCounter(), 0);
  tracker.Update(Observe(SlotPresence::Empty, {}));
  tracker.Update(Observe(SlotPresence::Present, atrB));
  tracker.Update(Observe(SlotPresence::Present, atrA));  // another card between two looks
  EXPECT_EQ(tracker.EventCounter(), 3);
}

TEST(ReaderStateWord, LongAtrIsNotReported) {
  // 40 bytes is too long to report, so the presence stays Present but atrLength is 0.
  const std::vector<std::uint8_t> longAtr(40, 0x3B);
  const SlotObservation observation = Observe(SlotPresence::Present, longAtr);
  EXPECT_EQ(observation.presence, SlotPresence::Present);
  EXPECT_EQ(observation.atrLength, 0u);
}

TEST(ReaderStateWord, PowerOnFailuresRead) {
  struct Case {
    LONG failure;
    SlotPresence presence;
  };
  // Power-on failures are read as follows: status 0x42 means no card, so Empty; 0x41 and 0x40 mean
  // Mute; a timeout, a bad checksum and an unexpected error mean Unavailable. An answer that is
  // too long still came from a card, so Present.
  const Case cases[] = {
      {ReaderFailure(0x42, 0xFE), SlotPresence::Empty},  // failed, no card
      {ReaderFailure(0x41, 0xFE), SlotPresence::Mute},   // failed, card present but mute
      {ReaderFailure(0x40, 0xFE), SlotPresence::Mute},  {kErrorTimeout, SlotPresence::Unavailable},
      {kAnswerBadChecksum, SlotPresence::Unavailable},  {kAnswerTooLong, SlotPresence::Present},
      {SCARD_E_UNEXPECTED, SlotPresence::Unavailable},
  };
  // The failing code is printed in hex.
  for (const Case& c : cases) EXPECT_EQ(PresenceAfterPowerOnFailure(c.failure), c.presence) << std::hex << c.failure;
}

TEST(ResultTexts, NameEveryKindOfCode) {
  struct Case {
    LONG code;
    const char* text;
  };
  // Standard codes get fixed texts, and reader failures show their status and error in hex. Any
  // code not recognised falls back to "Unknown error:" followed by its hex value.
  const Case cases[] = {
      {SCARD_S_SUCCESS, "Command successful."},
      {SCARD_E_NO_SMARTCARD, "No smart card inserted."},
      {SCARD_E_INSUFFICIENT_BUFFER, "Insufficient buffer."},
      {SCARD_E_TIMEOUT, "Command timeout."},
      {kErrorTimeout, "Serial port: the reader did not answer in time."},
      {kAnswerBadChecksum, "Reader answer: checksum mismatch."},
      {ReaderFailure(0x41, 0xFE), "Reader failure: status 0x41, error 0xFE."},
      {0x12345678, "Unknown error: 0x12345678"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ResultText(c.code), c.text);
}

}  // namespace
}  // namespace bridge::exports
