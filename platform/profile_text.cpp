#include "platform/profile_text.h"

#include <cstddef>
#include <vector>

namespace platform {
namespace {

constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kCommentMark = ';';
constexpr char kKeyValueSeparator = '=';
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLf = "\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCr = "\r";

struct Line {
  std::string_view text;        // without its line end
  std::string_view terminator;  // "\n", "\r\n"; for a last line "\r" (a CR LF cut short) or empty
};

enum class LineKind { Other, Section, Key };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name
  std::string_view value;  // key lines only
};

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    if (lf == std::string_view::npos) {
      // A CR at the very end is a CR LF that lost its LF: it ends the line
      // rather than belonging to its value, so that the value reads the same
      // before and after a later write completes the line end.
      const bool cutShort = content.back() == kCr.front();
      const std::size_t textLength = cutShort ? content.size() - kCr.size() : content.size();
      lines.push_back({content.substr(0, textLength), content.substr(textLength)});
      break;
    }
    const bool crlf = lf > 0 && content[lf - 1] == '\r';
    const std::size_t textLength = crlf ? lf - 1 : lf;
    lines.push_back({content.substr(0, textLength), content.substr(textLength, lf + 1 - textLength)});
    content.remove_prefix(lf + 1);
  }
  return lines;
}

ParsedLine Parse(std::string_view text) {
  const std::string_view line = Trim(text);
  if (line.empty() || line.front() == kCommentMark) return {};
  if (line.front() == kSectionOpen) {
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(kSectionClose));
    return {LineKind::Section, Trim(name), {}};
  }
  const std::size_t separator = line.find(kKeyValueSeparator);
  if (separator == std::string_view::npos) return {};
  return {LineKind::Key, Trim(line.substr(0, separator)), Trim(line.substr(separator + 1))};
}

struct KeyPosition {
  std::optional<std::size_t> keyLine;     // line of the key, if present
  std::optional<std::size_t> sectionEnd;  // last non-blank line of the first such section
};

KeyPosition Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  KeyPosition found;
  bool inSection = false;
  bool inFirstSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = Parse(lines[i].text);
    if (parsed.kind == LineKind::Section) {
      inSection = SameName(parsed.name, section);
      inFirstSection = inSection && !found.sectionEnd;
      if (inFirstSection) found.sectionEnd = i;
      continue;
    }
    if (inFirstSection && !Trim(lines[i].text).empty()) found.sectionEnd = i;
    if (inSection && parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
      found.keyLine = i;
      return found;
    }
  }
  return found;
}

// What the last line needs before anything is appended after it: a line
// end of the file's kind when it has none, the LF of a CR LF cut short.
std::string_view LineEndToComplete(const Line& line, std::string_view newline) {
  if (line.terminator.empty()) return newline;
  if (line.terminator == kCr) return kLf;
  return {};
}

}  // namespace

std::optional<std::string_view> FindProfileValue(std::string_view content, std::string_view section,
                                                 std::string_view key) {
  const std::vector<Line> lines = SplitLines(content);
  const KeyPosition position = Locate(lines, section, key);
  if (!position.keyLine) return std::nullopt;
  return Parse(lines[*position.keyLine].text).value;
}

std::int32_t ProfileTextToInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && kBlanks.find(value[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // Unsigned, so that values past the 32-bit range wrap instead of being
  // undefined; callers keep only the low bits they need.
  std::uint32_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(value[i] - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

std::string SetProfileValue(std::string_view content, std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::vector<Line> lines = SplitLines(content);
  const KeyPosition position = Locate(lines, section, key);
  const bool crLfFile = !lines.empty() && (lines.front().terminator == kCrLf || lines.front().terminator == kCr);
  const std::string_view newline = crLfFile ? kCrLf : kLf;

  std::string result;
  result.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  const auto appendKeyLine = [&](std::string_view name) {
    result.append(name).push_back(kKeyValueSeparator);
    result.append(value);
  };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (position.keyLine == i) {
      // Keep the indentation and the key's own spelling; only the value changes.
      const std::size_t indent = line.text.find_first_not_of(kBlanks);
      result.append(line.text.substr(0, indent));
      appendKeyLine(Parse(line.text).name);
      result.append(line.terminator);
      continue;
    }
    result.append(line.text).append(line.terminator);
    if (!position.keyLine && position.sectionEnd == i) {
      result.append(LineEndToComplete(line, newline));
      appendKeyLine(key);
      result.append(newline);
    }
  }

  if (!position.sectionEnd) {
    if (!lines.empty()) {
      result.append(LineEndToComplete(lines.back(), newline));
      // A blank line keeps the new section apart from what stands before it.
      if (!Trim(lines.back().text).empty()) result.append(newline);
    }
    result.push_back(kSectionOpen);
    result.append(section).push_back(kSectionClose);
    result.append(newline);
    appendKeyLine(key);
    result.append(newline);
  }
  return result;
}

}  // namespace platform
