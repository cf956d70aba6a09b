// Firmware images from Intel HEX files, as "Write Firmware to Ram" loads them.
//
// The image holds the reader's firmware addresses 0xA000 to 0xFFFF: the byte
// of address A sits at index A - 0xA000. After loading, the byte right after
// the loaded data holds their XOR, and the image length counts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::size_t kFirmwareImageSize = 0x6000;     // 24576 bytes
inline constexpr std::uint16_t kFirmwareImageBase = 0xA000;  // address of index 0

// Converts `text` (its first `count` characters, at most text.size()) pair by
// pair into `bytes`, first character the high nibble. True when the count is
// even, every character is 0-9, A-F or a-f, and the bytes fit `bytes`; on
// false the bytes already converted may have been stored.
bool HexPairsToBytes(std::string_view text, std::span<std::uint8_t> bytes, std::size_t count);

// The XOR of all bytes; 0 for none.
std::uint8_t XorBytes(std::span<const std::uint8_t> bytes);

// Reads one Intel HEX file into an image. Owns one open file or none.
class HexImageReader {
 public:
  HexImageReader() = default;
  ~HexImageReader() { Close(); }
  HexImageReader(const HexImageReader&) = delete;
  HexImageReader& operator=(const HexImageReader&) = delete;

  // Opens `path` for binary reading (closing a file opened before); true when
  // it opened. A folder does not open.
  bool Open(const std::string& path);
  // Closes the file if one is open; safe to repeat.
  void Close();

  // Reads the records of the open file into `image`, whose index 0 stands for
  // address `base`, and sets `imageLength`. Each record is one line ended by
  // exactly CR LF:
  // - ":" then count, address (high, low) and type as hexadecimal pairs; a
  //   count above 16 fails;
  // - type 1 ends reading, as does the end of the file before a record;
  // - type 0 at or above `base`: its data go to index address - base and
  //   its count adds to the bytes loaded;
  // - any other record (types 2 to 5, type 0 below `base`) is skipped whole.
  // Record checksums are not examined and extended address records are not
  // applied. The XOR of the first n image bytes (n = the bytes loaded, the
  // sum of the stored records' counts) goes to index n; `imageLength` is n + 1.
  //
  // Fails (false) on a record without ":", a bad hexadecimal digit, a count
  // over 16, a record cut short by the end of the file, a read error, no open
  // file, and - since nothing may land outside `image` - a record that
  // reaches past its end or data counts that leave no room for the XOR byte
  // (n + 1 > size).
  bool ReadImage(std::span<std::uint8_t> image, std::size_t& imageLength, std::uint16_t base);

 private:
  // Reads exactly text.size() characters; false at the end of the file.
  bool ReadText(std::span<char> text);
  bool Skip(std::size_t characters);

  std::FILE* file_ = nullptr;
};

}  // namespace quillon
