/*
 * Runs the SLE4432/4442 dialog. The constructor ties each button to a handler, and OnInitDialog
 * fills the fields. Each handler reads the fields it needs and hands them to an sle4442 operation,
 * together with the card handle, command table and PC/SC interface that Access bundles. Results
 * come back through a DialogView made for that one call, which writes either into m_response or
 * straight into the controls.
 */
#include "dialogs/sle4442_dlg.h"

#include <thread>

#include "dialogs/card_dialog_caption.h"
#include "framework/data_exchange.h"

namespace dialogs {

namespace {

using namespace sle4442;

// Initial texts of the command rows: Addr, Data, ReplyLen.
struct RowTexts {
  const char* addr;
  const char* data;
  const char* replyLen;
};
// Entry i belongs to kRows[i]. For example, the read-main-memory row starts with ReplyLen "FF",
// and the update-security-memory row starts with address "1".
constexpr RowTexts kRowTexts[] = {
    {"0", "0", "FF"}, {"0", "0", "0"}, {"0", "0", "4"}, {"0", "0", "0"},
    {"0", "0", "4"},  {"1", "0", "0"}, {"0", "0", "0"},
};
// Keeps both tables the same length, so the shared index in OnInitDialog cannot run past either
// one.
static_assert(std::size(kRowTexts) == std::size(kRows));

// Shows the operations' outcome in this dialog.
class DialogView final : public Sle4442View {
 public:
  DialogView(framework::Dialog& dialog, std::string& response) : dialog_(dialog), response_(response) {}
  // The text is stored in m_response, and UpdateData(false) then copies it into the response box
  // through DoDataExchange.
  void SetResponseText(const std::string& text) override {
    response_ = text;
    dialog_.UpdateData(false);
  }
  // Writes the control directly, so m_response keeps its old text until the next SetResponseText.
  void SetResponseBox(const std::string& text) override { dialog_.SetItemText(kIdResponse, text); }
  void SetDataText(const std::string& text) override { dialog_.SetItemText(kIdMmData, text); }
  void DialogMessage(const std::string& text) override { dialog_.MessageBox(text, kCardDialogMessageCaption); }
  void AppMessage(const std::string& text) override { dialog_.AppMessageBox(text); }
  void EnableVerify(bool enable) override { dialog_.EnableItem(kIdVerify, enable); }
  void EnableChange(bool enable) override { dialog_.EnableItem(kIdChange, enable); }

 private:
  // These refer to the owning dialog and its m_response. The view exists only inside one handler
  // call, so it never outlives them.
  framework::Dialog& dialog_;
  std::string& response_;
};

}  // namespace

CSLE4442Dlg::CSLE4442Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                         framework::UserInterface& ui, pcsc::PcscApi& pcsc)
    : Dialog(Sle4442Template(), parent, ui), m_hCard(card), m_commands(commands), m_pcsc(pcsc) {
  MapClick(kIdInitialize, &CSLE4442Dlg::OnInitialize);
  MapClick(kIdVerify, &CSLE4442Dlg::OnVerify);
  MapClick(kIdChange, &CSLE4442Dlg::OnChange);
  MapClick(kIdReadMainMemory, &CSLE4442Dlg::OnReadMainMemory);
  MapClick(kIdUpdateMainMemory, &CSLE4442Dlg::OnUpdateMainMemory);
  MapClick(kIdReadProtectionMemory, &CSLE4442Dlg::OnReadProtectionMemory);
  MapClick(kIdWriteProtectionMemory, &CSLE4442Dlg::OnWriteProtectionMemory);
  MapClick(kIdReadSecurityMemory, &CSLE4442Dlg::OnReadSecurityMemory);
  MapClick(kIdUpdateSecurityMemory, &CSLE4442Dlg::OnUpdateSecurityMemory);
  MapClick(kIdCompareVerificationData, &CSLE4442Dlg::OnCompareVerificationData);
  MapClick(kIdWriteMm, &CSLE4442Dlg::OnWriteMm);
  MapClick(kIdReadMm, &CSLE4442Dlg::OnReadMm);
  MapClick(kIdWriteProtect, &CSLE4442Dlg::OnWriteProtect);
  MapClick(kIdClear, &CSLE4442Dlg::OnClear);
}

CSLE4442Dlg::~CSLE4442Dlg() = default;

// The base OnInitDialog runs first so the fields exist before their limits and texts are set.
// Change stays disabled until a successful Verify enables it.
bool CSLE4442Dlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetItemText(kIdPin, kDefaultPin);
  EnableItem(kIdChange, false);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const RowFields& row = kRows[i];
    // Each of the row's three fields gets the two-character limit and its starting text from
    // kRowTexts.
    for (const auto& [id, text] : {std::pair{row.addr, kRowTexts[i].addr}, std::pair{row.data, kRowTexts[i].data},
                                   std::pair{row.replyLen, kRowTexts[i].replyLen}}) {
      SetLimit(id, kRowFieldLimit);
      SetItemText(id, text);
    }
  }
  for (const int id : {kIdMmAddress, kIdMmLength}) {
    SetLimit(id, kRowFieldLimit);
    SetItemText(id, "0");
  }
  SetLimit(kIdMmData, kMmDataLimit);
  SetItemText(kIdMmData, "");
  return true;
}

void CSLE4442Dlg::DoDataExchange(framework::DataExchange& dx) {
  dx.Text(kIdResponse, m_response);
}

void CSLE4442Dlg::OnOK() {}

// Passes the field's current text to the shared FieldByte. With the default buffer size, up to 259
// characters are parsed.
std::uint8_t CSLE4442Dlg::FieldByte(int id, std::size_t bufferSize) const {
  return sle4442::FieldByte(GetItemText(id), bufferSize);
}

void CSLE4442Dlg::OnInitialize() {
  DialogView view(*this, m_response);
  // Passing sleep_for makes Initialize block this thread for its pause between power down and cold
  // reset.
  Initialize(Access(), view, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void CSLE4442Dlg::OnVerify() {
  DialogView view(*this, m_response);
  Verify(Access(), GetItemText(kIdPin), view);
}

void CSLE4442Dlg::OnChange() {
  DialogView view(*this, m_response);
  Change(Access(), GetItemText(kIdPin), view);
}

void CSLE4442Dlg::OnReadMainMemory() {
  DialogView view(*this, m_response);
  // In this row the ReplyLen field supplies the read length.
  ReadMainMemoryRow(Access(), FieldByte(kRows[0].addr), FieldByte(kRows[0].replyLen), view);
}

void CSLE4442Dlg::OnUpdateMainMemory() {
  DialogView view(*this, m_response);
  UpdateMainMemoryRow(Access(), FieldByte(kRows[1].addr), FieldByte(kRows[1].data), view);
}

void CSLE4442Dlg::OnReadProtectionMemory() {
  DialogView view(*this, m_response);
  // No field is read, because the operation uses its own fixed read length.
  ReadProtectionMemoryRow(Access(), view);
}

void CSLE4442Dlg::OnWriteProtectionMemory() {
  DialogView view(*this, m_response);
  WriteProtectionMemoryRow(Access(), FieldByte(kRows[3].addr), FieldByte(kRows[3].data), view);
}

void CSLE4442Dlg::OnReadSecurityMemory() {
  DialogView view(*this, m_response);
  ReadSecurityMemoryRow(Access(), view);
}

void CSLE4442Dlg::OnUpdateSecurityMemory() {
  DialogView view(*this, m_response);
  UpdateSecurityMemoryRow(Access(), FieldByte(kRows[5].addr), FieldByte(kRows[5].data), view);
}

void CSLE4442Dlg::OnCompareVerificationData() {
  DialogView view(*this, m_response);
  CompareVerificationDataRow(Access(), FieldByte(kRows[6].addr), FieldByte(kRows[6].data), view);
}

void CSLE4442Dlg::OnWriteMm() {
  DialogView view(*this, m_response);
  WriteMainMemoryRun(Access(), FieldByte(kIdMmAddress), FieldByte(kIdMmLength), GetItemText(kIdMmData), view);
}

void CSLE4442Dlg::OnReadMm() {
  DialogView view(*this, m_response);
  // Read MM parses at most four characters of each field, whereas Write MM and Write Protect take
  // up to 259.
  ReadMainMemoryRun(Access(), FieldByte(kIdMmAddress, kReadMmFieldBuffer), FieldByte(kIdMmLength, kReadMmFieldBuffer),
                    view);
}

void CSLE4442Dlg::OnWriteProtect() {
  DialogView view(*this, m_response);
  WriteProtectRun(Access(), FieldByte(kIdMmAddress), FieldByte(kIdMmLength), GetItemText(kIdMmData), view);
}

void CSLE4442Dlg::OnClear() {
  // Only the data field is emptied; the address, the length and the response are left as they are.
  SetItemText(kIdMmData, "");
}

}  // namespace dialogs
