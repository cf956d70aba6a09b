/*
 * Forwards each PcscApi call to the matching SCard function, turning references and spans into the
 * pointer-and-length arguments PC/SC takes and presetting the in/out lengths it expects.
 * SystemPcsc keeps no state of its own, so SystemPcscApi can hand one instance to every caller.
 */
#include "pcsc/pcsc_api.h"

#include <algorithm>
#include <array>

#include "pcsc/pcsc_codes.h"

namespace pcsc {

LONG SystemPcsc::EstablishContext(DWORD scope, SCARDCONTEXT& context) {
  // The two reserved arguments are passed as null.
  return SCardEstablishContext(scope, nullptr, nullptr, &context);
}

LONG SystemPcsc::ReleaseContext(SCARDCONTEXT context) {
  return SCardReleaseContext(context);
}

LONG SystemPcsc::ListReaders(SCARDCONTEXT context, char*& list, DWORD& listLength) {
  list = nullptr;
  // listLength carries SCARD_AUTOALLOCATE into the call and the list's length out of it.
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
  // Each length starts as its buffer's size, the capacity SCardStatus may fill; state starts at 0
  // before the call.
  std::array<char, kStatusReaderNameSize> readerName{};
  DWORD readerNameLength = readerName.size();
  std::array<std::uint8_t, kAtrBufferSize> atr{};
  DWORD atrLength = atr.size();
  DWORD protocol = 0;
  state = 0;
  return SCardStatus(card, readerName.data(), &readerNameLength, &state, &protocol, atr.data(), &atrLength);
}

LONG SystemPcsc::GetAttrib(SCARDHANDLE card, DWORD attribute, std::span<std::uint8_t> value, DWORD& valueLength) {
  // Whatever the caller put in valueLength is replaced by the span's size, so the capacity always
  // matches the buffer.
  valueLength = value.size();
  return SCardGetAttrib(card, attribute, value.data(), &valueLength);
}

LONG SystemPcsc::Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output, DWORD& bytesReturned) {
  bytesReturned = 0;
  // An empty output span becomes a null buffer with size 0, which is how PowerDownCard asks for no
  // output.
  return SCardControl(card, controlCode, input.data(), input.size(), output.empty() ? nullptr : output.data(),
                      output.size(), &bytesReturned);
}

LONG SystemPcsc::BeginTransaction(SCARDHANDLE card) {
  return SCardBeginTransaction(card);
}

LONG SystemPcsc::EndTransaction(SCARDHANDLE card, DWORD disposition) {
  return SCardEndTransaction(card, disposition);
}

LONG SystemPcsc::Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                          SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD& receivedLength) {
  // Never offer more room than the buffer has.
  receivedLength = std::min<DWORD>(receivedLength, static_cast<DWORD>(receive.size()));
  // The send length is narrowed to DWORD, and receivePci is passed through as the caller gave it.
  return SCardTransmit(card, &sendPci, send.data(), static_cast<DWORD>(send.size()), receivePci, receive.data(),
                       &receivedLength);
}

PcscApi& SystemPcscApi() {
  // A function-local static is built once, on the first call, even when several threads make that
  // first call together, and it lives until the process exits.
  static SystemPcsc pcsc;
  return pcsc;
}

}  // namespace pcsc
