// Reading a fuzz input from the front, field by field. Every read succeeds:
// past the end a number reads as 0 and a byte run comes back short, so a
// target never needs to check whether the input was long enough. The seed
// writer lays its inputs out with the same fields (fuzz/seed_writer.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace fuzz {

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  bool Empty() const { return rest_.empty(); }
  std::size_t Left() const { return rest_.size(); }

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }
  std::uint16_t U16() {
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  bool Flag() { return (Byte() & 1) != 0; }

  // Up to `count` bytes (fewer at the end of the input).
  std::span<const std::uint8_t> Take(std::size_t count) {
    const std::size_t taken = std::min(count, rest_.size());
    const std::span<const std::uint8_t> part = rest_.first(taken);
    rest_ = rest_.subspan(taken);
    return part;
  }
  // A 16-bit length, then that many bytes (fewer at the end of the input).
  std::span<const std::uint8_t> Counted() { return Take(U16()); }
  std::span<const std::uint8_t> Rest() { return Take(rest_.size()); }

 private:
  std::span<const std::uint8_t> rest_;
};

// Appending the same fields, for the seed writer.
class InputWriter {
 public:
  InputWriter& Byte(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  InputWriter& U16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
  }
  InputWriter& Bytes(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  InputWriter& Counted(std::span<const std::uint8_t> data) {
    U16(static_cast<std::uint16_t>(data.size()));
    return Bytes(data);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A property the code under test must keep: a broken one is a finding, so it
// aborts like a sanitizer report and libFuzzer keeps the input.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace fuzz
