// The AT88SC102 dialog's operations without widgets: each button's one call of
// the card command library with the dialog's member values, and the response
// text it leaves.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <span>
#include <string>

#include "cardlib/entry_point_table.h"

namespace dialogs::at88sc102 {

// The dialog's members that data exchange binds to its fields.
struct Members {
  int bitsReadCount = 10;             // 1208
  std::string response;               // 1207
  int byteIncCount = 176;             // 1217
  int bitIncCount = 10;               // 1216
  std::string compareData = "5D 3A";  // 1219
  std::string writeData = "AA 55";    // 1218
  int bytesReadCount = 2;             // 1221
  int bitGotoAddress = 1408;          // 1224, validated to lie in 0..kLastBitAddress
};

inline constexpr int kLastBitAddress = 1567;
// The card's memory: what a read count may ask for at most.
inline constexpr int kMemoryBits = 1568;
inline constexpr int kMemoryBytes = 196;
// Write and compare data are converted into a buffer of this size; longer
// text is cut to it.
inline constexpr std::size_t kDataBufferSize = 512;

enum class Operation {
  kReset,
  kSetFusPinLow,
  kSetFusPinHigh,
  kSetRstPinLow,
  kSetRstPinHigh,
  kSingleBitWrite,
  kSingleBitErase,
  kBitsIncAddr,
  kBytesIncAddr,
  kBitsGotoAddr,
  kBitGetAddr,
  kBitsRead,
  kBytesRead,
  kBytesWrite,
  kBytesCompare,
};

// Makes the operation's one call with the members as they stand and returns
// the new response text. A read count below 0 or above what the card holds
// gives the failure text without a call.
std::string Run(Operation operation, const Members& members, const cardlib::EntryPointTable& commands,
                SCARDHANDLE card);

// The dialog's own dump: the equals line, 16 bytes a row under "%04X : "
// labels, each byte "%02X ", CR LF after every full row and once more at the
// end.
std::string DialogDump(std::span<const std::uint8_t> bytes);

}  // namespace dialogs::at88sc102
