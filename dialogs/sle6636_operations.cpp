/*
 * Turns one SLE6636 button press into at most one card command call and the text it leads to. Run
 * range-checks the fields its operation needs, each parsed as hex with its low 8 bits kept. If a
 * field is out of range, Run returns a refusal before any call. Otherwise it calls the library
 * with freshly zeroed buffers. Result then turns the status and reply length into either a failure
 * line or a header followed by a hex dump.
 */
#include "dialogs/sle6636_operations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "dialogs/text_conversions.h"

namespace dialogs::sle6636 {

namespace {

// The constants the calls pass: the write command, the counter bytes the
// ReadCounters reply may hold, and the reply capacity of every other call.
constexpr std::uint8_t kWriteCommand = 0x1E;
constexpr std::uint8_t kCounterCount = 8;
constexpr std::uint8_t kReplyCapacity = 0xFF;

// Inclusive bounds for InRange; both a memory address (0x00..0x2F) and a length (0x01..0x30) cover
// 48 values.
constexpr std::uint8_t kLastMemoryAddress = 0x2F;
constexpr std::uint8_t kFirstLength = 0x01;
constexpr std::uint8_t kLastLength = 0x30;
constexpr std::uint8_t kLastCounterAddress = 0x04;
constexpr std::uint8_t kLastReloadAddress = 0x1F;
constexpr std::uint8_t kFirstKey = 0x01;
constexpr std::uint8_t kLastKey = 0x02;

constexpr char kMemoryAddressRange[] = "Memory addr must be 0x00 ~ 0x2F";
constexpr char kMemoryLengthRange[] = "Memory len must be 0x01 ~ 0x30";
constexpr char kCounterAddressRange[] = "Memory addr must be 0x00 ~ 0x04";
constexpr char kReloadAddressRange[] = "Reload addr must be 0x00 ~ 0x1F";
constexpr char kKeyRange[] = "Key addr must be 0x01 ~ 0x02";
constexpr char kChallengeRange[] = "Challenge must be 0 ~ 6 bytes";

struct Texts {
  const char* header;
  const char* failure;  // printf format with the status
};

// Header and failure format for each operation. The trailing return serves only a value outside
// the enum: an empty header and a bare hex format.
Texts TextsOf(Operation operation) {
  switch (operation) {
    case Operation::kWriteMemory:
      return {"WriteMemory OK.\r\n========\r\n", "SLE6636Cmd_WriteMemory FAIL. 0x%X\r\n"};
    case Operation::kReadMemory:
      return {"ReadMemory OK.\r\n========\r\n", "SLE6636Cmd_ReadMemory FAIL. 0x%X\r\n"};
    case Operation::kWriteCounter:
      return {"WriteCounter OK.\r\n========\r\n", "SLE6636Cmd_WriteCounter FAIL. 0x%X\r\n"};
    case Operation::kReadCounters:
      return {"ReadCounters OK.\r\n========\r\n", "SLE6636Cmd_ReadCounters FAIL. 0x%X\r\n"};
    case Operation::kReload:
      return {"Reload OK.\r\n========\r\n", "SLE6636Cmd_Reload FAIL. 0x%X\r\n"};
    case Operation::kAuthentication:
      return {"Authentication OK.\r\n========\r\n", "SLE6636Cmd_Authentication FAIL. 0x%X\r\n"};
    case Operation::kVerification:
      return {"Verification OK.\r\n========\r\n", "SLE6636Cmd_Verification FAIL. 0x%X\r\n"};
  }
  return {"", "%X"};
}

// A numeric field: its first 259 characters as a hexadecimal number, low 8 bits.
std::uint8_t Number(const std::string& text) {
  // Only the last two characters decide the result. HexTextToNumber gives each character a 4-bit
  // position, and the cast keeps the low 8 bits, so "2F" gives 0x2F and "123" gives 0x23. A
  // non-hex character counts as digit 0, so "0x2F" also gives 0x2F.
  const std::string_view read = std::string_view(text).substr(0, kFieldCharacters);
  return static_cast<std::uint8_t>(HexTextToNumber(read));
}

// The value when it lies in first..last, otherwise nothing.
std::optional<std::uint8_t> InRange(const std::string& text, std::uint8_t first, std::uint8_t last) {
  const std::uint8_t value = Number(text);
  // Both bounds are inclusive: for a length, "00" and "31" are refused and "30" passes.
  if (value < first || value > last) return std::nullopt;
  return value;
}

// Sets the refusal and leaves the response empty, so the dialog shows only the message box.
Outcome Refuse(const char* message) {
  return {message, {}};
}

Outcome Result(Operation operation, OrvexStatus status, std::span<const std::uint8_t> reply, std::uint32_t length) {
  const Texts texts = TextsOf(operation);
  // A failing status yields a response, not a refusal, so it replaces the box's text. For example,
  // status 0x10 on ReadMemory gives "SLE6636Cmd_ReadMemory FAIL. 0x10". The longest format plus
  // eight hex digits fits in 64 characters.
  if (status != kOrvexOk) {
    char text[64];
    std::snprintf(text, sizeof text, texts.failure, static_cast<unsigned>(status));
    return {{}, text};
  }
  // The reply length is the library's; the dump never reads past the buffer.
  const std::size_t shown = std::min<std::size_t>(length, reply.size());
  // A length of 0 shows the header and a lone "0000:  " label; 16 bytes fill one line and add an
  // empty "0010:  " line.
  return {{}, std::string(texts.header) + FormatHexDump(reply.first(shown))};
}

}  // namespace

Outcome Run(Operation operation, const Fields& fields, const cardlib::EntryPointTable& commands, SCARDHANDLE card) {
  // Both buffers start zeroed on each call. ReadCounters gets all 300 reply bytes and every other
  // operation the first 256, which also caps the dump in Result.
  std::array<std::uint8_t, kCounterReplyBufferSize> reply{};
  const auto replyBuffer =
      std::span(reply).first(operation == Operation::kReadCounters ? kCounterReplyBufferSize : kReplyBufferSize);
  std::array<std::uint8_t, kDataBufferSize> data{};
  std::uint32_t length = 0;
  OrvexStatus status = kOrvexOk;
  switch (operation) {
    case Operation::kWriteMemory:
    case Operation::kReadMemory: {
      // The address is checked before the length, so when both are wrong only the address message
      // appears.
      const auto address = InRange(fields.address, 0, kLastMemoryAddress);
      if (!address) return Refuse(kMemoryAddressRange);
      const auto count = InRange(fields.length, kFirstLength, kLastLength);
      if (!count) return Refuse(kMemoryLengthRange);
      if (operation == Operation::kReadMemory) {
        status = commands.SLE6636Cmd_ReadMemory(card, 0, *address, *count, kReplyCapacity, replyBuffer.data(), &length);
        break;
      }
      // Exactly the length is written: shorter data is padded with the
      // buffer's zero bytes, longer data sends its first bytes.
      HexTextToBytes(data, fields.writeData);
      status = commands.SLE6636Cmd_WriteMemory(card, 0, kWriteCommand, *address, *count, data.data(), kReplyCapacity,
                                               replyBuffer.data(), &length);
      break;
    }
    case Operation::kWriteCounter: {
      const auto address = InRange(fields.counterAddress, 0, kLastCounterAddress);
      if (!address) return Refuse(kCounterAddressRange);
      // Only the counter address is range-checked; the counter data is sent as whatever byte its
      // field parses to.
      status = commands.SLE6636Cmd_WriteCounter(card, 0, *address, Number(fields.counterData), kReplyCapacity,
                                                replyBuffer.data(), &length);
      break;
    }
    case Operation::kReadCounters:
      status = commands.SLE6636Cmd_ReadCounters(card, 0, kCounterCount, replyBuffer.data(), &length);
      break;
    case Operation::kReload: {
      const auto address = InRange(fields.reloadAddress, 0, kLastReloadAddress);
      if (!address) return Refuse(kReloadAddressRange);
      status = commands.SLE6636Cmd_Reload(card, 0, *address, kReplyCapacity, replyBuffer.data(), &length);
      break;
    }
    case Operation::kAuthentication: {
      const auto key = InRange(fields.keyNumber, kFirstKey, kLastKey);
      if (!key) return Refuse(kKeyRange);
      // The clock is sent unchecked. The key is checked first, then the challenge, whose count is
      // of converted bytes, not characters: "ABC" becomes 0A BC, two bytes, while seven bytes are
      // refused.
      const std::uint8_t clock = Number(fields.clock);
      const std::int32_t converted = HexTextToBytes(data, fields.challenge);
      if (converted < 0 || static_cast<std::size_t>(converted) > kMaxChallenge) return Refuse(kChallengeRange);
      status = commands.SLE6636Cmd_Authentication(card, 0, *key, clock, static_cast<std::uint8_t>(converted),
                                                  data.data(), kReplyCapacity, replyBuffer.data(), &length);
      break;
    }
    case Operation::kVerification:
      // Verification checks nothing; the low byte of each TC field is sent as it is.
      status = commands.SLE6636Cmd_Verification(card, 0, Number(fields.tc1), Number(fields.tc2), Number(fields.tc3),
                                                kReplyCapacity, replyBuffer.data(), &length);
      break;
  }
  return Result(operation, status, replyBuffer, length);
}

}  // namespace dialogs::sle6636
