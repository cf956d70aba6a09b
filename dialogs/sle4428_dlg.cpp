/*
 * Runs the SLE4428 dialog. OnInitDialog limits and fills every field from one table. Each button
 * handler parses its fields as hex, makes one call through the command table with the stored card
 * handle and slot 0, and shows the result through Show, which stores it in m_response and pushes
 * it to the bound response box. The two read handlers also write the count the card reports back
 * into their length field, and a Read 8 Bits failure appears in a message box as well.
 */
#include "dialogs/sle4428_dlg.h"

#include <array>

#include "dialogs/card_dialog_caption.h"
#include "dialogs/memory_card_texts.h"
#include "dialogs/sle4428_steps.h"
#include "dialogs/text_conversions.h"

namespace dialogs {

namespace {

using namespace sle4428;

// The card reader's slot, the second argument of every call.
constexpr std::uint32_t kSlot = 0;
// A field is read into a buffer of 260 characters, so at most 259 count.
constexpr std::size_t kFieldCharacters = 259;

// Address fields allow 3 hex characters (at most FFF), data fields 2 (at most FF), and the two
// read lengths 8.
struct FieldSetup {
  int id;
  int limit;
  const char* text;
};

// Every field with its character limit and initial text, in the order the
// dialog sets them up.
constexpr std::array<FieldSetup, 26> kFields = {{
    {kIdWriteWithPBAddr, 3, "0"},    {kIdWriteWithPBData, 2, "0"},    {kIdWriteWithPBLen, 2, "0"},
    {kIdWriteWithoutPBAddr, 3, "0"}, {kIdWriteWithoutPBData, 2, "0"}, {kIdWriteWithoutPBLen, 2, "0"},
    {kIdComparisonAddr, 3, "0"},     {kIdComparisonData, 2, "0"},     {kIdComparisonLen, 2, "0"},
    {kIdRead9Addr, 3, "0"},          {kIdRead9Data, 2, "0"},          {kIdRead9Len, 8, "1"},
    {kIdRead8Addr, 3, "0"},          {kIdRead8Data, 2, "0"},          {kIdRead8Len, 8, "1"},
    {kIdCounterAddr, 3, "3FD"},      {kIdCounterData, 2, "FF"},       {kIdCounterLen, 2, "1"},
    {kIdPsc1Addr, 3, "3FE"},         {kIdPsc1Data, 2, "5D"},          {kIdPsc1Len, 2, "0"},
    {kIdPsc2Addr, 3, "3FF"},         {kIdPsc2Data, 2, "3A"},          {kIdPsc2Len, 2, "0"},
    {kIdVerifyPsc1, 2, "5D"},        {kIdVerifyPsc2, 2, "3A"},
}};

}  // namespace

CSLE4428Dlg::CSLE4428Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                         framework::UserInterface& ui)
    : Dialog(Sle4428Template(), parent, ui), m_hCard(card), m_commands(commands) {
  MapClick(kIdWriteWithPB, &CSLE4428Dlg::OnWriteWithPB);
  MapClick(kIdWriteWithoutPB, &CSLE4428Dlg::OnWriteWithoutPB);
  MapClick(kIdWritePBWithComparison, &CSLE4428Dlg::OnWritePBWithComparison);
  MapClick(kIdRead9Bits, &CSLE4428Dlg::OnRead9Bits);
  MapClick(kIdRead8Bits, &CSLE4428Dlg::OnRead8Bits);
  MapClick(kIdVerifyAndErase, &CSLE4428Dlg::OnVerifyAndErase);
  MapClick(kIdWriteErrorCounter, &CSLE4428Dlg::OnWriteErrorCounter);
  MapClick(kIdVerify1stPsc, &CSLE4428Dlg::OnVerify1stPsc);
  MapClick(kIdVerify2ndPsc, &CSLE4428Dlg::OnVerify2ndPsc);
}

CSLE4428Dlg::~CSLE4428Dlg() = default;

bool CSLE4428Dlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // Every initial text fits its limit; for example, "3FD" fills the 3 characters of the counter
  // address.
  for (const FieldSetup& field : kFields) {
    SetLimit(field.id, field.limit);
    SetItemText(field.id, field.text);
  }
  return true;
}

void CSLE4428Dlg::DoDataExchange(framework::DataExchange& dx) {
  dx.Text(kIdResponse, m_response);
}

std::uint32_t CSLE4428Dlg::Number(int id) const {
  const std::string text = GetItemText(id);
  // Gives the full 32-bit value of the field's first 259 characters read as hex.
  return HexTextToNumber(std::string_view(text).substr(0, kFieldCharacters));
}

void CSLE4428Dlg::Show(std::string text) {
  m_response = std::move(text);
  UpdateData(false);
}

void CSLE4428Dlg::OnWriteWithPB() {
  // Within the 3-character limit, a typed address is at most 0xFFF, which is 4095.
  const std::uint32_t address = Number(kIdWriteWithPBAddr);
  const std::uint8_t data = Byte(kIdWriteWithPBData);
  Number(kIdWriteWithPBLen);  // read, its value unused
  Show(
      ResultLine("SLE4428Cmd_WriteEraseWithPB", m_commands.SLE4428Cmd_WriteEraseWithPB(m_hCard, kSlot, address, data)));
}

void CSLE4428Dlg::OnWriteWithoutPB() {
  const std::uint32_t address = Number(kIdWriteWithoutPBAddr);
  const std::uint8_t data = Byte(kIdWriteWithoutPBData);
  Number(kIdWriteWithoutPBLen);
  Show(ResultLine("SLE4428Cmd_WriteEraseWithoutPB",
                  m_commands.SLE4428Cmd_WriteEraseWithoutPB(m_hCard, kSlot, address, data)));
}

void CSLE4428Dlg::OnWritePBWithComparison() {
  const std::uint32_t address = Number(kIdComparisonAddr);
  const std::uint8_t data = Byte(kIdComparisonData);
  Number(kIdComparisonLen);
  Show(ResultLine("SLE4428Cmd_WritePBWithDataComparison",
                  m_commands.SLE4428Cmd_WritePBWithDataComparison(m_hCard, kSlot, address, data)));
}

void CSLE4428Dlg::OnRead9Bits() {
  // Both arrays start zeroed, so entries the card does not fill stay 0.
  std::array<std::uint8_t, kReadBufferSize> data{};
  std::array<std::uint8_t, kReadBufferSize> protectionBits{};
  const std::uint32_t address = Number(kIdRead9Addr);
  Number(kIdRead9Data);
  const std::uint32_t length = ClampReadLength(Number(kIdRead9Len));
  // count goes in as the clamped requested length and comes back from the call as the number read.
  std::uint32_t count = length;
  const OrvexStatus result =
      m_commands.SLE4428Cmd_Read9Bits(m_hCard, kSlot, address, length, data.data(), protectionBits.data(), &count);
  if (result != kOrvexOk) {
    Show(FailLine("SLE4428Cmd_Read9Bits", result));
    return;
  }
  // The text is built from the shown entries of both arrays before the length field is rewritten.
  const std::size_t shown = ShownCount(count);
  std::string text = Read9BitsText(std::span(data).first(shown), std::span(protectionBits).first(shown));
  // The length field then shows the count the card returned.
  SetItemText(kIdRead9Len, CountText(count));
  Show(std::move(text));
}

void CSLE4428Dlg::OnRead8Bits() {
  std::array<std::uint8_t, kReadBufferSize> data{};
  const std::uint32_t address = Number(kIdRead8Addr);
  const std::uint32_t length = ClampReadLength(Number(kIdRead8Len));
  std::uint32_t count = length;
  const OrvexStatus result = m_commands.SLE4428Cmd_Read8Bits(m_hCard, kSlot, address, length, data.data(), &count);
  if (result != kOrvexOk) {
    const std::string text = FailLine("SLE4428Cmd_Read8Bits", result);
    // Unlike the other handlers, this failure is also shown in a message box under the shared
    // caption before reaching the response box.
    MessageBox(text, kCardDialogMessageCaption);
    Show(text);
    return;
  }
  SetItemText(kIdRead8Len, CountText(count));
  // On success the response is the hex dump alone, with no success line.
  Show(FormatHexDump(std::span(data).first(ShownCount(count))));
}

void CSLE4428Dlg::OnVerifyAndErase() {
  const std::uint8_t psc1 = Byte(kIdVerifyPsc1);
  const std::uint8_t psc2 = Byte(kIdVerifyPsc2);
  std::uint32_t reason = 0;
  const OrvexStatus result = m_commands.SLE4428Cmd_VerifyPSCAndEraseErrorCounter(m_hCard, kSlot, psc1, psc2, &reason);
  // reason is turned into text only when the call succeeds.
  Show(result == kOrvexOk ? VerifyReasonText(reason) : FailLine("SLE4428Cmd_VerifyPSCAndEraseErrorCounter", result));
}

void CSLE4428Dlg::OnWriteErrorCounter() {
  // The counter value is the data field's byte; the initial "FF" gives 0xFF.
  Show(ResultLine("SLE4428Cmd_WriteErrorCounter",
                  m_commands.SLE4428Cmd_WriteErrorCounter(m_hCard, kSlot, Byte(kIdCounterData))));
}

void CSLE4428Dlg::OnVerify1stPsc() {
  // Each PSC byte comes from its own data field, initially 5D for the first and 3A for the second.
  Show(ResultLine("SLE4428Cmd_Verify1stPSC", m_commands.SLE4428Cmd_Verify1stPSC(m_hCard, kSlot, Byte(kIdPsc1Data))));
}

void CSLE4428Dlg::OnVerify2ndPsc() {
  Show(ResultLine("SLE4428Cmd_Verify2ndPSC", m_commands.SLE4428Cmd_Verify2ndPSC(m_hCard, kSlot, Byte(kIdPsc2Data))));
}

}  // namespace dialogs
