/*
 * Runs the asynchronous card dialog. The constructor ties the Send APDU button to OnSendApdu,
 * which reads the typed text and passes it to apdu::SendApdu along with the connection given at
 * construction. A short-lived DialogApduView routes the results back into this dialog's response
 * box and message boxes.
 */
#include "dialogs/asyn_card_dlg.h"

#include "dialogs/apdu_exchange.h"
#include "dialogs/card_dialog_caption.h"

namespace dialogs {
namespace {

// Shows the Send APDU outcome in this dialog: the response box directly, the
// two kinds of message box through the dialog's user interface.
class DialogApduView final : public apdu::ApduView {
 public:
  explicit DialogApduView(framework::Dialog& dialog) : dialog_(dialog) {}
  void SetResponse(const std::string& text) override { dialog_.SetItemText(asyn_card::kIdResponse, text); }
  void DialogMessage(const std::string& text) override { dialog_.MessageBox(text, kCardDialogMessageCaption); }
  void AppMessage(const std::string& text) override { dialog_.AppMessageBox(text); }

 private:
  framework::Dialog& dialog_;
};

}  // namespace

CAsynCardDlg::CAsynCardDlg(SCARDHANDLE card, DWORD protocol, QWidget* parent, framework::UserInterface& ui,
                           pcsc::PcscApi& pcsc)
    : Dialog(AsynCardTemplate(), parent, ui), m_hCard(card), m_protocol(protocol), m_pcsc(pcsc) {
  MapClick(asyn_card::kIdSendApdu, &CAsynCardDlg::OnSendApdu);
  MapClick(asyn_card::kIdStressTest, &CAsynCardDlg::OnStressTest);
  // Stop shares the empty Stress Test handler, so neither hidden button has any effect.
  MapClick(asyn_card::kIdStop, &CAsynCardDlg::OnStressTest);
}

CAsynCardDlg::~CAsynCardDlg() = default;

bool CAsynCardDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // Each opening starts with the default SELECT command in the APDU box.
  SetItemText(asyn_card::kIdApduText, asyn_card::kDefaultApdu);
  return true;
}

void CAsynCardDlg::OnSendApdu() {
  DialogApduView view(*this);
  // A new view is built for each click. The returned outcome is dropped because SendApdu has
  // already shown it in every branch.
  apdu::SendApdu(GetItemText(asyn_card::kIdApduText), m_hCard, m_protocol, m_pcsc, view);
}

void CAsynCardDlg::OnStressTest() {}

}  // namespace dialogs
