// Test fixture: the reader emulator on a pseudo-terminal, reached through the
// serial bridge, which stands in for the PC/SC library when its folder comes
// first on LD_LIBRARY_PATH. Gives a context and a direct connection to the
// emulated reader, as the application holds them.
#pragma once

#include <winscard.h>

#include <filesystem>
#include <memory>
#include <string>

#include "emulator/reader_emulator.h"

namespace testsupport {

// Whether the PC/SC library in this process is the serial bridge (it alone
// exports SCardGetDllVersion).
bool BridgeIsThePcscLibrary();

class BridgeReader {
 public:
  // Starts the emulator, makes a fresh folder holding a VORELINK.INI that maps
  // COM1 to the emulator's terminal the current directory, establishes a
  // context and connects to the reader in direct mode. Null on failure, with
  // the reason in `error`.
  static std::unique_ptr<BridgeReader> Start(const emulator::Options& options, std::string& error);
  ~BridgeReader();
  BridgeReader(const BridgeReader&) = delete;
  BridgeReader& operator=(const BridgeReader&) = delete;

  SCARDCONTEXT Context() const { return context_; }
  SCARDHANDLE Card() const { return card_; }
  const std::string& ReaderName() const { return readerName_; }
  emulator::ReaderEmulator& Emulator() { return *emulator_; }

  // Powers the card down and cold-resets it, then reads the current protocol
  // (1 = T=0, 2 = T=1) into `protocol`. PC/SC result.
  LONG ColdReset(DWORD& protocol);

 private:
  BridgeReader() = default;

  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  std::filesystem::path folder_;
  std::filesystem::path previousFolder_;
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  std::string readerName_;
};

}  // namespace testsupport
