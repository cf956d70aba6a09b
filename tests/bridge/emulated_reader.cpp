/*
 * Sets up the fixture's plumbing: a temporary working folder, the settings file written into it,
 * and a PC/SC context opened for each test. It also provides connect and transmit helpers that
 * record every successful handle. StartReader must run after SetUp and before any connect, so that
 * the settings name the emulator's terminal. TearDown closes the recorded handles and the context
 * before it stops the emulator and deletes the folder.
 */
#include "emulated_reader.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace bridge_tests {

ScratchFolder::ScratchFolder() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorelink-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer. If it
  // fails, path_ falls back to previous_, so the directory change does nothing and the destructor
  // removes nothing.
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = made != nullptr ? made : previous_;
  std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overloads keep the destructor from throwing.
  std::filesystem::current_path(previous_, ignored);
  if (path_ != previous_) std::filesystem::remove_all(path_, ignored);
}

void WriteSettings(const std::string& device, const std::map<std::string, std::string>& setting) {
  std::ofstream file("VORELINK.INI", std::ios::trunc);
  file << "[SETTING]\n";
  for (const auto& [key, value] : setting) file << key << '=' << value << '\n';
  file << "[PORTS]\nCOM1=" << device << '\n';
}

void EmulatedReader::SetUp() {
  folder_ = std::make_unique<ScratchFolder>();
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_), SCARD_S_SUCCESS);
}

void EmulatedReader::TearDown() {
  for (SCARDHANDLE card : connected_) SCardDisconnect(card, SCARD_LEAVE_CARD);
  connected_.clear();
  SCardReleaseContext(context_);
  if (emulator_) emulator_->Stop();
  emulator_.reset();
  folder_.reset();
}

void EmulatedReader::StartReader(const emulator::Options& options, std::map<std::string, std::string> setting) {
  int error = 0;
  emulator_ = emulator::ReaderEmulator::Start(options, &error);
  ASSERT_TRUE(emulator_) << "emulator start: errno " << error;
  // try_emplace adds TimeOut only when the caller gave none, so a given {"TimeOut", "2000"}
  // survives.
  setting.try_emplace("TimeOut", kTestTimeOut);
  WriteSettings(emulator_->DevicePath(), setting);
}

LONG EmulatedReader::Connect(DWORD shareMode, SCARDHANDLE& card, DWORD& protocol) {
  const LONG result =
      SCardConnect(context_, kReaderName, shareMode, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
  if (result == SCARD_S_SUCCESS) connected_.push_back(card);
  return result;
}

SCARDHANDLE EmulatedReader::ConnectPowered() {
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_S_SUCCESS);
  return card;
}

void EmulatedReader::ForgetCard() {
  reader().RemoveCard();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  EXPECT_EQ(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_E_NO_SMARTCARD);
  reader().InsertCard();
}

LONG EmulatedReader::Transmit(SCARDHANDLE card, const Bytes& command, Bytes& answer, std::size_t capacity) {
  answer.assign(capacity, 0);
  // length goes in as the buffer size and comes back as the number of bytes received; on failure
  // the answer is left empty.
  DWORD length = capacity;
  const LONG result =
      SCardTransmit(card, SCARD_PCI_T1, command.data(), command.size(), nullptr, answer.data(), &length);
  answer.resize(result == SCARD_S_SUCCESS ? length : 0);
  return result;
}

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  // A trailing odd digit is dropped: "ABC" gives the single byte 0xAB.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : bytes) {
    // Each byte takes three characters plus the terminator, so four fit; the final space is then
    // popped, giving "90 00" for {0x90, 0x00}.
    std::snprintf(byte, sizeof byte, "%02X ", b);
    text += byte;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace bridge_tests
