// Card image files: a card's lasting state kept between runs.
//
// The file is one line "quillon-card-image <kind>" (the kind's short name,
// as --card takes it), then the bytes of the card's SaveState() in its
// family's layout. Saving writes a temporary file beside the image and renames
// it over the image, so a reader of the file never sees half a state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/card_kind.h"
#include "emulator/card_model.h"

namespace emulator {

std::vector<std::uint8_t> EncodeCardImage(CardKind kind, std::span<const std::uint8_t> state);
// The state bytes of an image of `kind`; empty when the bytes are not such an image.
std::optional<std::vector<std::uint8_t>> DecodeCardImage(CardKind kind, std::span<const std::uint8_t> image);

enum class ImageLoad {
  kLoaded,   // the card holds the file's state
  kNoFile,   // no such file: the card stays as it is
  kBadFile,  // unreadable, another kind's, or not a state this card takes; the card unchanged
};
ImageLoad LoadCardImage(const std::string& path, CardModel& card);

// Writes the card's state to `path` through a temporary file and a rename.
bool SaveCardImage(const std::string& path, const CardModel& card);

}  // namespace emulator
