// Reading an ATR the way the reader does: which protocols the card offers and
// the interface bytes that set the protocol data after power-on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace emulator {

struct AtrInfo {
  bool inverseConvention = false;  // TS 3F
  bool offersT0 = false;
  bool offersT1 = false;
  std::uint8_t firstProtocol = 0;         // the protocol the card starts in (TD1, T=0 without TD1)
  std::optional<std::uint8_t> ta1;        // Fi/Di
  std::optional<std::uint8_t> tc1;        // extra guard time
  std::optional<std::uint8_t> tc2;        // T=0 waiting integer
  std::optional<std::uint8_t> ifsc;       // first TA for T=1 (i >= 3)
  std::optional<std::uint8_t> waitingT1;  // first TB for T=1: BWI, CWI
  std::optional<std::uint8_t> edcT1;      // first TC for T=1: error detection code
};

// Parses an ATR. Empty when it is malformed: wrong TS, shorter than its
// format bytes announce, bytes left over, or a wrong TCK where one is due.
std::optional<AtrInfo> ParseAtr(std::span<const std::uint8_t> atr);

// The protocol data the reader sets after power-on for a protocol (5 bytes
// for T=0, 7 for T=1), from the ATR's interface bytes and the defaults.
std::vector<std::uint8_t> DefaultProtocolData(const AtrInfo& info, std::uint8_t protocol);

}  // namespace emulator
