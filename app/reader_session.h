// The main dialog's PC/SC side without its widgets: the resource-manager
// context, the reader list, the one connection on the selected reader, the
// card command library and the active protocol.
//
// Each operation is one handler's work between taking the card access event
// and giving it back; the dialog takes and gives the event and moves the
// results into its controls. Message boxes are shown through the Notifier
// while the operation runs, so the monitor pauses until they are dismissed.
#pragma once

#include <PCSC/winscard.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/firmware_download.h"
#include "app/notifier.h"
#include "app/reader_identity.h"
#include "app/reader_texts.h"
#include "cardlib/card_library.h"
#include "pcsc/pcsc_api.h"

namespace quillon {

// What InitializeReaders leaves for the dialog to show.
struct ReaderListing {
  std::vector<std::string> readers;    // the names to list, in order
  std::optional<std::string> caption;  // the new window caption; none when the library did not load
  bool selectFirstReader = false;      // a reader is listed and the library loaded
};

// What a card-type selection leaves for the dialog to show.
struct CardTypeOutcome {
  bool switched = false;  // the reader took the card family: EnableCardButtons with the type
  std::string atrText;    // empty unless the reset succeeded
  std::string protocolText;
};

class ReaderSession {
 public:
  ReaderSession(pcsc::PcscApi& pcsc, std::string cardLibraryFileName = cardlib::kCardLibraryFileName);
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;

  // Loads and binds the card command library (once), establishes a context
  // when there is none, lists the readers and asks the library for its
  // version. Made before the card monitor starts, so without the event.
  ReaderListing InitializeReaders(Notifier& notifier);

  // Fills the reader names and count from `context`; returns the PC/SC status.
  LONG ListReaders(SCARDCONTEXT context);

  // Reconnects, direct, to reader `readerIndex` and asks for the firmware
  // version. Returns the status line on success; a failed query shows
  // "Orvex_CmdGetFirmwareVersion FAIL." and returns nothing.
  std::optional<std::string> SelectReader(int readerIndex, Notifier& notifier);

  // Reconnects, direct, to reader `readerIndex`, switches the reader into
  // `cardType`, power-cycles the card and reads or selects its protocol.
  CardTypeOutcome SelectCardType(int readerIndex, std::uint8_t cardType, Notifier& notifier);

  // Reconnects, direct, switches certification mode on, then reconnects
  // shared with T=0 or T=1 preferred.
  void EmvMode(int readerIndex, Notifier& notifier);

  // Reads the reader's vendor id, product id and serial number from its
  // descriptor memory on the connection; FFFF ids and no serial number when
  // they cannot be read.
  ReaderIdentity ReadIdentity();

  // Writes the first eight 256-byte blocks of `image` into the reader's
  // firmware RAM, stopping at the first failure.
  FirmwareWriteOutcome WriteFirmware(std::span<const std::uint8_t> image);

  // Closes the connection (leaving the card) and releases the context.
  void Close();

  // The values the card monitor and the card buttons work with, held under the card access event.
  SCARDHANDLE& card() { return m_hCard; }
  DWORD& activeProtocol() { return m_activeProtocol; }
  SCARDHANDLE card() const { return m_hCard; }
  DWORD activeProtocol() const { return m_activeProtocol; }
  SCARDCONTEXT context() const { return m_hContext; }
  std::uint8_t readerCount() const { return m_readerCount; }
  const std::string& readerName(std::size_t index) const { return m_readerNames.at(index); }
  bool cardLibraryLoaded() const { return m_hCardLib != nullptr; }
  const cardlib::EntryPointTable& cardCommands() const { return cardCommands_; }

 private:
  bool IsListedReader(int readerIndex) const;
  // Closes an open connection and replaces the context; then connects to the
  // reader. Returns the connect result (a failed connect leaves m_hCard 0).
  LONG Reconnect(int readerIndex, DWORD shareMode, DWORD preferredProtocols, DWORD& activeProtocol, Notifier& notifier);
  void EstablishContext(Notifier& notifier);

  pcsc::PcscApi& pcsc_;
  const std::string cardLibraryFileName_;
  cardlib::EntryPointTable cardCommands_;

  SCARDHANDLE m_hCard = 0;
  SCARDCONTEXT m_hContext = 0;
  std::array<std::string, kMaxReaders> m_readerNames;
  std::uint8_t m_readerCount = 0;
  platform::LibraryHandle m_hCardLib = nullptr;
  DWORD m_activeProtocol = 0;
};

}  // namespace quillon
