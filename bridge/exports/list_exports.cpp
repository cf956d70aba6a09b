// SCardListReaders and its A and W names.
#include <cstring>
#include <span>

#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"
#include "bridge/exports/reader_name.h"

namespace bridge::exports {
namespace {

// The list of the one reader, for either character type.
template <typename Char>
LONG ListReaders(void* mszReaders, LPDWORD pcchReaders) {
  if (pcchReaders == nullptr) return SCARD_E_INVALID_PARAMETER;
  if (*pcchReaders == SCARD_AUTOALLOCATE) {
    // mszReaders points to the caller's pointer, which receives the block.
    if (mszReaders == nullptr) return SCARD_E_INVALID_PARAMETER;
    auto* block = static_cast<Char*>(AllocateCallerBlock(kReaderListLength * sizeof(Char)));
    if (block == nullptr) return SCARD_E_UNEXPECTED;
    FillReaderList(std::span<Char, kReaderListLength>(block, kReaderListLength));
    std::memcpy(mszReaders, &block, sizeof block);
    *pcchReaders = kReaderListLength;
    return SCARD_S_SUCCESS;
  }
  if (mszReaders == nullptr) {
    *pcchReaders = kReaderListLength;
    return SCARD_S_SUCCESS;
  }
  if (*pcchReaders < kReaderListLength) return SCARD_E_UNEXPECTED;  // the list's own code; nothing written
  FillReaderList(std::span<Char, kReaderListLength>(static_cast<Char*>(mszReaders), kReaderListLength));
  *pcchReaders = kReaderListLength;
  return SCARD_S_SUCCESS;
}

}  // namespace
}  // namespace bridge::exports

// Lists the one reader, "RS232_MODE Orvex SmartCard Reader 0", as a
// multi-string of 37 characters (name, zero, closing zero). Groups and context
// are not examined. *pcchReaders SCARD_AUTOALLOCATE: a block (freed with
// SCardFreeMemory) is written to the pointer mszReaders points to. mszReaders
// null: *pcchReaders = 37. Returns SCARD_S_SUCCESS; SCARD_E_UNEXPECTED, writing
// nothing, when *pcchReaders is below 37 or the block cannot be allocated;
// SCARD_E_INVALID_PARAMETER for a null pcchReaders (or a null mszReaders
// with SCARD_AUTOALLOCATE).
VORELINK_EXPORT LONG SCardListReaders(SCARDCONTEXT /*hContext*/, LPCSTR /*mszGroups*/, LPSTR mszReaders,
                                      LPDWORD pcchReaders) {
  return bridge::exports::Guarded([&] { return bridge::exports::ListReaders<char>(mszReaders, pcchReaders); });
}

// As SCardListReaders.
VORELINK_EXPORT LONG SCardListReadersA(SCARDCONTEXT /*hContext*/, LPCSTR /*mszGroups*/, LPSTR mszReaders,
                                       LPDWORD pcchReaders) {
  return bridge::exports::Guarded([&] { return bridge::exports::ListReaders<char>(mszReaders, pcchReaders); });
}

// As SCardListReaders with UTF-16 characters: 37 of them, 74 bytes when
// allocated.
VORELINK_EXPORT LONG SCardListReadersW(SCARDCONTEXT /*hContext*/, const char16_t* /*mszGroups*/, char16_t* mszReaders,
                                       LPDWORD pcchReaders) {
  return bridge::exports::Guarded([&] { return bridge::exports::ListReaders<char16_t>(mszReaders, pcchReaders); });
}
