// Starts an emulator and a raw client on its terminal.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "emulator/reader_emulator.h"
#include "tests/emulator/raw_client.h"

namespace emulator_test {

// Message types and a few fixed values, as the tests write them by hand.
inline constexpr std::uint8_t kPowerOn = 0x62;
inline constexpr std::uint8_t kPowerOff = 0x63;
inline constexpr std::uint8_t kSlotStatusRequest = 0x65;
inline constexpr std::uint8_t kSetSpeed = 0x66;
inline constexpr std::uint8_t kSetParameters = 0x61;
inline constexpr std::uint8_t kGetParameters = 0x6C;
inline constexpr std::uint8_t kDataBlock = 0x80;
inline constexpr std::uint8_t kSlotStatus = 0x81;
inline constexpr std::uint8_t kParameters = 0x82;
inline constexpr std::uint8_t kEscapeAnswer = 0x83;
inline constexpr std::uint8_t kSpeedChanged = 0x86;
inline constexpr std::uint8_t kFailed = 0x40;
inline constexpr std::uint8_t kTimeExtension = 0x80;
inline constexpr std::uint8_t kActive = 0x00;
inline constexpr std::uint8_t kInactive = 0x01;
inline constexpr std::uint8_t kAbsent = 0x02;
inline constexpr std::uint8_t kMute = 0xFE;

class EmulatorTest : public ::testing::Test {
 protected:
  void Start(const emulator::Options& options = {}) {
    int error = -1;
    reader_ = emulator::ReaderEmulator::Start(options, &error);
    ASSERT_TRUE(reader_) << "start failed: " << error;
    client_ = std::make_unique<RawClient>(reader_->DevicePath());
    ASSERT_TRUE(client_->ok());
  }
  void TearDown() override {
    client_.reset();
    if (reader_) reader_->Stop();
  }
  // Sends a request and returns its answer, failing the test when none comes.
  AnswerFrame Ask(const Bytes& request) {
    auto answer = client_->Exchange(request);
    EXPECT_TRUE(answer.has_value()) << "no answer";
    if (!answer) return AnswerFrame{Bytes(11, 0)};
    EXPECT_TRUE(answer->checksumOk());
    return *answer;
  }
  AnswerFrame PowerOn(std::uint8_t seq = 1) { return Ask(Request(kPowerOn, seq)); }

  std::unique_ptr<emulator::ReaderEmulator> reader_;
  std::unique_ptr<RawClient> client_;
};

}  // namespace emulator_test
