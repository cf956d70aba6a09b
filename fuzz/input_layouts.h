// The numbers in the fuzz inputs that both a target and the seed writer use,
// kept in one place so that the seeds stay what they claim to be. New values
// go at the end: inputs kept as regressions must keep their meaning.
#pragma once

#include <cstdint>

namespace fuzz {

// bridge_answers_fuzz: the reader request one input runs.
enum class BridgeOperation : std::uint8_t {
  kPowerOn,
  kPowerOnIntoStore,
  kPowerOff,
  kXfrBlock,
  kGetParameters,
  kSetParameters,
  kEscape,
  kSetSpeed,
  kSetMonitor,
  kTransmitChained,
  kChecksOnly,  // ValidateAnswer and the envelope checks on segment 0, no I/O
  kCount
};

// emulator_host_fuzz: what happens next on the line or in the slot.
enum class HostEvent : std::uint8_t {
  kRawBytes,        // Counted(): bytes as the line delivers them
  kFrame,           // type, slot, seq, 3 specific bytes, Counted() data: length and checksum made right
  kStall,           // the host stops mid-frame: the reader gives up the partial frame's first byte
  kInsert,          // the card goes in
  kRemove,          // the card comes out
  kSelect,          // Byte: another card kind in the slot
  kPin,             // Flag: the card stays whatever family the host switches to
  kTimeExtensions,  // Byte: the next transfer answer is preceded by time extensions
  kLoadCardState,   // Counted(): a card image's bytes for the present card
  kMonitor,         // Flag: card-change notifications on or off
  kCount
};

// orvex_answers_fuzz: the first byte picks an entry-point row below this
// value and an answer-layout row (its value minus this) from it on; a row
// past the end of its table ends the input. No modulo, so rows keep their
// numbers as the tables grow.
inline constexpr std::uint8_t kFirstAnswerLayoutRow = 0x80;

}  // namespace fuzz
