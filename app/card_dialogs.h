// The card dialog each card button opens.
#pragma once

#include <PCSC/winscard.h>

#include <QWidget>
#include <memory>

#include "cardlib/entry_point_table.h"
#include "framework/dialog.h"
#include "framework/user_interface.h"

namespace quillon {

// What a card dialog is built on: the main dialog's connection and card
// command table, and where it shows itself.
struct CardDialogContext {
  SCARDHANDLE card;
  DWORD activeProtocol;  // handed to the APDU dialog only
  const cardlib::EntryPointTable& commands;
  QWidget* parent;
  framework::UserInterface& ui;
};

// The dialog for card button `buttonId`; null for a card family whose dialog
// the application does not have, whose button then opens nothing.
std::unique_ptr<framework::Dialog> MakeCardDialog(int buttonId, const CardDialogContext& context);

}  // namespace quillon
