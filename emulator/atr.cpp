/*
 * Reads an ISO/IEC 7816-3 answer to reset into an AtrInfo and turns it into the protocol data
 * block a CCID reader takes for T=0 or T=1. ParseAtr walks TS, T0 and each group of interface
 * bytes announced by the previous presence nibble, keeping only the fields DefaultProtocolData
 * uses. It then checks the total length, and the check byte when a protocol other than T=0 is
 * named. DefaultProtocolData fills in the standard defaults for every field the answer left out.
 */
#include "emulator/atr.h"

#include <cstddef>

#include "emulator/ccid_codes.h"

namespace emulator {

namespace {

constexpr std::uint8_t kTsDirect = 0x3B;
constexpr std::uint8_t kTsInverse = 0x3F;
constexpr std::uint8_t kTaPresent = 0x10;
constexpr std::uint8_t kTbPresent = 0x20;
constexpr std::uint8_t kTcPresent = 0x40;
constexpr std::uint8_t kTdPresent = 0x80;
constexpr std::uint8_t kLowNibble = 0x0F;

// Defaults where the ATR is silent (ISO/IEC 7816-3).
constexpr std::uint8_t kDefaultFiDi = 0x11;
constexpr std::uint8_t kDefaultGuardTime = 0x00;
constexpr std::uint8_t kDefaultWaitingIntegerT0 = 0x0A;
constexpr std::uint8_t kDefaultWaitingT1 = 0x4D;  // BWI 4, CWI 13
constexpr std::uint8_t kDefaultIfsc = 0x20;
// bmTCCKST0 / bmTCCKST1: bit 1 the convention, bit 0 (T=1) the checksum.
constexpr std::uint8_t kTcckT0 = 0x00;
constexpr std::uint8_t kTcckT1Lrc = 0x10;
constexpr std::uint8_t kTcckT1Crc = 0x11;
constexpr std::uint8_t kTcckInverse = 0x02;
constexpr std::uint8_t kEdcCrcBit = 0x01;
constexpr std::uint8_t kClockStopNotAllowed = 0x00;
constexpr std::uint8_t kNad = 0x00;

}  // namespace

std::optional<AtrInfo> ParseAtr(std::span<const std::uint8_t> atr) {
  if (atr.size() < 2 || (atr[0] != kTsDirect && atr[0] != kTsInverse)) return std::nullopt;
  AtrInfo info;
  info.inverseConvention = atr[0] == kTsInverse;
  std::size_t pos = 1;
  // Bits 0 to 3 of y announce TA, TB, TC and TD, which is why each mask below is shifted down by
  // four.
  std::uint8_t y = atr[pos] >> 4;
  const std::size_t historical = atr[pos] & kLowNibble;
  ++pos;
  std::size_t group = 1;
  std::uint8_t groupProtocol = 0;  // protocol that the TD before this group named
  bool anyTd = false;
  bool needsTck = false;
  auto take = [&](std::optional<std::uint8_t>& into) -> bool {
    if (pos >= atr.size()) return false;
    if (!into) into = atr[pos];
    ++pos;
    return true;
  };
  while (true) {
    std::optional<std::uint8_t> ta, tb, tc;
    if ((y & (kTaPresent >> 4)) && !take(ta)) return std::nullopt;
    if ((y & (kTbPresent >> 4)) && !take(tb)) return std::nullopt;
    if ((y & (kTcPresent >> 4)) && !take(tc)) return std::nullopt;
    // TB1 is read but dropped; TC2 counts only after a TD naming T=0, and for T=1 only the first
    // group to give each field sets it.
    if (group == 1) {
      info.ta1 = ta;
      info.tc1 = tc;
    } else if (group == 2 && groupProtocol == ccid::kProtocolT0) {
      info.tc2 = tc;
    } else if (group >= 3 && groupProtocol == ccid::kProtocolT1) {
      if (!info.ifsc) info.ifsc = ta;
      if (!info.waitingT1) info.waitingT1 = tb;
      if (!info.edcT1) info.edcT1 = tc;
    }
    if (!(y & (kTdPresent >> 4))) break;
    if (pos >= atr.size()) return std::nullopt;
    const std::uint8_t td = atr[pos++];
    groupProtocol = td & kLowNibble;
    if (!anyTd) info.firstProtocol = groupProtocol;
    anyTd = true;
    if (groupProtocol == ccid::kProtocolT0) info.offersT0 = true;
    if (groupProtocol == ccid::kProtocolT1) info.offersT1 = true;
    if (groupProtocol != ccid::kProtocolT0) needsTck = true;
    y = td >> 4;
    ++group;
  }
  // An answer with no TD offers T=0 only.
  if (!anyTd) info.offersT0 = true;
  pos += historical;
  // TCK must be the last byte and the XOR of T0 through TCK zero; otherwise the historical bytes
  // must end the answer, so 3B 04 plus four bytes is exactly six.
  if (needsTck) {
    if (pos + 1 != atr.size()) return std::nullopt;
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
    if (check != 0) return std::nullopt;
  } else if (pos != atr.size()) {
    return std::nullopt;
  }
  return info;
}

std::vector<std::uint8_t> DefaultProtocolData(const AtrInfo& info, std::uint8_t protocol) {
  const std::uint8_t fidi = info.ta1.value_or(kDefaultFiDi);
  const std::uint8_t guard = info.tc1.value_or(kDefaultGuardTime);
  const std::uint8_t convention = info.inverseConvention ? kTcckInverse : 0;
  if (protocol == ccid::kProtocolT1) {
    // Bit 0 of the T=1 TC selects CRC, else LRC: inverse convention with LRC gives 0x10 | 0x02 =
    // 0x12.
    const bool crc = (info.edcT1.value_or(0) & kEdcCrcBit) != 0;
    return {fidi,
            static_cast<std::uint8_t>((crc ? kTcckT1Crc : kTcckT1Lrc) | convention),
            guard,
            info.waitingT1.value_or(kDefaultWaitingT1),
            kClockStopNotAllowed,
            info.ifsc.value_or(kDefaultIfsc),
            kNad};
  }
  // Any protocol other than T=1 gets the five-byte T=0 block.
  return {fidi, static_cast<std::uint8_t>(kTcckT0 | convention), guard, info.tc2.value_or(kDefaultWaitingIntegerT0),
          kClockStopNotAllowed};
}

}  // namespace emulator
