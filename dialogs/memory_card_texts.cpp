/*
 * Formats the one-line result texts the card dialogs show; a failure prints its code in uppercase
 * hex, so a result of 31 gives "<name> FAIL: 0x1F\r\n".
 */
#include "dialogs/memory_card_texts.h"

#include <cstdio>

namespace dialogs {

std::string SuccessLine(std::string_view entryPoint) {
  return std::string(entryPoint) + " Success!\r\n";
}

std::string FailLine(std::string_view entryPoint, std::uint32_t result) {
  // 16 characters hold "0x", up to eight hex digits of a 32-bit value and the terminator.
  char code[16];
  std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(result));
  return std::string(entryPoint) + " FAIL: " + code + "\r\n";
}

std::string ResultLine(std::string_view entryPoint, std::uint32_t result) {
  return result == 0 ? SuccessLine(entryPoint) : FailLine(entryPoint, result);
}

}  // namespace dialogs
