// The SLE6636 dialog's operations without widgets: the range checks of each
// button's fields, its one call of the card command library, and the response
// text or the refusal message it leads to.
#pragma once

#include <winscard.h>

#include <cstddef>
#include <string>

#include "cardlib/entry_point_table.h"

namespace dialogs::sle6636 {

enum class Operation {
  kWriteMemory,
  kReadMemory,
  kWriteCounter,
  kReadCounters,
  kReload,
  kAuthentication,
  kVerification,
};

// The texts of the fields an operation reads, as the fields hold them.
struct Fields {
  std::string address;         // 1190
  std::string length;          // 1191
  std::string writeData;       // 1192
  std::string counterAddress;  // 1201
  std::string counterData;     // 1202
  std::string reloadAddress;   // 1203
  std::string keyNumber;       // 1204
  std::string clock;           // 1205
  std::string challenge;       // 1206
  std::string tc1;             // 1207
  std::string tc2;             // 1208
  std::string tc3;             // 1209
};

struct Outcome {
  // A field out of range: the message for the application's message box;
  // nothing was sent and the response box stays as it is.
  std::string refusal;
  // Otherwise the new response text.
  std::string response;
};

// The buffers of the calls.
inline constexpr std::size_t kReplyBufferSize = 256;
inline constexpr std::size_t kCounterReplyBufferSize = 300;
inline constexpr std::size_t kDataBufferSize = 400;
// Characters of a field that are read (a buffer of 260 takes at most 259).
inline constexpr std::size_t kFieldCharacters = 259;
// The challenge the card takes (field 1206).
inline constexpr std::size_t kMaxChallenge = 6;

Outcome Run(Operation operation, const Fields& fields, const cardlib::EntryPointTable& commands, SCARDHANDLE card);

}  // namespace dialogs::sle6636
