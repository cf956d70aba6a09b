// Handing answers to callers' buffers the PC/SC way, never past their end.
//
// A caller passes a buffer and, through a length pointer, its capacity; the
// answer's length goes back through the same pointer. A null buffer asks for
// the length only, whatever capacity comes with it. An answer that does not
// fit is not written at all: the caller learns the length it needs and the
// code for a short buffer.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <span>

namespace bridge::exports {

enum class Allocation {
  Refused,  // SCARD_AUTOALLOCATE is taken as a capacity like any other
  Allowed,  // SCARD_AUTOALLOCATE: a block the caller frees with SCardFreeMemory
};

// Delivers `answer` to (`buffer`, `*length`):
// - `length` null: SCARD_E_INVALID_PARAMETER, nothing written;
// - `buffer` null: `*length` = answer size, SCARD_S_SUCCESS;
// - `*length` SCARD_AUTOALLOCATE with Allocation::Allowed: a block of the
//   answer's size is allocated, filled and its address written to the pointer
//   that `buffer` points to (SCARD_E_NO_MEMORY when allocation fails);
// - `*length` below the answer size: `*length` = answer size, `tooSmall`;
// - otherwise the answer is copied, `*length` = answer size, SCARD_S_SUCCESS.
LONG DeliverAnswer(std::span<const std::uint8_t> answer, void* buffer, DWORD* length, Allocation allocation,
                   LONG tooSmall = SCARD_E_INSUFFICIENT_BUFFER);

// Releases what DeliverAnswer or a reader list allocated for a caller.
void ReleaseCallerBlock(const void* block);

// Allocates a block for a caller, released by ReleaseCallerBlock; null when
// memory is short.
void* AllocateCallerBlock(std::size_t bytes);

}  // namespace bridge::exports
