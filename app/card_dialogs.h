// The card dialog each card button opens.
#pragma once

#include <PCSC/winscard.h>

#include <QWidget>
#include <memory>

#include "cardlib/entry_point_table.h"
#include "framework/dialog.h"
#include "framework/user_interface.h"
#include "pcsc/pcsc_api.h"

namespace quillon {

// What a card dialog is built on: the main dialog's connection, card command
// table and PC/SC calls, and where it shows itself.
struct CardDialogContext {
  SCARDHANDLE card;
  DWORD activeProtocol;  // handed to the APDU dialog only
  const cardlib::EntryPointTable& commands;
  QWidget* parent;
  framework::UserInterface& ui;
  pcsc::PcscApi& pcsc;
};

// The dialog for card button `buttonId`; null for a card family whose dialog
// the application does not have, whose button then opens nothing.
std::unique_ptr<framework::Dialog> MakeCardDialog(int buttonId, const CardDialogContext& context);

}  // namespace quillon
