// Firmware images from Intel HEX files: the pair conversion, the XOR byte and
// the record reader, with files written into a folder of the test's own.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "app/hex_image.h"
#include "tests/app/hex_records.h"
#include "tests/app/temp_folder.h"

namespace quillon {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace testing_hex;

// HexPairsToBytes converts only the first count characters, two per byte, in either case; it fails
// on an odd count, any non-hex character, or a count longer than the text.
TEST(HexPairs, ConvertsPairsAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    std::size_t count;
    bool ok;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"", 0, true, {}},
      {"00", 2, true, {0x00}},
      {"A0ff3C", 6, true, {0xA0, 0xFF, 0x3C}},
      {"10A0000F", 8, true, {0x10, 0xA0, 0x00, 0x0F}},
      {"A0FF", 2, true, {0xA0}},  // only the characters counted
      {"ABC", 3, false, {}},      // odd count
      {"0G", 2, false, {}},
      {"0 ", 2, false, {}},
      {"x1", 2, false, {}},
      {"\r\n", 2, false, {}},
      {"AB", 4, false, {}},  // more characters counted than there are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled with 0xEE so untouched bytes stand out; only the converted prefix is compared.
    Bytes out(8, 0xEE);
    EXPECT_EQ(HexPairsToBytes(c.text, out, c.count), c.ok);
    if (c.ok) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())), c.bytes);
    }
  }
  // The output must take every pair.
  Bytes two(2);
  // Three pairs into a two-byte output fail; two fit exactly.
  EXPECT_FALSE(HexPairsToBytes("010203", two, 6));
  EXPECT_TRUE(HexPairsToBytes("0102", two, 4));
}

TEST(HexPairs, XorOfBytes) {
  EXPECT_EQ(XorBytes({}), 0);
  EXPECT_EQ(XorBytes(Bytes{0x5A}), 0x5A);
  // 0x01 ^ 0x02 ^ 0x04 = 0x07, and 0x07 ^ 0xFF = 0xF8; equal bytes cancel to 0.
  EXPECT_EQ(XorBytes(Bytes{0x01, 0x02, 0x04, 0xFF}), 0xF8);
  EXPECT_EQ(XorBytes(Bytes{0x33, 0x33}), 0);
}

class HexImageFile : public ::testing::Test {
 protected:
  struct Loaded {
    bool ok = false;
    std::size_t length = 0;
    Bytes image;
  };

  // Loads text as a file into a zeroed image of kFirmwareImageSize bytes; length is the data bytes
  // loaded plus one for the XOR byte.
  Loaded Load(const std::string& text) {
    const auto path = folder_.path() / "image.hex";
    WriteFile(path, text);
    Loaded loaded;
    loaded.image.assign(kFirmwareImageSize, 0);
    HexImageReader reader;
    EXPECT_TRUE(reader.Open(path.string()));
    loaded.ok = reader.ReadImage(loaded.image, loaded.length, kFirmwareImageBase);
    reader.Close();
    return loaded;
  }

  static Bytes Slice(const Bytes& image, std::size_t from, std::size_t count) {
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(from),
                 image.begin() + static_cast<std::ptrdiff_t>(from + count));
  }

  TempFolder folder_;
};

// A record at 0xA000 lands at index 0; the XOR byte goes at index 100, right after the loaded
// count, and the rest stays zero.
TEST_F(HexImageFile, HundredBytesAtTheBaseGetTheirXorRightAfterThem) {
  const Bytes data = Counting(100, 7);
  const Loaded loaded = Load(DataRecords(0xA000, data) + EndRecord());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.length, 101u);
  EXPECT_EQ(Slice(loaded.image, 0, 100), data);
  EXPECT_EQ(loaded.image[100], XorBytes(data));
  EXPECT_EQ(Slice(loaded.image, 101, kFirmwareImageSize - 101), Bytes(kFirmwareImageSize - 101, 0));
}

TEST_F(HexImageFile, RecordsBelowTheBaseAreSkippedWhole) {
  const Bytes below = Counting(16, 0x80);
  const Bytes first = Counting(16, 0x10);
  const Loaded loaded = Load(Record(0x9FF0, below) + Record(0xA000, first) + EndRecord());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.length, 17u);
  EXPECT_EQ(Slice(loaded.image, 0, 16), first);
  EXPECT_EQ(loaded.image[16], XorBytes(first));

  // A record that starts below the base but reaches past it is skipped too.
  const Loaded straddling = Load(Record(0x9FF8, below) + EndRecord());
  // 0x9FF8 plus 16 bytes reaches 0xA007, yet nothing lands: only the XOR of no bytes, 0, counts,
  // giving length 1.
  ASSERT_TRUE(straddling.ok);
  EXPECT_EQ(straddling.length, 1u);
  EXPECT_EQ(Slice(straddling.image, 0, 16), Bytes(16, 0));
}

TEST_F(HexImageFile, LinesEndedByLineFeedAloneFailAtTheSecondRecord) {
  // An LF-only ending with another record after it makes the load fail, while the last line's
  // ending is never read, so one LF-ended record loads 4 bytes plus the XOR byte.
  EXPECT_FALSE(Load(Record(0xA000, Counting(4)) + Record(0xA004, Counting(4), kData, "\n") + EndRecord("\n")).ok)
      << "the first line ends CR LF; the second record loses its ':' to the skip";
  EXPECT_FALSE(Load(Record(0xA000, Counting(4), kData, "\n") + EndRecord("\n")).ok);
  // The first line alone loads: its own ending is never examined.
  const Loaded one = Load(Record(0xA000, Counting(4), kData, "\n"));
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.length, 5u);
}

TEST_F(HexImageFile, ChecksumsAreNotExamined) {
  // A record built with an altered checksum still loads all 8 bytes.
  const Loaded loaded = Load(Record(0xA000, Counting(8), kData, "\r\n", 1) + EndRecord());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.length, 9u);
  EXPECT_EQ(Slice(loaded.image, 0, 8), Counting(8));
}

TEST_F(HexImageFile, CountsAddUpInFullAndOnlyTheRecordAddressCounts) {
  // Overlapping records, a gap, and address records that are not applied.
  const std::string text = Record(0, {0x00, 0x01}, kExtendedLinear) + Record(0xA000, Bytes(4, 0x11)) +
                           Record(0, {0x10, 0x00}, kExtendedSegment) + Record(0xA002, Bytes(4, 0x22)) +
                           Record(0xA010, Bytes(2, 0x44)) + EndRecord();
  // The extended address records shift nothing, and each data record counts in full, so 0xA002
  // overwriting two 0x11 bytes still adds 4.
  const Loaded loaded = Load(text);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.length, 11u) << "4 + 4 + 2 bytes loaded";
  const Bytes start = {0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Slice(loaded.image, 0, 10), start);
  // The XOR byte goes at index 10 and covers the image's first ten bytes;
  // the record at 0xA010 keeps its bytes beyond it.
  EXPECT_EQ(loaded.image[10], XorBytes(start));
  EXPECT_EQ(Slice(loaded.image, 16, 2), Bytes(2, 0x44));
}

TEST_F(HexImageFile, ReadingEndsAtTheEndRecordOrTheEndOfTheFile) {
  // Nothing after the end record is read; without one reading stops at the file's end, and an
  // empty file still yields the XOR byte, 0, at index 0.
  const Loaded ended = Load(Record(0xA000, Bytes(2, 0x55)) + EndRecord() + "this is never read");
  ASSERT_TRUE(ended.ok);
  EXPECT_EQ(ended.length, 3u);
  const Loaded noEnd = Load(Record(0xA000, Bytes(2, 0x55)));
  ASSERT_TRUE(noEnd.ok);
  EXPECT_EQ(noEnd.length, 3u);
  const Loaded empty = Load("");
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.length, 1u);
  EXPECT_EQ(empty.image[0], 0);
}

TEST_F(HexImageFile, MalformedRecordsFail) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each case fails the whole load, including a count over 16 in a record below the base, whose
  // bytes would otherwise be skipped.
  const std::vector<Case> cases = {
      {"no colon", "10A000000102\r\n"},
      {"a blank line between records", Record(0xA000, Counting(2)) + "\r\n" + EndRecord()},
      {"bad digit in the header", ":02A0G0000102F1\r\n"},
      {"bad digit in the data", ":02A000000Z02F1\r\n"},
      {"count over 16", Record(0xA000, Counting(17))},
      {"count over 16 in a skipped record", Record(0x1000, Counting(17))},
      {"header cut short", ":02A0"},
      {"data cut short", ":04A00000010203"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Load(c.text).ok) << c.name;
  }
}

TEST_F(HexImageFile, NothingLandsOutsideTheImage) {
  // The last address fits; a record reaching one byte past 0xFFFF does not.
  const Loaded last = Load(Record(0xFFF0, Counting(16)) + EndRecord());
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(Slice(last.image, kFirmwareImageSize - 16, 16), Counting(16));
  EXPECT_FALSE(Load(Record(0xFFF1, Counting(16)) + EndRecord()).ok);

  // Counts adding up to 24575 leave room for the XOR byte; 24576 do not.
  std::string fits;
  std::uint8_t expectedXor = 0;
  // Records of 16 bytes, the last of 15, fill indexes 0 to kFirmwareImageSize - 2, leaving only
  // the last index for the XOR byte.
  for (std::size_t at = 0; at < kFirmwareImageSize - 1; at += 16) {
    const Bytes data = Counting(std::min<std::size_t>(16, kFirmwareImageSize - 1 - at), static_cast<std::uint8_t>(at / 7));
    for (std::uint8_t b : data) expectedXor ^= b;
    fits += Record(static_cast<std::uint16_t>(kFirmwareImageBase + at), data);
  }
  const Loaded full = Load(fits + EndRecord());
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.length, kFirmwareImageSize);
  EXPECT_EQ(full.image[kFirmwareImageSize - 1], expectedXor);
  // One more byte, even over loaded data, brings the count to 24576 with no room for the XOR byte.
  EXPECT_FALSE(Load(fits + Record(0xA000, Bytes(1, 0x01)) + EndRecord()).ok);
}

TEST_F(HexImageFile, OpenCloseAndReadWithoutAFile) {
  HexImageReader reader;
  Bytes image(kFirmwareImageSize, 0);
  std::size_t length = 7;
  // ReadImage with no open file fails and resets length to 0.
  EXPECT_FALSE(reader.ReadImage(image, length, kFirmwareImageBase));
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(reader.Open((folder_.path() / "missing.hex").string()));
  EXPECT_FALSE(reader.Open(folder_.path().string())) << "a folder";
  // Closing twice, and after failed opens, still leaves the reader able to open the next file.
  reader.Close();
  reader.Close();
  WriteFile(folder_.path() / "a.hex", Record(0xA000, {0x42}) + EndRecord());
  ASSERT_TRUE(reader.Open((folder_.path() / "a.hex").string()));
  ASSERT_TRUE(reader.ReadImage(image, length, kFirmwareImageBase));
  // One data byte plus the XOR byte.
  EXPECT_EQ(length, 2u);
  reader.Close();
  reader.Close();
}

}  // namespace
}  // namespace quillon
