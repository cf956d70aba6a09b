// The library's entry points refuse what they cannot send before any PC/SC
// call: these run without a reader (the card handle is never used).
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "orvexemv/orvex_exports.h"

namespace {

// A handle no PC/SC service hands out: if a call reached SCardControl it would
// fail with a PC/SC code, not with kOrvexBadArgument.
constexpr SCARDHANDLE kUnusedHandle = 0x7FFF1234;

// The call fills exactly the asked length: with 4, the four version characters; with 6, those
// characters followed by two zero bytes. The '#' sentinel after the length shows nothing more was
// written.
TEST(GetDllVersion, FillsTheAskedLengthWithTheTextAndZeroBytes) {
  std::array<char, 8> text;
  text.fill('#');
  ASSERT_EQ(Orvex_GetDllVersion(4, text.data()), kOrvexOk);
  EXPECT_EQ(std::string(text.data(), 4), "1.08");
  EXPECT_EQ(text[4], '#') << "nothing beyond the asked length";

  text.fill('#');
  ASSERT_EQ(Orvex_GetDllVersion(6, text.data()), kOrvexOk);
  EXPECT_EQ(std::string(text.data(), 6), std::string("1.08\0\0", 6));
  EXPECT_EQ(text[6], '#');
}

// Four bytes is the least that holds the version text, so 3 is refused and leaves the buffer
// untouched. Length 0 and a null buffer are refused as well.
TEST(GetDllVersion, RefusesTooShortALengthOrNoBuffer) {
  std::array<char, 4> text{};
  EXPECT_EQ(Orvex_GetDllVersion(3, text.data()), kOrvexBadArgument);
  EXPECT_EQ(text, (std::array<char, 4>{}));
  EXPECT_EQ(Orvex_GetDllVersion(0, text.data()), kOrvexBadArgument);
  EXPECT_EQ(Orvex_GetDllVersion(4, nullptr), kOrvexBadArgument);
}

// A real call with kUnusedHandle would fail with a PC/SC code, so kOrvexBadArgument shows that the
// check came first. A refused call zeroes the length output (77 becomes 0).
TEST(ReaderEntryPoints, RefuseBadArgumentsWithoutSending) {
  std::array<std::uint8_t, 300> buffer{};
  std::uint32_t length = 77;
  // Room 7 is refused where 8 is the least accepted. 0x10000 in the second argument is refused.
  EXPECT_EQ(Orvex_CmdGetFirmwareVersion(kUnusedHandle, 0, 7, buffer.data(), &length), kOrvexBadArgument);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Orvex_CmdGetFirmwareVersion(kUnusedHandle, 0, 8, nullptr, &length), kOrvexBadArgument);
  EXPECT_EQ(Orvex_CmdGetFirmwareVersion(kUnusedHandle, 0, 8, buffer.data(), nullptr), kOrvexBadArgument);
  EXPECT_EQ(Orvex_CmdGetFirmwareVersion(kUnusedHandle, 0x10000, 8, buffer.data(), &length), kOrvexBadArgument);

  // Transfers above 256 bytes are refused, and so are 0x10000 as address or second argument and
  // null buffers.
  EXPECT_EQ(Orvex_CmdFirmwareWrite(kUnusedHandle, 0, 0, 257, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(Orvex_CmdFirmwareWrite(kUnusedHandle, 0, 0, 256, nullptr), kOrvexBadArgument);
  EXPECT_EQ(Orvex_CmdFirmwareWrite(kUnusedHandle, 0, 0x10000, 256, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(Orvex_CmdFirmwareWrite(kUnusedHandle, 0x10000, 0, 256, buffer.data()), kOrvexBadArgument);

  length = 77;
  EXPECT_EQ(Orvex_CmdFirmwareRead(kUnusedHandle, 0, 0, 257, buffer.data(), &length), kOrvexBadArgument);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Orvex_CmdFirmwareRead(kUnusedHandle, 0, 0, 256, nullptr, &length), kOrvexBadArgument);

  // 0, 10 and 255 are refused as card families; other tests switch to 1, 3 and 9.
  for (const std::uint8_t cardType : {0, 10, 255}) {
    EXPECT_EQ(Orvex_SwitchCardMode(kUnusedHandle, 0, cardType), kOrvexBadArgument) << int{cardType};
  }
  EXPECT_EQ(Orvex_SwitchCertificationMode(kUnusedHandle, 0x10000), kOrvexBadArgument);
  EXPECT_EQ(Orvex_SetBaudRate(kUnusedHandle, 0, 4), kOrvexBadArgument);
  EXPECT_EQ(Orvex_PowerOn(kUnusedHandle, 0, 0, buffer.data(), &length), kOrvexBadArgument);
  EXPECT_EQ(Orvex_PowerOn(kUnusedHandle, 0, 33, nullptr, &length), kOrvexBadArgument);
  EXPECT_EQ(Orvex_PowerOff(kUnusedHandle, 0x10000), kOrvexBadArgument);
  EXPECT_EQ(Orvex_GetReaderDescriptor(kUnusedHandle, 0, 0x10000, 8, buffer.data(), &length), kOrvexBadArgument);
  EXPECT_EQ(Orvex_GetReaderDescriptor(kUnusedHandle, 0, 0, 257, buffer.data(), &length), kOrvexBadArgument);
  // The buffer is still all zero, so no refused call wrote into it.
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 300>{}));
}

}  // namespace
