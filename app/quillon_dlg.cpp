/*
 * Runs the main dialog. Handlers for the reader, serial, card-type, EMV, reader-info and firmware
 * controls call into session_ and show its results. A background thread started in OnInitDialog
 * watches the card and posts ATR and protocol texts back to the user-interface thread. Every
 * handler that reaches the card holds cardAccess_ between Wait and Set, and the monitor thread
 * receives the same object. textsVersion_ and deferredTexts_ keep polled texts from overwriting
 * newer ones, or from changing the main dialog while a card dialog is modal.
 */
#include "app/quillon_dlg.h"

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "app/app_texts.h"
#include "app/card_dialogs.h"
#include "app/card_types.h"
#include "app/hex_image.h"
#include "app/serial_lists.h"
#include "app/templates/main_template.h"

namespace quillon {

CQuillonDlg::CQuillonDlg(pcsc::PcscApi& pcsc, QWidget* parent, framework::UserInterface& ui,
                         std::string cardLibraryFileName)
    : Dialog(MainTemplate(), parent, ui), pcsc_(pcsc), session_(pcsc, std::move(cardLibraryFileName)) {
  // All three lists share one handler, so a new baud rate or COM port also saves the selections
  // and reconnects the selected reader.
  MapSelChange(main_ids::kReaderList, &CQuillonDlg::OnSelchangeReader);
  MapSelChange(main_ids::kBaudRateList, &CQuillonDlg::OnSelchangeReader);
  MapSelChange(main_ids::kComPortList, &CQuillonDlg::OnSelchangeReader);
  MapSelChange(main_ids::kCardTypeList, &CQuillonDlg::OnSelchangeCardType);
  MapClick(main_ids::kComCheck, &CQuillonDlg::InitializeReaders);
  MapClick(main_ids::kEmvModeRadio, &CQuillonDlg::OnEmvMode);
  MapClick(main_ids::kGetReaderInfo, &CQuillonDlg::OnGetReaderInfo);
  MapClick(main_ids::kWriteFirmware, &CQuillonDlg::OnWriteFirmware);
  // One single-button range per card type; OnOpenCardDialog receives the clicked id and chooses
  // the dialog from it.
  for (const CardTypeEntry& entry : kCardTypes) {
    MapClickRange(entry.buttonId, entry.buttonId, &CQuillonDlg::OnOpenCardDialog);
  }
}

CQuillonDlg::~CQuillonDlg() {
  // The monitor may be in a pass on the connection: it has to be gone before
  // the connection and the context are.
  StopCardMonitor();
  session_.Close();
}

bool CQuillonDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // The window system offers no system menu to extend: the entry goes into
  // the dialog's context menu and arrives as the same system command.
  AddSystemMenuItem(kSysCommandAbout, kAboutMenuText);
  // Button 1182 stays hidden; this entry is the user's way to it.
  AddSystemMenuItem(kSysCommandWriteFirmware, texts::kWriteFirmwareMenuText);
  SetIcon(ApplicationIcon());
  // These stay disabled until a reader is selected; OnSelchangeReader enables them.
  EnableItem(main_ids::kCardTypeList, false);
  EnableItem(main_ids::kGetReaderInfo, false);
  EnableItem(main_ids::kWriteFirmware, false);
  // May select the first reader and enable the controls above. The monitor starts last, after the
  // list and the session are set up.
  InitializeReaders();
  EnableCardButtons(kNoCardType);
  StartCardMonitor();
  return true;
}

void CQuillonDlg::OnSysCommand(unsigned id) {
  // Both added entries are matched after masking; every other command goes to the base handler.
  if ((id & framework::kSysCommandMask) == kSysCommandAbout) {
    CAboutDlg about(this, Ui());
    about.DoModal();
    return;
  }
  if ((id & framework::kSysCommandMask) == kSysCommandWriteFirmware) {
    // As a click on the button would: nothing while it is disabled.
    if (IsItemEnabled(main_ids::kWriteFirmware)) OnWriteFirmware();
    return;
  }
  Dialog::OnSysCommand(id);
}

void CQuillonDlg::OnDestroy() {
  // The monitor ends at its next pass; the destructor waits for it.
  monitorRun_.store(false);
  Dialog::OnDestroy();
}

void CQuillonDlg::ApplicationMessage(std::string_view text) {
  AppMessageBox(std::string(text));
}

void CQuillonDlg::DialogMessage(std::string_view text) {
  MessageBox(std::string(text), texts::kTemplateCaption);
}

void CQuillonDlg::PrepareSerialSettings() {
  // Reset to defaults before loading. A list that already has a selection keeps it; only empty
  // ones get the loaded value.
  m_bridgeSettings = BridgeSettings{};
  EnableItem(main_ids::kBaudRateList, true);
  EnableItem(main_ids::kComPortList, true);
  LoadSerialSettings(m_bridgeSettings);
  if (Selection(main_ids::kBaudRateList) == kNoSelection)
    Select(main_ids::kBaudRateList, BaudListIndexFor(m_bridgeSettings));
  if (Selection(main_ids::kComPortList) == kNoSelection)
    Select(main_ids::kComPortList, ComListIndexFor(m_bridgeSettings));
}

void CQuillonDlg::SaveSerialSelections() {
  TakeListSelections(Selection(main_ids::kBaudRateList), Selection(main_ids::kComPortList), m_bridgeSettings);
  SaveSerialSettings(m_bridgeSettings);
}

void CQuillonDlg::InitializeReaders() {
  ClearList(main_ids::kReaderList);
  PrepareSerialSettings();
  const ReaderListing listing = session_.InitializeReaders(*this);
  for (const std::string& name : listing.readers) AddListItem(main_ids::kReaderList, name);
  if (listing.caption) SetCaption(*listing.caption);
  if (listing.selectFirstReader) {
    Select(main_ids::kReaderList, 0);
    OnSelchangeReader();
  }
}

void CQuillonDlg::OnSelchangeReader() {
  // Every path below calls Set, including the early return; a missed Set would leave the monitor
  // and later handlers waiting forever.
  cardAccess_.Wait();
  const int readerIndex = Selection(main_ids::kReaderList);
  // Written before the reconnection below, so that the bridge opens the port
  // and speed just chosen.
  SaveSerialSelections();
  if (readerIndex == kNoSelection) {
    cardAccess_.Set();
    return;
  }
  if (const std::optional<std::string> statusLine = session_.SelectReader(readerIndex, *this)) {
    SetItemText(main_ids::kStatusLine, *statusLine);
  }
  cardAccess_.Set();
  EnableItem(main_ids::kCardTypeList, true);
  EnableItem(main_ids::kGetReaderInfo, true);
  EnableItem(main_ids::kWriteFirmware, true);  // stays hidden
}

void CQuillonDlg::OnSelchangeCardType() {
  cardAccess_.Wait();
  // Texts the monitor posted under the old version are then dropped by ShowMonitorTexts and cannot
  // overwrite this handler's result.
  ++textsVersion_;
  SetItemText(main_ids::kAtrText, "");
  SetItemText(main_ids::kProtocolText, "");
  const std::uint8_t cardType = CardTypeOfSelection(Selection(main_ids::kCardTypeList));
  const CardTypeOutcome outcome = session_.SelectCardType(Selection(main_ids::kReaderList), cardType, *this);
  // The buttons change only when the session reports a switch; the texts are shown either way.
  if (outcome.switched) EnableCardButtons(cardType);
  SetItemText(main_ids::kAtrText, outcome.atrText);
  SetItemText(main_ids::kProtocolText, outcome.protocolText);
  cardAccess_.Set();
}

void CQuillonDlg::OnEmvMode() {
  cardAccess_.Wait();
  session_.EmvMode(Selection(main_ids::kReaderList), *this);
  cardAccess_.Set();
}

void CQuillonDlg::EnableCardButtons(std::uint8_t cardType) {
  for (const CardButtonState& state : CardButtonStates(cardType)) EnableItem(state.buttonId, state.enabled);
}

void CQuillonDlg::OnOpenCardDialog(int buttonId) {
  cardAccess_.Wait();
  std::unique_ptr<framework::Dialog> cardDialog = MakeCardDialog(
      buttonId, {session_.card(), session_.activeProtocol(), session_.cardCommands(), this, Ui(), pcsc_});
  if (cardDialog) {
    // While true, ShowMonitorTexts stores polled texts instead of showing them.
    cardDialogOpen_ = true;
    cardDialog->DoModal();
    cardDialogOpen_ = false;
  }
  cardAccess_.Set();
  cardDialog.reset();
  // The pair is copied out and cleared before showing it; the version check still applies, so
  // texts made stale in the meantime are dropped.
  if (deferredTexts_) {
    const auto [texts, version] = *deferredTexts_;
    deferredTexts_.reset();
    ShowMonitorTexts(texts, version);
  }
}

void CQuillonDlg::OnGetReaderInfo() {
  cardAccess_.Wait();
  const ReaderIdentity identity = session_.ReadIdentity();
  SetItemText(main_ids::kVendorId, IdText(identity.vendorId));
  SetItemText(main_ids::kProductId, IdText(identity.productId));
  SetItemText(main_ids::kSerialNumber, identity.serialNumber);
  cardAccess_.Set();
}

void CQuillonDlg::OnWriteFirmware() {
  // Held while the file dialog and the message boxes are up too.
  cardAccess_.Wait();
  // Zero-filled, so addresses the file leaves out stay 0 in the image.
  std::vector<std::uint8_t> image(kFirmwareImageSize, 0);
  HexImageReader reader;
  framework::FileOpenOptions options;
  options.filter = kFirmwareFileFilter;
  options.mustExist = true;
  if (const std::optional<std::string> path = OpenFileDialog(options)) {
    std::size_t imageLength = 0;
    if (!reader.Open(*path)) {
      DialogMessage(texts::kOpenHexFileFailed);
    } else if (!reader.ReadImage(image, imageLength, kFirmwareImageBase)) {
      // Closed before the message box so the file is not held open while it is up.
      reader.Close();
      DialogMessage(texts::kReadHexFileFailed);
    } else {
      reader.Close();
      // Eight blocks whatever the image's length.
      const FirmwareWriteOutcome outcome = session_.WriteFirmware(image);
      if (outcome.result != kOrvexOk) DialogMessage(FirmwareWriteFailureText(outcome));
    }
  }
  cardAccess_.Set();
  reader.Close();
}

void CQuillonDlg::StartCardMonitor() {
  CardMonitorParams params;
  params.card = &session_.card();
  params.activeProtocol = &session_.activeProtocol();
  params.textsVersion = &textsVersion_;
  // The Poster is captured by value; the posted closure copies `texts`, so it does not depend on
  // the monitor's buffers.
  params.showTexts = [poster = Poster(), this](const MonitorTexts& texts, TextsVersion version) {
    // Queued: runs on the user-interface thread, and is dropped once the
    // dialog is gone.
    poster.Post([this, texts, version] { ShowMonitorTexts(texts, version); });
  };
  params.cardAccess = &cardAccess_;
  params.run = &monitorRun_;
  params.pcsc = &pcsc_;
  monitorRun_.store(true);
  // The params point at members, which stay valid because StopCardMonitor joins the thread before
  // they are destroyed.
  monitor_ = std::thread(CardMonitorThread, std::move(params));
}

void CQuillonDlg::StopCardMonitor() {
  monitorRun_.store(false);
  if (monitor_.joinable()) monitor_.join();
}

void CQuillonDlg::ShowMonitorTexts(const MonitorTexts& texts, TextsVersion version) {
  // Made before a handler showed texts of its own: what it found is older.
  if (version != textsVersion_) return;
  if (cardDialogOpen_) {
    // Only the latest texts are kept, since emplace replaces any earlier pending pair.
    deferredTexts_.emplace(texts, version);
    return;
  }
  SetItemText(main_ids::kAtrText, texts.atr);
  SetItemText(main_ids::kProtocolText, texts.protocol);
}

}  // namespace quillon
