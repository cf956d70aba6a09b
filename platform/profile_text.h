// The text of a profile (INI) file: finding a value, reading it as an integer
// and setting a value, as pure functions over the file's whole content.
//
// A line is a section header ("[name]"), a comment (";" first), a key line
// ("name=value") or anything else, which is kept but means nothing. Blanks
// and tabs around names and values do not count; section and key names
// compare without regard to ASCII case. Lines end in LF or CR LF; a CR that
// ends the file is taken as a CR LF cut short (it ends the last line and is
// no part of its value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of the first `key` line in a section named `section`, without the
// blanks around it; nothing when there is no such line.
std::optional<std::string_view> FindProfileValue(std::string_view content, std::string_view section,
                                                 std::string_view key);

// A value read as an integer: leading blanks skipped, one sign accepted,
// digits taken up to the first non-digit, modulo 2^32 beyond the 32-bit range
// ("12ab" is 12, "-7" is -7, "abc" and "" are 0).
std::int32_t ProfileTextToInt(std::string_view value);

// The content with `key=value` in `section`: an existing key line is
// rewritten with the key's spelling as it stands in the file; a missing key
// is added after the last non-blank line of the section; a missing section is
// added at the end. Every other line stays byte for byte. New lines end as the
// file's first line does (LF in an empty file).
std::string SetProfileValue(std::string_view content, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace platform
