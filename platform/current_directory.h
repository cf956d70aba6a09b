// The process's current directory.
#pragma once

#include <filesystem>

namespace platform {

// The current directory, or an empty path when it cannot be read (removed, too long).
std::filesystem::path CurrentDirectory();

}  // namespace platform
