#include "bridge/exports/caller_buffer.h"

#include <cstdlib>
#include <cstring>

namespace bridge::exports {

LONG DeliverAnswer(std::span<const std::uint8_t> answer, void* buffer, DWORD* length, Allocation allocation,
                   LONG tooSmall) {
  if (length == nullptr) return SCARD_E_INVALID_PARAMETER;
  const DWORD needed = answer.size();
  if (buffer == nullptr) {
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  if (*length == SCARD_AUTOALLOCATE && allocation == Allocation::Allowed) {
    // At least one byte, so that an empty answer still hands out a block the
    // caller can free like any other.
    void* block = AllocateCallerBlock(needed == 0 ? 1 : needed);
    if (block == nullptr) return SCARD_E_NO_MEMORY;
    if (needed != 0) std::memcpy(block, answer.data(), needed);
    std::memcpy(buffer, &block, sizeof block);  // `buffer` points to the caller's pointer
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  if (*length < needed) {
    *length = needed;
    return tooSmall;
  }
  if (needed != 0) std::memcpy(buffer, answer.data(), needed);
  *length = needed;
  return SCARD_S_SUCCESS;
}

void ReleaseCallerBlock(const void* block) {
  std::free(const_cast<void*>(block));
}

void* AllocateCallerBlock(std::size_t bytes) {
  return std::malloc(bytes);
}

}  // namespace bridge::exports
