#include "app/quillon_app.h"

#include "app/quillon_dlg.h"

namespace quillon {

bool CQuillonApp::InitInstance() {
  CQuillonDlg dialog(pcsc_, nullptr, ui_);
  dialog.DoModal();  // its result is not used
  return false;
}

}  // namespace quillon
