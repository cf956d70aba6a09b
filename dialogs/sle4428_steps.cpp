/*
 * Turns the SLE4418/28 dialog's typed read lengths and returned counts into values bounded by the
 * read buffers, and builds the texts its response and ReplyLen fields show. Each function stands
 * alone and keeps no state.
 */
#include "dialogs/sle4428_steps.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/memory_card_texts.h"

namespace dialogs::sle4428 {

namespace {
constexpr unsigned kProtectionShift = 8;
constexpr std::uint32_t kReasonNoError = 0;
constexpr std::uint32_t kReasonPscIncorrect = 1;
constexpr std::uint32_t kReasonCounterAtZero = 2;
}  // namespace

// A typed length of 0x500 (1280) comes back as kReadBufferSize, 1030, while 10 stays 10.
std::uint32_t ClampReadLength(std::uint32_t length) {
  return std::min<std::uint32_t>(length, static_cast<std::uint32_t>(kReadBufferSize));
}

std::size_t ShownCount(std::uint32_t count) {
  return std::min<std::size_t>(count, kReadBufferSize);
}

std::string Read9BitsText(std::span<const std::uint8_t> data, std::span<const std::uint8_t> protectionBits) {
  std::string text = SuccessLine("SLE4428Cmd_Read9Bits");
  // Only pairs present in both spans are shown, so spans of unequal length are never read past the
  // shorter one.
  const std::size_t count = std::min(data.size(), protectionBits.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kValuesPerLine == 0) text += "\r\n";
    char value[8];
    // Protection byte 1 and data byte 0x5A give 0x15A, printed as "015A  ". Those six characters
    // plus the terminator fit in value.
    std::snprintf(value, sizeof value, "%04X  ",
                  static_cast<unsigned>((protectionBits[i] << kProtectionShift) + data[i]));
    text += value;
  }
  return text;
}

std::string VerifyReasonText(std::uint32_t reason) {
  std::string text = SuccessLine("SLE4428Cmd_VerifyPSCAndEraseErrorCounter");
  switch (reason) {
    case kReasonNoError:
      text += "ErrorReason: No Error!\r\n";
      break;
    case kReasonPscIncorrect:
      text += "ErrorReason: PSC byte incorrect or other error!";
      break;
    case kReasonCounterAtZero:
      text += "ErrorReason: The error counter is zero. ";
      break;
    default:
      break;
  }
  return text;
}

std::string CountText(std::uint32_t count) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(count));
  return text;
}

}  // namespace dialogs::sle4428
