/*
 * Carries out the SLE4432/4442 dialog's card operations without touching widgets. Each function
 * receives the card handle, command table and PC/SC interface as a CardAccess, calls the card
 * command library or the PC/SC helpers, and reports through the Sle4442View it is given. Library
 * failures go to a dialog message with the status in hex, input errors to an application message,
 * and successes to the response text. Main-memory updates and PIN changes that the library reports
 * as failed are checked by reading the byte back, so a byte that already holds the value is not
 * shown as a plain failure.
 */
#include "dialogs/sle4442_operations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "dialogs/text_conversions.h"
#include "pcsc/card_power.h"

namespace dialogs::sle4442 {

namespace {

// Texts, as the dialog shows them.
constexpr const char* kPowerDownFail = "Power down Card FAIL: 0x%X.";
constexpr const char* kPowerOnFail = "Power On Card FAIL: 0x%X.";
constexpr const char* kGetAttributeFail = "Get Card Attribute FAIL: 0x%X.";
constexpr const char* kSetAttributeFail = "Set Card Attribute FAIL: 0x%X.";
constexpr const char* kInitialized = "Initialize Card successfully!\r\nATR : ";
constexpr const char* kProtocolIs = "\r\nThe protocol is : ";
constexpr const char* kVerifyFail = "SLE4442 Verify FAIL: 0x%08x.";
constexpr const char* kVerified = "PIN Number verified successfully!";
constexpr const char* kPinLengthNot3 = "PIN Number Length not equal 3!";
constexpr const char* kPinTooLong = "PIN Number too long! At most 260 bytes.";
constexpr const char* kChangeFail = "UpdateSecurityMemory FAIL: 0x%X.";
constexpr const char* kChanged = "Change Password Successfully!";
constexpr const char* kReadMainFail = "ReadMainMemory FAIL: 0x%X.";
constexpr const char* kReadProtectionFail = "ReadProtectionMemory FAIL: 0x%X.";
constexpr const char* kReadSecurityFail = "ReadSecurityMemory FAIL: 0x%X.";
constexpr const char* kUpdateMainFail = "UpdateMainMemory FAIL: 0x%X.";
constexpr const char* kUpdateMainDone = "UpdateMainMemory Success!";
constexpr const char* kWriteProtectionFail = "WriteProtectionMemory FAIL: 0x%X.";
constexpr const char* kWriteProtectionDone = "WriteProtectionMemory Success!";
constexpr const char* kUpdateSecurityFail = "UpdateSecurityMemory FAIL: 0x%X.";
constexpr const char* kUpdateSecurityDone = "UpdateSecurityMemory Success!";
constexpr const char* kCompareFail = "CompareVerificationData FAIL: 0x%X.";
constexpr const char* kCompareDone = "CompareVerificationData Success!";
constexpr const char* kAddressZero = "Cannot set addr to zero!";
constexpr const char* kEqualToOriginal = "The updated data is equal to Original Value!";
constexpr const char* kMaybeNotVerified = "Maybe you didn't verify the PIN Number!";
constexpr const char* kWriteRunLength = "The Length value is not proper( length < 0xFF-Address )!";
constexpr const char* kWriteRunFail = "Write Main Memory Operation in : %d Byte, FAIL: 0x%X.";
constexpr const char* kWriteRunDone = "Write Main Memory Operation Successfully!";
constexpr const char* kReadRunLength = "The Length value is not proper( length <= 0xFF-Address )";
constexpr const char* kReadRunFail = "Read Main Memory Operation FAIL: 0x%X.";
constexpr const char* kReadRunDone = "Read Main Memory Operation Successfully!\r\n";
constexpr const char* kProtectRunLength = "The Length value is not proper( length <= 0x20-Address )!";
constexpr const char* kProtectRunFail = "Write Protection Memory Operation in : %d Byte, FAIL: 0x%X.";
constexpr const char* kProtectRunDone = "Write Protection Memory Operation Successfully!";

// Every message is built in a buffer of this many characters, and snprintf cuts any longer text.
constexpr std::size_t kMessageSize = 128;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  std::array<char, kMessageSize> text{};
  std::snprintf(text.data(), text.size(), format, args...);
  return text.data();
}

std::string Failure(const char* format, std::uint32_t status) {
  // The status is passed as unsigned so it matches the %X and %08x conversions in the message
  // texts.
  return Format(format, static_cast<unsigned>(status));
}

// A typed PIN into its buffer; nullopt (and the application's box) when the
// text holds more bytes than the buffer.
std::optional<std::int32_t> ConvertPin(std::string_view pinText, std::span<std::uint8_t> pin, Sle4442View& view) {
  const std::int32_t count = HexTextToBytes(pin, pinText);
  // A negative count from HexTextToBytes, or a count larger than the buffer, is treated as a PIN
  // too long for it.
  if (count < 0 || static_cast<std::size_t>(count) > pin.size()) {
    view.AppMessage(kPinTooLong);
    return std::nullopt;
  }
  return count;
}

// The Data field as the dialog's buffer: raw characters, zero bytes after them.
std::array<std::uint8_t, kDataBufferSize> DataBuffer(std::string_view dataText) {
  std::array<std::uint8_t, kDataBufferSize> data{};
  // One byte less than the buffer is copied, so the last byte always stays zero. For example,
  // typed "AB" gives 'A', 'B' and then zeros, so a run longer than the typed text writes zeros.
  const std::size_t count = std::min(dataText.size(), data.size() - 1);
  std::copy_n(dataText.begin(), count, data.begin());
  return data;
}

// Reads one main-memory byte back; empty when the read fails.
std::optional<std::uint8_t> ReadBackMain(const CardAccess& access, std::uint8_t address) {
  std::array<std::uint8_t, 1> byte{};
  std::uint32_t count = 0;
  const OrvexStatus status = access.commands.SLE4442Cmd_ReadMainMemory(access.card, 0, address, 1, byte.data(), &count);
  // A read that brought no byte has nothing to compare.
  if (status != kOrvexOk || count < 1) return std::nullopt;
  return byte[0];
}

// Reads the security memory back and takes the byte at `address`; empty when
// the read fails or did not reach that byte.
std::optional<std::uint8_t> ReadBackSecurity(const CardAccess& access, std::uint8_t address) {
  // An address past the local copy is rejected before any read, which keeps bytes[address] in
  // range.
  if (address >= kSecurityMemorySize) return std::nullopt;
  std::array<std::uint8_t, kSecurityMemorySize> bytes{};
  std::uint32_t count = 0;
  const OrvexStatus status =
      access.commands.SLE4442Cmd_ReadSecurityMemory(access.card, 0, kSecurityReadLength, bytes.data(), &count);
  // A count of at most address means the card returned too few bytes to reach it. For example,
  // address 2 needs a count of at least 3.
  if (status != kOrvexOk || count <= address) return std::nullopt;
  return bytes[address];
}

// After a failed update: the byte read back decides what the user sees.
void ReadBackCheck(std::optional<std::uint8_t> readBack, std::uint8_t data, std::uint32_t status, const char* failure,
                   Sle4442View& view) {
  // With no byte read back, only the original failure is shown.
  if (!readBack) {
    view.DialogMessage(Failure(failure, status));
    return;
  }
  // The byte already holds the value, so the update is reported as equal to the original instead
  // of as a failure.
  if (*readBack == data) {
    view.SetResponseText(kEqualToOriginal);
    return;
  }
  // A differing byte produces the hint about PIN verification in the response, and the failure
  // message is shown as well.
  view.SetResponseText(kMaybeNotVerified);
  view.DialogMessage(Failure(failure, status));
}

// A row read: the bytes the call placed in the buffer, as a dump.
void ShowRowRead(OrvexStatus status, std::span<const std::uint8_t> buffer, std::uint32_t count, const char* failure,
                 Sle4442View& view) {
  if (status != kOrvexOk) {
    view.DialogMessage(Failure(failure, status));
    return;
  }
  // The count is clamped to the buffer, so a count larger than the buffer never shows bytes past
  // its end.
  view.SetResponseText(FormatHexDump(buffer.first(std::min<std::size_t>(count, buffer.size()))));
}

}  // namespace

std::uint8_t FieldByte(std::string_view text, std::size_t bufferSize) {
  // A zero buffer size takes no characters. Otherwise at most bufferSize - 1 characters are
  // parsed: with 5, "12345" becomes "1234", and the resulting number is cut to its low byte.
  const std::size_t taken = bufferSize == 0 ? 0 : std::min(text.size(), bufferSize - 1);
  return static_cast<std::uint8_t>(HexTextToNumber(text.substr(0, taken)));
}

void Initialize(const CardAccess& access, Sle4442View& view,
                const std::function<void(std::chrono::milliseconds)>& pause) {
  // Power down, pause, cold reset and the protocol query run in this order, and the first failure
  // ends the sequence with its own message.
  LONG result = pcsc::PowerDownCard(access.pcsc, access.card);
  if (result != SCARD_S_SUCCESS) {
    view.DialogMessage(Failure(kPowerDownFail, static_cast<std::uint32_t>(result)));
    return;
  }
  // The caller's pause function decides how the wait happens; the dialog passes a sleep.
  pause(kPowerDownPause);
  std::vector<std::uint8_t> atr;
  result = pcsc::ColdResetCard(access.pcsc, access.card, atr);
  if (result != SCARD_S_SUCCESS) {
    view.DialogMessage(Failure(kPowerOnFail, static_cast<std::uint32_t>(result)));
    return;
  }
  // The ATR text is built before the protocol step so the success text holds both. If the protocol
  // step fails, none of this text is shown.
  std::string text = std::string(kInitialized) + BytesToHexText(atr) + kProtocolIs;
  DWORD protocol = 0;
  pcsc::ProtocolStep failedStep = pcsc::ProtocolStep::kCurrentProtocol;
  result = pcsc::ReadOrSelectProtocol(access.pcsc, access.card, protocol, &failedStep);
  if (result != SCARD_S_SUCCESS) {
    // failedStep tells which of the two protocol steps failed, which picks either the set message
    // or the get message.
    const char* failure = failedStep == pcsc::ProtocolStep::kSelectProtocol ? kSetAttributeFail : kGetAttributeFail;
    view.DialogMessage(Failure(failure, static_cast<std::uint32_t>(result)));
    return;
  }
  text += pcsc::ProtocolText(protocol);
  // The text goes straight into the response box, and only a full success enables Verify.
  view.SetResponseBox(text);
  view.EnableVerify(true);
}

void Verify(const CardAccess& access, std::string_view pinText, Sle4442View& view) {
  std::array<std::uint8_t, kPinBufferSize> pin{};
  const auto count = ConvertPin(pinText, pin, view);
  if (!count) return;
  const OrvexStatus status =
      access.commands.SLE4442Cmd_Verify(access.card, 0, static_cast<std::uint32_t>(*count), pin.data());
  if (status != kOrvexOk) {
    view.DialogMessage(Failure(kVerifyFail, status));
    return;
  }
  // After a verified PIN, Verify is disabled and Change is enabled. A failure leaves both buttons
  // as they were.
  view.EnableVerify(false);
  view.EnableChange(true);
  view.SetResponseText(kVerified);
}

void Change(const CardAccess& access, std::string_view pinText, Sle4442View& view) {
  std::array<std::uint8_t, kPinBufferSize> pin{};
  const auto count = ConvertPin(pinText, pin, view);
  if (!count) return;
  // The new PIN must convert to exactly kPinLength bytes before anything is written.
  if (*count != static_cast<std::int32_t>(kPinLength)) {
    view.AppMessage(kPinLengthNot3);
    return;
  }
  for (std::size_t i = 0; i < kPinLength; ++i) {
    // PIN byte i goes to security-memory address i + 1, so address 0, the error counter, is never
    // written here.
    const auto address = static_cast<std::uint8_t>(i + 1);
    const OrvexStatus status = access.commands.SLE4442Cmd_UpdateSecurityMemory(access.card, 0, address, pin[i]);
    if (status == kOrvexOk) continue;
    const auto readBack = ReadBackSecurity(access, address);
    // A failed status is still accepted when the byte read back already equals the PIN byte.
    // Otherwise the loop stops, and any bytes written before that point stay on the card.
    if (readBack && *readBack == pin[i]) continue;
    view.DialogMessage(Failure(kChangeFail, status));
    return;
  }
  // On success Verify is enabled again, and Change stays enabled.
  view.EnableVerify(true);
  view.SetResponseText(kChanged);
}

void ReadMainMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t length, Sle4442View& view) {
  std::array<std::uint8_t, kRowReadBufferSize> buffer{};
  std::uint32_t count = 0;
  const OrvexStatus status =
      access.commands.SLE4442Cmd_ReadMainMemory(access.card, 0, address, length, buffer.data(), &count);
  ShowRowRead(status, buffer, count, kReadMainFail, view);
}

void ReadProtectionMemoryRow(const CardAccess& access, Sle4442View& view) {
  std::array<std::uint8_t, kRowReadBufferSize> buffer{};
  std::uint32_t count = 0;
  const OrvexStatus status =
      access.commands.SLE4442Cmd_ReadProtectionMemory(access.card, 0, kProtectionReadLength, buffer.data(), &count);
  ShowRowRead(status, buffer, count, kReadProtectionFail, view);
}

void ReadSecurityMemoryRow(const CardAccess& access, Sle4442View& view) {
  std::array<std::uint8_t, kRowReadBufferSize> buffer{};
  std::uint32_t count = 0;
  const OrvexStatus status =
      access.commands.SLE4442Cmd_ReadSecurityMemory(access.card, 0, kSecurityReadLength, buffer.data(), &count);
  ShowRowRead(status, buffer, count, kReadSecurityFail, view);
}

void UpdateMainMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view) {
  const OrvexStatus status = access.commands.SLE4442Cmd_UpdateMainMemory(access.card, 0, address, data);
  if (status == kOrvexOk) {
    view.SetResponseText(kUpdateMainDone);
    return;
  }
  // A failed update is checked against the byte read back from the same address.
  ReadBackCheck(ReadBackMain(access, address), data, status, kUpdateMainFail, view);
}

void WriteProtectionMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view) {
  const OrvexStatus status = access.commands.SLE4442Cmd_WriteProtectionMemory(access.card, 0, address, data);
  // There is no read-back here: a failed protection write is reported as it is.
  if (status != kOrvexOk) {
    view.DialogMessage(Failure(kWriteProtectionFail, status));
    return;
  }
  view.SetResponseText(kWriteProtectionDone);
}

void UpdateSecurityMemoryRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view) {
  // Address 0 is the error counter: the dialog does not let it be written.
  if (address == 0) {
    view.AppMessage(kAddressZero);
    return;
  }
  const OrvexStatus status = access.commands.SLE4442Cmd_UpdateSecurityMemory(access.card, 0, address, data);
  if (status == kOrvexOk) {
    view.SetResponseText(kUpdateSecurityDone);
    return;
  }
  // Above address 3 there is no byte to compare: the failure is reported as it is.
  ReadBackCheck(ReadBackSecurity(access, address), data, status, kUpdateSecurityFail, view);
}

void CompareVerificationDataRow(const CardAccess& access, std::uint8_t address, std::uint8_t data, Sle4442View& view) {
  const OrvexStatus status = access.commands.SLE4442Cmd_CompareVerificationData(access.card, 0, address, data);
  if (status != kOrvexOk) {
    view.DialogMessage(Failure(kCompareFail, status));
    return;
  }
  view.SetResponseText(kCompareDone);
}

void WriteMainMemoryRun(const CardAccess& access, std::uint8_t address, std::uint8_t length, std::string_view dataText,
                        Sle4442View& view) {
  // Runs that would reach past kMainMemoryRunEnd are refused before any write. A length of 0
  // writes nothing and still reports success.
  if (length > kMainMemoryRunEnd - address) {
    view.AppMessage(kWriteRunLength);
    return;
  }
  const auto data = DataBuffer(dataText);
  for (int i = 0; i < length; ++i) {
    // Byte i of the data buffer goes to address + i. For example, address 0x10 with length 3
    // writes addresses 0x10 to 0x12.
    const auto at = static_cast<std::uint8_t>(address + i);
    const std::uint8_t byte = data[static_cast<std::size_t>(i)];
    const OrvexStatus status = access.commands.SLE4442Cmd_UpdateMainMemory(access.card, 0, at, byte);
    if (status == kOrvexOk) continue;
    const auto readBack = ReadBackMain(access, at);
    if (readBack && *readBack == byte) continue;
    // The message reports i, the offset within the run, not the card address.
    view.DialogMessage(Format(kWriteRunFail, i, static_cast<unsigned>(status)));
    return;
  }
  view.SetResponseText(kWriteRunDone);
}

void ReadMainMemoryRun(const CardAccess& access, std::uint8_t address, std::uint8_t length, Sle4442View& view) {
  if (length > kMainMemoryRunEnd - address) {
    view.AppMessage(kReadRunLength);
    return;
  }
  std::array<std::uint8_t, kDataBufferSize> buffer{};
  std::uint32_t count = 0;
  const OrvexStatus status =
      access.commands.SLE4442Cmd_ReadMainMemory(access.card, 0, address, length, buffer.data(), &count);
  if (status != kOrvexOk) {
    view.DialogMessage(Failure(kReadRunFail, status));
    return;
  }
  // Only the bytes the card sent are shown, never the buffer's zeros past them.
  const auto read = std::span<const std::uint8_t>(buffer).first(std::min<std::size_t>(length, count));
  // The same bytes fill the data field as characters and the response as a dump.
  view.SetDataText(BytesToCharText(read));
  view.SetResponseText(kReadRunDone + FormatHexDump(read));
}

void WriteProtectRun(const CardAccess& access, std::uint8_t address, std::uint8_t length, std::string_view dataText,
                     Sle4442View& view) {
  // The bound is compared as signed ints, and a run reaching past kProtectedRunEnd is refused
  // before any write.
  if (static_cast<int>(length) > kProtectedRunEnd - static_cast<int>(address)) {
    view.AppMessage(kProtectRunLength);
    return;
  }
  const auto data = DataBuffer(dataText);
  for (int i = 0; i < length; ++i) {
    const auto at = static_cast<std::uint8_t>(address + i);
    const OrvexStatus status =
        access.commands.SLE4442Cmd_WriteProtectionMemory(access.card, 0, at, data[static_cast<std::size_t>(i)]);
    // Unlike the main-memory run, this loop has no read-back. The first failing write ends the
    // run, and the bytes written before it stay written.
    if (status != kOrvexOk) {
      view.DialogMessage(Format(kProtectRunFail, i, static_cast<unsigned>(status)));
      return;
    }
  }
  view.SetResponseText(kProtectRunDone);
}

}  // namespace dialogs::sle4442
