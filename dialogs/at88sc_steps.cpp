/*
 * Turns a hex conversion count into the 8-bit byte count a zone write passes, and builds the
 * success text of a zone read from its bytes; neither touches a widget.
 */
#include "dialogs/at88sc_steps.h"

#include <algorithm>

#include "dialogs/memory_card_texts.h"
#include "dialogs/text_conversions.h"

namespace dialogs::at88sc {

std::uint8_t WriteCount(std::int32_t convertedCount, std::size_t bufferSize) {
  // A zero or negative count passes no bytes.
  if (convertedCount <= 0) return 0;
  const std::size_t count = std::min(static_cast<std::size_t>(convertedCount), bufferSize);
  // For example, 300 within a 2048 buffer stays 300 and passes as 300 - 256 = 44.
  return static_cast<std::uint8_t>(count);  // the low 8 bits
}

std::string ReadSuccessText(std::string_view entryPoint, std::span<const std::uint8_t> bytes) {
  return SuccessLine(entryPoint) + "====================\r\n" + FormatHexDump(bytes);
}

}  // namespace dialogs::at88sc
