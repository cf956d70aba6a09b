/*
 * Emulates an SLE6636 counter card that answers only family requests. HandleFamilyRequest checks
 * the slot index and the request's data length, then hands each request code to one handler, and
 * each handler answers with a status and, on success, the bytes it touched. Memory writes and
 * counter loads both pass through MayBecome, so while personalisation is closed a byte can only
 * lose bits. Verify opens personalisation with the transport code and counts wrong tries.
 * SaveState and LoadState share one fixed byte layout, and KeyedResponse is a free function usable
 * without a card.
 */
#include "emulator/sle6636_card.h"

#include <algorithm>

namespace emulator::sle6636 {

namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;

constexpr std::uint8_t kErasedByte = 0xFF;
constexpr std::uint16_t kOnlySlot = 0;
constexpr unsigned kBitsPerByte = 8;
constexpr std::uint16_t kLowByte = 0xFF;
// The standard 64-bit FNV-1a offset basis and prime.
constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x00000100000001B3ULL;

FamilyAnswer Answer(AnswerStatus status, std::vector<std::uint8_t> payload = {}) {
  return {static_cast<std::uint8_t>(status), std::move(payload)};
}

std::uint8_t Low(std::uint16_t value) {
  return static_cast<std::uint8_t>(value & kLowByte);
}
std::uint8_t High(std::uint16_t value) {
  return static_cast<std::uint8_t>(value >> kBitsPerByte);
}

// One FNV-1a step: XOR the byte in, then multiply by the prime, the product wrapping modulo 2^64
// as unsigned arithmetic does.
std::uint64_t Fnv1a(std::uint64_t hash, std::uint8_t byte) {
  return (hash ^ byte) * kFnvPrime;
}

// Spreads every bit of the FNV hash over the whole word; the shifts and multipliers are the
// standard SplitMix64 finaliser.
std::uint64_t SplitMix64Finalise(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

std::array<std::uint8_t, kResponseSize> KeyedResponse(std::span<const std::uint8_t, kKeySize> key, std::uint8_t clock,
                                                      std::span<const std::uint8_t> challenge) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const std::uint8_t b : key) hash = Fnv1a(hash, b);
  hash = Fnv1a(hash, clock);
  // Only the low 8 bits of the size are hashed; Authenticate caps the challenge at
  // kSle6636MaxChallenge before calling.
  hash = Fnv1a(hash, static_cast<std::uint8_t>(challenge.size()));
  for (const std::uint8_t b : challenge) hash = Fnv1a(hash, b);
  hash = SplitMix64Finalise(hash);
  std::array<std::uint8_t, kResponseSize> response{};
  constexpr unsigned kTopByteShift = 56;
  // Byte i takes the 8 bits below shift 56 - 8i, so byte 0 is the hash's most significant byte and
  // any low bytes past the response size are dropped.
  for (std::size_t i = 0; i < kResponseSize; ++i) {
    response[i] = static_cast<std::uint8_t>(hash >> (kTopByteShift - kBitsPerByte * i));
  }
  return response;
}

// Memory is erased to FF and then the identification bytes are copied over its start; the
// transport code, tries and keys come from the members' initialisers.
Sle6636Card::Sle6636Card() {
  memory_.fill(kErasedByte);
  std::copy(kIdentification.begin(), kIdentification.end(), memory_.begin());
  counters_.fill(kErasedByte);
}

CardKind Sle6636Card::Kind() const {
  return CardKind::kSle6636;
}

// Every direct transfer gets an empty response; this card's commands arrive only as family
// requests.
CardResponse Sle6636Card::Transfer(std::span<const std::uint8_t>) {
  return {};
}

FamilyAnswer Sle6636Card::HandleFamilyRequest(const FamilyRequest& request) {
  // The card has the single index 0; any other index is a bad parameter.
  if (request.index != kOnlySlot) return Answer(AnswerStatus::kBadParameter);
  const auto code = static_cast<RequestCode>(request.code);
  const bool carriesData = code == RequestCode::kSle6636WriteMemory || code == RequestCode::kSle6636Authenticate ||
                           code == RequestCode::kSle6636Verify;
  // Write, authenticate and verify must carry exactly request.length bytes, and every other
  // request must carry none, so a read with data or a short write is refused before any handler
  // runs.
  if (carriesData ? request.data.size() != request.length : !request.data.empty()) {
    return Answer(AnswerStatus::kBadRequest);
  }
  switch (code) {
    case RequestCode::kSle6636WriteMemory:
      return WriteMemory(request.value, request.data);
    case RequestCode::kSle6636ReadMemory:
      return ReadMemory(request.value, request.length);
    case RequestCode::kSle6636WriteCounter:
      // The value's low byte names the stage and its high byte the new value: 0x3F02 writes 0x3F
      // into stage 2.
      return WriteCounter(Low(request.value), High(request.value));
    case RequestCode::kSle6636ReadCounters:
      return CounterAnswer();
    case RequestCode::kSle6636Reload:
      return Reload(request.value);
    case RequestCode::kSle6636Authenticate:
      // The low byte selects the key and the high byte is the clock byte hashed by KeyedResponse.
      return Authenticate(Low(request.value), High(request.value), request.data);
    case RequestCode::kSle6636Verify:
      return Verify(request.data);
    default:
      return Answer(AnswerStatus::kBadRequest);
  }
}

bool Sle6636Card::MayBecome(std::uint8_t now, std::uint8_t wanted) const {
  // wanted & ~now keeps the bits that wanted would set but now lacks. With now 0xF0, wanted 0x30
  // gives 0 and is allowed; wanted 0x0F gives 0x0F and is refused unless personalisation is open.
  return personalisationOpen_ || (wanted & static_cast<std::uint8_t>(~now)) == 0;
}

FamilyAnswer Sle6636Card::WriteMemory(std::size_t address, std::span<const std::uint8_t> data) {
  // The size is compared with the room left after address rather than with address + size, so a
  // huge size cannot wrap past the check; address is tested first so that subtraction cannot go
  // below zero.
  if (data.empty() || address >= kMemorySize || data.size() > kMemorySize - address) {
    return Answer(AnswerStatus::kBadParameter);
  }
  // Every byte is checked before any is written, so a refused write leaves memory exactly as it
  // was.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!MayBecome(memory_[address + i], data[i])) return Answer(AnswerStatus::kCardRefused);
  }
  std::copy(data.begin(), data.end(), memory_.begin() + static_cast<std::ptrdiff_t>(address));
  // A successful write answers with the bytes now stored over the written range.
  return ReadMemory(address, data.size());
}

FamilyAnswer Sle6636Card::ReadMemory(std::size_t address, std::size_t length) const {
  if (length == 0 || address >= kMemorySize || length > kMemorySize - address) {
    return Answer(AnswerStatus::kBadParameter);
  }
  const auto begin = memory_.begin() + static_cast<std::ptrdiff_t>(address);
  return Answer(AnswerStatus::kOk, std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length)));
}

FamilyAnswer Sle6636Card::CounterAnswer() const {
  return Answer(AnswerStatus::kOk, std::vector<std::uint8_t>(counters_.begin(), counters_.end()));
}

FamilyAnswer Sle6636Card::WriteCounter(std::size_t stage, std::uint8_t value) {
  if (stage >= kStages) return Answer(AnswerStatus::kBadParameter);
  // Counting down clears bits; only the issuer, with personalisation open,
  // loads a stage with a higher value.
  if (!MayBecome(counters_[stage], value)) return Answer(AnswerStatus::kCardRefused);
  counters_[stage] = value;
  return CounterAnswer();
}

FamilyAnswer Sle6636Card::Reload(std::size_t address) {
  // Address a names bit a % 8 of stage a / 8 + 1: clearing it (one unit of the
  // stage above) sets every bit of stage a / 8 again, the abacus carry.
  if (address > orvex::wire::kSle6636LastReloadAddress) return Answer(AnswerStatus::kBadParameter);
  // Example: address 10 gives lower = 1 and mask 0x04; bit 2 of stage 2 must be set, it is
  // cleared, and stage 1 becomes FF.
  const std::size_t lower = address / kBitsPerByte;
  const auto mask = static_cast<std::uint8_t>(1u << (address % kBitsPerByte));
  // A bit already cleared has no unit left to give, so the reload is refused and nothing changes.
  if ((counters_[lower + 1] & mask) == 0) return Answer(AnswerStatus::kCardRefused);
  counters_[lower + 1] &= static_cast<std::uint8_t>(~mask);
  counters_[lower] = kErasedByte;
  return CounterAnswer();
}

FamilyAnswer Sle6636Card::Authenticate(std::uint8_t keyNumber, std::uint8_t clock,
                                       std::span<const std::uint8_t> challenge) const {
  if (keyNumber < orvex::wire::kSle6636FirstKey || keyNumber > orvex::wire::kSle6636LastKey ||
      challenge.size() > orvex::wire::kSle6636MaxChallenge) {
    return Answer(AnswerStatus::kBadParameter);
  }
  // After the range check, the first key number selects key 1 and every other accepted number key
  // 2.
  const auto& key = keyNumber == orvex::wire::kSle6636FirstKey ? key1_ : key2_;
  const auto response = KeyedResponse(key, clock, challenge);
  return Answer(AnswerStatus::kOk, std::vector<std::uint8_t>(response.begin(), response.end()));
}

FamilyAnswer Sle6636Card::Verify(std::span<const std::uint8_t> code) {
  // The length is checked before the tries, so a code of the wrong length costs no try.
  if (code.size() != kTransportCodeSize) return Answer(AnswerStatus::kBadParameter);
  // With no tries left even the right code is refused.
  if (triesLeft_ == 0) return Answer(AnswerStatus::kCardRefused);
  if (!std::equal(code.begin(), code.end(), transportCode_.begin())) {
    // A wrong code costs one try and closes personalisation even when an earlier code had opened
    // it.
    --triesLeft_;
    personalisationOpen_ = false;
    return Answer(AnswerStatus::kCardRefused);
  }
  // A right code restores every try, and the answer's single byte is that count.
  triesLeft_ = kTransportCodeTries;
  personalisationOpen_ = true;
  return Answer(AnswerStatus::kOk, {triesLeft_});
}

std::vector<std::uint8_t> Sle6636Card::SaveState() const {
  std::vector<std::uint8_t> state;
  state.reserve(kStateSize);
  state.push_back(kStateVersion);
  state.insert(state.end(), memory_.begin(), memory_.end());
  state.insert(state.end(), counters_.begin(), counters_.end());
  state.insert(state.end(), transportCode_.begin(), transportCode_.end());
  state.push_back(triesLeft_);
  state.insert(state.end(), key1_.begin(), key1_.end());
  state.insert(state.end(), key2_.begin(), key2_.end());
  return state;
}

bool Sle6636Card::LoadState(std::span<const std::uint8_t> state) {
  // The state must have exactly kStateSize bytes with the version byte first; anything else is
  // rejected with the card untouched.
  if (state.size() != kStateSize || state[0] != kStateVersion) return false;
  std::size_t at = 1;
  // Copies the next into.size() bytes from the cursor into the array and advances the cursor, so
  // the take calls must follow SaveState's order.
  const auto take = [&](auto& into) {
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
    at += into.size();
  };
  // The tries byte follows the version, memory, counter stages and transport code; it is checked
  // before anything is copied, so a rejected state changes nothing.
  const std::uint8_t tries = state[1 + kMemorySize + kStages + kTransportCodeSize];
  if (tries > kTransportCodeTries) return false;
  take(memory_);
  take(counters_);
  take(transportCode_);
  triesLeft_ = state[at++];
  take(key1_);
  take(key2_);
  return true;
}

}  // namespace emulator::sle6636
