#include "app/card_monitor.h"

#include <thread>

#include "app/card_reset.h"

namespace quillon {
namespace {

// What the controls start from in a pass: one blank each, which a reset that
// determines no protocol leaves in the protocol control.
constexpr const char* kBlankText = " ";

}  // namespace

std::optional<MonitorTexts> CardMonitorPass(pcsc::PcscApi& pcsc, SCARDHANDLE card, DWORD* activeProtocol,
                                            bool& cardSeen) {
  MonitorTexts texts{kBlankText, kBlankText};
  DWORD state = 0;
  if (pcsc.Status(card, state) != SCARD_S_SUCCESS) return MonitorTexts{};
  if (state == SCARD_ABSENT) {
    cardSeen = false;
    return MonitorTexts{};
  }
  if (state == SCARD_PRESENT && !cardSeen) {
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
