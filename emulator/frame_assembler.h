// Gathers request frames from the bytes the line delivers.
//
// The reader cannot trust the line: bytes may be garbage, frames may stop
// halfway, length fields may claim up to 0xFFFFFFFF bytes. The assembler holds
// at most Capacity() bytes, drops a candidate whose length the reader cannot
// take or whose checksum is wrong one byte at a time (so that a valid frame
// hidden behind garbage is found again), and gives out only whole frames whose
// checksum is right. Nothing is answered for what is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emulator {

enum class AssembleResult {
  kNeedMore,     // no whole frame at the front yet
  kFrame,        // a whole frame was taken
  kDroppedByte,  // the front byte could not start a frame and was skipped
};

class FrameAssembler {
 public:
  // maxData: the largest data part of a request frame that the reader takes.
  explicit FrameAssembler(std::size_t maxData);

  // Room left; Push never takes more than this.
  std::size_t Room() const { return Capacity() - buffer_.size(); }
  std::size_t Capacity() const { return 2 * (maxData_ + kOverhead); }
  std::size_t Buffered() const { return buffer_.size(); }
  bool Empty() const { return buffer_.empty(); }

  // Appends at most Room() bytes; returns how many were taken.
  std::size_t Push(std::span<const std::uint8_t> bytes);
  // Looks at the front: takes a whole frame into `frame`, or skips one byte
  // that cannot start a frame, or waits for more.
  AssembleResult Next(std::vector<std::uint8_t>& frame);
  // Gives up on a partial frame that stopped arriving: skips its first byte.
  void DropFront();
  void Clear() { buffer_.clear(); }

 private:
  static constexpr std::size_t kOverhead = 11;
  std::size_t maxData_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace emulator
