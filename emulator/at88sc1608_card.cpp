/*
 * Emulates an AT88SC1608 chip behind the card model. At88sc1608Chip holds the configuration zone,
 * the user zones and the session state: the selected zone, password grants and authentication.
 * At88sc1608Card passes each family request's data to Run as one chip command. Run checks the
 * header and body length, then dispatches to a method that checks bounds and the selected zone's
 * access register before touching memory. Attempt counters and the cryptogram live in the
 * configuration zone, so they survive Reset and are saved, while grants and the pending random
 * last only until the next Reset or Load.
 */
#include "emulator/at88sc1608_card.h"

#include <algorithm>

namespace emulator::at88sc1608 {

namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::At88sc1608Command;
using orvex::wire::RequestCode;

constexpr std::array<std::uint8_t, 2> kNoApdus = {0x6D, 0x00};
constexpr std::size_t kHeader = orvex::wire::kAt88sc1608CommandHeader;
// A command is a command byte, an address byte and a count byte, then a body; as single bytes,
// address and count each run from 0 to 255.
constexpr std::size_t kOffsetCommand = 0;
constexpr std::size_t kOffsetAddress = 1;
constexpr std::size_t kOffsetCount = 2;
constexpr std::uint8_t kReadFlag = orvex::wire::kAt88sc1608ReadPasswordFlag;
constexpr std::size_t kPacWriteOffset = 0;
constexpr std::size_t kWritePasswordOffset = 1;
constexpr std::size_t kPacReadOffset = 4;
constexpr std::size_t kReadPasswordOffset = 5;
constexpr std::uint8_t kErased = 0xFF;
constexpr std::uint8_t kAtrHistoricalHeader = 0x3B;

constexpr std::array<std::uint8_t, 2> kFabCode = {0x16, 0x08};
constexpr std::array<std::uint8_t, 4> kManufacturerCode = {0x00, 0x00, 0x2F, 0x1C};
constexpr std::array<std::uint8_t, 8> kLotHistory = {0x26, 0x03, 0x18, 0x00, 0x00, 0x01, 0x00, 0x2A};

// 64-bit finaliser of a well-known hash: spreads every input bit over the word.
constexpr std::uint64_t kMixMultiplier1 = 0xFF51AFD7ED558CCDull;
constexpr std::uint64_t kMixMultiplier2 = 0xC4CEB9FE1A85EC53ull;
constexpr std::uint64_t kByteMultiplier = 0x100000001B3ull;
constexpr unsigned kMixShift = 33;
constexpr unsigned kBitsPerByte = 8;

constexpr std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> kMixShift;
  x *= kMixMultiplier1;
  x ^= x >> kMixShift;
  x *= kMixMultiplier2;
  x ^= x >> kMixShift;
  return x;
}

// Packs up to eight bytes little-endian, first byte lowest: {0x01, 0x02} gives 0x0201; a shorter
// span leaves the high bytes zero and bytes past the eighth are ignored.
std::uint64_t Word(std::span<const std::uint8_t> bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size() && i < sizeof word; ++i)
    word |= std::uint64_t{bytes[i]} << (kBitsPerByte * i);
  return word;
}

// Clears the highest bit still set: one attempt used up.
std::uint8_t UseAttempt(std::uint8_t counter) {
  // Attempts are a run of set bits, so 0xFF becomes 0x7F, then 0x3F, down to 0x01 and 0x00; a
  // counter already at 0 finds no bit and stays 0.
  std::uint8_t bit = 0x80;
  while (bit != 0 && (counter & bit) == 0) bit >>= 1;
  return static_cast<std::uint8_t>(counter & ~bit);
}

// Tests whether the half-open ranges [address, address + count) and [first, first + size) share a
// byte: 4 bytes at 0x16 cover 0x16 to 0x19 and meet the seed at 0x18.
bool Overlaps(std::size_t address, std::size_t count, std::size_t first, std::size_t size) {
  return address < first + size && first < address + count;
}

}  // namespace

std::array<std::uint8_t, kAuthSize> Cryptogram(std::span<const std::uint8_t> secretSeed,
                                               std::span<const std::uint8_t> cryptogram,
                                               std::span<const std::uint8_t> random) {
  // The seed enters first and last, and each cryptogram byte and then each random byte gets its
  // own Mix, so any changed byte or order changes the result; the output is the state's low bytes,
  // lowest first.
  const std::uint64_t seed = Word(secretSeed);
  std::uint64_t state = Mix(seed);
  for (const std::uint8_t b : cryptogram) state = Mix(state ^ ((std::uint64_t{b} + 1) * kByteMultiplier));
  for (const std::uint8_t b : random) state = Mix(state ^ ((std::uint64_t{b} + 1) * kByteMultiplier));
  state = Mix(state ^ seed);
  std::array<std::uint8_t, kAuthSize> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(state >> (kBitsPerByte * i));
  return out;
}

// Starts with every configuration byte erased, then lays the fixed identity blocks, default seed
// and identification, open access registers, full counters and default passwords over it; the
// cryptogram starts zero and the user zones erased.
At88sc1608Chip::At88sc1608Chip() {
  config_.fill(kErased);
  std::copy(kChipAtr.begin(), kChipAtr.end(), config_.begin() + kAtrAddress);
  std::copy(kFabCode.begin(), kFabCode.end(), config_.begin() + kFabCodeAddress);
  std::copy(kManufacturerCode.begin(), kManufacturerCode.end(), config_.begin() + kManufacturerAddress);
  std::copy(kLotHistory.begin(), kLotHistory.end(), config_.begin() + kLotHistoryAddress);
  std::copy(kDefaultSecretSeed.begin(), kDefaultSecretSeed.end(), config_.begin() + kSecretSeedAddress);
  for (std::size_t zone = 0; zone < kZoneCount; ++zone) {
    config_[kAccessAddress + 2 * zone] = kErased;  // no protection until the issuer sets one
    // Zone z starts guarded by password set z.
    config_[kAccessAddress + 2 * zone + 1] = static_cast<std::uint8_t>(zone);
  }
  config_[kAuthCounterAddress] = kCounterFresh;
  std::fill_n(config_.begin() + kCryptogramAddress, kCryptogramSize, 0);
  std::copy(kDefaultIdentification.begin(), kDefaultIdentification.end(), config_.begin() + kIdentificationAddress);
  for (std::size_t set = 0; set < kZoneCount; ++set) {
    const std::size_t base = kPasswordSetsAddress + set * kPasswordSetSize;
    config_[base + kPacWriteOffset] = kCounterFresh;
    config_[base + kPacReadOffset] = kCounterFresh;
    // Only set 7's write password starts as the secure code; every other password starts as the
    // default.
    const auto& write = set == kSecureCodeSet ? kDefaultSecureCode : kDefaultPassword;
    std::copy(write.begin(), write.end(), config_.begin() + base + kWritePasswordOffset);
    std::copy(kDefaultPassword.begin(), kDefaultPassword.end(), config_.begin() + base + kReadPasswordOffset);
  }
  for (auto& zone : zones_) zone.fill(kErased);
}

// Only session state is cleared; counters and the cryptogram are in config_, so a lock from wrong
// tries outlasts a reset.
void At88sc1608Chip::Reset() {
  zone_ = 0;
  writeGranted_ = {};
  readGranted_ = {};
  authenticated_ = false;
  authenticationStarted_ = false;
  random_ = {};
}

AnswerStatus At88sc1608Chip::Run(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer) {
  answer.clear();
  if (command.size() < kHeader) return AnswerStatus::kBadRequest;
  const std::size_t address = command[kOffsetAddress];
  const std::size_t count = command[kOffsetCount];
  const auto body = command.subspan(kHeader);
  switch (static_cast<At88sc1608Command>(command[kOffsetCommand])) {
    case At88sc1608Command::kWriteUserZone:
      // Writes take exactly count body bytes; reads take none, so a read's length comes only from
      // the count byte.
      if (body.size() != count) return AnswerStatus::kBadRequest;
      return WriteUser(address, body);
    case At88sc1608Command::kReadUserZone:
      if (!body.empty()) return AnswerStatus::kBadRequest;
      return ReadUser(address, count, answer);
    case At88sc1608Command::kWriteConfigurationZone:
      if (body.size() != count) return AnswerStatus::kBadRequest;
      return WriteConfig(address, body);
    case At88sc1608Command::kReadConfigurationZone:
      if (!body.empty()) return AnswerStatus::kBadRequest;
      return ReadConfig(address, count, answer);
    case At88sc1608Command::kSetUserZone:
      if (!body.empty()) return AnswerStatus::kBadRequest;
      // The address byte is the zone number here; an out-of-range one leaves the selection
      // unchanged.
      if (address >= kZoneCount) return AnswerStatus::kBadParameter;
      zone_ = address;
      return AnswerStatus::kOk;
    case At88sc1608Command::kVerifyPassword:
      if (body.size() != kPasswordSize) return AnswerStatus::kBadRequest;
      return VerifyPassword(static_cast<std::uint8_t>(address), body);
    case At88sc1608Command::kInitializeAuthentication:
      if (body.size() != kAuthSize) return AnswerStatus::kBadRequest;
      return InitializeAuthentication(body);
    case At88sc1608Command::kVerifyAuthentication:
      if (body.size() != kAuthSize) return AnswerStatus::kBadRequest;
      return VerifyAuthentication(body);
  }
  return AnswerStatus::kBadRequest;
}

// A set authentication bit means the zone needs none; otherwise a VerifyAuthentication must have
// succeeded since the last InitializeAuthentication or reset.
bool At88sc1608Chip::ZoneAuthenticated() const {
  return (AccessRegister() & kArAuthentication) != 0 || authenticated_;
}

AnswerStatus At88sc1608Chip::ReadUser(std::size_t address, std::size_t count, std::vector<std::uint8_t>& answer) const {
  // Bounds come first: address 250 with count 10 reaches 260, past a 256-byte zone, and gets
  // kBadParameter rather than a refusal.
  if (address + count > kZoneSize) return AnswerStatus::kBadParameter;
  const std::uint8_t ar = AccessRegister();
  const std::size_t set = PasswordSetOf();
  // A granted write password of the zone's set also opens reads.
  const bool readOpen = (ar & kArReadPassword) != 0 || readGranted_[set] || writeGranted_[set];
  if (!ZoneAuthenticated() || !readOpen) return AnswerStatus::kCardRefused;
  const auto& zone = zones_[zone_];
  answer.assign(zone.begin() + static_cast<std::ptrdiff_t>(address),
                zone.begin() + static_cast<std::ptrdiff_t>(address + count));
  return AnswerStatus::kOk;
}

AnswerStatus At88sc1608Chip::WriteUser(std::size_t address, std::span<const std::uint8_t> data) {
  if (address + data.size() > kZoneSize) return AnswerStatus::kBadParameter;
  const std::uint8_t ar = AccessRegister();
  const bool writeOpen = (ar & kArWritePassword) != 0 || writeGranted_[PasswordSetOf()];
  // A cleared kArModifyForbidden makes the zone read-only even with authentication and the write
  // password.
  if (!ZoneAuthenticated() || !writeOpen || (ar & kArModifyForbidden) == 0) return AnswerStatus::kCardRefused;
  std::copy(data.begin(), data.end(), zones_[zone_].begin() + static_cast<std::ptrdiff_t>(address));
  return AnswerStatus::kOk;
}

AnswerStatus At88sc1608Chip::ReadConfig(std::size_t address, std::size_t count,
                                        std::vector<std::uint8_t>& answer) const {
  if (address + count > kConfigSize) return AnswerStatus::kBadParameter;
  // Without the secure code, a range touching the seed or any password is refused whole; ranges
  // over the attempt counters alone still read.
  if (!SecureCodePresented()) {
    // The secret seed and the passwords are read only with the secure code;
    // the attempt counters always.
    bool secret = Overlaps(address, count, kSecretSeedAddress, kAuthSize);
    for (std::size_t set = 0; set < kZoneCount; ++set) {
      const std::size_t base = kPasswordSetsAddress + set * kPasswordSetSize;
      secret = secret || Overlaps(address, count, base + kWritePasswordOffset, kPasswordSize) ||
               Overlaps(address, count, base + kReadPasswordOffset, kPasswordSize);
    }
    if (secret) return AnswerStatus::kCardRefused;
  }
  answer.assign(config_.begin() + static_cast<std::ptrdiff_t>(address),
                config_.begin() + static_cast<std::ptrdiff_t>(address + count));
  return AnswerStatus::kOk;
}

AnswerStatus At88sc1608Chip::WriteConfig(std::size_t address, std::span<const std::uint8_t> data) {
  const std::size_t count = data.size();
  if (address + count > kConfigSize) return AnswerStatus::kBadParameter;
  // Answer to reset and fab code (0x00 to 0x09), manufacturer code and lot history (0x0C to 0x17)
  // are refused even with the secure code.
  const bool readOnly = Overlaps(address, count, kAtrAddress, kTestZoneAddress - kAtrAddress) ||
                        Overlaps(address, count, kManufacturerAddress, kSecretSeedAddress - kManufacturerAddress);
  // Only a range wholly inside the two test bytes skips the secure code: 2 bytes at 0x0A pass, 3
  // bytes at 0x0A reach 0x0C and are refused.
  const bool testZoneOnly = address >= kTestZoneAddress && address + count <= kManufacturerAddress;
  if (readOnly || (!testZoneOnly && !SecureCodePresented())) return AnswerStatus::kCardRefused;
  std::copy(data.begin(), data.end(), config_.begin() + static_cast<std::ptrdiff_t>(address));
  return AnswerStatus::kOk;
}

AnswerStatus At88sc1608Chip::VerifyPassword(std::uint8_t setAndKind, std::span<const std::uint8_t> password) {
  // Bits 0 to 2 pick the set and kReadFlag the read password; any other bit is rejected before a
  // counter or grant changes.
  const std::size_t set = setAndKind & kPrSetMask;
  const bool read = (setAndKind & kReadFlag) != 0;
  if ((setAndKind & ~(kPrSetMask | kReadFlag)) != 0) return AnswerStatus::kBadParameter;
  const std::size_t base = kPasswordSetsAddress + set * kPasswordSetSize;
  std::uint8_t& counter = config_[base + (read ? kPacReadOffset : kPacWriteOffset)];
  const auto stored =
      std::span(config_).subspan(base + (read ? kReadPasswordOffset : kWritePasswordOffset), kPasswordSize);
  auto& granted = read ? readGranted_ : writeGranted_;
  // At zero even the right password is refused and any held grant withdrawn.
  if (counter == 0) {
    granted[set] = false;
    return AnswerStatus::kCardRefused;  // locked after the last wrong try
  }
  if (!std::equal(stored.begin(), stored.end(), password.begin(), password.end())) {
    // A wrong try costs one attempt bit and withdraws an earlier grant.
    counter = UseAttempt(counter);
    granted[set] = false;
    return AnswerStatus::kCardRefused;
  }
  // Success refills the counter, so only eight wrong tries with no success between them lock the
  // set.
  counter = kCounterFresh;
  granted[set] = true;
  return AnswerStatus::kOk;
}

AnswerStatus At88sc1608Chip::InitializeAuthentication(std::span<const std::uint8_t> random) {
  // Starting a new exchange drops any authentication already held; the random is what
  // VerifyAuthentication mixes in.
  if (config_[kAuthCounterAddress] == 0) return AnswerStatus::kCardRefused;
  std::copy(random.begin(), random.end(), random_.begin());
  authenticationStarted_ = true;
  authenticated_ = false;
  return AnswerStatus::kOk;
}

AnswerStatus At88sc1608Chip::VerifyAuthentication(std::span<const std::uint8_t> answer) {
  // The started flag is cleared before comparing, so each answer is checked once and either result
  // needs a new InitializeAuthentication.
  if (!authenticationStarted_ || config_[kAuthCounterAddress] == 0) return AnswerStatus::kCardRefused;
  authenticationStarted_ = false;
  const auto seed = std::span(config_).subspan(kSecretSeedAddress, kAuthSize);
  const auto ci = std::span(config_).subspan(kCryptogramAddress, kCryptogramSize);
  const auto expected = Cryptogram(seed, ci, random_);
  if (!std::equal(expected.begin(), expected.end(), answer.begin(), answer.end())) {
    config_[kAuthCounterAddress] = UseAttempt(config_[kAuthCounterAddress]);
    authenticated_ = false;
    return AnswerStatus::kCardRefused;
  }
  // A new cryptogram for the next exchange, from the answer just accepted.
  const auto next = Cryptogram(seed, ci, expected);
  // Only the first kCryptogramSize bytes of the computed block fit the cryptogram field.
  std::copy_n(next.begin(), kCryptogramSize, config_.begin() + kCryptogramAddress);
  config_[kAuthCounterAddress] = kCounterFresh;
  authenticated_ = true;
  return AnswerStatus::kOk;
}

std::vector<std::uint8_t> At88sc1608Chip::Save() const {
  std::vector<std::uint8_t> state;
  state.reserve(kStateSize);
  // The format byte, the whole configuration zone, then the user zones in order; session state is
  // not saved.
  state.push_back(kStateFormat);
  state.insert(state.end(), config_.begin(), config_.end());
  for (const auto& zone : zones_) state.insert(state.end(), zone.begin(), zone.end());
  return state;
}

bool At88sc1608Chip::Load(std::span<const std::uint8_t> state) {
  // Checked before any copy, so a rejected state leaves the chip unchanged.
  if (state.size() != kStateSize || state[0] != kStateFormat) return false;
  std::copy_n(state.begin() + 1, kConfigSize, config_.begin());
  for (std::size_t z = 0; z < kZoneCount; ++z) {
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(1 + kConfigSize + z * kZoneSize), kZoneSize,
                zones_[z].begin());
  }
  Reset();
  return true;
}

At88sc1608Card::At88sc1608Card() {
  // ParseAtr reads this as no interface bytes, so it expects exactly ten bytes and no check byte.
  atr_[0] = kAtrHistoricalHeader;
  atr_[1] = static_cast<std::uint8_t>(kChipAtr.size());  // T0: no interface bytes, 8 historical bytes
  std::copy(kChipAtr.begin(), kChipAtr.end(), atr_.begin() + 2);
}

CardResponse At88sc1608Card::Transfer(std::span<const std::uint8_t>) {
  // Every transfer gets the same two bytes whatever was sent; the chip is reached only through
  // family requests.
  return {std::vector<std::uint8_t>(kNoApdus.begin(), kNoApdus.end()), 0};
}

FamilyAnswer At88sc1608Card::HandleFamilyRequest(const FamilyRequest& request) {
  if (request.code != static_cast<std::uint8_t>(RequestCode::kAt88sc1608Command)) {
    return {static_cast<std::uint8_t>(AnswerStatus::kBadRequest), {}};
  }
  if (request.index != 0) return {static_cast<std::uint8_t>(AnswerStatus::kBadParameter), {}};
  std::vector<std::uint8_t> answer;
  const AnswerStatus status = chip_.Run(request.data, answer);
  // The chip never sends more than the host asked for room for.
  if (status == AnswerStatus::kOk && answer.size() > request.length) {
    // The command has already run; an over-long answer becomes kBadParameter with its bytes
    // dropped.
    return {static_cast<std::uint8_t>(AnswerStatus::kBadParameter), {}};
  }
  return {static_cast<std::uint8_t>(status),
          status == AnswerStatus::kOk ? std::move(answer) : std::vector<std::uint8_t>{}};
}

}  // namespace emulator::at88sc1608
