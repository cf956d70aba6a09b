#include "emulator/at24c_card.h"

#include <array>

#include "wire/orvex_requests.h"

namespace emulator {

namespace {

namespace wire = orvex::wire;
using wire::AnswerStatus;

// The reader's answer to reset for two-wire EEPROMs, which have none of their
// own: TS, T0 with four historical bytes "I2C.".
constexpr std::array<std::uint8_t, 6> kAtr = {0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E};
constexpr std::uint8_t kBaseDevice = 0x50;
constexpr std::uint8_t kErasedByte = 0xFF;
constexpr std::size_t kOneByteBlock = 0x100;
constexpr unsigned kBitsPerByte = 8;

FamilyAnswer Status(AnswerStatus status, std::vector<std::uint8_t> payload = {}) {
  return {static_cast<std::uint8_t>(status), std::move(payload)};
}

}  // namespace

At24cGeometry At24cGeometryOf(CardKind kind) {
  switch (kind) {
    case CardKind::kAt24c01:
      return {128, 8, 1};
    case CardKind::kAt24c02:
      return {256, 8, 1};
    case CardKind::kAt24c04:
      return {512, 16, 1};
    case CardKind::kAt24c08:
      return {1024, 16, 1};
    case CardKind::kAt24c16:
      return {2048, 16, 1};
    case CardKind::kAt24c32:
      return {4096, 32, 2};
    case CardKind::kAt24c64:
      return {8192, 32, 2};
    case CardKind::kAt24c128:
      return {16384, 64, 2};
    case CardKind::kAt24c256:
      return {32768, 64, 2};
    case CardKind::kAt24c512:
      return {65536, 128, 2};
    default:
      return {256, 8, 1};
  }
}

At24cCard::At24cCard(CardKind kind)
    : kind_(kind), geometry_(At24cGeometryOf(kind)), memory_(geometry_.size, kErasedByte) {}

std::span<const std::uint8_t> At24cCard::Atr() const {
  return kAtr;
}

void At24cCard::Reset() {
  counter_ = 0;
}

CardResponse At24cCard::Transfer(std::span<const std::uint8_t>) {
  return {};
}

bool At24cCard::Answers(std::uint8_t device) const {
  if (device < kBaseDevice) return false;
  const std::size_t block = device - kBaseDevice;
  if (geometry_.addressBytes == 2) return block == 0;
  // One address byte reaches 256 bytes; bigger chips take block bits.
  const std::size_t blocks = (geometry_.size + kOneByteBlock - 1) / kOneByteBlock;
  return block < blocks;
}

std::size_t At24cCard::BlockBase(std::uint8_t device) const {
  return geometry_.addressBytes == 2 ? 0 : static_cast<std::size_t>(device - kBaseDevice) * kOneByteBlock;
}

bool At24cCard::TakeAddress(std::uint8_t device, std::span<const std::uint8_t>& bytes) {
  if (bytes.size() < geometry_.addressBytes) return false;
  std::size_t address = BlockBase(device);
  std::size_t word = 0;
  for (std::size_t i = 0; i < geometry_.addressBytes; ++i) word = (word << kBitsPerByte) | bytes[i];
  address += word;
  counter_ = address % geometry_.size;
  bytes = bytes.subspan(geometry_.addressBytes);
  return true;
}

bool At24cCard::Write(std::uint8_t device, std::span<const std::uint8_t> bytes) {
  if (!Answers(device)) return false;
  if (!TakeAddress(device, bytes)) return true;  // nothing to write: the chip acknowledged what it got
  // The page buffer: the low address bits count up and wrap inside the page.
  const std::size_t page = counter_ - counter_ % geometry_.pageSize;
  std::size_t offset = counter_ % geometry_.pageSize;
  for (std::uint8_t byte : bytes) {
    memory_[page + offset] = byte;
    offset = (offset + 1) % geometry_.pageSize;
  }
  counter_ = page + offset;
  return true;
}

bool At24cCard::Read(std::uint8_t device, std::span<const std::uint8_t> addressBytes, std::size_t count,
                     std::vector<std::uint8_t>& out) {
  out.clear();
  if (!Answers(device)) return false;
  if (!addressBytes.empty()) {
    std::span<const std::uint8_t> rest = addressBytes;
    // The dummy write ends with a repeated start, so a byte beyond the
    // address is never written.
    TakeAddress(device, rest);
  }
  // Without address bytes the read goes on from the address counter, which
  // holds the whole address (block bits included), as on the chip.
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(memory_[counter_]);
    counter_ = (counter_ + 1) % geometry_.size;
  }
  return true;
}

FamilyAnswer At24cCard::HandleFamilyRequest(const FamilyRequest& request) {
  const auto device = static_cast<std::uint8_t>(request.index & wire::kAt24cDeviceAddressMask);
  const std::size_t addressCount = request.index >> wire::kAt24cAddressBytesShift;
  if (addressCount > 2 || request.length > wire::kAt24cMaxTransfer) return Status(AnswerStatus::kBadParameter);
  // The address bytes in bus order.
  std::vector<std::uint8_t> bus;
  if (addressCount == 2) bus.push_back(static_cast<std::uint8_t>(request.value >> kBitsPerByte));
  if (addressCount >= 1) bus.push_back(static_cast<std::uint8_t>(request.value));
  switch (static_cast<wire::RequestCode>(request.code)) {
    case wire::RequestCode::kAt24cWrite:
      if (request.data.size() != request.length) return Status(AnswerStatus::kBadRequest);
      bus.insert(bus.end(), request.data.begin(), request.data.end());
      return Status(Write(device, bus) ? AnswerStatus::kOk : AnswerStatus::kCardRefused);
    case wire::RequestCode::kAt24cRead: {
      if (!request.data.empty()) return Status(AnswerStatus::kBadRequest);
      std::vector<std::uint8_t> out;
      if (!Read(device, bus, request.length, out)) return Status(AnswerStatus::kCardRefused);
      return Status(AnswerStatus::kOk, std::move(out));
    }
    default:
      return Status(AnswerStatus::kBadRequest);
  }
}

std::vector<std::uint8_t> At24cCard::SaveState() const {
  return memory_;
}

bool At24cCard::LoadState(std::span<const std::uint8_t> state) {
  if (state.size() != memory_.size()) return false;
  memory_.assign(state.begin(), state.end());
  counter_ = 0;
  return true;
}

}  // namespace emulator
