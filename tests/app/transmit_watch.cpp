/*
 * Interposes on SCardTransmit for the app tests. The program's own exported definition forwards
 * each call to the next definition in lookup order. It then appends the handle, the send record's
 * protocol and the result to one process-wide list. A single function-local mutex guards that list
 * for both the recording path and the two query functions. A test calls ClearTransmits before the
 * actions it watches and Transmits afterwards to get a copy in call order.
 */
#include "tests/app/transmit_watch.h"

#include <dlfcn.h>

#include <mutex>

namespace quillon {
namespace {

using TransmitFn = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE, LPDWORD);

std::mutex& WatchMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<WatchedTransmit>& Watched() {
  static std::vector<WatchedTransmit> watched;
  return watched;
}

TransmitFn BoundTransmit() {
  // The next definition after this program's own: the bound libpcsclite.so.1.
  static const auto bound = reinterpret_cast<TransmitFn>(dlsym(RTLD_NEXT, "SCardTransmit"));
  return bound;
}

}  // namespace

std::vector<WatchedTransmit> Transmits() {
  std::lock_guard lock(WatchMutex());
  // Returns a copy taken under the lock, so the caller can read it while later calls keep
  // appending.
  return Watched();
}

void ClearTransmits() {
  std::lock_guard lock(WatchMutex());
  Watched().clear();
}

}  // namespace quillon

extern "C" LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send, DWORD sendLength,
                              SCARD_IO_REQUEST* receivePci, LPBYTE receive, LPDWORD receiveLength) {
  const quillon::TransmitFn bound = quillon::BoundTransmit();
  const LONG result = bound != nullptr
                          ? bound(card, sendPci, send, sendLength, receivePci, receive, receiveLength)
                          : static_cast<LONG>(SCARD_F_INTERNAL_ERROR);
  std::lock_guard lock(quillon::WatchMutex());
  // Recorded only after the forwarded call returns, so the entry carries its result; a null send
  // record is recorded as protocol 0.
  quillon::Watched().push_back({card, sendPci != nullptr ? sendPci->dwProtocol : 0, result});
  return result;
}
