/*
 * Emulates an AT88SC102 secure memory card as a bit-addressed memory with one address counter,
 * driven by family requests that move the counter, read, write, erase and compare bits, and set
 * the RST and FUS lines. Host reads, writes, erases and compares are checked against the zone
 * table: ZoneOf finds a bit's zone, and Allowed applies that zone's rule against the session
 * flags. The flags are set by presenting the security code and the erase keys as compares at their
 * addresses. Presenting also spends attempt bits or erase-counter bits in memory. The saved state
 * is a version byte followed by the whole memory.
 */
#include "emulator/at88sc102_card.h"

#include <algorithm>

namespace emulator::at88sc102 {

namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::At88sc102BitOperation;
using orvex::wire::At88sc102LineOperation;
using orvex::wire::RequestCode;

constexpr std::size_t kBitsPerByte = 8;
constexpr std::size_t kLastBit = kBits - 1;
constexpr std::uint8_t kErasedByte = 0xFF;
// Used as a mask to take the low byte of the address counter.
constexpr std::size_t kLowByte = 0xFF;
// The reader's only slot, as requests name it in wIndex.
constexpr std::uint16_t kOnlySlot = 0;

// Who may do what in a zone.
enum class Rule : std::uint8_t {
  kNever,
  kAlways,
  kAfterCode,      // once the security code has been presented in this session
  kAfterCodeKey1,  // and erase key 1
  kAfterCodeKey2,  // and erase key 2
};

struct Zone {
  std::size_t first;
  Rule read;  // kNever and kAfterCode: the bits read as 1 while not allowed
  Rule write;
  Rule erase;
};

// In address order; a zone ends where the next begins.
constexpr Zone kZones[] = {
    {kFabricationZone, Rule::kAlways, Rule::kNever, Rule::kNever},
    {kIssuerZone, Rule::kAlways, Rule::kAfterCode, Rule::kAfterCode},
    {kSecurityCode, Rule::kAfterCode, Rule::kAfterCode, Rule::kAfterCode},
    {kSecurityCodeAttempts, Rule::kAlways, Rule::kAlways, Rule::kAfterCode},
    {kCodeProtectedZone, Rule::kAfterCode, Rule::kAfterCode, Rule::kAfterCode},
    {kApplicationZone1, Rule::kAlways, Rule::kAfterCode, Rule::kAfterCodeKey1},
    {kEraseKey1, Rule::kNever, Rule::kAfterCode, Rule::kAfterCode},
    {kApplicationZone2, Rule::kAlways, Rule::kAfterCode, Rule::kAfterCodeKey2},
    {kEraseKey2, Rule::kNever, Rule::kAfterCode, Rule::kAfterCode},
    {kEraseCounter, Rule::kAlways, Rule::kNever, Rule::kNever},
    {kMemoryTestZone, Rule::kAlways, Rule::kAlways, Rule::kAlways},
    {kManufacturerZone, Rule::kAlways, Rule::kNever, Rule::kNever},
    {kReservedZone, Rule::kAlways, Rule::kNever, Rule::kNever},
};

// Scans every zone and keeps the last one starting at or below the bit; a bit below the first
// zone's start falls into kZones[0].
const Zone& ZoneOf(std::size_t bit) {
  const Zone* found = &kZones[0];
  for (const Zone& zone : kZones) {
    if (zone.first <= bit) found = &zone;
  }
  return *found;
}

FamilyAnswer Answer(AnswerStatus status, std::vector<std::uint8_t> payload = {}) {
  return {static_cast<std::uint8_t>(status), std::move(payload)};
}

// Bits run from the most significant bit of each byte: bit 9 is byte 1, shifted right by 6.
bool DataBit(std::span<const std::uint8_t> data, std::size_t index) {
  return ((data[index / kBitsPerByte] >> (kBitsPerByte - 1 - index % kBitsPerByte)) & 1) != 0;
}

}  // namespace

// A new card is all ones except the fabrication code, the fresh security code and the manufacturer
// code, each copied at its zone's byte offset.
At88sc102Card::At88sc102Card() {
  memory_.fill(kErasedByte);
  std::copy(kFabricationCode.begin(), kFabricationCode.end(), memory_.begin() + kFabricationZone / kBitsPerByte);
  std::copy(kFreshSecurityCode.begin(), kFreshSecurityCode.end(), memory_.begin() + kSecurityCode / kBitsPerByte);
  std::copy(kManufacturerCode.begin(), kManufacturerCode.end(), memory_.begin() + kManufacturerZone / kBitsPerByte);
}

CardKind At88sc102Card::Kind() const {
  return CardKind::kAt88sc102;
}

// Ends the session: the counter returns to bit 0, both lines go low and every presented code is
// forgotten, while memory keeps its bits.
void At88sc102Card::Reset() {
  address_ = 0;
  fusHigh_ = false;
  rstHigh_ = false;
  codePresented_ = false;
  key1Presented_ = false;
  key2Presented_ = false;
}

CardResponse At88sc102Card::Transfer(std::span<const std::uint8_t>) {
  return {};
}

// Bits at or beyond kBits read as 0.
bool At88sc102Card::Bit(std::size_t bit) const {
  return bit < kBits && DataBit(memory_, bit);
}

void At88sc102Card::SetBit(std::size_t bit, bool value) {
  // Same bit order as DataBit: bit 0 of the memory is the top bit of byte 0.
  const auto mask = static_cast<std::uint8_t>(1u << (kBitsPerByte - 1 - bit % kBitsPerByte));
  if (value) {
    memory_[bit / kBitsPerByte] |= mask;
  } else {
    memory_[bit / kBitsPerByte] &= static_cast<std::uint8_t>(~mask);
  }
}

// The card is locked once every attempt bit has been cleared; a single remaining 1 keeps it open.
bool At88sc102Card::Locked() const {
  for (std::size_t i = 0; i < kCodeAttempts; ++i) {
    if (Bit(kSecurityCodeAttempts + i)) return false;
  }
  return true;
}

std::size_t At88sc102Card::EraseCounterLeft() const {
  std::size_t left = 0;
  // Counts the erase-counter bits still at 1, each of which allows one more opening of zone 2 for
  // erasing.
  for (std::size_t i = 0; i < kEraseCounterBits; ++i) left += Bit(kEraseCounter + i) ? 1 : 0;
  return left;
}

bool At88sc102Card::Allowed(std::size_t bit, Access access) const {
  const Zone& zone = ZoneOf(bit);
  const Rule rule = access == Access::kRead ? zone.read : access == Access::kWrite ? zone.write : zone.erase;
  // A locked card changes nothing but its test zone.
  if (access != Access::kRead && Locked() && zone.first != kMemoryTestZone) return false;
  switch (rule) {
    case Rule::kNever:
      return false;
    case Rule::kAlways:
      return true;
    case Rule::kAfterCode:
      return codePresented_;
    case Rule::kAfterCodeKey1:
      return codePresented_ && key1Presented_;
    case Rule::kAfterCodeKey2:
      return codePresented_ && key2Presented_;
  }
  // Reached only by a Rule value outside the enumeration.
  return false;
}

// A bit the session may not read shows as 1; for example, the erase keys always read as all ones.
bool At88sc102Card::Visible(std::size_t bit) const {
  return Allowed(bit, Access::kRead) ? Bit(bit) : true;
}

// Compares raw memory, not visible bits, so a hidden key or code can be matched.
bool At88sc102Card::Matches(std::size_t start, std::span<const std::uint8_t> data) const {
  for (std::size_t i = 0; i < data.size() * kBitsPerByte; ++i) {
    if (Bit(start + i) != DataBit(data, i)) return false;
  }
  return true;
}

FamilyAnswer At88sc102Card::HandleFamilyRequest(const FamilyRequest& request) {
  // wIndex must name slot 0.
  if (request.index != kOnlySlot) return Answer(AnswerStatus::kBadParameter);
  const bool carriesData = request.code == static_cast<std::uint8_t>(RequestCode::kAt88sc102BytesWrite) ||
                           request.code == static_cast<std::uint8_t>(RequestCode::kAt88sc102BytesCompare);
  // Write and compare need exactly wLength data bytes; every other request must carry none.
  if (carriesData ? request.data.size() != request.length : !request.data.empty()) {
    return Answer(AnswerStatus::kBadRequest);
  }
  const auto code = static_cast<RequestCode>(request.code);
  // Line changes and reading the address are answered even while RST is held high.
  if (code == RequestCode::kAt88sc102Line) return Line(request.value);
  if (code == RequestCode::kAt88sc102GetAddr) {
    // The address comes back low byte first: bit 300 gives 2C 01.
    return Answer(AnswerStatus::kOk, {static_cast<std::uint8_t>(address_ & kLowByte),
                                      static_cast<std::uint8_t>(address_ >> kBitsPerByte)});
  }
  // Everything else clocks the chip, which does not run while RST is held high.
  const bool known = code == RequestCode::kAt88sc102BitsIncAddr || code == RequestCode::kAt88sc102BytesIncAddr ||
                     code == RequestCode::kAt88sc102Goto || code == RequestCode::kAt88sc102BitsRead ||
                     code == RequestCode::kAt88sc102BytesRead || code == RequestCode::kAt88sc102SingleBit ||
                     code == RequestCode::kAt88sc102BytesWrite || code == RequestCode::kAt88sc102BytesCompare;
  if (!known) return Answer(AnswerStatus::kBadRequest);
  // A known clocking request while RST is high is refused without changing anything.
  if (rstHigh_) return Answer(AnswerStatus::kCardRefused);
  switch (code) {
    case RequestCode::kAt88sc102BitsIncAddr:
      // Moves past the last bit are refused and leave the counter where it was.
      return Answer(MoveTo(address_ + request.value));
    case RequestCode::kAt88sc102BytesIncAddr:
      return Answer(MoveTo(address_ + std::size_t{request.value} * kBitsPerByte));
    case RequestCode::kAt88sc102Goto:
      return Answer(MoveTo(request.value));
    case RequestCode::kAt88sc102BitsRead:
      // Reads start at an offset from the counter but do not move it.
      return ReadBits(address_ + request.value, request.length, false);
    case RequestCode::kAt88sc102BytesRead:
      return ReadBits(address_ + std::size_t{request.value} * kBitsPerByte, request.length, true);
    case RequestCode::kAt88sc102SingleBit:
      return Answer(SingleBit(request.value));
    case RequestCode::kAt88sc102BytesWrite:
      return Answer(WriteBytes(request.data));
    default:
      return Answer(CompareBytes(request.data));
  }
}

// Only the line flags and the counter change; the presented codes survive a pulse on RST.
FamilyAnswer At88sc102Card::Line(std::uint16_t operation) {
  switch (static_cast<At88sc102LineOperation>(operation)) {
    case At88sc102LineOperation::kReset:
      // A pulse on RST: the counter returns to 0 and the line ends low.
      rstHigh_ = false;
      address_ = 0;
      break;
    case At88sc102LineOperation::kFusLow:
      fusHigh_ = false;
      break;
    case At88sc102LineOperation::kFusHigh:
      fusHigh_ = true;
      break;
    case At88sc102LineOperation::kRstLow:
      rstHigh_ = false;
      break;
    case At88sc102LineOperation::kRstHigh:
      // Held in reset: the counter stays at 0 until RST goes low.
      rstHigh_ = true;
      address_ = 0;
      break;
    case At88sc102LineOperation::kStandby:
      fusHigh_ = false;
      rstHigh_ = false;
      break;
    default:
      return Answer(AnswerStatus::kBadParameter);
  }
  return Answer(AnswerStatus::kOk);
}

At88sc102Card::Status At88sc102Card::MoveTo(std::size_t address) {
  // The highest accepted address is kBits - 1.
  if (address > kLastBit) return Status::kBadParameter;
  address_ = address;
  return Status::kOk;
}

FamilyAnswer At88sc102Card::ReadBits(std::size_t start, std::size_t count, bool asBytes) const {
  const std::size_t bits = asBytes ? count * kBitsPerByte : count;
  // Checking start first keeps kBits - start from wrapping. A bit read gives one byte of 0 or 1
  // per bit; a byte read packs eight bits per byte, top bit first.
  if (start > kBits || bits > kBits - start) return Answer(AnswerStatus::kBadParameter);
  std::vector<std::uint8_t> out(count, 0);
  for (std::size_t i = 0; i < bits; ++i) {
    const bool value = Visible(start + i);
    if (!asBytes) {
      out[i] = value ? 1 : 0;
    } else if (value) {
      out[i / kBitsPerByte] |= static_cast<std::uint8_t>(1u << (kBitsPerByte - 1 - i % kBitsPerByte));
    }
  }
  return Answer(AnswerStatus::kOk, std::move(out));
}

At88sc102Card::Status At88sc102Card::SingleBit(std::uint16_t operation) {
  const auto op = static_cast<At88sc102BitOperation>(operation);
  // Any operation other than write or erase is a bad parameter.
  if (op != At88sc102BitOperation::kWrite && op != At88sc102BitOperation::kErase) return Status::kBadParameter;
  const bool erase = op == At88sc102BitOperation::kErase;
  if (!Allowed(address_, erase ? Access::kErase : Access::kWrite)) return Status::kCardRefused;
  // Erasing sets the bit to 1 and writing clears it to 0.
  SetBit(address_, erase);
  return Status::kOk;
}

At88sc102Card::Status At88sc102Card::WriteBytes(std::span<const std::uint8_t> data) {
  const std::size_t bits = data.size() * kBitsPerByte;
  // The counter never exceeds kLastBit, so this subtraction does not wrap.
  if (bits > kBits - address_) return Status::kBadParameter;
  // Every bit is checked before any is changed, so a refused write leaves memory as it was.
  for (std::size_t i = 0; i < bits; ++i) {
    if (!Allowed(address_ + i, Access::kWrite)) return Status::kCardRefused;
  }
  for (std::size_t i = 0; i < bits; ++i) {
    const std::size_t bit = address_ + i;
    // Writing clears bits; the test zone, free to erase as well, takes the
    // bytes as they are.
    if (!DataBit(data, i)) {
      SetBit(bit, false);
    } else if (ZoneOf(bit).first == kMemoryTestZone) {
      SetBit(bit, true);
    }
  }
  return Status::kOk;
}

At88sc102Card::Status At88sc102Card::CompareBytes(std::span<const std::uint8_t> data) {
  const std::size_t bits = data.size() * kBitsPerByte;
  if (bits > kBits - address_) return Status::kBadParameter;
  // Only a compare at the exact start of the security code or of an erase key, with exactly its
  // length, counts as a presentation; any other compare checks visible bits, where hidden bits
  // count as 1.
  if (address_ == kSecurityCode && data.size() == kSecurityCodeBytes) return PresentCode(data);
  if (address_ == kEraseKey1 && data.size() == kEraseKey1Bytes) return PresentEraseKey1(data);
  if (address_ == kEraseKey2 && data.size() == kEraseKey2Bytes) return PresentEraseKey2(data);
  for (std::size_t i = 0; i < bits; ++i) {
    if (Visible(address_ + i) != DataBit(data, i)) return Status::kCardRefused;
  }
  return Status::kOk;
}

At88sc102Card::Status At88sc102Card::PresentCode(std::span<const std::uint8_t> code) {
  // A locked card refuses even the right code, and no attempt bit changes.
  if (Locked()) return Status::kCardRefused;
  if (Matches(kSecurityCode, code)) {
    codePresented_ = true;
    // A correct code sets every attempt bit back to 1.
    for (std::size_t i = 0; i < kCodeAttempts; ++i) SetBit(kSecurityCodeAttempts + i, true);
    return Status::kOk;
  }
  // The chip writes one attempt bit for every wrong presentation.
  codePresented_ = false;
  // Clears the first attempt bit still at 1, so each wrong code uses up one attempt until the card
  // is locked.
  for (std::size_t i = 0; i < kCodeAttempts; ++i) {
    if (Bit(kSecurityCodeAttempts + i)) {
      SetBit(kSecurityCodeAttempts + i, false);
      break;
    }
  }
  return Status::kCardRefused;
}

At88sc102Card::Status At88sc102Card::PresentEraseKey1(std::span<const std::uint8_t> key) {
  // Key 1 is accepted only after the security code in the same session, and costs nothing.
  if (!codePresented_ || !Matches(kEraseKey1, key)) return Status::kCardRefused;
  key1Presented_ = true;
  return Status::kOk;
}

At88sc102Card::Status At88sc102Card::PresentEraseKey2(std::span<const std::uint8_t> key) {
  if (!codePresented_ || !Matches(kEraseKey2, key)) return Status::kCardRefused;
  // Each opening of application zone 2 for erasing uses up one bit of the
  // erase counter; with none left the zone can no longer be erased.
  for (std::size_t i = 0; i < kEraseCounterBits; ++i) {
    if (Bit(kEraseCounter + i)) {
      SetBit(kEraseCounter + i, false);
      key2Presented_ = true;
      return Status::kOk;
    }
  }
  // With every erase-counter bit spent, the right key is refused and key 2 stays unpresented.
  return Status::kCardRefused;
}

std::vector<std::uint8_t> At88sc102Card::SaveState() const {
  std::vector<std::uint8_t> state;
  state.reserve(kStateSize);
  // The version byte first, then the memory in byte order.
  state.push_back(kStateVersion);
  state.insert(state.end(), memory_.begin(), memory_.end());
  return state;
}

bool At88sc102Card::LoadState(std::span<const std::uint8_t> state) {
  // A wrong size or version is rejected and memory is left unchanged.
  if (state.size() != kStateSize || state[0] != kStateVersion) return false;
  // Only memory is replaced; the address counter, the line levels and the presented flags keep
  // their values.
  std::copy(state.begin() + 1, state.end(), memory_.begin());
  return true;
}

}  // namespace emulator::at88sc102
