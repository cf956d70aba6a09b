// The card dialog each card button opens.
#pragma once

#include <PCSC/winscard.h>

#include <QWidget>
#include <memory>

#include "framework/dialog.h"
#include "framework/user_interface.h"

namespace quillon {

// The dialog for card button `buttonId`, built on the main dialog's card
// handle (and, for "APDU", its active protocol); null for a card family whose
// dialog the application does not have, whose button then opens nothing.
std::unique_ptr<framework::Dialog> MakeCardDialog(int buttonId, SCARDHANDLE card, DWORD activeProtocol, QWidget* parent,
                                                  framework::UserInterface& ui);

}  // namespace quillon
