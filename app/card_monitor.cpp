#include "app/card_monitor.h"

#include <thread>

#include "app/card_reset.h"

namespace quillon {
namespace {

// What the controls start from in a pass: one blank each, which a reset that
// determines no protocol leaves in the protocol control.
constexpr const char* kBlankText = " ";

// The state bits of a state word; the upper 16 bits carry an event counter.
constexpr DWORD kStateBitsMask = 0xFFFF;

}  // namespace

CardStateMeaning ReadCardState(DWORD state) {
  const DWORD bits = state & kStateBitsMask;
  if ((bits & SCARD_ABSENT) != 0) return CardStateMeaning::kAbsent;
  if ((bits & SCARD_PRESENT) != 0 && (bits & SCARD_POWERED) == 0) return CardStateMeaning::kPresentUnpowered;
  return CardStateMeaning::kOther;
}

std::optional<MonitorTexts> CardMonitorPass(pcsc::PcscApi& pcsc, SCARDHANDLE card, DWORD* activeProtocol,
                                            bool& cardSeen) {
  MonitorTexts texts{kBlankText, kBlankText};
  DWORD state = 0;
  if (pcsc.Status(card, state) != SCARD_S_SUCCESS) return MonitorTexts{};
  const CardStateMeaning meaning = ReadCardState(state);
  if (meaning == CardStateMeaning::kAbsent) {
    cardSeen = false;
    return MonitorTexts{};
  }
  if (meaning == CardStateMeaning::kPresentUnpowered && !cardSeen) {
    cardSeen = true;
    if (ResetAndReadAtr(pcsc, card, texts.atr, texts.protocol, activeProtocol) != SCARD_S_SUCCESS) {
      return MonitorTexts{};
    }
    return texts;
  }
  return std::nullopt;
}

int CardMonitorThread(CardMonitorParams params) {
  bool cardSeen = false;
  while (params.run->load()) {
    params.cardAccess->Wait();
    const std::optional<MonitorTexts> texts =
        CardMonitorPass(*params.pcsc, *params.card, params.activeProtocol, cardSeen);
    const TextsVersion version = *params.textsVersion;
    params.cardAccess->Set();
    if (texts) params.showTexts(*texts, version);
    std::this_thread::sleep_for(kMonitorPause);
  }
  return 0;
}

}  // namespace quillon
