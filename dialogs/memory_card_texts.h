// Result lines that the memory-card dialogs share: an entry point's name with
// "Success!" or with its failure code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dialogs {

// "<name> Success!\r\n"
std::string SuccessLine(std::string_view entryPoint);
// "<name> FAIL: 0x%X\r\n" with the result.
std::string FailLine(std::string_view entryPoint, std::uint32_t result);
// One of the two, by the result (0 is success).
std::string ResultLine(std::string_view entryPoint, std::uint32_t result);

}  // namespace dialogs
