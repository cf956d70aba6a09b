/*
 * Forwards each PcscApi call to the PC/SC function of the same role and returns its LONG result
 * unchanged. Reference out-parameters become the pointers the C API takes. Lengths are passed in
 * and out: each is first set to the size of the buffer handed over, and the library replaces it
 * with the count it wrote. The reader list is the one result the library allocates itself, so
 * whoever calls ListReaders owns it until FreeMemory on the same context.
 */
#include "app/pcsc_api.h"

#include <array>

#include "app/pcsc_codes.h"

namespace quillon {

LONG SystemPcsc::EstablishContext(DWORD scope, SCARDCONTEXT& context) {
  return SCardEstablishContext(scope, nullptr, nullptr, &context);
}

LONG SystemPcsc::ReleaseContext(SCARDCONTEXT context) {
  return SCardReleaseContext(context);
}

LONG SystemPcsc::ListReaders(SCARDCONTEXT context, char*& list, DWORD& listLength) {
  list = nullptr;
  // SCARD_AUTOALLOCATE as the incoming length asks the library to allocate the list, so `list`
  // starts null and receives its address.
  listLength = SCARD_AUTOALLOCATE;
  // With SCARD_AUTOALLOCATE the buffer argument receives the address of the
  // list the library allocated.
  return SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&list), &listLength);
}

LONG SystemPcsc::FreeMemory(SCARDCONTEXT context, const void* memory) {
  return SCardFreeMemory(context, memory);
}

LONG SystemPcsc::Connect(SCARDCONTEXT context, const char* readerName, DWORD shareMode, DWORD preferredProtocols,
                         SCARDHANDLE& card, DWORD& activeProtocol) {
  return SCardConnect(context, readerName, shareMode, preferredProtocols, &card, &activeProtocol);
}

LONG SystemPcsc::Disconnect(SCARDHANDLE card, DWORD disposition) {
  return SCardDisconnect(card, disposition);
}

LONG SystemPcsc::Status(SCARDHANDLE card, DWORD& state) {
  std::array<char, pcsc::kStatusReaderNameSize> readerName{};
  // In and out: the buffer's size going in, the name's length coming back; the name itself is
  // discarded.
  DWORD readerNameLength = readerName.size();
  std::array<std::uint8_t, pcsc::kAtrBufferSize> atr{};
  DWORD atrLength = atr.size();
  DWORD protocol = 0;
  // Cleared first, so a failing call leaves 0 rather than the caller's old value.
  state = 0;
  return SCardStatus(card, readerName.data(), &readerNameLength, &state, &protocol, atr.data(), &atrLength);
}

LONG SystemPcsc::GetAttrib(SCARDHANDLE card, DWORD attribute, std::span<std::uint8_t> value, DWORD& valueLength) {
  // Starts as the span's size so the library knows the room it has; on return it holds the
  // attribute's length.
  valueLength = value.size();
  return SCardGetAttrib(card, attribute, value.data(), &valueLength);
}

LONG SystemPcsc::Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output, DWORD& bytesReturned) {
  // Cleared so that a call the library rejects before writing reports no bytes.
  bytesReturned = 0;
  // An empty output span passes a null buffer of length 0, for control codes that return nothing.
  return SCardControl(card, controlCode, input.data(), input.size(), output.empty() ? nullptr : output.data(),
                      output.size(), &bytesReturned);
}

}  // namespace quillon
