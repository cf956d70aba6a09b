/*
 * Splits command APDUs into their ISO/IEC 7816-4 case by total length alone, with short and
 * extended Lc and Le, and appends two-byte status words to responses.
 */
#include "emulator/apdu.h"

namespace emulator {

namespace {
constexpr std::size_t kShortLcOffset = 4;
constexpr std::size_t kExtendedMax = 65536;

// A short Le byte of 00 stands for the largest short length, 256; any other byte is its own value.
std::size_t ShortLe(std::uint8_t b) {
  return b == 0 ? kShortLeMax : b;
}
// Le 00 00 stands for 65536; 01 00 gives 256.
std::size_t ExtendedLe(std::uint8_t hi, std::uint8_t lo) {
  const std::size_t v = (static_cast<std::size_t>(hi) << 8) | lo;
  return v == 0 ? kExtendedMax : v;
}
}  // namespace

std::optional<Apdu> ParseApdu(std::span<const std::uint8_t> c) {
  if (c.size() < kApduHeaderSize) return std::nullopt;
  // Data stays empty and Le absent until a case below sets them.
  Apdu apdu{c[0], c[1], c[2], c[3], {}, std::nullopt};
  const std::size_t n = c.size();
  if (n == kApduHeaderSize) return apdu;  // case 1
  const std::uint8_t b4 = c[kShortLcOffset];
  if (n == kApduHeaderSize + 1) {  // case 2 short
    apdu.le = ShortLe(b4);
    return apdu;
  }
  // A nonzero fifth byte is a short Lc; a zero one starts the extended form, or is a short Le when
  // it is the only byte.
  if (b4 != 0) {  // short Lc
    const std::size_t lc = b4;
    // With Lc 02, a 7-byte command is case 3 and an 8-byte one case 4.
    if (n == 5 + lc) {  // case 3 short
      apdu.data = c.subspan(5, lc);
      return apdu;
    }
    if (n == 6 + lc) {  // case 4 short
      apdu.data = c.subspan(5, lc);
      apdu.le = ShortLe(c[n - 1]);
      return apdu;
    }
    return std::nullopt;
  }
  // 00 followed by two bytes and nothing else is an extended Le.
  if (n == 7) {  // case 2 extended
    apdu.le = ExtendedLe(c[5], c[6]);
    return apdu;
  }
  if (n < 7) return std::nullopt;
  const std::size_t lc = (static_cast<std::size_t>(c[5]) << 8) | c[6];
  // An extended Lc of zero fits no case.
  if (lc == 0) return std::nullopt;
  if (n == 7 + lc) {  // case 3 extended
    apdu.data = c.subspan(7, lc);
    return apdu;
  }
  if (n == 9 + lc) {  // case 4 extended
    apdu.data = c.subspan(7, lc);
    apdu.le = ExtendedLe(c[n - 2], c[n - 1]);
    return apdu;
  }
  return std::nullopt;
}

// 0x6A82 appends 6A then 82.
void AppendStatus(std::vector<std::uint8_t>& response, std::uint16_t status) {
  response.push_back(static_cast<std::uint8_t>(status >> 8));
  response.push_back(static_cast<std::uint8_t>(status & 0xFF));
}

}  // namespace emulator
