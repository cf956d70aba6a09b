// The framework's pure functions: dialog units, fonts, decimal integers and
// file-dialog filters.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <climits>

#include "framework/dialog_units.h"
#include "framework/file_filter.h"
#include "framework/integer_text.h"

namespace framework {
namespace {

// The result is a*b/c rounded to the nearest integer, halves away from zero: 3*7/4 = 5.25 gives 5,
// 1*6/4 = 1.5 gives 2, -1*6/4 = -1.5 gives -2, and 10*96/72 = 13.33 gives 13.
TEST(MulDivRound, RoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {
      {0, 7, 4, 0},     {1, 7, 4, 2},    {2, 7, 4, 4},    {3, 7, 4, 5},      {366, 7, 4, 641},
      {1, 6, 4, 2},     {1, 2, 4, 1},    {1, 1, 4, 0},    {249, 16, 8, 498}, {-1, 6, 4, -2},
      {10, 96, 72, 13}, {8, 96, 72, 11}, {9, 96, 72, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "*" + std::to_string(c.b) + "/" + std::to_string(c.c));
    EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected);
  }
}

TEST(DialogUnits, RectangleConvertsEachValue) {
  const BaseUnits units{7, 16};
  // With base units 7 and 16, x and width use 4 units per base and y and height use 8: 7*7/4 =
  // 12.25 gives 12, 263*7/4 = 460.25 gives 460, and 132*16/8 = 264.
  EXPECT_EQ(ToPixels({7, 6, 263, 132}, units), QRect(12, 12, 460, 264));
  // 302*7/4 = 528.5 rounds up to 529, and 58*7/4 = 101.5 rounds up to 102.
  EXPECT_EQ(ToPixels({302, 46, 58, 16}, units), QRect(529, 92, 102, 32));
  // One horizontal unit is 7/4 = 1.75, rounded to 2; one vertical unit is 16/8 = 2.
  EXPECT_EQ(HorizontalToPixels(1, units), 2);
  EXPECT_EQ(VerticalToPixels(1, units), 2);
}

TEST(DialogUnits, BaseUnitsComeFromTheAlphabetAndTheHeight) {
  for (const int points : {8, 10, 12}) {
    const QFont font = ResolveDialogFont({"Verdana", points});
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const BaseUnits units = BaseUnitsOf(font);
    // width/26 is twice the average width of one letter over the 52 letters, and adding 1 before
    // halving rounds a half upward.
    EXPECT_EQ(units.averageCharWidth, (width / 26 + 1) / 2);
    EXPECT_EQ(units.charHeight, metrics.height());
  }
}

TEST(DialogFont, FamiliesAndSizes) {
  const QFont sans = ResolveDialogFont({"Verdana", 10});
  // 13 pixels for 10 points and 12 for 9 points equal the rounded products 10*96/72 and 9*96/72
  // from the MulDivRound cases.
  EXPECT_EQ(sans.pixelSize(), 13);
  const QString family = QFontInfo(sans).family();
  // Either face is accepted, so the test holds whether or not Verdana is installed.
  EXPECT_TRUE(family == "Verdana" || family == "DejaVu Sans") << family.toStdString();

  // A name with a leading @ still resolves, and the face it maps to must be fixed pitch.
  const QFont fixed = ResolveDialogFont({"@Fixedsys", 9});
  EXPECT_EQ(fixed.pixelSize(), 12);
  EXPECT_EQ(QFontInfo(fixed).family(), "DejaVu Sans Mono");
  EXPECT_TRUE(QFontInfo(fixed).fixedPitch());

  // An unknown face falls back to DejaVu Sans.
  EXPECT_EQ(QFontInfo(ResolveDialogFont({"No Such Face", 8})).family(), "DejaVu Sans");
}

TEST(DecimalInt, ParsesAsThePlatformDoes) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Values out of range clamp to INT_MAX or INT_MIN instead of failing; spaces and tabs around the
  // digits are skipped, but a leading newline, a bare sign, inner spaces, decimals and hex all
  // fail.
  const Case cases[] = {
      {"0", 0},
      {"1408", 1408},
      {"-12", -12},
      {"+12", 12},
      {" \t15\t ", 15},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"123456789012345678901234567890", INT_MAX},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"1.5", std::nullopt},
      {"0x1F", std::nullopt},
      {"\n5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDecimalInt(c.text), c.value);
  }
  EXPECT_EQ(FormatDecimalInt(-7), "-7");
  EXPECT_EQ(FormatDecimalInt(176), "176");
}

TEST(FileFilter, ConvertsToQtNameFilters) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  // Descriptions and patterns alternate between bars; semicolons in a pattern become spaces, an
  // empty pattern becomes "*", a name with no pattern is dropped, and an empty description ends
  // the list, so in the last case the B pair after the double bar is never read.
  const Case cases[] = {
      {"HEX Files(*.hex;*.HEX)|*.hex;*.HEX|BIN Files(*.bin;*.BIN)|*.bin;*.BIN||",
       {"HEX Files(*.hex;*.HEX) (*.hex *.HEX)", "BIN Files(*.bin;*.BIN) (*.bin *.BIN)"}},
      {"All Files (*.*)|*.*||", {"All Files (*.*) (*.*)"}},
      {"Text|*.txt|", {"Text (*.txt)"}},
      {"Text|*.txt", {"Text (*.txt)"}},
      {"Any||", {"Any (*)"}},
      {"Lonely name", {}},
      {"", {}},
      {"||", {}},
      {"A|*.a||B|*.b||", {"A (*.a)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(ToQtNameFilters(c.filter), c.expected);
  }
}

}  // namespace
}  // namespace framework
