/*
 * Dialog for the AT45D041 data-flash commands. One handler serves button identifiers 1105 to 1122:
 * it looks the command up in the steps table, reads the page, address and read-length fields as
 * numbers, converts the data text into a 2048-byte write buffer and makes one AT45D041Cmd call.
 * The success or failure text goes to m_response, and UpdateData(false) shows it.
 */
#include "dialogs/at45d041_dlg.h"

#include <array>

#include "dialogs/at45d041_steps.h"
#include "dialogs/text_conversions.h"

namespace dialogs {

namespace {
using namespace at45d041;
constexpr std::uint32_t kSlot = 0;
// Number converts at most this many characters of a field.
constexpr std::size_t kFieldCharacters = 259;
}  // namespace

CAT45D041Dlg::CAT45D041Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                           framework::UserInterface& ui)
    : Dialog(At45d041Template(), parent, ui), m_hCard(card), m_commands(commands) {
  MapClickRange(kFirstCommandId, kLastCommandId, &CAT45D041Dlg::OnCommand);
}

CAT45D041Dlg::~CAT45D041Dlg() = default;

bool CAT45D041Dlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetItemText(kIdPage, kInitialPage);
  SetItemText(kIdAddress, kInitialAddress);
  SetItemText(kIdReadLength, kInitialReadLength);
  SetItemText(kIdData, kInitialData);
  return true;
}

void CAT45D041Dlg::DoDataExchange(framework::DataExchange& dx) {
  dx.Text(kIdResponse, m_response);
}

std::uint32_t CAT45D041Dlg::Number(int id) const {
  const std::string text = GetItemText(id);
  return HexTextToNumber(std::string_view(text).substr(0, kFieldCharacters));
}

void CAT45D041Dlg::OnCommand(int id) {
  const Command* command = FindCommand(id);
  // An identifier in the mapped range with no table entry makes no call and leaves the response
  // box as it was.
  if (command == nullptr) return;
  const std::uint32_t page = Number(kIdPage);
  const std::uint32_t address = Number(kIdAddress);
  const std::uint32_t lengthField = Number(kIdReadLength);
  std::array<std::uint8_t, kWriteBufferSize> writeBuffer{};
  // Text beyond the buffer is cut off: only what fits is sent.
  const std::uint32_t dataCount = WriteCount(HexTextToBytes(writeBuffer, GetItemText(kIdData)));
  std::array<std::uint8_t, kReadBufferSize> readBuffer{};
  std::uint32_t received = 0;
  // Lengths come from the command entry: data is sent only for kData commands, and the read length
  // is the field, 1 or 0. For example, Get Status Register sends no data bytes and asks for 1.
  const OrvexStatus result =
      m_commands.AT45D041Cmd(command->opcode, m_hCard, kSlot, page, address, WriteLengthOf(*command, dataCount),
                             writeBuffer.data(), ReadLengthOf(*command, lengthField), readBuffer.data(), &received);
  m_response =
      result == kOrvexOk ? SuccessText(command->opcode, readBuffer, received) : FailText(command->opcode, result);
  UpdateData(false);
}

}  // namespace dialogs
