// The reader's end of the line: a pseudo-terminal.
//
// The emulator keeps its own descriptor of the terminal end that hosts open,
// so that a host closing the port never hangs the line up, and sets that end
// to raw 8-bit mode at the reader's start speed (hosts set their own mode).
#pragma once

#include <cstdint>
#include <string>

namespace emulator {

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Opens the terminal pair; 0 or an errno value.
  int Open(std::uint32_t speed);
  void Close();
  bool IsOpen() const { return master_ >= 0; }
  int master() const { return master_; }
  const std::string& path() const { return path_; }
  // The host's line speed in bit/s as its end of the terminal is set (on
  // Linux the master reports the other end's settings); 0 when unknown.
  std::uint32_t HostSpeed() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// What a byte becomes when the two ends of the line run at different speeds:
// the receiver samples the wrong bit cells. Modelled as a fixed scrambling
// (bits reversed and scrambled) that never leaves a frame intact.
std::uint8_t GarbleByte(std::uint8_t byte);

}  // namespace emulator
