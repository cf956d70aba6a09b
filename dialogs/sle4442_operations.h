// The SLE4432/42 dialog's operations, without widgets: each takes the numbers
// and texts its handler read from the fields, calls the card command library
// (and, for Initialize, PC/SC) and reports through an Sle4442View in the
// order the user sees it.
#pragma once

#include <winscard.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cardlib/entry_point_table.h"
#include "pcsc/pcsc_api.h"

namespace dialogs::sle4442 {

// Buffers of the operations, as the dialog sizes them.
inline constexpr std::size_t kPinBufferSize = 260;
inline constexpr std::size_t kRowReadBufferSize = 300;
inline constexpr std::size_t kDataBufferSize = 260;
inline constexpr std::size_t kSecurityMemorySize = 4;
inline constexpr std::size_t kPinLength = 3;
inline constexpr std::uint32_t kProtectionReadLength = 4;
inline constexpr std::uint32_t kSecurityReadLength = 4;
// Main-memory runs: Write MM and Read MM end at 0xFF - Address, Write
// Protect within the first 0x20 bytes.
inline constexpr int kMainMemoryRunEnd = 0xFF;
inline constexpr int kProtectedRunEnd = 0x20;
// Initialize lets the card rest between power-down and power-up.
inline constexpr std::chrono::milliseconds kPowerDownPause{300};

// Where an operation shows its outcome.
class Sle4442View {
 public:
  virtual ~Sle4442View() = default;
  // The response text member, transferred to the response box.
  virtual void SetResponseText(const std::string& text) = 0;
  // The response box's own text, the member left as it is (Initialize).
  virtual void SetResponseBox(const std::string& text) = 0;
  // The main-memory Data field's text (Read MM).
  virtual void SetDataText(const std::string& text) = 0;
  // The dialog's box ("VX3170 Demo.") and the application's box; each returns
  // once the user has closed it.
  virtual void DialogMessage(const std::string& text) = 0;
  virtual void AppMessage(const std::string& text) = 0;
  virtual void EnableVerify(bool enable) = 0;
  virtual void EnableChange(bool enable) = 0;
};

// What the operations work on: the main dialog's connection, its card
// command table and its PC/SC calls.
struct CardAccess {
  SCARDHANDLE card = 0;
  const cardlib::EntryPointTable& commands;
  pcsc::PcscApi& pcsc;
};

// The 8-bit value of a number field: its first `bufferSize - 1` characters
// read with HexTextToNumber, low 8 bits kept.
std::uint8_t FieldByte(std::string_view text, std::size_t bufferSize);

// Initialize: power cycle, ATR and protocol into the response box; enables
// Verify. `pause` waits kPowerDownPause (tests hand in their own).
void Initialize(const CardAccess& access, Sle4442View& view,
                const std::function<void(std::chrono::milliseconds)>& pause);
void Verify(const CardAccess& access, std::string_view pinText, Sle4442View& view);
void Change(const CardAccess& access, std::string_view pinText, Sle4442View& view);

// The seven command rows.
void ReadMainMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t length, Sle4442View& view);
void UpdateMainMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view);
void ReadProtectionMemoryRow(const CardAccess& access, Sle4442View& view);
void WriteProtectionMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view);
void ReadSecurityMemoryRow(const CardAccess& access, Sle4442View& view);
void UpdateSecurityMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view);
void CompareVerificationDataRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view);

// The main-memory group: `dataText` is the Data field's text, taken as raw
// characters (at most kDataBufferSize - 1 of them), zero bytes after its end.
void WriteMainMemoryRun(const CardAccess& access, std::uint8_t address, std::uint8_t length, std::string_view dataText,
                        Sle4442View& view);
void ReadMainMemoryRun(const CardAccess& access, std::uint8_t address, std::uint8_t length, Sle4442View& view);
void WriteProtectRun(const CardAccess& access, std::uint8_t address, std::uint8_t length, std::string_view dataText,
                     Sle4442View& view);

}  // namespace dialogs::sle4442
