#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/profile_text.h"

namespace platform {
namespace {

// Mode of a file created here; the process's umask takes away what it must.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
constexpr std::size_t kReadChunk = 4096;

// The application and the bridge share one process and one settings file;
// this keeps their read-modify-write passes from interleaving.
std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (it can report a
  // write that failed late).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

std::optional<std::string> ReadAll(int fd) {
  std::string content;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      content.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return content;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// A file counts as read-only when its owner may not write it, whoever runs
// this: the attribute that MakeProfileWritable clears.
bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

// The file itself when the name is a symbolic link, so that the link stays a
// link when the file is replaced.
std::filesystem::path ResolveLink(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_symlink(file, error)) return file;
  std::filesystem::path target = std::filesystem::canonical(file, error);
  return error ? file : target;
}

// Replaces the file's content through a temporary file in the same folder and
// a rename, so that a crash leaves either the old or the new file whole. The
// new file keeps the old one's mode and, where allowed, its owner.
enum class Replacement { Done, NoTemporaryFile, Failed };

Replacement ReplaceAtomically(const std::filesystem::path& file, const struct stat& info, std::string_view content) {
  std::filesystem::path pattern = file;
  pattern.replace_filename("." + file.filename().string() + ".XXXXXX");
  std::string name = pattern.string();
  Descriptor temporary(::mkostemp(name.data(), O_CLOEXEC));
  if (!temporary.valid()) return Replacement::NoTemporaryFile;
  const bool written = WriteAll(temporary.get(), content) &&
                       ::fchmod(temporary.get(), info.st_mode & kPermissionBits) == 0 && ::fsync(temporary.get()) == 0;
  if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
    // Best effort: only a privileged process may give the file back to its owner.
    [[maybe_unused]] const int ignored = ::fchown(temporary.get(), info.st_uid, info.st_gid);
  }
  if (!temporary.Close() || !written || ::rename(name.c_str(), file.c_str()) != 0) {
    // The old file is untouched; a half-written copy is not left behind.
    ::unlink(name.c_str());
    return Replacement::Failed;
  }
  return Replacement::Done;
}

// Rewrites the open file in place: only for a folder where no temporary file
// can be made (not writable, or a name too long for the temporary's prefix).
bool ReplaceInPlace(int fd, std::string_view content) {
  return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, content) &&
         ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
}

// Names and values that would break the line structure of the file: a line
// break would start a line of its own (another key, another section), a key
// with "=" would read back as a different key, a section with "]" as a
// different section.
bool FitsOnOneLine(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

bool ReadsBackAsWritten(std::string_view section, std::string_view key, std::string_view value) {
  return FitsOnOneLine(section) && FitsOnOneLine(key) && FitsOnOneLine(value) &&
         section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::filesystem::path& file, std::string_view section,
                                             std::string_view key) {
  std::lock_guard lock(ProfileMutex());
  Descriptor fd(OpenRetrying(file.c_str(), O_RDONLY));
  if (!fd.valid()) return std::nullopt;
  const std::optional<std::string> content = ReadAll(fd.get());
  if (!content) return std::nullopt;
  const std::optional<std::string_view> value = FindProfileValue(*content, section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                            std::int32_t defaultValue) {
  // The value is read as text first and an empty text stands for a missing
  // key, as with the platform's own profile functions: "TimeOut=" keeps the
  // default instead of turning into a limit of 0.
  const std::optional<std::string> value = ReadProfileString(file, section, key);
  return value && !value->empty() ? ProfileTextToInt(*value) : defaultValue;
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  if (!ReadsBackAsWritten(section, key, value)) return false;
  std::lock_guard lock(ProfileMutex());
  const std::filesystem::path target = ResolveLink(file);
  Descriptor fd(OpenRetrying(target.c_str(), O_RDWR | O_CREAT, kNewFileMode));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || IsReadOnly(info)) return false;
  const std::optional<std::string> content = ReadAll(fd.get());
  if (!content) return false;

  const std::string updated = SetProfileValue(*content, section, key, value);
  if (updated == *content) return true;
  switch (ReplaceAtomically(target, info, updated)) {
    case Replacement::Done:
      return true;
    case Replacement::NoTemporaryFile:
      return ReplaceInPlace(fd.get(), updated);
    case Replacement::Failed:
      break;
  }
  return false;
}

bool OpenProfileAlways(const std::filesystem::path& file) {
  Descriptor fd(OpenRetrying(file.c_str(), O_RDWR | O_CREAT, kNewFileMode));
  if (!fd.valid()) return false;
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && !IsReadOnly(info);
}

bool MakeProfileWritable(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  return ::chmod(file.c_str(), (info.st_mode & kPermissionBits) | S_IWUSR) == 0;
}

}  // namespace platform
