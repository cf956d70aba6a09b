#include "emulator/sle4428_card.h"

#include <algorithm>

namespace emulator::sle4428 {

namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;
using orvex::wire::Sle4428VerifyReason;

constexpr std::size_t kPscCount = 2;
constexpr std::uint8_t kUnverifiedPscRead = 0x00;
// Memory cards take no APDUs: the reader answers a transfer with this.
constexpr std::array<std::uint8_t, 2> kNoApdus = {0x6D, 0x00};
constexpr std::size_t kOnlySlot = 0;
constexpr std::size_t kOneByte = 1;

FamilyAnswer Status(AnswerStatus status, std::vector<std::uint8_t> payload = {}) {
  return {static_cast<std::uint8_t>(status), std::move(payload)};
}

FamilyAnswer Done(bool ok) {
  return Status(ok ? AnswerStatus::kOk : AnswerStatus::kCardRefused);
}

// Clears bits only: every bit set in `next` is set in `current`.
constexpr bool OnlyClears(std::uint8_t current, std::uint8_t next) {
  return (next & ~current) == 0;
}

}  // namespace

Sle4428Chip::Sle4428Chip(bool withPsc) : withPsc_(withPsc) {
  memory_.fill(kErasedByte);
  if (withPsc_) {
    memory_[kErrorCounterAddress] = kCounterFresh;
    memory_[kPsc1Address] = kDefaultPsc1;
    memory_[kPsc2Address] = kDefaultPsc2;
  }
}

void Sle4428Chip::Reset() {
  verified_ = false;
  attemptOpen_ = false;
  compared_ = {};
  matched_ = {};
}

std::uint8_t Sle4428Chip::ReadByte(std::size_t address) const {
  if (withPsc_ && !verified_ && (address == kPsc1Address || address == kPsc2Address)) return kUnverifiedPscRead;
  return memory_[address];
}

bool Sle4428Chip::MayWrite(std::size_t address) const {
  return !protection_[address] && Verified();
}

bool Sle4428Chip::WriteErase(std::size_t address, std::uint8_t data, bool protect) {
  if (withPsc_ && address == kErrorCounterAddress) {
    // The counter keeps its own rules whichever command reaches it.
    if (protection_[address] || !WriteErrorCounter(data)) return false;
    if (protect) protection_[address] = true;
    return true;
  }
  if (!MayWrite(address)) return false;
  memory_[address] = data;
  if (protect) protection_[address] = true;
  return true;
}

bool Sle4428Chip::WriteProtectionWithComparison(std::size_t address, std::uint8_t data) {
  if (!MayWrite(address)) return false;
  // The chip compares and sets the bit only on a match; a mismatch leaves the
  // byte unprotected and is reported as a refusal.
  if (memory_[address] != data) return false;
  protection_[address] = true;
  return true;
}

bool Sle4428Chip::WriteErrorCounter(std::uint8_t data) {
  if (!withPsc_) return false;  // an SLE4418 has no error counter
  std::uint8_t& counter = memory_[kErrorCounterAddress];
  // At zero the card is locked for good, except for the erase that ends the
  // attempt which wrote the last bit.
  if (counter == 0 && !attemptOpen_) return false;
  if (OnlyClears(counter, data)) {
    if (data != counter) {
      attemptOpen_ = true;
      compared_ = {};
      matched_ = {};
      verified_ = false;
    }
    counter = data;
    return true;
  }
  // Setting bits again is the erase: it takes both PSC bytes compared right
  // in the attempt just started (or a card already verified). A failed erase
  // ends the attempt.
  const bool allowed = verified_ || (attemptOpen_ && matched_[0] && matched_[1]);
  attemptOpen_ = false;
  compared_ = {};
  matched_ = {};
  if (!allowed) return false;
  counter = data;
  verified_ = true;
  return true;
}

bool Sle4428Chip::ComparePscByte(int which, std::uint8_t data) {
  if (!withPsc_ || which < 1 || which > static_cast<int>(kPscCount)) return false;
  const std::size_t index = static_cast<std::size_t>(which - 1);
  // Each byte is compared once an attempt; the chip does not tell whether it
  // matched (only the erase that follows does), so no byte can be guessed
  // apart from the other.
  if (!attemptOpen_ || compared_[index]) return false;
  compared_[index] = true;
  matched_[index] = memory_[index == 0 ? kPsc1Address : kPsc2Address] == data;
  return true;
}

Sle4428VerifyReason Sle4428Chip::VerifyAndErase(std::uint8_t psc1, std::uint8_t psc2) {
  const std::uint8_t counter = memory_[kErrorCounterAddress];
  if (counter == 0) return Sle4428VerifyReason::kCounterAtZero;
  // Clear the highest bit still set: one attempt used up.
  std::uint8_t bit = 0x80;
  while ((counter & bit) == 0) bit >>= 1;
  WriteErrorCounter(static_cast<std::uint8_t>(counter & ~bit));
  ComparePscByte(1, psc1);
  ComparePscByte(2, psc2);
  if (WriteErrorCounter(kCounterFresh)) return Sle4428VerifyReason::kNoError;
  return memory_[kErrorCounterAddress] == 0 ? Sle4428VerifyReason::kCounterAtZero : Sle4428VerifyReason::kPscIncorrect;
}

std::vector<std::uint8_t> Sle4428Chip::Save() const {
  std::vector<std::uint8_t> state(kStateSize, 0);
  state[0] = kStateFormat;
  std::copy(memory_.begin(), memory_.end(), state.begin() + 1);
  for (std::size_t i = 0; i < kMemorySize; ++i) {
    if (protection_[i]) state[1 + kMemorySize + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return state;
}

bool Sle4428Chip::Load(std::span<const std::uint8_t> state) {
  if (state.size() != kStateSize || state[0] != kStateFormat) return false;
  std::copy(state.begin() + 1, state.begin() + 1 + kMemorySize, memory_.begin());
  for (std::size_t i = 0; i < kMemorySize; ++i) {
    protection_[i] = (state[1 + kMemorySize + i / 8] >> (i % 8)) & 1u;
  }
  Reset();
  return true;
}

Sle4428Card::Sle4428Card(CardKind kind) : kind_(kind), chip_(kind == CardKind::kSle4428) {}

CardResponse Sle4428Card::Transfer(std::span<const std::uint8_t>) {
  return {std::vector<std::uint8_t>(kNoApdus.begin(), kNoApdus.end()), 0};
}

FamilyAnswer Sle4428Card::HandleFamilyRequest(const FamilyRequest& request) {
  if (request.index != kOnlySlot) return Status(AnswerStatus::kBadParameter);
  const std::size_t address = request.value;
  const auto code = static_cast<RequestCode>(request.code);
  switch (code) {
    case RequestCode::kSle4428WriteEraseWithPB:
    case RequestCode::kSle4428WriteEraseWithoutPB:
    case RequestCode::kSle4428WritePBWithComparison: {
      if (request.data.size() != kOneByte) return Status(AnswerStatus::kBadRequest);
      if (address >= kMemorySize) return Status(AnswerStatus::kBadParameter);
      const std::uint8_t data = request.data[0];
      if (code == RequestCode::kSle4428WritePBWithComparison) {
        return Done(chip_.WriteProtectionWithComparison(address, data));
      }
      return Done(chip_.WriteErase(address, data, code == RequestCode::kSle4428WriteEraseWithPB));
    }
    case RequestCode::kSle4428Read8Bits:
    case RequestCode::kSle4428Read9Bits: {
      const bool nine = code == RequestCode::kSle4428Read9Bits;
      const std::size_t count = request.length;
      const std::size_t most = nine ? orvex::wire::kSle4428Max9BitRead : orvex::wire::kMaxAnswerPayload;
      if (!request.data.empty()) return Status(AnswerStatus::kBadRequest);
      if (count > most || address > kMemorySize || count > kMemorySize - address) {
        return Status(AnswerStatus::kBadParameter);
      }
      std::vector<std::uint8_t> payload;
      payload.reserve(nine ? 2 * count : count);
      for (std::size_t i = 0; i < count; ++i) payload.push_back(chip_.ReadByte(address + i));
      if (nine) {
        for (std::size_t i = 0; i < count; ++i) payload.push_back(chip_.Protected(address + i) ? 1 : 0);
      }
      return Status(AnswerStatus::kOk, std::move(payload));
    }
    case RequestCode::kSle4428VerifyPscAndErase: {
      if (request.data.size() != kPscCount) return Status(AnswerStatus::kBadRequest);
      if (kind_ != CardKind::kSle4428) return Status(AnswerStatus::kCardRefused);
      const auto reason = chip_.VerifyAndErase(request.data[0], request.data[1]);
      return Status(AnswerStatus::kOk, {static_cast<std::uint8_t>(reason)});
    }
    case RequestCode::kSle4428WriteErrorCounter:
      if (request.data.size() != kOneByte) return Status(AnswerStatus::kBadRequest);
      if (kind_ != CardKind::kSle4428) return Status(AnswerStatus::kCardRefused);
      return Done(chip_.WriteErrorCounter(request.data[0]));
    case RequestCode::kSle4428ComparePscByte:
      if (request.data.size() != kOneByte) return Status(AnswerStatus::kBadRequest);
      if (request.value != orvex::wire::kSle4428FirstPscByte && request.value != orvex::wire::kSle4428SecondPscByte) {
        return Status(AnswerStatus::kBadParameter);
      }
      return Done(chip_.ComparePscByte(request.value, request.data[0]));
    default:
      return Status(AnswerStatus::kBadRequest);
  }
}

}  // namespace emulator::sle4428
