// The readers the driver serves, by the reader part of the service's logical
// unit number (0xXXXXYYYY: XXXX the reader, YYYY the slot; the reader has one
// slot). Shared pointers, so that a presence wait still running when its
// reader is closed keeps the line until it returns.
#pragma once

#include <pcsclite.h>

#include <cstdint>
#include <memory>

#include "ifd/reader_line.h"

namespace ifd {

// Readers one loaded driver serves at the same time.
inline constexpr std::uint32_t kMaxReaders = 16;

std::shared_ptr<ReaderLine> FindReader(DWORD lun);

// Adds `line` for `lun`; false when the unit is taken or the table is full.
bool AddReader(DWORD lun, std::shared_ptr<ReaderLine> line);

// Takes the reader of `lun` out of the table; null when there is none.
std::shared_ptr<ReaderLine> RemoveReader(DWORD lun);

}  // namespace ifd
