/*
 * Builds the About box from its template and gives it the application icon once the base dialog's
 * initialisation has run.
 */
#include "app/about_dlg.h"

#include "app/app_icon.h"
#include "app/templates/about_template.h"

namespace quillon {

CAboutDlg::CAboutDlg(QWidget* parent, framework::UserInterface& ui) : Dialog(AboutTemplate(), parent, ui) {}

bool CAboutDlg::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  SetIcon(ApplicationIcon());
  return result;
}

}  // namespace quillon
