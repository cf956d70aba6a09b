#include "app/hex_image.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace quillon {
namespace {

constexpr char kRecordMark = ':';
// A record's header: data count, address high byte, address low byte, type.
enum HeaderByte : std::size_t { kCount, kAddressHigh, kAddressLow, kType, kHeaderBytes };
constexpr std::size_t kMaxDataCount = 16;
// What follows a record's data: two checksum characters and CR LF.
constexpr std::size_t kRecordTail = 4;
constexpr std::size_t kCharactersPerByte = 2;
constexpr int kNibbleBits = 4;

enum class RecordType : std::uint8_t { kData = 0x00, kEndOfFile = 0x01 };

constexpr int kNotHex = -1;

int NibbleOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return kNotHex;
}

}  // namespace

bool HexPairsToBytes(std::string_view text, std::span<std::uint8_t> bytes, std::size_t count) {
  if (count % kCharactersPerByte != 0 || count > text.size() || count / kCharactersPerByte > bytes.size()) {
    return false;
  }
  for (std::size_t i = 0; i < count; i += kCharactersPerByte) {
    const int high = NibbleOf(text[i]);
    const int low = NibbleOf(text[i + 1]);
    if (high == kNotHex || low == kNotHex) return false;
    bytes[i / kCharactersPerByte] = static_cast<std::uint8_t>(high << kNibbleBits | low);
  }
  return true;
}

std::uint8_t XorBytes(std::span<const std::uint8_t> bytes) {
  std::uint8_t result = 0;
  for (std::uint8_t b : bytes) result ^= b;
  return result;
}

bool HexImageReader::Open(const std::string& path) {
  Close();
  // The C library opens a folder for reading here; it is no file to load.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

void HexImageReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool HexImageReader::ReadText(std::span<char> text) {
  return std::fread(text.data(), 1, text.size(), file_) == text.size();
}

bool HexImageReader::Skip(std::size_t characters) {
  // Past the end is allowed: the next record read then finds the end.
  return std::fseek(file_, static_cast<long>(characters), SEEK_CUR) == 0;
}

bool HexImageReader::ReadImage(std::span<std::uint8_t> image, std::size_t& imageLength, std::uint16_t base) {
  imageLength = 0;
  if (file_ == nullptr || image.empty()) return false;
  std::size_t loaded = 0;
  while (true) {
    const int mark = std::fgetc(file_);
    if (mark == EOF) {
      // The end of the file ends reading as an end record does; a read error does not.
      if (std::ferror(file_)) return false;
      break;
    }
    if (mark != kRecordMark) return false;

    std::array<char, kHeaderBytes * kCharactersPerByte> headerText{};
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (!ReadText(headerText) || !HexPairsToBytes({headerText.data(), headerText.size()}, header, headerText.size())) {
      return false;
    }
    const std::size_t count = header[kCount];
    const auto address = static_cast<std::uint16_t>(header[kAddressHigh] << 8 | header[kAddressLow]);
    const auto type = static_cast<RecordType>(header[kType]);
    if (count > kMaxDataCount) return false;
    if (type == RecordType::kEndOfFile) break;

    if (type != RecordType::kData || address < base) {
      if (!Skip(count * kCharactersPerByte + kRecordTail)) return false;
      continue;
    }
    const std::size_t index = address - base;
    // The record's bytes, and the XOR byte after all data loaded so far, must
    // stay inside the image.
    if (index + count > image.size() || loaded + count >= image.size()) return false;
    std::array<char, kMaxDataCount * kCharactersPerByte> dataText{};
    const std::size_t characters = count * kCharactersPerByte;
    if (!ReadText(std::span(dataText).first(characters)) ||
        !HexPairsToBytes({dataText.data(), characters}, image.subspan(index, count), characters)) {
      return false;
    }
    loaded += count;
    if (!Skip(kRecordTail)) return false;
  }
  image[loaded] = XorBytes(image.first(loaded));
  imageLength = loaded + 1;
  return true;
}

}  // namespace quillon
