// The card monitor: a worker thread that follows card insertion and removal.
//
// Every 100 ms it takes the card access event, asks for the card state on the
// main dialog's connection, resets a newly inserted card, and gives the event
// back. The texts a pass decides on (ATR and protocol) are handed to the user
// interface only after the event is given back, through a call that never
// waits for the user-interface thread: a handler of that thread may at the
// same moment be waiting for the event.
#pragma once

#include <PCSC/winscard.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pcsc/pcsc_api.h"
#include "platform/event.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kMonitorPause{100};

// The texts of the ATR control (1009) and the protocol control (1012).
struct MonitorTexts {
  std::string atr;
  std::string protocol;
  friend bool operator==(const MonitorTexts&, const MonitorTexts&) = default;
};

// Stamps the texts of a pass with the version of the controls' texts it was
// made against. A handler that writes the texts itself counts the version up
// while it holds the event, so that texts of a pass made before it, still on
// their way to the user-interface thread, are recognised as older and dropped
// instead of overwriting what the handler showed.
using TextsVersion = std::uint64_t;

struct CardMonitorParams {
  SCARDHANDLE* card = nullptr;                 // the main dialog's connection; read under the event
  DWORD* activeProtocol = nullptr;             // the main dialog's protocol; written under the event
  const TextsVersion* textsVersion = nullptr;  // read under the event
  // Shows the texts of a pass in the ATR and protocol controls. Called from
  // the monitor thread after the event has been given back; must not wait
  // for the user-interface thread.
  std::function<void(const MonitorTexts&, TextsVersion)> showTexts;
  platform::Event* cardAccess = nullptr;  // the card access event
  std::atomic<bool>* run = nullptr;       // cleared when the main window goes
  pcsc::PcscApi* pcsc = nullptr;
};

// What a card state word from SCardStatus means to the monitor, read by
// pcsc-lite's bit names with the event counter (upper 16 bits) masked off, so
// that the same words read alike from pcscd and from the serial bridge.
enum class CardStateMeaning {
  kAbsent,            // SCARD_ABSENT
  kPresentUnpowered,  // SCARD_PRESENT without SCARD_POWERED
  kOther,             // powered (negotiable, specific), unknown and so on
};
CardStateMeaning ReadCardState(DWORD state);

// One pass on `card`, made while the caller holds the card access event:
// - the state query fails, or the card is absent: both texts empty (absent
//   also clears `cardSeen`);
// - the card is present, not powered, and not yet seen: it is reset; the
//   texts are its ATR and protocol, or both empty when the reset fails; the
//   card is seen from now on;
// - any other state: nothing to show (nullopt).
std::optional<MonitorTexts> CardMonitorPass(pcsc::PcscApi& pcsc, SCARDHANDLE card, DWORD* activeProtocol,
                                            bool& cardSeen);

// The monitor thread's body: passes until `run` is cleared (tested before
// each pass). Returns 0.
int CardMonitorThread(CardMonitorParams params);

}  // namespace quillon
