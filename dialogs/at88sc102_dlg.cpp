/*
 * Dialog for the AT88SC102 card. Every click with an identifier from 1205 to 1227 goes to
 * OnButton. OnButton maps the identifier to an Operation through kButtons, pulls the fields into
 * m_members, runs the operation through at88sc102::Run, and pushes the result text and members
 * back into the fields. DoDataExchange binds the count and address fields and the two data-text
 * fields to m_members and bounds the goto address.
 */
#include "dialogs/at88sc102_dlg.h"

#include <optional>

namespace dialogs {

namespace {

using at88sc102::Operation;

struct ButtonOperation {
  int id;
  Operation operation;
};

// Only the fifteen identifiers listed here run an operation. The eight response, count, address
// and data fields that also fall inside the mapped range 1205 to 1227 find no entry and are
// ignored.
constexpr ButtonOperation kButtons[] = {
    {at88sc102::kIdReset, Operation::kReset},
    {at88sc102::kIdSetFusPinLow, Operation::kSetFusPinLow},
    {at88sc102::kIdSetFusPinHigh, Operation::kSetFusPinHigh},
    {at88sc102::kIdSetRstPinLow, Operation::kSetRstPinLow},
    {at88sc102::kIdSetRstPinHigh, Operation::kSetRstPinHigh},
    {at88sc102::kIdSingleBitWrite, Operation::kSingleBitWrite},
    {at88sc102::kIdSingleBitErase, Operation::kSingleBitErase},
    {at88sc102::kIdBitsIncAddr, Operation::kBitsIncAddr},
    {at88sc102::kIdByteIncAddr, Operation::kBytesIncAddr},
    {at88sc102::kIdBitsGotoAddr, Operation::kBitsGotoAddr},
    {at88sc102::kIdBitsGetCurAddr, Operation::kBitGetAddr},
    {at88sc102::kIdBitsRead, Operation::kBitsRead},
    {at88sc102::kIdBytesRead, Operation::kBytesRead},
    {at88sc102::kIdBytesWrite, Operation::kBytesWrite},
    {at88sc102::kIdBytesCompare, Operation::kBytesCompare},
};

std::optional<Operation> OperationOf(int id) {
  for (const ButtonOperation& button : kButtons) {
    if (button.id == id) return button.operation;
  }
  return std::nullopt;
}

}  // namespace

AT88SC102::AT88SC102(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                     framework::UserInterface& ui)
    : Dialog(At88sc102Template(), parent, ui), m_hCard(card), m_commands(commands) {
  MapClickRange(at88sc102::kIdReset, at88sc102::kIdSetRstPinHigh, &AT88SC102::OnButton);
}

AT88SC102::~AT88SC102() = default;

void AT88SC102::DoDataExchange(framework::DataExchange& dx) {
  dx.Int(at88sc102::kIdBitsReadCount, m_members.bitsReadCount);
  dx.Text(at88sc102::kIdResponse, m_members.response);
  dx.Int(at88sc102::kIdByteIncCount, m_members.byteIncCount);
  dx.Int(at88sc102::kIdBitIncCount, m_members.bitIncCount);
  dx.Text(at88sc102::kIdCompareData, m_members.compareData);
  dx.Text(at88sc102::kIdWriteData, m_members.writeData);
  dx.Int(at88sc102::kIdBytesReadCount, m_members.bytesReadCount);
  dx.Int(at88sc102::kIdBitGotoAddress, m_members.bitGotoAddress);
  // Range check on the goto address, between 0 and kLastBitAddress.
  dx.MinMaxInt(m_members.bitGotoAddress, 0, at88sc102::kLastBitAddress);
}

void AT88SC102::OnOK() {}

void AT88SC102::OnButton(int id) {
  const std::optional<Operation> operation = OperationOf(id);
  if (!operation) return;
  // A field that does not validate has shown its message; the call is made
  // with the members as they then stand, and the closing exchange puts them
  // back into the fields.
  UpdateData(true);
  // Run receives all members but reads only those its operation needs, for example byteIncCount
  // for Byte Inc Addr.
  m_members.response = at88sc102::Run(*operation, m_members, m_commands, m_hCard);
  UpdateData(false);
}

}  // namespace dialogs
