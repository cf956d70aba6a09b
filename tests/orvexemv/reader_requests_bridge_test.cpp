// The library end to end, called through the application's entry-point table:
// each call crosses the serial bridge to the reader emulator as an escape
// request and comes back as the library's result.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "cardlib/card_library.h"
#include "wire/orvex_requests.h"
#include "tests/orvexemv/card_library_over_bridge.h"

namespace {

namespace wire = orvex::wire;
using Bytes = std::vector<std::uint8_t>;
using testsupport::Refused;

// The reader with its default card, not reset: these requests are the
// reader's own.
class ReaderRequestsOverBridge : public testsupport::CardLibraryOverBridge {
 protected:
  void SetUp() override { StartReader(ReaderStart().WithoutColdReset()); }
};

TEST_F(ReaderRequestsOverBridge, FirmwareVersionIsTheReadersEightBytes) {
  std::array<std::uint8_t, 8> version{};
  std::uint32_t length = 0;
  ASSERT_EQ(lib_.Orvex_CmdGetFirmwareVersion(reader_->Card(), 0, 8, version.data(), &length), kOrvexOk);
  EXPECT_EQ(length, 8u);
  // Vendor id and year low byte first, then month, day and the version bytes.
  const std::array<std::uint8_t, 8> expected = {0x1C, 0x2F, 0x26, 0x20, 0x03, 0x18, 0x01, 0x30};
  EXPECT_EQ(version, expected);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}));
}

TEST_F(ReaderRequestsOverBridge, CardModeSwitchReachesTheReaderAndBadTypesStayHome) {
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(reader_->Card(), 0, 6), kOrvexOk);
  EXPECT_EQ(reader_->Emulator().CardFamily(), 6);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xA1, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}));
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(reader_->Card(), 0, 1), kOrvexOk);
  EXPECT_EQ(reader_->Emulator().CardFamily(), 1);

  const std::uint64_t frames = reader_->Emulator().FramesReceived();
  EXPECT_EQ(lib_.Orvex_SwitchCardMode(reader_->Card(), 0, 0), kOrvexBadArgument);
  EXPECT_EQ(reader_->Emulator().FramesReceived(), frames);
  EXPECT_EQ(reader_->Emulator().CardFamily(), 1);
}

TEST_F(ReaderRequestsOverBridge, CertificationModeAndItsRefusal) {
  ASSERT_EQ(lib_.Orvex_SwitchCertificationMode(reader_->Card(), 1), kOrvexOk);
  EXPECT_EQ(reader_->Emulator().CertificationMode(), 1);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xA2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(lib_.Orvex_SwitchCertificationMode(reader_->Card(), 7), Refused(wire::AnswerStatus::kBadParameter));
  EXPECT_EQ(reader_->Emulator().CertificationMode(), 1);
}

TEST_F(ReaderRequestsOverBridge, FirmwareRamBlocksAreWrittenAndReadBack) {
  for (std::uint32_t block = 0; block < wire::kFirmwareBlockCount; ++block) {
    std::array<std::uint8_t, wire::kFirmwareBlockSize> data{};
    std::iota(data.begin(), data.end(), static_cast<std::uint8_t>(block * 17));
    ASSERT_EQ(lib_.Orvex_CmdFirmwareWrite(reader_->Card(), 0, block, 256, data.data()), kOrvexOk) << block;
    EXPECT_EQ(reader_->Emulator().FirmwareRamBlock(block), Bytes(data.begin(), data.end())) << block;

    std::array<std::uint8_t, wire::kFirmwareBlockSize> back{};
    std::uint32_t length = 0;
    ASSERT_EQ(lib_.Orvex_CmdFirmwareRead(reader_->Card(), 0, block, 256, back.data(), &length), kOrvexOk);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(back, data) << block;
  }
  const Bytes escape = LastEscape();
  ASSERT_EQ(escape.size(), 8u);
  EXPECT_EQ(escape, (Bytes{0x40, 0xA4, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01}));

  // The reader holds eight blocks: the ninth is refused, and nothing changes.
  std::array<std::uint8_t, wire::kFirmwareBlockSize> data{};
  EXPECT_EQ(lib_.Orvex_CmdFirmwareWrite(reader_->Card(), 0, 8, 256, data.data()),
            Refused(wire::AnswerStatus::kBadParameter));
}

TEST_F(ReaderRequestsOverBridge, DescriptorPowerAndSpeedRequests) {
  std::array<std::uint8_t, 64> buffer{};
  std::uint32_t length = 0;
  ASSERT_EQ(lib_.Orvex_GetReaderDescriptor(reader_->Card(), 0, 19, 12, buffer.data(), &length), kOrvexOk);
  ASSERT_EQ(length, 12u);
  // The USB device descriptor's start, then vendor and product id low byte first.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 12),
            (Bytes{0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0x1C, 0x2F, 0x70, 0x31}));

  ASSERT_EQ(lib_.Orvex_PowerOff(reader_->Card(), 0), kOrvexOk);
  EXPECT_FALSE(reader_->Emulator().CardPowered());
  buffer.fill(0);
  ASSERT_EQ(lib_.Orvex_PowerOn(reader_->Card(), 0, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &length),
            kOrvexOk);
  EXPECT_TRUE(reader_->Emulator().CardPowered());
  ASSERT_GT(length, 1u);
  EXPECT_EQ(buffer[0], 0x3B);  // direct convention

  // An ATR longer than the room given is refused rather than cut.
  EXPECT_EQ(lib_.Orvex_PowerOn(reader_->Card(), 0, 1, buffer.data(), &length), kOrvexLongAnswer);
  EXPECT_EQ(length, 0u);

  // The speed the link already runs at: the reader stays reachable.
  ASSERT_EQ(lib_.Orvex_SetBaudRate(reader_->Card(), 0, 3), kOrvexOk);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xA8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
  std::array<std::uint8_t, 8> version{};
  EXPECT_EQ(lib_.Orvex_CmdGetFirmwareVersion(reader_->Card(), 0, 8, version.data(), &length), kOrvexOk);
}

TEST_F(ReaderRequestsOverBridge, PcscFailureIsPassedThrough) {
  std::array<std::uint8_t, 8> version{};
  std::uint32_t length = 5;
  const OrvexStatus status = lib_.Orvex_CmdGetFirmwareVersion(0, 0, 8, version.data(), &length);
  EXPECT_EQ(status, static_cast<OrvexStatus>(SCARD_E_UNEXPECTED));
  EXPECT_EQ(length, 0u);
}

}  // namespace
