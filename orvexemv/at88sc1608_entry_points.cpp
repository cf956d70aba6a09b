// AT88SC1608 cards: each entry point sends the chip's own command bytes
// (orvex::wire::At88sc1608Command) in a kAt88sc1608Command request. Writes
// longer than one request carries go in consecutive parts.
#include <algorithm>
#include <array>
#include <span>

#include "orvexemv/card_request.h"
#include "orvexemv/orvex_exports.h"

namespace {

using orvex::CardRequest;
using orvex::Fits16;
using orvex::SendCardRequest;
namespace wire = orvex::wire;
using wire::At88sc1608Command;

constexpr std::size_t kHeader = wire::kAt88sc1608CommandHeader;
constexpr std::size_t kZoneCount = wire::kAt88sc1608UserZones;
constexpr std::uint8_t kReadWriteLast = 1;  // 0 write password, 1 read password
// Largest raw command: what one request carries besides its header.
constexpr std::size_t kMaxRawCommand = kHeader + wire::kAt88sc1608MaxWriteChunk;

// One chip command of header and body, expecting `answer.size()` bytes back.
OrvexStatus Command(SCARDHANDLE card, std::uint32_t slot, At88sc1608Command command, std::uint8_t address,
                    std::uint8_t count, std::span<const std::uint8_t> body, std::span<std::uint8_t> answer) {
  // The slot travels as the 16-bit wIndex, so larger values are refused instead of being cut
  // short; a body over kAt88sc1608MaxWriteChunk would not fit after the 3-byte header.
  if (!Fits16(slot) || body.size() > wire::kAt88sc1608MaxWriteChunk) return kOrvexBadArgument;
  // Zero-filled, but only the first kHeader + body.size() bytes are sent.
  std::array<std::uint8_t, kMaxRawCommand> bytes{};
  bytes[0] = static_cast<std::uint8_t>(command);
  bytes[1] = address;
  bytes[2] = count;
  std::copy(body.begin(), body.end(), bytes.begin() + kHeader);
  // wLength equals answer.size(); writes, passwords and authentication pass an empty answer, so
  // the reader must reply with the status byte alone.
  const CardRequest request{wire::RequestCode::kAt88sc1608Command, 0, static_cast<std::uint16_t>(slot),
                            static_cast<std::uint16_t>(answer.size()),
                            std::span<const std::uint8_t>(bytes).first(kHeader + body.size())};
  return SendCardRequest(card, request, answer);
}

OrvexStatus WriteZone(SCARDHANDLE card, std::uint32_t slot, At88sc1608Command command, std::size_t zoneSize,
                      std::uint8_t address, std::uint8_t count, const std::uint8_t* data) {
  // The address is widened before adding, so the sum cannot wrap in 8 bits: address 200 with count
  // 100 gives 300, which exceeds the 256-byte user zone and is refused.
  if (std::size_t{address} + count > zoneSize || (data == nullptr && count != 0)) return kOrvexBadArgument;
  const std::span<const std::uint8_t> all(data, count);
  std::size_t done = 0;
  // A do-while loop means that a count of 0 still sends one command with an empty body.
  do {
    // Example: address 10 with count 200 in the user zone sends 128 bytes at address 10, then 72
    // bytes at 138.
    const std::size_t part = std::min(wire::kAt88sc1608MaxWriteChunk, all.size() - done);
    // address + done stays below address + count, which is at most zoneSize (at most 256), so the
    // address byte holds it.
    const OrvexStatus status = Command(card, slot, command, static_cast<std::uint8_t>(address + done),
                                       static_cast<std::uint8_t>(part), all.subspan(done, part), {});
    // Stops at the first failing part; parts sent before it have already reached the card.
    if (status != kOrvexOk) return status;
    done += part;
  } while (done < all.size());
  return kOrvexOk;
}

OrvexStatus ReadZone(SCARDHANDLE card, std::uint32_t slot, At88sc1608Command command, std::size_t zoneSize,
                     std::uint8_t address, std::uint8_t length, std::uint8_t* buffer, std::uint8_t* receivedLength) {
  // Zeroed first, so every later failure leaves the caller reading 0.
  if (receivedLength == nullptr) return kOrvexBadArgument;
  *receivedLength = 0;
  if (std::size_t{address} + length > zoneSize || (buffer == nullptr && length != 0)) return kOrvexBadArgument;
  // A single request covers the whole read, because length is at most 255 by its type; the answer
  // must be exactly length bytes.
  const OrvexStatus status = Command(card, slot, command, address, length, {}, std::span(buffer, length));
  // Set only on success, and to the requested length, since a shorter or longer answer has already
  // failed.
  if (status == kOrvexOk) *receivedLength = length;
  return status;
}

OrvexStatus Authentication(SCARDHANDLE card, std::uint32_t slot, At88sc1608Command command, std::uint32_t length,
                           const std::uint8_t* bytes) {
  // Exactly 8 bytes; address and count go out as 0.
  if (length != wire::kAt88sc1608AuthenticationSize || bytes == nullptr) return kOrvexBadArgument;
  return Command(card, slot, command, 0, 0, std::span(bytes, length), {});
}

}  // namespace

extern "C" {

// The user zone is 256 bytes, so one call takes at most two parts.
OrvexStatus AT88SC1608Cmd_WriteUserZone(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t count,
                                        const std::uint8_t* data) {
  return WriteZone(card, slot, At88sc1608Command::kWriteUserZone, wire::kAt88sc1608UserZoneSize, address, count, data);
}

OrvexStatus AT88SC1608Cmd_ReadUserZone(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t length,
                                       std::uint8_t* buffer, std::uint8_t* receivedLength) {
  return ReadZone(card, slot, At88sc1608Command::kReadUserZone, wire::kAt88sc1608UserZoneSize, address, length, buffer,
                  receivedLength);
}

// The configuration zone is 128 bytes, so a valid count never exceeds one part.
OrvexStatus AT88SC1608Cmd_WriteConfigurationZone(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                 std::uint8_t count, const std::uint8_t* data) {
  return WriteZone(card, slot, At88sc1608Command::kWriteConfigurationZone, wire::kAt88sc1608ConfigurationZoneSize,
                   address, count, data);
}

OrvexStatus AT88SC1608Cmd_ReadConfigurationZone(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                std::uint8_t length, std::uint8_t* buffer,
                                                std::uint8_t* receivedLength) {
  return ReadZone(card, slot, At88sc1608Command::kReadConfigurationZone, wire::kAt88sc1608ConfigurationZoneSize,
                  address, length, buffer, receivedLength);
}

OrvexStatus AT88SC1608Cmd_SetUserZoneAddress(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address) {
  // Only zones 0..7 exist.
  if (address >= kZoneCount) return kOrvexBadArgument;
  return Command(card, slot, At88sc1608Command::kSetUserZone, address, 0, {}, {});
}

OrvexStatus AT88SC1608Cmd_VerifyPassword(SCARDHANDLE card, std::uint32_t slot, std::uint8_t zone,
                                         std::uint8_t readWrite, std::uint8_t password1, std::uint8_t password2,
                                         std::uint8_t password3) {
  if (zone >= kZoneCount || readWrite > kReadWriteLast) return kOrvexBadArgument;
  // The three password bytes form the body; the count byte stays 0.
  const std::array<std::uint8_t, wire::kAt88sc1608PasswordSize> password = {password1, password2, password3};
  // Example: zone 3 with readWrite 1 gives 3 | 0x08 = 0x0B; readWrite 0 leaves 3.
  const auto set = static_cast<std::uint8_t>(zone | (readWrite != 0 ? wire::kAt88sc1608ReadPasswordFlag : 0));
  return Command(card, slot, At88sc1608Command::kVerifyPassword, set, 0, password, {});
}

OrvexStatus AT88SC1608Cmd_InitializeAuthentication(SCARDHANDLE card, std::uint32_t slot, std::uint32_t length,
                                                   const std::uint8_t* randomNumber) {
  return Authentication(card, slot, At88sc1608Command::kInitializeAuthentication, length, randomNumber);
}

OrvexStatus AT88SC1608Cmd_VerifyAuthentication(SCARDHANDLE card, std::uint32_t slot, std::uint32_t length,
                                               const std::uint8_t* challenge) {
  return Authentication(card, slot, At88sc1608Command::kVerifyAuthentication, length, challenge);
}

// Raw pass-through: the caller supplies the whole chip command, header included, and takes
// whatever payload comes back.
OrvexStatus AT88SC1608Cmd(SCARDHANDLE card, std::uint32_t slot, std::uint32_t sendLength, const std::uint8_t* command,
                          std::uint32_t capacity, std::uint8_t* answer, std::uint32_t* answerLength) {
  if (answerLength == nullptr) return kOrvexBadArgument;
  *answerLength = 0;
  // Capped at 256; room becomes both wLength and the largest payload accepted.
  const std::size_t room = std::min<std::size_t>(capacity, wire::kMaxAnswerPayload);
  // sendLength must lie between the 3-byte header and 131 bytes, the header plus one write chunk.
  if (!Fits16(slot) || command == nullptr || sendLength < kHeader || sendLength > kMaxRawCommand ||
      (answer == nullptr && room != 0)) {
    return kOrvexBadArgument;
  }
  const orvex::RequestHeader header{wire::RequestCode::kAt88sc1608Command, 0, static_cast<std::uint16_t>(slot),
                                    static_cast<std::uint16_t>(room)};
  // Calls ExchangeEscape directly with a minimum of 0, so any answer length up to room is accepted
  // and reported in *answerLength, where SendCardRequest would demand an exact size.
  return orvex::ExchangeEscape(card, header, std::span(command, sendLength),
                               orvex::ExpectedAnswer{0, room, std::span(answer, room)}, answerLength);
}

}  // extern "C"
