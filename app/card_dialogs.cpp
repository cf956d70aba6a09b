#include "app/card_dialogs.h"

#include "app/templates/main_template.h"
#include "dialogs/asyn_card_dlg.h"
#include "dialogs/inphone_dlg.h"

namespace quillon {

std::unique_ptr<framework::Dialog> MakeCardDialog(int buttonId, SCARDHANDLE card, DWORD activeProtocol, QWidget* parent,
                                                  framework::UserInterface& ui) {
  switch (buttonId) {
    case main_ids::kApduButton:
      return std::make_unique<dialogs::CAsynCardDlg>(card, activeProtocol, parent, ui);
    case main_ids::kInPhoneButton:
      return std::make_unique<dialogs::CInPhoneDlg>(card, parent, ui);
    default:
      return nullptr;
  }
}

}  // namespace quillon
