// Writing a loaded firmware image to the reader's firmware RAM, as "Write
// Firmware to Ram" does after the HEX file is read.
#pragma once

#include <PCSC/winscard.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cardlib/entry_point_table.h"

namespace quillon {

// Exactly this many blocks of this size are written, whatever the image's
// length: image indexes 0 to 2047, addresses 0xA000 to 0xA7FF.
inline constexpr std::uint32_t kFirmwareBlockCount = 8;
inline constexpr std::uint32_t kFirmwareBlockSize = 256;
// The firmware RAM bank argument of Orvex_CmdFirmwareWrite.
inline constexpr std::uint32_t kFirmwareBank = 0;

// The file-open filter of the firmware file dialog.
inline constexpr const char* kFirmwareFileFilter =
    "HEX Files(*.hex;*.HEX)|*.hex;*.HEX|BIN Files(*.bin;*.BIN)|*.bin;*.BIN||";

struct FirmwareWriteOutcome {
  OrvexStatus result = kOrvexOk;  // the first non-zero result, or 0
  std::uint32_t failedIndex = 0;  // the block whose write failed (meaningful when result != 0)
};

// Writes blocks 0 to 7 of `image` (at least 2048 bytes) with
// Orvex_CmdFirmwareWrite, in order, and stops at the first failure, leaving
// the blocks after it unwritten. No retry.
FirmwareWriteOutcome WriteFirmwareBlocks(const cardlib::EntryPointTable& commands, SCARDHANDLE card,
                                         std::span<const std::uint8_t> image);

// "Orvex_CmdFirmwareWrite FAIL: 0x%X, Index: %d" filled with the outcome.
std::string FirmwareWriteFailureText(const FirmwareWriteOutcome& outcome);

}  // namespace quillon
