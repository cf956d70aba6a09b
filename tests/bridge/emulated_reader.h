// Test fixture: the reader emulator on a pseudo-terminal, served through the
// bridge's exported PC/SC entry points, with a fresh current directory that
// holds a VORELINK.INI mapping COM1 to the emulator's terminal.
#pragma once

#include <gtest/gtest.h>
#include <winscard.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/reader_emulator.h"

namespace bridge_tests {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char kReaderName[] = "RS232_MODE Orvex SmartCard Reader 0";

// A fresh folder made the current directory for the test's lifetime.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Writes VORELINK.INI into the current directory: the "SETTING" keys given
// and "PORTS" with COM1 = `device`.
void WriteSettings(const std::string& device, const std::map<std::string, std::string>& setting);

// Answer time limit the tests run with, so that a silent reader fails fast.
inline constexpr char kTestTimeOut[] = "300";

class EmulatedReader : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the emulator and writes the settings (TimeOut kTestTimeOut unless
  // `setting` names it).
  void StartReader(const emulator::Options& options = {}, std::map<std::string, std::string> setting = {});
  emulator::ReaderEmulator& reader() { return *emulator_; }

  // SCardConnect on the reader; the handle is disconnected at tear-down.
  LONG Connect(DWORD shareMode, SCARDHANDLE& card, DWORD& protocol);
  // Connects in shared mode and expects success.
  SCARDHANDLE ConnectPowered();
  // Leaves the bridge with no ATR: a connect to an empty slot fails and
  // clears the ATR state, whatever earlier tests left.
  void ForgetCard();

  // SCardTransmit with a receive buffer of `capacity`; the answer is resized
  // to the returned length on success.
  LONG Transmit(SCARDHANDLE card, const Bytes& command, Bytes& answer, std::size_t capacity = 2048);

  SCARDCONTEXT context_ = 0;
  std::vector<SCARDHANDLE> connected_;

 private:
  std::unique_ptr<ScratchFolder> folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
};

// Hex text ("00 84 00 00 08") to bytes.
Bytes FromHex(const std::string& text);
std::string ToHex(const Bytes& bytes);

}  // namespace bridge_tests
