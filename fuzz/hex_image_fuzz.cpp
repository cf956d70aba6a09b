// The Intel HEX reader of the firmware download over any file content:
// records of any length and address, LF-only lines, cut records, huge counts.
// The whole input is the file. It is read twice: into the firmware image as
// the download loads it, and into a small image (the same base) whose end
// most records reach, so the bounds checks meet their edge.
//
// Each image lies inside guard bytes: the reader must never touch them, and
// after a successful read the image length counts the bytes loaded plus the
// XOR byte, which holds the XOR of the bytes before it.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/hex_image.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::Require;

constexpr std::size_t kGuardBytes = 64;
constexpr std::uint8_t kGuardFill = 0x5A;
constexpr std::uint8_t kImageFill = 0xC3;
// Room for one full record and its XOR byte, and less.
constexpr std::size_t kSmallImageSize = 17;

// The file every input is written to, one per process.
const std::string& ScratchPath() {
  static const std::string path = [] {
    std::string name = "/tmp/hex_image_fuzz.XXXXXX";
    const int fd = mkstemp(name.data());
    Require(fd >= 0);
    close(fd);
    return name;
  }();
  return path;
}

void ReadInto(std::size_t imageSize) {
  std::vector<std::uint8_t> memory(kGuardBytes + imageSize + kGuardBytes, kGuardFill);
  const std::span<std::uint8_t> image(memory.data() + kGuardBytes, imageSize);
  std::fill(image.begin(), image.end(), kImageFill);

  quillon::HexImageReader reader;
  Require(reader.Open(ScratchPath()));
  std::size_t imageLength = 0xDEAD;
  const bool read = reader.ReadImage(image, imageLength, quillon::kFirmwareImageBase);

  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    Require(memory[i] == kGuardFill);
    Require(memory[kGuardBytes + imageSize + i] == kGuardFill);
  }
  if (!read) {
    Require(imageLength == 0);
    return;
  }
  Require(imageLength >= 1 && imageLength <= imageSize);
  const std::size_t loaded = imageLength - 1;
  Require(image[loaded] == quillon::XorBytes(image.first(loaded)));
}

// The pair conversion alone: the input's text into a buffer of half its size
// or less, never past it.
void ConvertPairs(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  const std::size_t room = data[0] % 24;
  const std::string_view text(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
  std::vector<std::uint8_t> memory(kGuardBytes + room + kGuardBytes, kGuardFill);
  const std::span<std::uint8_t> bytes(memory.data() + kGuardBytes, room);
  const std::size_t count = std::min<std::size_t>(text.size(), 2 * room + 2);
  const bool converted = quillon::HexPairsToBytes(text, bytes, count);
  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    Require(memory[i] == kGuardFill);
    Require(memory[kGuardBytes + room + i] == kGuardFill);
  }
  if (converted) Require(count % 2 == 0 && count / 2 <= room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  Require(file != nullptr);
  Require(size == 0 || std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  ReadInto(quillon::kFirmwareImageSize);
  ReadInto(kSmallImageSize);
  ConvertPairs(std::span(data, size));
  return 0;
}
