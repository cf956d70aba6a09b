// Profile (INI) files with the semantics the bridge settings rely on.
//
// Section and key names compare case-insensitively. Writing a value keeps every
// other section, key and comment line as it was; a missing key is appended at
// the end of its section, a missing section at the end of the file, and a
// missing file is created. All names and values are plain ASCII.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform {

// Reads an integer: the default when the file, section or key is missing;
// otherwise leading blanks are skipped, one sign is accepted and digits are
// taken up to the first non-digit ("12ab" is 12, "abc" is 0).
std::int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                            std::int32_t defaultValue);

// Writes `key=value` into `section`. Returns false when the file cannot be
// read or written.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

// "Open always": creates an empty file when none exists. Returns false when the
// file cannot be opened for reading and writing (a read-only file, a folder).
bool OpenProfileAlways(const std::filesystem::path& file);

// "Normal attributes": gives the owner write permission. Returns false when the
// file does not exist or its mode cannot be changed.
bool MakeProfileWritable(const std::filesystem::path& file);

}  // namespace platform
