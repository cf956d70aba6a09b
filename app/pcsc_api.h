// The PC/SC calls the application makes, behind one interface.
//
// Production code uses SystemPcsc, which calls whichever libpcsclite.so.1 the
// loader bound: the platform's service or the serial bridge. Tests hand in the
// same implementation, or wrap it to watch which calls are made from which
// thread.
#pragma once

#include <PCSC/winscard.h>

#include <cstdint>
#include <span>

namespace quillon {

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
};

}  // namespace quillon
