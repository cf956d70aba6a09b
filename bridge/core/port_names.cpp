// Port numbers to devices: section "PORTS" of the settings file maps "COM<n>"
// to a device path ("COM1=/dev/pts/7"); without such a key port n is the n-th
// built-in serial port, /dev/ttyS<n-1>.
//
// The profile module reads integers only, so the one string this needs is
// looked up here, with the profile rules: names compare case-insensitively,
// blanks around names and values are dropped, lines starting with ';' are
// comments, and the first matching key counts.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>

#include "bridge/core/settings.h"

namespace bridge {
namespace {

constexpr char kPortKeyPrefix[] = "COM";
constexpr char kBuiltInPortPrefix[] = "/dev/ttyS";
constexpr char kCommentMark = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of `key` in `section`, or an empty text.
std::string LookUp(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == kCommentMark) continue;
    if (text.front() == kSectionOpen) {
      const std::size_t close = text.find(kSectionClose);
      inSection = close != std::string_view::npos && SameName(Trim(text.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t assign = text.find(kAssign);
    if (assign == std::string_view::npos) continue;
    if (SameName(Trim(text.substr(0, assign)), key)) return std::string(Trim(text.substr(assign + 1)));
  }
  return {};
}

}  // namespace

std::string PortDevicePath(std::uint8_t comNumber) {
  const std::filesystem::path file = SettingsFilePath();
  if (!file.empty()) {
    std::string device = LookUp(file, kPortsSection, kPortKeyPrefix + std::to_string(comNumber));
    if (!device.empty()) return device;
  }
  if (comNumber == 0) return {};
  return kBuiltInPortPrefix + std::to_string(comNumber - 1);
}

}  // namespace bridge
