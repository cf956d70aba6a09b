// The machinery every family's storage-command table shares: the parsed
// class-FF command, the instructions and status words, and `Command`, which
// sends a family's escape requests and builds the response. Private to
// bridge/core: RunStorageCommand (storage_commands.h) is the public door.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/core/storage_commands.h"
#include "wire/orvex_requests.h"

namespace bridge::storage {

namespace wire = orvex::wire;

// Instructions.
inline constexpr std::uint8_t kInsSelectCardType = 0xA4;
inline constexpr std::uint8_t kInsReadBinary = 0xB0;
inline constexpr std::uint8_t kInsUpdateBinary = 0xD6;
inline constexpr std::uint8_t kInsVerify = 0x20;

// APDU layout.
inline constexpr std::size_t kApduHeader = 4;  // CLA INS P1 P2
inline constexpr std::size_t kOffsetIns = 1;
inline constexpr std::size_t kOffsetP1 = 2;
inline constexpr std::size_t kOffsetP2 = 3;
inline constexpr std::size_t kOffsetP3 = 4;  // Le or Lc
inline constexpr std::size_t kShortLeZeroMeans = 256;

// Status words.
inline constexpr std::uint16_t kSwOk = 0x9000;
inline constexpr std::uint16_t kSwWrongLength = 0x6700;
inline constexpr std::uint16_t kSwWrongParameters = 0x6B00;
inline constexpr std::uint16_t kSwRefused = 0x6982;         // protected, or writes not unlocked by VERIFY
inline constexpr std::uint16_t kSwLocked = 0x6983;          // no PIN attempt left
inline constexpr std::uint16_t kSwNotAllowed = 0x6986;      // the reader is not in the family, or no such card
inline constexpr std::uint16_t kSwAttemptsLeft = 0x63C0;    // low nibble: attempts left
inline constexpr std::uint16_t kSwVerifyFailed = 0x6300;    // wrong code, attempts left unknown
inline constexpr std::uint16_t kSwUnknownInstruction = 0x6D00;
inline constexpr std::uint16_t kSwUnknownClass = 0x6E00;
inline constexpr std::uint16_t kSwNoPreciseDiagnosis = 0x6F00;
inline constexpr std::uint16_t kSwIncorrectP1P2 = 0x6A86;
inline constexpr std::uint8_t kAttemptsShownMost = 0x0F;    // what the low nibble of 63 Cx can hold

// 63 Cx with `attempts` (at most 15 shown).
std::uint16_t AttemptsLeftWord(unsigned attempts);

struct Parsed {
  std::uint8_t ins;
  std::uint8_t p1;
  std::uint8_t p2;
  std::size_t address;                  // P1-P2
  std::span<const std::uint8_t> data;   // the Lc bytes of a command with data
  std::size_t le;                       // of a command without data; 0 when none
  bool valid;                           // Lc agrees with the length
};

// `apdu` holds at least kApduHeader bytes.
Parsed Parse(std::span<const std::uint8_t> apdu);

// A reader refusal as a status word.
std::uint16_t StatusWordOf(wire::AnswerStatus status);

// One escape request as the header describes it.
struct Request {
  wire::RequestCode code;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
  std::span<const std::uint8_t> data = {};
};

// Most data bytes one request of the storage tables carries.
inline constexpr std::size_t kMaxRequestData = 256;

class Command {
 public:
  Command(const StorageEscape& escape, std::span<std::uint8_t> response) : escape_(escape), response_(response) {}

  // Sends one request; false on an exchange failure (kept for Failed()), an
  // answer without its status byte, or data beyond kMaxRequestData.
  bool Send(const Request& request, wire::AnswerStatus& status, std::span<const std::uint8_t>& payload);

  // Data for the response; what does not fit the caller's buffer is dropped.
  void AppendData(std::span<const std::uint8_t> data);

  // The response: the data appended and `statusWord`.
  StorageOutcome Finish(std::uint16_t statusWord, bool powerCard = false);

  // An exchange failure: its result and no response.
  StorageOutcome Failed() const;

 private:
  using Answer = std::array<std::uint8_t, 1 + wire::kMaxAnswerPayload>;  // status byte and a full payload

  const StorageEscape& escape_;
  std::span<std::uint8_t> response_;
  std::size_t length_ = 0;
  Result result_ = SCARD_S_SUCCESS;
  Answer answer_{};
};

// The memory areas of the SLE families (SLE4432/42, SLE4418/28), chosen by
// P1 bits 7-6; P1 bits 5-0 and P2 give the main-memory address. Main memory
// never reaches bit 6 of P1 in these families (1024 bytes at most).
enum class Area { kMain, kProtection, kSecurity, kUnknown };
inline constexpr std::uint8_t kAreaMask = 0xC0;
inline constexpr std::uint8_t kAreaProtection = 0x80;
inline constexpr std::uint8_t kAreaSecurity = 0x40;
// The area and the address inside it.
Area AreaOf(const Parsed& parsed, std::size_t& address);
// One byte a main-memory byte in a protection read.
inline constexpr std::uint8_t kProtectedFlag = 0x01;
inline constexpr std::uint8_t kUnprotectedFlag = 0x00;

// Sends `request` and expects kOk with exactly `expected` payload bytes
// (kAnyLength: any). On anything else `outcome` is the response to give.
inline constexpr std::size_t kAnyLength = static_cast<std::size_t>(-1);
bool SendExpecting(Command& command, const Request& request, std::size_t expected,
                   std::span<const std::uint8_t>& payload, StorageOutcome& outcome);

// Each family's table: the command on a card of the family selected.
StorageOutcome Sle4442Command(Command& command, const Parsed& parsed);
StorageOutcome At24cCommand(Command& command, const Parsed& parsed, std::uint8_t chipCode);
StorageOutcome Sle4428Command(Command& command, const Parsed& parsed);
StorageOutcome At88sc1608Command(Command& command, const Parsed& parsed);
StorageOutcome At45d041Command(Command& command, const Parsed& parsed);
StorageOutcome At88sc102Command(Command& command, const Parsed& parsed);
StorageOutcome Sle6636Command(Command& command, const Parsed& parsed);

}  // namespace bridge::storage
