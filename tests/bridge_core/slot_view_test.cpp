// The slot view: what the bridge learns of the slot from notifications,
// power requests and the card status bits of every answer.
#include "bridge/core/slot_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace bridge {
namespace {

using frame::MessageType;

// A labelled action on a view; each case lists its steps in the order they are applied.
struct Step {
  const char* name;
  std::function<void(SlotView&)> apply;
};

const Step kPoweredOn{"powered on", [](SlotView& v) { v.PoweredOn(); }};
const Step kPoweredOff{"powered off", [](SlotView& v) { v.PoweredOff(); }};
const Step kInserted{"inserted", [](SlotView& v) { v.CardInserted(); }};
const Step kRemoved{"removed", [](SlotView& v) { v.CardRemoved(); }};
// Feeds an answer's message type and card status byte to Answered.
Step Answer(MessageType type, std::uint8_t iccStatus) {
  return {"answer", [=](SlotView& v) { v.Answered(type, iccStatus); }};
}

// Expected snapshots read present, active, events, removals. From the cases: a removal notice
// after power-on gives events 2 and removals 1, and a second notice adds nothing. An answer
// reporting the card absent counts as that removal, so a later notice adds none. A powered card
// answering GetParameters as inactive counts as a swap (events 3), but the same status after a
// power-off answer changes nothing. Status 0x40 | kIccAbsent still reads as absent.
TEST(SlotView, LearnsFromNotificationsPowerRequestsAndAnswers) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    SlotSnapshot expected;
  };
  const Case cases[] = {
      {"nothing learned", {}, {false, false, 0, 0}},
      {"a card powered", {kPoweredOn}, {true, true, 1, 0}},
      {"powered down by the bridge is no removal", {kPoweredOn, kPoweredOff}, {true, false, 1, 0}},
      {"removal notice", {kPoweredOn, kRemoved}, {false, false, 2, 1}},
      {"removal notice twice counts once", {kPoweredOn, kRemoved, kRemoved}, {false, false, 2, 1}},
      {"removed then inserted", {kPoweredOn, kRemoved, kInserted}, {true, false, 3, 1}},
      {"an answer saying no card", {kPoweredOn, Answer(MessageType::kXfrBlock, kIccAbsent)}, {false, false, 2, 1}},
      {"the notice after the answer counts no second removal",
       {kPoweredOn, Answer(MessageType::kXfrBlock, kIccAbsent), kRemoved},
       {false, false, 2, 1}},
      {"powered card answering unpowered: swapped",
       {kPoweredOn, Answer(MessageType::kGetParameters, kIccInactive)},
       {true, false, 3, 1}},
      {"unpowered after a power-off answer is expected",
       {kPoweredOn, Answer(MessageType::kIccPowerOff, kIccInactive)},
       {true, true, 1, 0}},
      {"a card seen in an answer", {Answer(MessageType::kGetParameters, kIccInactive)}, {true, false, 1, 0}},
      {"an active card keeps the view", {kPoweredOn, Answer(MessageType::kXfrBlock, kIccActive)}, {true, true, 1, 0}},
      {"failure bits do not hide the card status",
       {kPoweredOn, Answer(MessageType::kXfrBlock, 0x40 | kIccAbsent)},
       {false, false, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view for each case, so no step carries over.
    SlotView view;
    for (const Step& step : c.steps) step.apply(view);
    const SlotSnapshot got = view.Snapshot();
    EXPECT_EQ(got.present, c.expected.present);
    EXPECT_EQ(got.active, c.expected.active);
    EXPECT_EQ(got.events, c.expected.events);
    EXPECT_EQ(got.removals, c.expected.removals);
  }
}

}  // namespace
}  // namespace bridge
