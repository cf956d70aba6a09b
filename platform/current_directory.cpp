#include "platform/current_directory.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

// A first guess that fits nearly every path; the buffer grows when it does not.
constexpr std::size_t kInitialPathCapacity = 256;
// Far beyond anything the kernel reports; ends the growth should getcwd()
// keep asking for more.
constexpr std::size_t kMaxPathCapacity = std::size_t{1} << 20;

}  // namespace

std::filesystem::path CurrentDirectory() {
  std::string buffer(kInitialPathCapacity, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() >= kMaxPathCapacity) return {};  // removed, unreadable, unreachable
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
