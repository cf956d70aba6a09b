// The PC/SC calls of the application and of its card dialogs, behind one
// interface.
//
// Production code uses SystemPcsc, which calls whichever libpcsclite.so.1 the
// loader bound: the platform's service or the serial bridge. The main dialog
// hands its instance to the card dialogs it opens; tests hand in the same
// implementation wrapped to watch the calls, or a stand-in that answers from a
// script.
#pragma once

#include <PCSC/winscard.h>

#include <cstdint>
#include <span>

namespace pcsc {

class PcscApi {
 public:
  virtual ~PcscApi() = default;
  virtual LONG EstablishContext(DWORD scope, SCARDCONTEXT& context) = 0;
  virtual LONG ReleaseContext(SCARDCONTEXT context) = 0;
  // Reader names of all groups into a list the library allocates
  // (SCARD_AUTOALLOCATE); `listLength` counts its characters. Freed by FreeMemory.
  virtual LONG ListReaders(SCARDCONTEXT context, char*& list, DWORD& listLength) = 0;
  virtual LONG FreeMemory(SCARDCONTEXT context, const void* memory) = 0;
  virtual LONG Connect(SCARDCONTEXT context, const char* readerName, DWORD shareMode, DWORD preferredProtocols,
                       SCARDHANDLE& card, DWORD& activeProtocol) = 0;
  virtual LONG Disconnect(SCARDHANDLE card, DWORD disposition) = 0;
  // The card state as SCardStatus reports it; reader name, protocol and ATR are
  // fetched into buffers of their own and dropped.
  virtual LONG Status(SCARDHANDLE card, DWORD& state) = 0;
  virtual LONG GetAttrib(SCARDHANDLE card, DWORD attribute, std::span<std::uint8_t> value, DWORD& valueLength) = 0;
  virtual LONG Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output, DWORD& bytesReturned) = 0;
  virtual LONG BeginTransaction(SCARDHANDLE card) = 0;
  virtual LONG EndTransaction(SCARDHANDLE card, DWORD disposition) = 0;
  // `receivedLength` is the receive capacity on the call (at most
  // receive.size()) and the number of bytes received on return.
  virtual LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                        SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD& receivedLength) = 0;
};

class SystemPcsc final : public PcscApi {
 public:
  LONG EstablishContext(DWORD scope, SCARDCONTEXT& context) override;
  LONG ReleaseContext(SCARDCONTEXT context) override;
  LONG ListReaders(SCARDCONTEXT context, char*& list, DWORD& listLength) override;
  LONG FreeMemory(SCARDCONTEXT context, const void* memory) override;
  LONG Connect(SCARDCONTEXT context, const char* readerName, DWORD shareMode, DWORD preferredProtocols,
               SCARDHANDLE& card, DWORD& activeProtocol) override;
  LONG Disconnect(SCARDHANDLE card, DWORD disposition) override;
  LONG Status(SCARDHANDLE card, DWORD& state) override;
  LONG GetAttrib(SCARDHANDLE card, DWORD attribute, std::span<std::uint8_t> value, DWORD& valueLength) override;
  LONG Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD& bytesReturned) override;
  LONG BeginTransaction(SCARDHANDLE card) override;
  LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override;
  LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD& receivedLength) override;
};

// One process-wide SystemPcsc: what a card dialog uses when it is given none.
PcscApi& SystemPcscApi();

}  // namespace pcsc
