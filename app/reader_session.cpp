/*
 * Keeps the PC/SC state of the main dialog: the context, the listed reader names, the one card
 * handle and its active protocol, and the bound card command table. InitializeReaders must run
 * first. It establishes the context, fills the names and binds the library entry points that the
 * other operations call through cardCommands_. Each selection operation closes the current handle
 * before it connects again, so at most one connection exists at a time. Close ends the handle and
 * then the context, and zeroes both.
 */
#include "app/reader_session.h"

#include <span>
#include <vector>

#include "app/app_texts.h"
#include "app/card_reset.h"
#include "dialogs/text_conversions.h"

namespace quillon {
namespace {

// Every library card command addresses slot 0.
constexpr std::uint32_t kSlot = 0;
// Passed to Orvex_SwitchCertificationMode to turn certification mode on.
constexpr std::uint32_t kCertificationModeOn = 1;
// Direct connections ask for no protocol.
constexpr DWORD kNoPreferredProtocol = 0;

}  // namespace

ReaderSession::ReaderSession(pcsc::PcscApi& pcsc, std::string cardLibraryFileName)
    : pcsc_(pcsc), cardLibraryFileName_(std::move(cardLibraryFileName)) {}

LONG ReaderSession::ListReaders(SCARDCONTEXT context) {
  // Reset first, so a failed listing leaves no reader counted. Names past the count are ignored.
  m_readerCount = 0;
  char* list = nullptr;
  DWORD listLength = 0;
  const LONG result = pcsc_.ListReaders(context, list, listLength);
  if (result != SCARD_S_SUCCESS) return result;
  if (list != nullptr) {
    // ParseReaderList stops at kMaxReaders names, so the index stays inside m_readerNames.
    for (std::string& name : ParseReaderList(std::span<const char>(list, listLength))) {
      m_readerNames[m_readerCount++] = std::move(name);
    }
    // The names are copied out before the list buffer is handed back to the PC/SC layer.
    pcsc_.FreeMemory(context, list);
  }
  return SCARD_S_SUCCESS;
}

void ReaderSession::EstablishContext(Notifier& notifier) {
  if (pcsc_.EstablishContext(SCARD_SCOPE_SYSTEM, m_hContext) != SCARD_S_SUCCESS) {
    // A zero context marks "none", which InitializeReaders, Reconnect and Close all test.
    m_hContext = 0;
    notifier.ApplicationMessage(texts::kServiceFailed);
  }
}

ReaderListing ReaderSession::InitializeReaders(Notifier& notifier) {
  ReaderListing listing;
  m_hCardLib = cardlib::LoadCardLibrary(cardLibraryFileName_);
  if (m_hContext == 0) EstablishContext(notifier);
  if (ListReaders(m_hContext) != SCARD_S_SUCCESS) {
    // Nothing to release when establishing failed already.
    if (m_hContext != 0) pcsc_.ReleaseContext(m_hContext);
    m_hContext = 0;
  }
  // Only the counted names are copied, so after a failed listing the dialog gets an empty list.
  listing.readers.assign(m_readerNames.begin(), m_readerNames.begin() + m_readerCount);
  // Without the library the listing still returns readers, but with no caption and no reader
  // selected.
  if (m_hCardLib == nullptr) return listing;

  cardCommands_ = cardlib::ResolveEntryPoints(m_hCardLib);
  std::array<char, kDllVersionBufferSize> version{};
  // Asks for 4 characters into a zero-filled 6-byte buffer, so the text ends with a zero byte.
  const OrvexStatus versionResult = cardCommands_.Orvex_GetDllVersion(kDllVersionLength, version.data());
  listing.caption = WindowCaption(versionResult, version);
  listing.selectFirstReader = m_readerCount != 0;
  return listing;
}

bool ReaderSession::IsListedReader(int readerIndex) const {
  // Rejects -1 and any index at or beyond the count before m_readerNames is indexed.
  return readerIndex >= 0 && readerIndex < m_readerCount;
}

LONG ReaderSession::Reconnect(int readerIndex, DWORD shareMode, DWORD preferredProtocols, DWORD& activeProtocol,
                              Notifier& notifier) {
  // Every reconnection after a connection existed starts from a fresh
  // context; the first one uses the context of the initialisation.
  if (m_hCard != 0) {
    pcsc_.Disconnect(m_hCard, SCARD_LEAVE_CARD);
    m_hCard = 0;
    // The context is guarded because a failed establish leaves it 0.
    if (m_hContext != 0) pcsc_.ReleaseContext(m_hContext);
    m_hContext = 0;
    EstablishContext(notifier);
  }
  const std::string& name = m_readerNames[static_cast<std::size_t>(readerIndex)];
  const LONG result = pcsc_.Connect(m_hContext, name.c_str(), shareMode, preferredProtocols, m_hCard, activeProtocol);
  if (result != SCARD_S_SUCCESS) {
    notifier.ApplicationMessage(texts::kReaderFailed);
    // The failed status is still returned to the caller after the message is shown.
    m_hCard = 0;
  }
  return result;
}

std::optional<std::string> ReaderSession::SelectReader(int readerIndex, Notifier& notifier) {
  if (!IsListedReader(readerIndex)) return std::nullopt;
  DWORD discardedProtocol = 0;
  // The connect result is not checked here. Direct connections carry no protocol, so the active
  // one is discarded.
  Reconnect(readerIndex, SCARD_SHARE_DIRECT, kNoPreferredProtocol, discardedProtocol, notifier);
  // Asked even after a failed connect, with the null handle; the library
  // answers that with a failure like any other.
  std::array<std::uint8_t, kFirmwareVersionSize> version{};
  std::uint32_t returned = 0;
  const OrvexStatus result =
      cardCommands_.Orvex_CmdGetFirmwareVersion(m_hCard, kSlot, version.size(), version.data(), &returned);
  if (result != kOrvexOk) {
    notifier.DialogMessage(texts::kFirmwareVersionFailed);
    return std::nullopt;
  }
  // On success the eight version bytes become the status line.
  return FirmwareStatusLine(version);
}

CardTypeOutcome ReaderSession::SelectCardType(int readerIndex, std::uint8_t cardType, Notifier& notifier) {
  CardTypeOutcome outcome;
  if (!IsListedReader(readerIndex)) return outcome;
  DWORD discardedProtocol = 0;
  if (Reconnect(readerIndex, SCARD_SHARE_DIRECT, kNoPreferredProtocol, discardedProtocol, notifier) !=
      SCARD_S_SUCCESS) {
    // A failed connect leaves switched false and both texts empty.
    return outcome;
  }
  if (cardCommands_.Orvex_SwitchCardMode(m_hCard, kSlot, cardType) != kOrvexOk) return outcome;
  // Set before the reset, so a later failure still enables the card buttons. For example, a failed
  // power cycle gives switched true with empty ATR and protocol texts.
  outcome.switched = true;

  std::vector<std::uint8_t> atr;
  if (pcsc::PowerCycleCard(pcsc_, m_hCard, atr) != SCARD_S_SUCCESS) return outcome;
  outcome.atrText = dialogs::BytesToHexText(atr);
  // Stores the protocol in m_activeProtocol, which the card monitor and the card buttons read.
  if (pcsc::ReadOrSelectProtocol(pcsc_, m_hCard, m_activeProtocol) != SCARD_S_SUCCESS) return outcome;
  outcome.protocolText = pcsc::ProtocolText(m_activeProtocol);
  return outcome;
}

void ReaderSession::EmvMode(int readerIndex, Notifier& notifier) {
  if (!IsListedReader(readerIndex)) return;
  // Unlike Reconnect, this keeps the current context rather than replacing it.
  if (m_hCard != 0) pcsc_.Disconnect(m_hCard, SCARD_LEAVE_CARD);
  m_hCard = 0;
  m_activeProtocol = 0;
  const std::string& name = m_readerNames[static_cast<std::size_t>(readerIndex)];
  if (pcsc_.Connect(m_hContext, name.c_str(), SCARD_SHARE_DIRECT, kNoPreferredProtocol, m_hCard, m_activeProtocol) !=
      SCARD_S_SUCCESS) {
    notifier.ApplicationMessage(texts::kReaderFailed);
    m_hCard = 0;
    return;
  }
  // Certification mode is set over the direct connection. That connection is then closed so the
  // reader can be reopened shared.
  cardCommands_.Orvex_SwitchCertificationMode(m_hCard, kCertificationModeOn);
  pcsc_.Disconnect(m_hCard, SCARD_LEAVE_CARD);
  m_hCard = 0;
  // The shared connection's result is not reported; a failed one leaves no
  // handle rather than the one just closed.
  if (pcsc_.Connect(m_hContext, name.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, m_hCard,
                    m_activeProtocol) != SCARD_S_SUCCESS) {
    m_hCard = 0;
  }
}

ReaderIdentity ReaderSession::ReadIdentity() {
  ReaderIdentity identity;
  // A failure leaves what was read so far (FFFF ids, no serial number, or
  // the ids alone): that is what the fields show.
  ReadReaderIdentity(pcsc_, m_hCard, identity);
  // The identity is read over the current handle, whatever its share mode.
  return identity;
}

FirmwareWriteOutcome ReaderSession::WriteFirmware(std::span<const std::uint8_t> image) {
  // Uses the current handle and the bound command table.
  return WriteFirmwareBlocks(cardCommands_, m_hCard, image);
}

void ReaderSession::Close() {
  // The handle is closed before the context that owns it is released. Both are zeroed, so a second
  // Close does nothing.
  if (m_hCard != 0) {
    pcsc_.Disconnect(m_hCard, SCARD_LEAVE_CARD);
    m_hCard = 0;
  }
  if (m_hContext != 0) {
    pcsc_.ReleaseContext(m_hContext);
    m_hContext = 0;
  }
}

}  // namespace quillon
