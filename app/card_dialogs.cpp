/*
 * Maps a card button's control ID to a newly built card dialog, handing each dialog only the parts
 * of the shared context it takes. Only the APDU dialog takes the active protocol. The APDU and
 * InPhone dialogs get no command table. The SLE4442 and AT24C dialogs are the only ones that take
 * both the command table and the PC/SC calls. An ID without a case yields null.
 */
#include "app/card_dialogs.h"

#include "app/templates/main_template.h"
#include "dialogs/asyn_card_dlg.h"
#include "dialogs/at24c_dlg.h"
#include "dialogs/at45d041_dlg.h"
#include "dialogs/at88sc102_dlg.h"
#include "dialogs/at88sc_dlg.h"
#include "dialogs/inphone_dlg.h"
#include "dialogs/sle4428_dlg.h"
#include "dialogs/sle4442_dlg.h"
#include "dialogs/sle6636_dlg.h"

namespace quillon {

std::unique_ptr<framework::Dialog> MakeCardDialog(int buttonId, const CardDialogContext& context) {
  switch (buttonId) {
    case main_ids::kApduButton:
      return std::make_unique<dialogs::CAsynCardDlg>(context.card, context.activeProtocol, context.parent, context.ui,
                                                     context.pcsc);
    case main_ids::kInPhoneButton:
      return std::make_unique<dialogs::CInPhoneDlg>(context.card, context.parent, context.ui, context.pcsc);
    // -- SLE4432/42, AT24C
    case main_ids::kSle4442Button:
      return std::make_unique<dialogs::CSLE4442Dlg>(context.card, context.commands, context.parent, context.ui,
                                                    context.pcsc);
    case main_ids::kAt24cButton:
      return std::make_unique<dialogs::CAT24CDlg>(context.card, context.commands, context.parent, context.ui,
                                                  context.pcsc);

    // -- SLE4418/28, AT88SC1608, AT45D041
    case main_ids::kSle4428Button:
      // From here on the dialogs are given the connection and the command table but no PC/SC
      // object.
      return std::make_unique<dialogs::CSLE4428Dlg>(context.card, context.commands, context.parent, context.ui);
    case main_ids::kAt45d041Button:
      return std::make_unique<dialogs::CAT45D041Dlg>(context.card, context.commands, context.parent, context.ui);
    case main_ids::kAt88scButton:
      return std::make_unique<dialogs::CAT88SCDlg>(context.card, context.commands, context.parent, context.ui);

    // -- AT88SC102, SLE6636
    case main_ids::kAt88sc102Button:
      return std::make_unique<dialogs::AT88SC102>(context.card, context.commands, context.parent, context.ui);
    case main_ids::kSle6636Button:
      return std::make_unique<dialogs::CSLE6636Dlg>(context.card, context.commands, context.parent, context.ui);

    default:
      // Any other ID, including a button that is not a card button, gives null, so the caller must
      // check the pointer before running a dialog.
      return nullptr;
  }
}

}  // namespace quillon
