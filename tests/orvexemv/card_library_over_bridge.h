// Test fixture: the card command library as the application binds it (loaded
// by name, entry points resolved into its table), over the serial bridge to
// the reader emulator on a pseudo-terminal (see bridge_reader.h). The library
// tests, and the dialogs driven end to end, derive their fixtures from it.
#pragma once

#include <gtest/gtest.h>
#include <winscard.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cardlib/card_library.h"
#include "emulator/reader_emulator.h"
#include "tests/orvexemv/bridge_reader.h"
#include "wire/orvex_requests.h"

namespace testsupport {

// The data of an escape request frame as the reader received it (header and
// checksum stripped); nothing when `frame` is another request.
std::optional<std::vector<std::uint8_t>> EscapeData(const std::vector<std::uint8_t>& frame);

// The library's result for a request the reader refused with `status`.
constexpr OrvexStatus Refused(orvex::wire::AnswerStatus status) {
  return kOrvexRefusedBase | static_cast<std::uint8_t>(status);
}

class CardLibraryOverBridge : public ::testing::Test {
 protected:
  using Bytes = std::vector<std::uint8_t>;

  // The steps of StartReader besides starting the reader with `card`, in
  // their order: by default the card library is loaded and the card reset.
  struct ReaderStart {
    explicit ReaderStart(emulator::CardKind startCard = emulator::Options{}.card) : card(startCard) {}
    ReaderStart& WithoutCardLibrary() {
      cardLibrary = false;
      return *this;
    }
    ReaderStart& InFamily(std::uint8_t type) {
      cardType = type;
      return *this;
    }
    ReaderStart& WithoutColdReset() {
      coldReset = false;
      return *this;
    }

    emulator::CardKind card;
    // Load the card command library and resolve its entry points into lib_.
    bool cardLibrary = true;
    // Switch the reader to this card family (as the main dialog's card-type
    // selection does); needs the card library.
    std::optional<std::uint8_t> cardType;
    // Power the card down and cold-reset it; the protocol goes to protocol_.
    bool coldReset = true;
  };

  // Skips the test where the serial bridge is not the PC/SC library of this
  // process; otherwise runs the steps of `start`, each one a fatal failure if
  // it fails. True when the test may go on: not skipped, every step passed.
  bool StartReader(const ReaderStart& start);

  SCARDHANDLE Card() const { return reader_->Card(); }
  std::uint64_t Frames() const { return reader_->Emulator().FramesReceived(); }
  // The escape data of the last request the reader received (empty when it
  // was another request).
  Bytes LastEscape() const;
  // The escape data of the requests received since the reader's frame count
  // stood at `frames`, oldest first.
  std::vector<Bytes> EscapesSince(std::uint64_t frames) const;

  cardlib::EntryPointTable lib_;
  std::unique_ptr<BridgeReader> reader_;
  DWORD protocol_ = 0;
};

}  // namespace testsupport
