/*
 * Emulates an SLE4442 memory card with main memory, protection bits packed eight to a byte, and a
 * security memory. The security memory holds a three-bit error counter at address 0, followed by
 * the PIN. A verification clears one counter bit, compares each PIN byte, and then sets the
 * counter bits back. That last step succeeds only if every byte matched, and success sets
 * unlocked_, which opens writes to all three memories. unlocked_, counterBitCleared_,
 * comparedBytes_ and mismatch_ carry this sequence across calls, and Reset and LoadState clear
 * them. HandleFamilyRequest maps reader requests onto these methods, using value as the address,
 * index as the data byte and length as the byte count.
 */
#include "emulator/sle4442_card.h"

#include <algorithm>

namespace emulator {

namespace {

namespace wire = orvex::wire;
using wire::AnswerStatus;
using wire::RequestCode;

// The chip's own answer to reset (its first four main-memory bytes on a new
// card) as a PC/SC reader gives it: TS, T0 with four historical bytes.
constexpr std::array<std::uint8_t, 6> kAtr = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
// Skips TS and T0, so the constructor copies the four historical bytes into main memory bytes 0 to
// 3.
constexpr std::size_t kAtrHistoricalOffset = 2;
constexpr std::uint8_t kErasedByte = 0xFF;
// Only the low three bits of the counter byte count attempts; both the writes and LoadState mask
// to them.
constexpr std::uint8_t kCounterBits = 0x07;
constexpr std::size_t kCounterAddress = 0;
constexpr std::size_t kFirstPinAddress = 1;
// comparedBytes_ keeps one bit per PIN byte at security addresses 1 to 3; all three set means all
// three matched.
constexpr std::uint8_t kAllPinBytesMatched = 0x07;
constexpr std::size_t kStateSize =
    wire::kSle4442MainMemorySize + wire::kSle4442ProtectionMemorySize + wire::kSle4442SecurityMemorySize;

FamilyAnswer Status(AnswerStatus status, std::vector<std::uint8_t> payload = {}) {
  return {static_cast<std::uint8_t>(status), std::move(payload)};
}

FamilyAnswer Done(bool ok) {
  return Status(ok ? AnswerStatus::kOk : AnswerStatus::kCardRefused);
}

}  // namespace

Sle4442Card::Sle4442Card(CardKind kind) : kind_(kind) {
  main_.fill(kErasedByte);
  std::copy(kAtr.begin() + kAtrHistoricalOffset, kAtr.end(), main_.begin());
  protection_.fill(kErasedByte);
  security_[kCounterAddress] = kFreshErrorCounter;
  SetPin(kDefaultPin);
}

std::span<const std::uint8_t> Sle4442Card::Atr() const {
  return kAtr;
}

void Sle4442Card::Reset() {
  unlocked_ = false;
  counterBitCleared_ = false;
  comparedBytes_ = 0;
  mismatch_ = false;
}

CardResponse Sle4442Card::Transfer(std::span<const std::uint8_t>) {
  // A memory card takes no APDUs; the reader answers a transfer with nothing.
  return {};
}

void Sle4442Card::SetPin(const Pin& pin) {
  std::copy(pin.begin(), pin.end(), security_.begin() + kFirstPinAddress);
}

bool Sle4442Card::WritesOpen() const {
  return !HasSecurity() || unlocked_;
}

bool Sle4442Card::Protected(std::size_t address) const {
  if (address >= wire::kSle4442ProtectedBytes) return false;
  // A cleared bit marks a protected byte, so the erased 0xFF fill leaves every byte writable. For
  // address 10, the check reads byte 1, bit 2.
  return (protection_[address / 8] & (1u << (address % 8))) == 0;
}

std::vector<std::uint8_t> Sle4442Card::ReadMain(std::size_t address, std::size_t count) const {
  // An out-of-range request returns empty. address equal to the size with count 0 is accepted and
  // also returns empty.
  if (address > main_.size() || count > main_.size() - address) return {};
  return {main_.begin() + static_cast<std::ptrdiff_t>(address),
          main_.begin() + static_cast<std::ptrdiff_t>(address + count)};
}

bool Sle4442Card::UpdateMain(std::size_t address, std::uint8_t data) {
  if (address >= main_.size() || !WritesOpen() || Protected(address)) return false;
  main_[address] = data;
  return true;
}

std::vector<std::uint8_t> Sle4442Card::ReadProtection() const {
  return {protection_.begin(), protection_.end()};
}

bool Sle4442Card::WriteProtection(std::size_t address, std::uint8_t data) {
  // The chip compares the data with the byte and burns the bit only on a match.
  if (address >= wire::kSle4442ProtectedBytes || !WritesOpen() || main_[address] != data) return false;
  // Only LoadState can set a burned bit again, so protection is one-way once unlocked.
  protection_[address / 8] = static_cast<std::uint8_t>(protection_[address / 8] & ~(1u << (address % 8)));
  return true;
}

std::vector<std::uint8_t> Sle4442Card::ReadSecurity() const {
  std::vector<std::uint8_t> bytes(security_.begin(), security_.end());
  // The PIN stays hidden until it has been presented.
  if (!unlocked_) std::fill(bytes.begin() + kFirstPinAddress, bytes.end(), 0);
  return bytes;
}

bool Sle4442Card::UpdateSecurity(std::size_t address, std::uint8_t data) {
  if (!HasSecurity() || address >= security_.size()) return false;
  if (unlocked_) {
    // While unlocked, any security byte can be rewritten, including the PIN. The counter is still
    // masked to its three bits.
    security_[address] = address == kCounterAddress ? static_cast<std::uint8_t>(data & kCounterBits) : data;
    return true;
  }
  if (address != kCounterAddress) return false;
  const std::uint8_t counter = security_[kCounterAddress];
  const auto wanted = static_cast<std::uint8_t>(data & kCounterBits);
  // The write only clears bits. From counter 0b111, data 0b011 starts an attempt. From counter
  // 0b011, data 0b111 sets a bit back and falls through to the ending check.
  if ((wanted & ~counter) == 0) {
    // Clearing attempt bits needs no PIN: it is how a verification begins.
    // Writing the counter as it stands changes nothing and counts as refused.
    if (wanted == counter) return false;
    security_[kCounterAddress] = wanted;
    counterBitCleared_ = true;
    comparedBytes_ = 0;
    mismatch_ = false;
    return true;
  }
  // Setting bits back is the end of a verification: only after every PIN
  // byte compared equal (also when the attempt just used was the last one).
  if (!counterBitCleared_ || mismatch_ || comparedBytes_ != kAllPinBytesMatched) return false;
  security_[kCounterAddress] = wanted;
  unlocked_ = true;
  counterBitCleared_ = false;
  return true;
}

bool Sle4442Card::CompareVerificationData(std::size_t address, std::uint8_t data) {
  // Returns true whether or not the byte matched, so a caller learns nothing per byte. A mismatch
  // stays recorded even if the same byte is compared again correctly.
  if (!HasSecurity() || address < kFirstPinAddress || address >= security_.size() || !counterBitCleared_) return false;
  if (security_[address] == data) {
    comparedBytes_ = static_cast<std::uint8_t>(comparedBytes_ | (1u << (address - kFirstPinAddress)));
  } else {
    mismatch_ = true;
  }
  return true;
}

bool Sle4442Card::Verify(std::span<const std::uint8_t> pin) {
  if (!HasSecurity() || pin.size() != wire::kSle4442PinSize) return false;
  // A verification starts from the locked state, also on a card opened before.
  unlocked_ = false;
  // A zero counter means no attempts are left; the card stays locked.
  const std::uint8_t counter = security_[kCounterAddress] & kCounterBits;
  if (counter == 0) return false;
  // Clear the lowest attempt bit still set.
  const auto fewer = static_cast<std::uint8_t>(counter & (counter - 1));
  // unlocked_ was just cleared, so this goes through the locked path and opens an attempt.
  if (!UpdateSecurity(kCounterAddress, fewer)) return false;
  for (std::size_t i = 0; i < pin.size(); ++i) CompareVerificationData(kFirstPinAddress + i, pin[i]);
  // Succeeds only if all three PIN bytes compared equal; on success unlocked_ is set.
  return UpdateSecurity(kCounterAddress, kCounterBits);
}

FamilyAnswer Sle4442Card::HandleFamilyRequest(const FamilyRequest& request) {
  // The data byte travels in index. Each write case rejects an index above 0xFF before using it.
  const auto data = static_cast<std::uint8_t>(request.index);
  // Only Verify carries a payload; any other request with data is malformed.
  if (request.code != static_cast<std::uint8_t>(RequestCode::kSle4442Verify) && !request.data.empty()) {
    return Status(AnswerStatus::kBadRequest);
  }
  switch (static_cast<RequestCode>(request.code)) {
    case RequestCode::kSle4442ReadMainMemory:
      if (request.value > main_.size() || request.length > main_.size() - request.value) {
        return Status(AnswerStatus::kBadParameter);
      }
      return Status(AnswerStatus::kOk, ReadMain(request.value, request.length));
    case RequestCode::kSle4442UpdateMainMemory:
      if (request.value >= main_.size() || request.index > 0xFF) return Status(AnswerStatus::kBadParameter);
      return Done(UpdateMain(request.value, data));
    case RequestCode::kSle4442ReadProtectionMemory:
      if (request.length > protection_.size()) return Status(AnswerStatus::kBadParameter);
      // Returns raw protection bytes from the start; a cleared bit marks a protected byte.
      return Status(AnswerStatus::kOk, {protection_.begin(), protection_.begin() + request.length});
    case RequestCode::kSle4442WriteProtectionMemory:
      if (request.value >= wire::kSle4442ProtectedBytes || request.index > 0xFF) {
        return Status(AnswerStatus::kBadParameter);
      }
      return Done(WriteProtection(request.value, data));
    case RequestCode::kSle4442ReadSecurityMemory: {
      if (!HasSecurity()) return Status(AnswerStatus::kCardRefused);
      if (request.length > security_.size()) return Status(AnswerStatus::kBadParameter);
      std::vector<std::uint8_t> bytes = ReadSecurity();
      // Truncates to the requested length, so the PIN zeroing still applies to any PIN bytes
      // returned.
      bytes.resize(request.length);
      return Status(AnswerStatus::kOk, std::move(bytes));
    }
    case RequestCode::kSle4442UpdateSecurityMemory:
      if (request.value >= security_.size() || request.index > 0xFF) return Status(AnswerStatus::kBadParameter);
      return Done(UpdateSecurity(request.value, data));
    case RequestCode::kSle4442CompareVerificationData:
      if (request.value >= security_.size() || request.index > 0xFF) return Status(AnswerStatus::kBadParameter);
      return Done(CompareVerificationData(request.value, data));
    case RequestCode::kSle4442Verify:
      // length must agree with the payload size.
      if (request.data.size() != wire::kSle4442PinSize || request.length != request.data.size()) {
        return Status(AnswerStatus::kBadRequest);
      }
      return Done(Verify(request.data));
    default:
      return Status(AnswerStatus::kBadRequest);
  }
}

std::vector<std::uint8_t> Sle4442Card::SaveState() const {
  std::vector<std::uint8_t> state;
  state.reserve(kStateSize);
  // The saved state is main, protection and security memory concatenated, and LoadState reads the
  // same order.
  state.insert(state.end(), main_.begin(), main_.end());
  state.insert(state.end(), protection_.begin(), protection_.end());
  state.insert(state.end(), security_.begin(), security_.end());
  return state;
}

bool Sle4442Card::LoadState(std::span<const std::uint8_t> state) {
  if (state.size() != kStateSize) return false;
  auto at = state.begin();
  std::copy_n(at, main_.size(), main_.begin());
  at += static_cast<std::ptrdiff_t>(main_.size());
  std::copy_n(at, protection_.size(), protection_.begin());
  at += static_cast<std::ptrdiff_t>(protection_.size());
  std::copy_n(at, security_.size(), security_.begin());
  // Keeps a loaded counter within its three bits. The following Reset makes the loaded card start
  // locked with no attempt open.
  security_[kCounterAddress] &= kCounterBits;
  Reset();
  return true;
}

}  // namespace emulator
