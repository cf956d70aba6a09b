/*
 * Turns raw PC/SC and library answers into the texts the main dialog shows: reader names, the
 * firmware status line and the window caption. Each function depends only on its arguments.
 */
#include "app/reader_texts.h"

#include <algorithm>
#include <cstdio>

#include "app/app_texts.h"

namespace quillon {

std::vector<std::string> ParseReaderList(std::span<const char> list) {
  std::vector<std::string> names;
  std::size_t position = 0;
  while (position < list.size() && names.size() < kMaxReaders) {
    const auto begin = list.begin() + static_cast<std::ptrdiff_t>(position);
    const auto end = std::find(begin, list.end(), '\0');
    // A zero at the current position ends the list. For "A\0BB\0\0" with length 6, the names are
    // "A" and "BB".
    if (end == begin) break;  // the empty name that ends the list
    names.emplace_back(begin, end);
    // Steps past the name and its terminator, from 0 to 2 to 5 in that example.
    position += names.back().size() + 1;
  }
  return names;
}

std::string FirmwareStatusLine(std::span<const std::uint8_t, kFirmwareVersionSize> v) {
  char line[96];
  // Bytes are swapped pairwise for vendor id and year, so 34 12 prints as 1234.
  std::snprintf(line, sizeof line, texts::kStatusLineFormat, v[1], v[0], v[3], v[2], v[4], v[5], v[6], v[7]);
  return line;
}

std::string WindowCaption(OrvexStatus versionResult, std::span<const char, kDllVersionBufferSize> versionText) {
  if (versionResult != kOrvexOk) return texts::kCaptionWithoutDllVersion;
  // Stops at the first zero, or at the buffer's end when there is none.
  const std::string version(versionText.begin(), std::find(versionText.begin(), versionText.end(), '\0'));
  char caption[128];
  std::snprintf(caption, sizeof caption, texts::kCaptionWithDllVersion, version.c_str());
  return caption;
}

}  // namespace quillon
