// The profile-file parser over any file content: finding a value, reading it
// as an integer, and setting a value, with a round-trip check (a value set is
// the value found afterwards) for names and values a caller can write.
//
// Input layout (fuzz::Input fields):
//   Counted() section name, Counted() key name, Counted() value, then the
//   rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/profile_text.h"

namespace {

using fuzz::Require;

std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Names and values the bridge and the application write: no line breaks, no
// blanks at either end; a name holds no '=' and does not start like a
// section or a comment, a section name holds no ']'.
bool Writable(std::string_view text, bool name) {
  if (text.empty()) return !name;
  if (IsBlank(text.front()) || IsBlank(text.back())) return false;
  for (const char c : text) {
    if (c == '\n' || c == '\r') return false;
    if (name && (c == '=' || c == ']')) return false;
  }
  return !name || (text.front() != '[' && text.front() != ';');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(std::span(data, size));
  const std::string_view section = Text(input.Counted());
  const std::string_view key = Text(input.Counted());
  const std::string_view value = Text(input.Counted());
  const std::string_view content = Text(input.Rest());

  if (const auto found = platform::FindProfileValue(content, section, key)) {
    // The value is a piece of the content (an empty one may point nowhere).
    Require(found->empty() ||
            (found->data() >= content.data() && found->data() + found->size() <= content.data() + content.size()));
    static_cast<void>(platform::ProfileTextToInt(*found));
  }
  static_cast<void>(platform::ProfileTextToInt(value));

  const std::string written = platform::SetProfileValue(content, section, key, value);
  if (Writable(section, true) && Writable(key, true) && Writable(value, false)) {
    const auto readBack = platform::FindProfileValue(written, section, key);
    Require(readBack.has_value() && *readBack == value);
    // Setting the same value again changes nothing.
    Require(platform::SetProfileValue(written, section, key, value) == written);
  }
  return 0;
}
