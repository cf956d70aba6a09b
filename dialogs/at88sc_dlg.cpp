/*
 * Runs the AT88SC1608 dialog. The constructor maps each button to a handler, and OnInitDialog
 * fills the fields from a table and selects the first entry of both drop-down lists. Each handler
 * parses its fields as hex, makes one call through the command table with the stored card handle
 * and slot 0, and hands the result text to Show. Show is the only path to the response box: it
 * stores the text in m_response and pushes it to the control with UpdateData(false), the only
 * field that data exchange binds.
 */
#include "dialogs/at88sc_dlg.h"

#include <array>

#include "dialogs/at88sc_steps.h"
#include "dialogs/memory_card_texts.h"
#include "dialogs/text_conversions.h"

namespace dialogs {

namespace {
using namespace at88sc;
// The slot, passed as the second argument of every command call.
constexpr std::uint32_t kSlot = 0;
// Only this many leading characters of a field are parsed.
constexpr std::size_t kFieldCharacters = 259;

struct InitialText {
  int id;
  const char* text;
};
// Initial text per field; the write data fields start with five bytes, and fields missing from
// this list get no text here.
constexpr std::array<InitialText, 11> kInitialTexts = {{
    {kIdWriteUserAddr, "0"},
    {kIdReadUserAddr, "0"},
    {kIdWriteConfigAddr, "38"},
    {kIdReadConfigAddr, "38"},
    {kIdSetZoneAddr, "0"},
    {kIdWriteUserData, "01 02 03 04 05"},
    {kIdWriteConfigData, "01 02 03 04 05"},
    {kIdWriteUserLen, "0"},
    {kIdWriteConfigLen, "0"},
    {kIdReadConfigLen, "5"},
    {kIdSetZoneLen, "0"},
}};
}  // namespace

CAT88SCDlg::CAT88SCDlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                       framework::UserInterface& ui)
    : Dialog(At88scTemplate(), parent, ui), m_hCard(card), m_commands(commands) {
  MapClick(kIdWriteUserZone, &CAT88SCDlg::OnWriteUserZone);
  MapClick(kIdReadUserZone, &CAT88SCDlg::OnReadUserZone);
  MapClick(kIdWriteConfigZone, &CAT88SCDlg::OnWriteConfigurationZone);
  MapClick(kIdReadConfigZone, &CAT88SCDlg::OnReadConfigurationZone);
  MapClick(kIdSetUserZoneAddress, &CAT88SCDlg::OnSetUserZoneAddress);
  MapClick(kIdVerifyPassword, &CAT88SCDlg::OnVerifyPassword);
}

CAT88SCDlg::~CAT88SCDlg() = default;

bool CAT88SCDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  for (const InitialText& initial : kInitialTexts) SetItemText(initial.id, initial.text);
  // Index 0 is the first list entry: "Write" for the read/write list and zone "0".
  Select(kIdReadWrite, 0);
  Select(kIdZone, 0);
  return true;
}

void CAT88SCDlg::DoDataExchange(framework::DataExchange& dx) {
  dx.Text(kIdResponse, m_response);
}

std::uint8_t CAT88SCDlg::Byte(int id) const {
  const std::string text = GetItemText(id);
  // For example, "1FF" parses to 0x1FF and keeps only 0xFF.
  return static_cast<std::uint8_t>(HexTextToNumber(std::string_view(text).substr(0, kFieldCharacters)));
}

void CAT88SCDlg::Show(std::string text) {
  m_response = std::move(text);
  UpdateData(false);
}

void CAT88SCDlg::OnWriteUserZone() {
  const std::uint8_t address = Byte(kIdWriteUserAddr);
  std::array<std::uint8_t, kUserWriteBufferSize> data{};
  // Text beyond the buffer is cut off: only what fits is sent.
  const std::uint8_t count = WriteCount(HexTextToBytes(data, GetItemText(kIdWriteUserData)), data.size());
  Show(ResultLine("AT88SC1608Cmd_WriteUserZone",
                  m_commands.AT88SC1608Cmd_WriteUserZone(m_hCard, kSlot, address, count, data.data())));
}

void CAT88SCDlg::OnReadUserZone() {
  const std::uint8_t address = Byte(kIdReadUserAddr);
  const std::uint8_t length = Byte(kIdReadUserLen);
  std::array<std::uint8_t, kReadBufferSize> buffer{};
  std::uint8_t received = 0;
  const OrvexStatus result =
      m_commands.AT88SC1608Cmd_ReadUserZone(m_hCard, kSlot, address, length, buffer.data(), &received);
  // The dump shows only the received bytes; received is an 8-bit count, at most 255, so it always
  // fits the 256-byte buffer.
  Show(result == kOrvexOk ? ReadSuccessText("AT88SC1608Cmd_ReadUserZone", std::span(buffer).first(received))
                          : FailLine("AT88SC1608Cmd_ReadUserZone", result));
}

void CAT88SCDlg::OnWriteConfigurationZone() {
  const std::uint8_t address = Byte(kIdWriteConfigAddr);
  std::array<std::uint8_t, kConfigWriteBufferSize> data{};
  // The configuration buffer holds 2048 bytes, so a longer conversion is cut to 2048 before being
  // taken modulo 256.
  const std::uint8_t count = WriteCount(HexTextToBytes(data, GetItemText(kIdWriteConfigData)), data.size());
  Show(ResultLine("AT88SC1608Cmd_WriteConfigurationZone",
                  m_commands.AT88SC1608Cmd_WriteConfigurationZone(m_hCard, kSlot, address, count, data.data())));
}

void CAT88SCDlg::OnReadConfigurationZone() {
  const std::uint8_t address = Byte(kIdReadConfigAddr);
  const std::uint8_t length = Byte(kIdReadConfigLen);
  std::array<std::uint8_t, kReadBufferSize> buffer{};
  std::uint8_t received = 0;
  const OrvexStatus result =
      m_commands.AT88SC1608Cmd_ReadConfigurationZone(m_hCard, kSlot, address, length, buffer.data(), &received);
  Show(result == kOrvexOk ? ReadSuccessText("AT88SC1608Cmd_ReadConfigurationZone", std::span(buffer).first(received))
                          : FailLine("AT88SC1608Cmd_ReadConfigurationZone", result));
}

void CAT88SCDlg::OnSetUserZoneAddress() {
  Show(ResultLine("AT88SC1608Cmd_SetUserZoneAddress",
                  m_commands.AT88SC1608Cmd_SetUserZoneAddress(m_hCard, kSlot, Byte(kIdSetZoneAddr))));
}

void CAT88SCDlg::OnVerifyPassword() {
  // Selections are list indexes: the zone index equals the zone digit shown, and read/write is 0
  // for "Write" and 1 for "Read".
  const auto zone = static_cast<std::uint8_t>(Selection(kIdZone));
  const auto readWrite = static_cast<std::uint8_t>(Selection(kIdReadWrite));
  // Each password byte is parsed like every other field, keeping the low 8 bits.
  const std::uint8_t p1 = Byte(kIdPassword1);
  const std::uint8_t p2 = Byte(kIdPassword2);
  const std::uint8_t p3 = Byte(kIdPassword3);
  Show(ResultLine("AT88SC1608Cmd_VerifyPassword",
                  m_commands.AT88SC1608Cmd_VerifyPassword(m_hCard, kSlot, zone, readWrite, p1, p2, p3)));
}

}  // namespace dialogs
