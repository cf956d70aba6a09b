/*
 * Tests the profile file functions against real files in a temporary folder made for each test.
 * ReadProfileInt, ReadProfileString, WriteProfileString, OpenProfileAlways and MakeProfileWritable
 * are each checked there. The fixture names the folder after the process id and the test, so
 * reruns and parallel processes do not share files. Its helpers read back raw bytes, permission
 * bits and the number of folder entries. With them the tests check exact line endings, a kept file
 * mode, and that a write leaves no temporary file behind.
 */
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name together keep each test's folder apart from other tests and
    // from other runs at the same time.
    folder_ =
        fs::temp_directory_path() / ("quillon-profile-" + std::to_string(::getpid()) + "-" + std::string(info->name()));
    // Clears anything left by an earlier run under the same name, so every test starts with an
    // empty folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "VORELINK.INI";
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner full access to the folder before removal so its entries can be deleted. The
    // error_code overloads keep TearDown from throwing when the folder is gone or can't be
    // changed.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  // Binary mode writes "\r\n" exactly as given, so CR LF cases reach the code under test
  // unchanged.
  void WriteFile(const std::string& content) const { std::ofstream(file_, std::ios::binary) << content; }
  std::string FileContent() const {
    std::ostringstream content;
    content << std::ifstream(file_, std::ios::binary).rdbuf();
    return content.str();
  }
  mode_t Mode() const {
    struct stat info {};
    ::stat(file_.c_str(), &info);
    // Keeps the permission and setuid, setgid and sticky bits and drops the file type. The stat
    // result is not checked, so a missing file gives 0.
    return info.st_mode & 07777;
  }
  // A failing chmod records a fatal failure, but it only returns from this helper, not from the
  // calling test.
  void SetMode(mode_t mode) const { ASSERT_EQ(::chmod(file_.c_str(), mode), 0); }
  std::size_t FolderEntries() const {
    // Counts every entry in the folder. A count of 1 after a write shows that no temporary file
    // was left next to the profile.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
  fs::path file_;
};

TEST_F(ProfileFileTest, ReadingGivesTheDefaultWhenTheValueIsMissingOrEmpty) {
  EXPECT_EQ(ReadProfileInt(file_, "SETTING", "TimeOut", 2000), 2000) << "missing file";
  EXPECT_FALSE(fs::exists(file_)) << "reading must not create the file";

  // Traced: "260" reads 260. " -12x" skips the space and stops at 'x', giving -12. "abc" has text
  // but no digits, so it reads 0, not the default. Empty and whitespace-only values fall back to
  // the default, and section and key names match in any case.
  WriteFile("[SETTING]\r\nComNumber=260\r\nBaudRate= -12x\r\nbBaudSel=abc\r\nMonitorCard=\r\nTimeOut=  \r\n");
  const struct {
    const char* section;
    const char* key;
    std::int32_t expected;
  } cases[] = {
      {"SETTING", "ComNumber", 260},     {"setting", "BAUDRATE", -12},  {"SETTING", "bBaudSel", 0},
      {"SETTING", "MonitorCard", 20000}, {"SETTING", "TimeOut", 20000}, {"PORTS", "ComNumber", 20000},
      {"SETTING", "Missing", 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadProfileInt(file_, c.section, c.key, 20000), c.expected);
  }
  // A folder passed as the file path gives the default, the same as a missing file.
  EXPECT_EQ(ReadProfileInt(folder_, "SETTING", "ComNumber", 7), 7) << "a folder reads as a missing file";
}

TEST_F(ProfileFileTest, ReadsValuesAsText) {
  EXPECT_EQ(ReadProfileString(file_, "PORTS", "COM1"), std::nullopt) << "missing file";
  // The key " com1 " matches COM1 once its spaces are trimmed, and the value loses its surrounding
  // spaces. COM3 sits in another section, so it is not found in PORTS.
  WriteFile("[ports]\r\n com1 = /dev/pts/7 \r\nCOM2=\r\n[SETTING]\r\nCOM3=/dev/ttyS2\r\n");
  EXPECT_EQ(ReadProfileString(file_, "PORTS", "COM1"), "/dev/pts/7");
  // An empty value is found as an empty string, unlike a missing key, which gives nullopt.
  EXPECT_EQ(ReadProfileString(file_, "PORTS", "COM2"), "");
  EXPECT_EQ(ReadProfileString(file_, "PORTS", "COM3"), std::nullopt);
}

TEST_F(ProfileFileTest, WritingCreatesTheFileAndKeepsKeysInWriteOrder) {
  ASSERT_TRUE(WriteProfileString(file_, "SETTING", "ComNumber", "1"));
  ASSERT_TRUE(WriteProfileString(file_, "SETTING", "BaudRate", "38400"));
  ASSERT_TRUE(WriteProfileString(file_, "SETTING", "bBaudSel", "3"));
  // A file created by a write uses bare LF line ends and has no leading blank line.
  EXPECT_EQ(FileContent(), "[SETTING]\nComNumber=1\nBaudRate=38400\nbBaudSel=3\n");
  EXPECT_EQ(ReadProfileInt(file_, "SETTING", "BaudRate", 0), 38400);
  EXPECT_EQ(FolderEntries(), 1u) << "no temporary file left behind";
}

TEST_F(ProfileFileTest, WritingKeepsOtherSectionsCommentsAndTheFilesMode) {
  WriteFile("; Vorelink settings\r\n[ports]\r\nCOM1=/dev/pts/7\r\n\r\n[setting]\r\ncomnumber=2\r\nTimeOut=500\r\n");
  SetMode(0640);
  ASSERT_TRUE(WriteProfileString(file_, "SETTING", "ComNumber", "3"));
  ASSERT_TRUE(WriteProfileString(file_, "SETTING", "MonitorCard", "1"));
  // The CR LF style, the comment, the other section and the existing spelling "comnumber" all
  // survive. The new key goes at the end of its section with the file's own line end.
  EXPECT_EQ(FileContent(),
            "; Vorelink settings\r\n[ports]\r\nCOM1=/dev/pts/7\r\n\r\n[setting]\r\ncomnumber=3\r\nTimeOut=500\r\n"
            "MonitorCard=1\r\n");
  // The 0640 mode set before the writes is still the mode after them.
  EXPECT_EQ(Mode(), 0640u);
  EXPECT_EQ(FolderEntries(), 1u);
}

// A read-only file, a folder and a path under a missing folder each make the write return false,
// and the read-only file's content stays as it was.
TEST_F(ProfileFileTest, WritingRefusesAReadOnlyFileAndAFolder) {
  WriteFile("[SETTING]\nComNumber=2\n");
  SetMode(0444);
  EXPECT_FALSE(WriteProfileString(file_, "SETTING", "ComNumber", "3"));
  EXPECT_EQ(FileContent(), "[SETTING]\nComNumber=2\n");
  EXPECT_FALSE(WriteProfileString(folder_, "SETTING", "ComNumber", "3"));
  EXPECT_FALSE(WriteProfileString(folder_ / "missing" / "VORELINK.INI", "SETTING", "ComNumber", "3"));
}

TEST_F(ProfileFileTest, WritingRefusesWhatWouldNotReadBackAsWritten) {
  WriteFile("[SETTING]\nComNumber=2\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"SETTING", "ComNumber", "3\n[PORTS]"}, {"SETTING", "ComNumber", "3\r"}, {"SETTING", "Com=Number", "3"},
      {"SETTING", "Com\nNumber", "3"},        {"SET]TING", "ComNumber", "3"},  {"SETTING\n", "ComNumber", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
    EXPECT_FALSE(WriteProfileString(file_, c.section, c.key, c.value));
  }
  EXPECT_EQ(FileContent(), "[SETTING]\nComNumber=2\n");
}

TEST_F(ProfileFileTest, WritingThroughALinkKeepsTheLink) {
  const fs::path real = folder_ / "real.ini";
  std::ofstream(real) << "[SETTING]\nComNumber=1\n";
  // The profile path is a symbolic link to real.ini. After the write the link must still be a
  // link, and the target must hold the new value.
  fs::create_symlink(real, file_);
  ASSERT_TRUE(WriteProfileString(file_, "SETTING", "ComNumber", "5"));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadProfileInt(real, "SETTING", "ComNumber", 0), 5);
}

TEST_F(ProfileFileTest, OpenAlwaysCreatesAMissingFileAndRefusesReadOnlyOnes) {
  EXPECT_TRUE(OpenProfileAlways(file_));
  ASSERT_TRUE(fs::exists(file_));
  // A missing file is created empty.
  EXPECT_EQ(fs::file_size(file_), 0u);

  WriteFile("[SETTING]\nComNumber=2\n");
  EXPECT_TRUE(OpenProfileAlways(file_));
  // Opening an existing file keeps its content.
  EXPECT_EQ(FileContent(), "[SETTING]\nComNumber=2\n") << "open always must not truncate";

  SetMode(0444);
  // A read-only file, a folder and a path under a missing folder each give false.
  EXPECT_FALSE(OpenProfileAlways(file_));
  EXPECT_FALSE(OpenProfileAlways(folder_));
  EXPECT_FALSE(OpenProfileAlways(folder_ / "missing" / "VORELINK.INI"));
}

TEST_F(ProfileFileTest, MakeWritableClearsReadOnlyAndNeedsAnExistingFile) {
  // Fails for a missing file without creating it.
  EXPECT_FALSE(MakeProfileWritable(file_));
  EXPECT_FALSE(fs::exists(file_)) << "making a missing file writable must not create it";

  WriteFile("[SETTING]\nComNumber=2\n");
  SetMode(0444);
  ASSERT_TRUE(MakeProfileWritable(file_));
  // 0444 becomes 0644: only the owner's write bit is added.
  EXPECT_EQ(Mode(), 0644u);
  EXPECT_TRUE(OpenProfileAlways(file_));
  EXPECT_TRUE(WriteProfileString(file_, "SETTING", "ComNumber", "3"));
  EXPECT_EQ(ReadProfileInt(file_, "SETTING", "ComNumber", 0), 3);
}

TEST_F(ProfileFileTest, WhenNoTemporaryFileCanBeMadeTheFileIsWrittenInPlace) {
  // A name so long that the temporary file's name (a dot before it, a
  // suffix after it) is over the file-name limit: the same path a folder
  // without write permission takes, reachable even for root.
  const fs::path longName = folder_ / (std::string(249, 'v') + ".INI").substr(0, 253);
  std::ofstream(longName) << "; kept\n[SETTING]\nComNumber=2\n";
  ::chmod(longName.c_str(), 0600);
  ASSERT_TRUE(WriteProfileString(longName, "SETTING", "ComNumber", "3"));
  ASSERT_TRUE(WriteProfileString(longName, "SETTING", "BaudRate", "9600"));
  std::ostringstream content;
  content << std::ifstream(longName).rdbuf();
  EXPECT_EQ(content.str(), "; kept\n[SETTING]\nComNumber=3\nBaudRate=9600\n");
  struct stat info {};
  ASSERT_EQ(::stat(longName.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A single entry shows that no temporary file was created or left.
  EXPECT_EQ(FolderEntries(), 1u);

  // A shorter value shrinks the file: nothing of the longer text remains.
  ASSERT_TRUE(WriteProfileString(longName, "SETTING", "BaudRate", "1"));
  content.str("");
  content << std::ifstream(longName).rdbuf();
  EXPECT_EQ(content.str(), "; kept\n[SETTING]\nComNumber=3\nBaudRate=1\n");
}

}  // namespace
}  // namespace platform
