/*
 * Builds the test's path to the emulated reader. Start launches the emulator, writes a bridge
 * settings file into a fresh temporary folder and makes that folder the working directory. It then
 * establishes a PC/SC context, takes the first listed reader and connects to it directly. On any
 * failure Start returns null, and the half-built reader is dropped with its unique_ptr, so the
 * destructor undoes whatever steps had finished, in reverse. ColdReset drives power through
 * SCardControl and reads back the protocol the card settled on.
 */
#include "tests/orvexemv/bridge_reader.h"

#include <dlfcn.h>
#include <reader.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace testsupport {
namespace {

// Control code and the two power operations; the operation goes in the first byte of a four-byte
// input.
constexpr DWORD kIoctlSmartcardPower = 0x00310004;
constexpr DWORD kPowerDown = 0;
constexpr DWORD kColdReset = 1;
constexpr std::size_t kAtrBufferSize = 64;
// Poll limit of the bridge in 1 ms polls: short, so that a lost answer fails
// a test quickly instead of after the default 20 s.
constexpr int kBridgeTimeOut = 2000;

// mkdtemp rewrites the XXXXXX in place, so the pattern is copied into a writable, NUL-terminated
// buffer. An empty path signals failure, which Start checks.
std::filesystem::path MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-bridge-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return {};
  return std::filesystem::path(name.data());
}

}  // namespace

bool BridgeIsThePcscLibrary() {
  // RTLD_DEFAULT searches everything loaded into the process, so this tells which PC/SC library
  // won the link.
  return dlsym(RTLD_DEFAULT, "SCardGetDllVersion") != nullptr;
}

std::unique_ptr<BridgeReader> BridgeReader::Start(const emulator::Options& options, std::string& error) {
  std::unique_ptr<BridgeReader> reader(new BridgeReader());
  int startError = 0;
  reader->emulator_ = emulator::ReaderEmulator::Start(options, &startError);
  if (!reader->emulator_) {
    error = "emulator did not start, errno " + std::to_string(startError);
    return nullptr;
  }
  reader->folder_ = MakeFolder();
  if (reader->folder_.empty()) {
    error = "no temporary folder";
    return nullptr;
  }
  {
    // The block closes the stream, which flushes the file before the context is established below.
    // Lines end in CRLF, and COM1 points at the emulator's device.
    std::ofstream ini(reader->folder_ / "VORELINK.INI", std::ios::binary);
    ini << "[SETTING]\r\nComNumber=1\r\nBaudRate=38400\r\nbBaudSel=3\r\nMonitorCard=0\r\nTimeOut=" << kBridgeTimeOut
        << "\r\n[PORTS]\r\nCOM1=" << reader->emulator_->DevicePath() << "\r\n";
  }
  // The old working directory is kept so that the destructor can restore it.
  reader->previousFolder_ = std::filesystem::current_path();
  std::filesystem::current_path(reader->folder_);

  LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &reader->context_);
  if (result != SCARD_S_SUCCESS) {
    error = "SCardEstablishContext failed";
    return nullptr;
  }
  std::array<char, 1024> names{};
  DWORD namesLength = static_cast<DWORD>(names.size());
  result = SCardListReaders(reader->context_, nullptr, names.data(), &namesLength);
  // The names come back NUL-separated; only the first is used, and an empty first name means no
  // reader.
  if (result != SCARD_S_SUCCESS || names[0] == '\0') {
    error = "no reader listed";
    return nullptr;
  }
  reader->readerName_ = names.data();
  DWORD activeProtocol = 0;
  result = SCardConnect(reader->context_, reader->readerName_.c_str(), SCARD_SHARE_DIRECT, 0, &reader->card_,
                        &activeProtocol);
  if (result != SCARD_S_SUCCESS) {
    // Zeroed so that the destructor does not disconnect a handle that never opened.
    reader->card_ = 0;
    error = "SCardConnect failed";
    return nullptr;
  }
  return reader;
}

BridgeReader::~BridgeReader() {
  // Each step tests its own field, so a reader left half built by a failed Start is torn down
  // without touching what never started.
  if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
  if (context_ != 0) SCardReleaseContext(context_);
  if (emulator_) emulator_->Stop();
  std::error_code ignored;
  if (!previousFolder_.empty()) std::filesystem::current_path(previousFolder_, ignored);
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

LONG BridgeReader::ColdReset(DWORD& protocol) {
  protocol = 0;
  std::array<std::uint8_t, 4> code{};
  DWORD returned = 0;
  code[0] = kPowerDown;
  LONG result = SCardControl(card_, kIoctlSmartcardPower, code.data(), code.size(), nullptr, 0, &returned);
  if (result != SCARD_S_SUCCESS) return result;
  code[0] = kColdReset;
  std::array<std::uint8_t, kAtrBufferSize> atr{};
  result = SCardControl(card_, kIoctlSmartcardPower, code.data(), code.size(), atr.data(), atr.size(), &returned);
  if (result != SCARD_S_SUCCESS) return result;
  std::array<std::uint8_t, 4> value{};
  DWORD valueLength = static_cast<DWORD>(value.size());
  result = SCardGetAttrib(card_, SCARD_ATTR_CURRENT_PROTOCOL_TYPE, value.data(), &valueLength);
  if (result != SCARD_S_SUCCESS) return result;
  // Only the T=0 and T=1 bits of the first attribute byte are kept; for example, a value of 2
  // yields protocol 2.
  protocol = value[0] & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
  return SCARD_S_SUCCESS;
}

}  // namespace testsupport
