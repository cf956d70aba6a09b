// Reading and writing the decimal integers that data exchange binds to fields,
// with the platform's rules: blanks and tabs around the number are allowed, a
// sign may lead, at least one digit must follow, nothing else may stand in the
// text. A value beyond the 32-bit range saturates at INT32_MIN or INT32_MAX, as
// the platform's conversion does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// The integer the text holds, or nothing when it holds none.
std::optional<int> ParseDecimalInt(std::string_view text);

// "%d".
std::string FormatDecimalInt(int value);

}  // namespace framework
