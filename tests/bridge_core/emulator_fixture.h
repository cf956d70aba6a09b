// A reader emulator on a pseudo-terminal with the bridge's port open on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bridge/core/bridge_state.h"
#include "bridge/core/reader_commands.h"
#include "emulator/reader_emulator.h"
#include "port_fixture.h"

namespace bridge::testing {

class EmulatorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    port_.Close();
    if (emulator_) emulator_->Stop();
  }

  // Starts the emulator with `options` and opens the bridge's port on it.
  void StartReader(const emulator::Options& options = {}) {
    int error = 0;
    emulator_ = emulator::ReaderEmulator::Start(options, &error);
    ASSERT_TRUE(emulator_) << "emulator start: errno " << error;
    ASSERT_TRUE(OpenBridgePort(folder_, emulator_->DevicePath(), port_));
  }

  // Starts the reader and powers the card into the ATR store.
  void StartWithPoweredCard(const emulator::Options& options = {}) {
    StartReader(options);
    std::uint8_t status = 0;
    ASSERT_EQ(PowerOnIntoAtrStore(fd(), kPowerSelectAutomatic, status), kSuccess);
  }

  int fd() const { return port_.descriptor(); }
  emulator::ReaderEmulator& reader() { return *emulator_; }

  // Request frames the reader received after the first `skip`.
  std::vector<std::vector<std::uint8_t>> RequestsSince(std::size_t skip) const {
    auto all = emulator_->RecentRequests();
    if (skip >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(skip), all.end()};
  }
  std::size_t RequestCount() const { return emulator_->RecentRequests().size(); }

  // A short APDU's round trip.
  Result Apdu(const std::vector<std::uint8_t>& command, std::vector<std::uint8_t>& answer) {
    answer.assign(1024, 0);
    std::uint32_t total = 0;
    const Result result = TransmitChained(fd(), command, answer, total);
    answer.resize(result == kSuccess ? total : 0);
    return result;
  }

  SettingsFolder folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  platform::SerialPort port_;
};

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::size_t kOffsetSeq = 6;
inline constexpr std::size_t kOffsetLevelLow = 8;
inline constexpr std::size_t kOffsetLevelHigh = 9;

inline std::uint16_t LevelOf(const Bytes& request) {
  return static_cast<std::uint16_t>(request[kOffsetLevelLow] | (request[kOffsetLevelHigh] << 8));
}
inline std::size_t DataSizeOf(const Bytes& request) {
  return request.size() - 11;
}

}  // namespace bridge::testing
