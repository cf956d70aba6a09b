/*
 * Checks that CurrentDirectory() matches std::filesystem's view of the process's working
 * directory, still does for a path over 700 characters, and gives an empty path once that
 * directory has been removed. DirectoryChange puts the working directory back after each test that
 * moves it, and FreshFolder gives each run its own empty folder under the temp directory.
 */
#include "platform/current_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Changes the current directory for one test and puts the old one back.
class DirectoryChange {
 public:
  DirectoryChange() : saved_(fs::current_path()) {}
  ~DirectoryChange() { fs::current_path(saved_); }
  DirectoryChange(const DirectoryChange&) = delete;
  DirectoryChange& operator=(const DirectoryChange&) = delete;

 private:
  fs::path saved_;
};

fs::path FreshFolder(const std::string& name) {
  // The process id keeps runs apart, and remove_all clears whatever an earlier run left.
  const fs::path folder = fs::temp_directory_path() / (name + "." + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(CurrentDirectoryTest, IsTheProcesssCurrentDirectory) {
  EXPECT_EQ(CurrentDirectory(), fs::current_path());
}

TEST(CurrentDirectoryTest, HandlesPathsLongerThanAnyFixedBuffer) {
  DirectoryChange restore;
  const fs::path root = FreshFolder("quillon-cwd-long");
  fs::path deep = root;
  // Twelve names of 60 characters, each with a separator, add 732 characters to root.
  for (int i = 0; i < 12; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::current_path(deep);
  const fs::path current = CurrentDirectory();
  // Leaves the deep folder before removing it, after its path has been read.
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);

  EXPECT_GT(deep.string().size(), 700u);
  EXPECT_EQ(current, deep);
}

TEST(CurrentDirectoryTest, ARemovedDirectoryGivesAnEmptyPath) {
  DirectoryChange restore;
  const fs::path folder = FreshFolder("quillon-cwd-removed");
  fs::current_path(folder);
  // The folder is removed while it is still the current directory.
  fs::remove(folder);
  EXPECT_TRUE(CurrentDirectory().empty());
}

}  // namespace
}  // namespace platform
