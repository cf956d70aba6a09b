// The main dialog, template 102: the bench's front panel for one reader.
//
// The dialog holds the widgets and the message map; the PC/SC side lives in
// ReaderSession and the card monitor in CardMonitorThread. Every handler that
// touches the card takes the card access event first and gives it back on
// every path out.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/bridge_settings.h"
#include "app/card_monitor.h"
#include "app/notifier.h"
#include "app/reader_session.h"
#include "framework/dialog.h"
#include "pcsc/pcsc_api.h"
#include "platform/event.h"

namespace quillon {

class CQuillonDlg : public framework::Dialog, private Notifier {
 public:
  // `pcsc` serves every PC/SC call, `ui` the message boxes of this dialog and
  // of the card dialogs it opens.
  explicit CQuillonDlg(pcsc::PcscApi& pcsc, QWidget* parent = nullptr,
                       framework::UserInterface& ui = framework::DefaultUserInterface(),
                       std::string cardLibraryFileName = cardlib::kCardLibraryFileName);
  // Stops the card monitor and waits for it, then closes the connection
  // (leaving the card) and releases the context.
  ~CQuillonDlg() override;

  // The card access event: taken by every card operation, held by a card
  // button while its dialog is open.
  platform::Event& CardAccessEvent() { return cardAccess_; }
  const ReaderSession& Session() const { return session_; }
  const BridgeSettings& Settings() const { return m_bridgeSettings; }
  // Whether the card monitor thread is still running.
  bool MonitorRunning() const { return monitor_.joinable(); }
  // Clears the monitor's run flag and waits for its thread to end.
  void StopCardMonitor();

  // Handlers, public so that the message map's sources and tests name the same operations.
  void InitializeReaders();
  void OnSelchangeReader();
  void OnSelchangeCardType();
  void OnEmvMode();
  void EnableCardButtons(std::uint8_t cardType);
  void OnOpenCardDialog(int buttonId);
  void OnGetReaderInfo();
  void OnWriteFirmware();

 protected:
  bool OnInitDialog() override;
  void OnSysCommand(unsigned id) override;
  void OnDestroy() override;

 private:
  // Notifier: message boxes shown while a handler holds the event.
  void ApplicationMessage(std::string_view text) override;
  void DialogMessage(std::string_view text) override;

  void PrepareSerialSettings();
  void SaveSerialSelections();
  void StartCardMonitor();
  // Runs on the user-interface thread with the texts of a monitor pass.
  void ShowMonitorTexts(const MonitorTexts& texts, TextsVersion version);

  pcsc::PcscApi& pcsc_;
  ReaderSession session_;
  BridgeSettings m_bridgeSettings;
  platform::Event cardAccess_{platform::ResetMode::Automatic, true};
  std::atomic<bool> monitorRun_{false};
  std::thread monitor_;
  // Texts of a monitor pass that arrived while a card dialog was open: the
  // main dialog's texts stay as they were until the card dialog closes.
  bool cardDialogOpen_ = false;
  std::optional<std::pair<MonitorTexts, TextsVersion>> deferredTexts_;
  // Counted up, under the event, by each handler that writes the ATR and
  // protocol texts itself; monitor texts of an older version are dropped.
  TextsVersion textsVersion_ = 0;
};

}  // namespace quillon
