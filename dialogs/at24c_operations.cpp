#include "dialogs/at24c_operations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "dialogs/text_conversions.h"

namespace dialogs::at24c {

namespace {

constexpr const char* kWriteFail = "AT24CxxCmd_Write FAIL. 0x%X\r\n";
constexpr const char* kReadFail = "AT24CxxCmd_Read FAIL. 0x%X\r\n";
constexpr const char* kReadSuccess = "AT24CxxCmd_Read Success!\r\n==================================\r\n";
constexpr std::size_t kMessageSize = 64;

std::string Failure(const char* format, std::uint32_t status) {
  std::array<char, kMessageSize> text{};
  std::snprintf(text.data(), text.size(), format, static_cast<unsigned>(status));
  return text.data();
}

// The bracketing transaction: its result is not examined; it ends on every path.
class Transaction {
 public:
  explicit Transaction(const CardAccess& access) : access_(access) { access_.pcsc.BeginTransaction(access_.card); }
  ~Transaction() { access_.pcsc.EndTransaction(access_.card, SCARD_LEAVE_CARD); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  const CardAccess& access_;
};

// A read into a 300-byte buffer: the success text or the failure line.
std::string ReadInto(const CardAccess& access, std::uint32_t startAddress, std::uint32_t length) {
  std::array<std::uint8_t, kBufferSize> buffer{};
  std::uint32_t count = 0;
  const OrvexStatus status =
      access.commands.AT24CxxCmd_Read(access.card, 0, kDeviceAddress, startAddress, length, buffer.data(), &count);
  if (status != kOrvexOk) return Failure(kReadFail, status);
  // Never more than the buffer holds, nor than was asked for.
  const std::size_t shown = std::min<std::size_t>({count, length, buffer.size()});
  return ReadSuccessText(std::span<const std::uint8_t>(buffer).first(shown));
}

}  // namespace

std::uint32_t StartAddress(std::uint32_t typed, bool doubleChecked) {
  return doubleChecked ? typed | kTwoAddressBytes : typed;
}

std::string ReadSuccessText(std::span<const std::uint8_t> bytes) {
  return kReadSuccess + FormatHexDump(bytes);
}

std::string Write(const CardAccess& access, std::uint32_t startAddress, std::uint32_t pageSize,
                  std::string_view dataText) {
  std::array<std::uint8_t, kBufferSize> data{};
  // A text of more bytes than the buffer holds is cut to what fits, then to 256.
  const std::int32_t converted = HexTextToBytes(data, dataText);
  const auto count = static_cast<std::uint32_t>(std::clamp<std::int32_t>(converted, 0, kMaxWriteCount));
  Transaction transaction(access);
  const OrvexStatus status =
      access.commands.AT24CxxCmd_Write(access.card, 0, kDeviceAddress, startAddress, pageSize, count, data.data());
  if (status != kOrvexOk) return Failure(kWriteFail, status);
  return ReadInto(access, startAddress, count);
}

std::string Read(const CardAccess& access, std::uint32_t startAddress, std::uint32_t length) {
  Transaction transaction(access);
  return ReadInto(access, startAddress, std::min<std::uint32_t>(length, kBufferSize));
}

}  // namespace dialogs::at24c
