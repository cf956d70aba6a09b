/*
 * Builds and checks card image files, each a text header naming the card kind followed by the raw
 * SaveState bytes, and moves them between disk and a CardModel. Loading reads the whole file,
 * requires the header of the card's own kind and hands the rest to LoadState. Saving encodes
 * SaveState and replaces the file through a temporary copy.
 */
#include "emulator/card_image.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace emulator {

namespace {

constexpr std::string_view kMagic = "quillon-card-image ";
constexpr char kLineEnd = '\n';
constexpr std::string_view kTemporarySuffix = ".tmp";
// No family keeps more than this; a bigger file is not an image.
constexpr std::uintmax_t kMaxImageSize = 1u << 20;

std::string HeaderOf(CardKind kind) {
  return std::string(kMagic) + std::string(CardKindName(kind)) + kLineEnd;
}

}  // namespace

std::vector<std::uint8_t> EncodeCardImage(CardKind kind, std::span<const std::uint8_t> state) {
  const std::string header = HeaderOf(kind);
  std::vector<std::uint8_t> image(header.begin(), header.end());
  image.insert(image.end(), state.begin(), state.end());
  return image;
}

std::optional<std::vector<std::uint8_t>> DecodeCardImage(CardKind kind, std::span<const std::uint8_t> image) {
  const std::string header = HeaderOf(kind);
  // The header must match byte for byte, so an image of any other kind is refused.
  if (image.size() < header.size() || !std::equal(header.begin(), header.end(), image.begin())) return std::nullopt;
  return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(header.size()), image.end());
}

ImageLoad LoadCardImage(const std::string& path, CardModel& card) {
  std::error_code error;
  // Only a clean "does not exist" counts as no file. When the existence check itself fails, the
  // open below decides the outcome.
  if (!std::filesystem::exists(path, error) && !error) return ImageLoad::kNoFile;
  std::ifstream file(path, std::ios::binary);
  if (!file) return ImageLoad::kBadFile;
  std::vector<std::uint8_t> bytes;
  char chunk[4096];
  // The loop also runs after a short final read: read() fails at end of file, but gcount() still
  // holds the last partial chunk. The cap is checked after each chunk, so at most kMaxImageSize
  // plus one chunk is ever held.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + file.gcount());
    if (bytes.size() > kMaxImageSize) return ImageLoad::kBadFile;
  }
  if (file.bad()) return ImageLoad::kBadFile;
  // When the decoded state is empty and the card saves nothing, the next check reports loaded
  // without calling LoadState, whose base version refuses every state.
  const auto state = DecodeCardImage(card.Kind(), bytes);
  if (!state) return ImageLoad::kBadFile;
  // A card that keeps nothing has an empty state to take back.
  if (state->empty() && card.SaveState().empty()) return ImageLoad::kLoaded;
  if (!card.LoadState(*state)) return ImageLoad::kBadFile;
  return ImageLoad::kLoaded;
}

bool SaveCardImage(const std::string& path, const CardModel& card) {
  const std::vector<std::uint8_t> image = EncodeCardImage(card.Kind(), card.SaveState());
  const std::string temporary = path + std::string(kTemporarySuffix);
  {
    // The enclosing scope closes the stream before the rename, so the temporary is complete when
    // it replaces the image. On any failure the temporary is removed and the old image is left as
    // it was.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    file.flush();
    if (!file) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace emulator
