/*
 * Every AtrState method takes mutex_ for its whole body, so Snapshot and AtrLength never see a
 * half-written ATR or protocol.
 */
#include "bridge/core/channel.h"

#include <algorithm>

namespace bridge {

AtrSnapshot AtrState::Snapshot() const {
  std::lock_guard lock(mutex_);
  return value_;
}

std::uint8_t AtrState::AtrLength() const {
  std::lock_guard lock(mutex_);
  return value_.atrLength;
}

void AtrState::Clear() {
  std::lock_guard lock(mutex_);
  value_ = AtrSnapshot{};
}

void AtrState::StoreAtr(std::span<const std::uint8_t> atr) {
  // A 70-byte ATR keeps its first 64 bytes and length 64; store bytes past the new length keep
  // their earlier contents.
  const std::size_t length = std::min(atr.size(), kAtrStoreSize);
  std::lock_guard lock(mutex_);
  std::copy_n(atr.begin(), length, value_.atr.begin());
  value_.atrLength = static_cast<std::uint8_t>(length);
}

void AtrState::SetProtocol(std::uint8_t protocol) {
  std::lock_guard lock(mutex_);
  value_.currentProtocol = protocol;
  value_.protocolTypes = protocol;
}

}  // namespace bridge
