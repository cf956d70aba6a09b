/*
 * Dispatches the driver's control codes. RunControl zeroes the returned count and hands each code
 * to a handler that reads its 32-bit input, acts on the reader line and writes at most the output
 * span. The escape handler forwards the raw request to the reader and notes line failures. The
 * power and protocol handlers call the same PowerUpCard, PowerDownCard and SelectProtocol as
 * IFDHPowerICC and IFDHSetProtocolParameters, so they share the line's card state with those entry
 * points.
 */
#include "ifd/reader_control.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bridge/core/family_switch.h"
#include "bridge/core/reader_commands.h"
#include "ifd/card_power.h"
#include "ifd/response_codes.h"

namespace ifd {
namespace {

constexpr DWORD kControlGetFeatureRequest = CM_IOCTL_GET_FEATURE_REQUEST;
constexpr DWORD kProtocolMaskT0 = SCARD_PROTOCOL_T0;
constexpr DWORD kProtocolMaskT1 = SCARD_PROTOCOL_T1;

// The 32-bit value a control code takes as input (host order).
bool ReadInputValue(std::span<const std::uint8_t> input, std::uint32_t& value) {
  // Input shorter than four bytes fails, and bytes after the first four are ignored.
  if (input.size() < sizeof value) return false;
  std::memcpy(&value, input.data(), sizeof value);
  return true;
}

RESPONSECODE Escape(ReaderLine& line, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                    DWORD& returned) {
  // A hung-up line is refused before anything is written, until ReopenReaderLine brings it back.
  if (line.lineDown.load()) return IFD_NO_SUCH_DEVICE;
  std::uint32_t answerLength = 0;
  const bridge::Result result = NoteLineFailure(
      line, bridge::ProgramReaderEscape(line.channel, line.descriptor(), input, output, answerLength));
  // The count is set only on success, so a failed escape leaves `returned` at the 0 that
  // RunControl set.
  if (result == bridge::kSuccess) returned = answerLength;
  return ToResponseCode(result);
}

RESPONSECODE Power(ReaderLine& line, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                   DWORD& returned) {
  std::uint32_t code = 0;
  if (!ReadInputValue(input, code)) return IFD_COMMUNICATION_ERROR;
  if (code == kPowerDown) return PowerDownCard(line);
  std::array<std::uint8_t, MAX_ATR_SIZE> atr{};
  DWORD atrLength = 0;
  // Quillon's card-type selection: the family it switched to is the one it
  // wants, so a card mute there stays mute.
  const RESPONSECODE powered = PowerUpCard(line, atr, atrLength, MuteCard::kStaysMute);
  if (powered != IFD_SUCCESS) return powered;
  // The card is powered into a local buffer first, so with an output too small the card stays
  // powered but nothing is returned.
  if (atrLength > output.size()) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::copy_n(atr.begin(), atrLength, output.begin());
  returned = atrLength;
  return IFD_SUCCESS;
}

RESPONSECODE SetProtocol(ReaderLine& line, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         DWORD& returned) {
  std::uint32_t mask = 0;
  if (!ReadInputValue(input, mask)) return IFD_COMMUNICATION_ERROR;
  std::uint32_t protocol = 0;
  // T=1 is checked first, so a mask with both bits set selects T=1.
  if ((mask & kProtocolMaskT1) != 0) {
    protocol = SCARD_PROTOCOL_T1;
  } else if ((mask & kProtocolMaskT0) != 0) {
    protocol = SCARD_PROTOCOL_T0;
  } else {
    return IFD_PROTOCOL_NOT_SUPPORTED;
  }
  // The size is checked before selecting, so a buffer too small leaves the card's protocol
  // untouched.
  if (output.size() < sizeof protocol) return IFD_ERROR_INSUFFICIENT_BUFFER;
  const RESPONSECODE selected = SelectProtocol(line, protocol);
  if (selected != IFD_SUCCESS) return selected;
  std::memcpy(output.data(), &protocol, sizeof protocol);
  returned = sizeof protocol;
  return IFD_SUCCESS;
}

}  // namespace

RESPONSECODE RunControl(ReaderLine& line, DWORD code, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, DWORD& returned) {
  returned = 0;
  switch (code) {
    case kControlReaderEscape:
    case kControlReaderEscapeLocal:
      return Escape(line, input, output, returned);
    case kIoctlSmartcardPower:
      return Power(line, input, output, returned);
    case kIoctlSmartcardSetProtocol:
      return SetProtocol(line, input, output, returned);
    case kControlGetFeatureRequest:
      // Success with `returned` still 0, meaning an empty feature list.
      return IFD_SUCCESS;
    default:
      return IFD_ERROR_NOT_SUPPORTED;
  }
}

}  // namespace ifd
