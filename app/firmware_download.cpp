/*
 * Writes the fixed eight firmware blocks of 256 bytes through the command table's
 * Orvex_CmdFirmwareWrite and formats the message for a failed write.
 */
#include "app/firmware_download.h"

#include <cstdio>

#include "app/app_texts.h"

namespace quillon {

FirmwareWriteOutcome WriteFirmwareBlocks(const cardlib::EntryPointTable& commands, SCARDHANDLE card,
                                         std::span<const std::uint8_t> image) {
  FirmwareWriteOutcome outcome;
  // An image under 2048 bytes is refused before any write, with kOrvexBadArgument and failedIndex
  // 0.
  if (image.size() < kFirmwareBlockCount * kFirmwareBlockSize) {
    outcome.result = kOrvexBadArgument;
    return outcome;
  }
  for (std::uint32_t index = 0; index < kFirmwareBlockCount; ++index) {
    // Block 3, for example, is sent from image offset 768.
    const OrvexStatus result = commands.Orvex_CmdFirmwareWrite(card, kFirmwareBank, index, kFirmwareBlockSize,
                                                               image.data() + index * kFirmwareBlockSize);
    if (result != kOrvexOk) {
      outcome.result = result;
      outcome.failedIndex = index;
      return outcome;
    }
  }
  return outcome;
}

std::string FirmwareWriteFailureText(const FirmwareWriteOutcome& outcome) {
  // 96 bytes hold the format filled with a hex result and an int index; snprintf cuts anything
  // longer.
  char text[96];
  std::snprintf(text, sizeof text, texts::kFirmwareWriteFailedFormat, static_cast<unsigned>(outcome.result),
                static_cast<int>(outcome.failedIndex));
  return text;
}

}  // namespace quillon
