// Profile (INI) files with the semantics the bridge settings rely on.
//
// Section and key names compare case-insensitively. Writing a value keeps every
// other section, key and comment line as it was; a missing key is appended at
// the end of its section, a missing section at the end of the file, and a
// missing file is created. All names and values are plain ASCII.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Reads an integer: the default when the file, section or key is missing or
// the value is empty ("Key=" or blanks only); otherwise leading blanks are
// skipped, one sign is accepted and digits are taken up to the first non-digit
// ("12ab" is 12, "abc" is 0).
std::int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                            std::int32_t defaultValue);

// Reads a value as text, without the blanks around it; nothing when the file,
// section or key is missing.
std::optional<std::string> ReadProfileString(const std::filesystem::path& file, std::string_view section,
                                             std::string_view key);

// Writes `key=value` into `section`. Returns false when the file cannot be
// read or written, or is read-only (no owner write permission), and for a
// section, key or value with a line break, a section with "]" or a key with
// "=", which would not read back as written. The file is replaced through a
// temporary file and a rename, so a crash leaves the old or the new content
// whole; its mode stays as it was.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

// "Open always": creates an empty file when none exists. Returns false when the
// file cannot be opened for reading and writing (a read-only file, whoever
// the caller is; a folder).
bool OpenProfileAlways(const std::filesystem::path& file);

// "Normal attributes": gives the owner write permission. Returns false when the
// file does not exist or its mode cannot be changed.
bool MakeProfileWritable(const std::filesystem::path& file);

}  // namespace platform
