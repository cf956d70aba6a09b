/*
 * Lays out the main dialog's template and supplies the items of three of its drop-down lists. The
 * card-type, baud-rate and COM-port items are each built once in a function-local static. They are
 * handed to their DropDownList controls when the template itself is first built; the reader list
 * gets no items here. The order of each list's items fixes its indexes, which other code turns
 * into card types, speed codes and port numbers.
 */
#include "app/templates/main_template.h"

namespace quillon {

using framework::CheckBox;
using framework::DialogTemplate;
using framework::DropDownList;
using framework::Edit;
using framework::GroupBox;
using framework::PushButton;
using framework::RadioButton;
using framework::Style;
using framework::Text;

using namespace main_ids;

namespace {

// The controls that no operation of the application ever shows.
constexpr Style kHiddenDisabled = Style::Hidden | Style::Disabled;
// Bordered read-only edit boxes for text the program fills in: serial number, product,
// manufacturer and protocol.
constexpr Style kReadOnlyField = Style::ReadOnly | Style::Border;
// The same with centred text, used for the two short VID and PID fields.
constexpr Style kReadOnlyCentred = Style::ReadOnly | Style::Center | Style::Border;

// Sets the COM list's length: item n-1 reads "COMn", so index 0 is COM1 and index 15 is COM16.
// serial_lists.h counts the same sixteen ports.
constexpr int kComPortCount = 16;

}  // namespace

const std::vector<std::string>& CardTypeItems() {
  // Order fixes the card type: "Asynchronous card" at index 0 is type 1 and "AT88SC102" at index 8
  // is type 9. Inserting an item renumbers every item after it.
  static const std::vector<std::string> items{
      "Asynchronous card", "AT24C card",    "SLE4418/28", "SLE4432/42", "AT88SC card",
      "INPHONE card",      "AT45D041 card", "SLE6636",    "AT88SC102",
  };
  return items;
}

const std::vector<std::string>& BaudRateItems() {
  // Same order as kBaudRates, whose index is the reader's speed code: index 2 shows "19200" and
  // stands for speed code 2.
  static const std::vector<std::string> items{"4800", "9600", "19200", "38400"};
  return items;
}

const std::vector<std::string>& ComPortItems() {
  // The lambda runs once, on the first call. std::to_string adds no zero padding, giving "COM1"
  // through "COM16".
  static const std::vector<std::string> items = [] {
    std::vector<std::string> ports;
    for (int n = 1; n <= kComPortCount; ++n) ports.push_back("COM" + std::to_string(n));
    return ports;
  }();
  return items;
}

const DialogTemplate& MainTemplate() {
  // Built once on the first call, then returned by reference for the program's life. The
  // card-type, baud and COM lists receive their items here, while the reader list starts empty.
  static const DialogTemplate main{
      .id = kMainTemplateId,
      .caption = "VX3170 Demo.",
      .width = 366,
      .height = 249,
      .font = {"Verdana", 10},
      .controls =
          {
              DropDownList(kReaderList, {7, 6, 263, 132}, Style::VScroll),
              CheckBox(kComCheck, "COM", {328, 9, 27, 10}, kHiddenDisabled),
              GroupBox("Reader Info", {3, 23, 361, 46}),
              Text("VID:", {8, 36, 16, 8}),
              Text("PID:", {74, 36, 15, 8}),
              PushButton(kGetReaderInfo, "Get Reader Info", {302, 46, 58, 16}),
              Edit(kVendorId, {29, 34, 24, 12}, kReadOnlyCentred),
              Edit(kProductId, {93, 34, 24, 12}, kReadOnlyCentred),
              Text("Serial Number:", {143, 36, 49, 8}),
              Edit(kSerialNumber, {193, 34, 104, 12}, kReadOnlyField),
              Text("Product:", {162, 51, 30, 8}),
              Edit(kProduct, {193, 50, 104, 12}, kReadOnlyField),
              Text("Manufacturer:", {8, 51, 49, 8}),
              Edit(kManufacturer, {58, 50, 104, 12}, kReadOnlyField),
              GroupBox("Slot", {3, 74, 361, 158}),
              DropDownList(kCardTypeList, {10, 88, 153, 108}, Style::VScroll, CardTypeItems()),
              Text("Protocol Type:", {10, 160, 50, 8}),
              Edit(kProtocolText, {62, 159, 34, 12}, kReadOnlyField),
              RadioButton(kT0Radio, "T0", {99, 160, 25, 10}, kHiddenDisabled | Style::Group),
              RadioButton(kT1Radio, "T1", {127, 160, 25, 10}, kHiddenDisabled),
              PushButton(kApduButton, "APDU", {256, 94, 55, 14}),
              PushButton(kSle4428Button, "SLE4418/28", {228, 159, 55, 14}),
              PushButton(kSle4442Button, "SLE4432/42", {228, 176, 55, 14}),
              PushButton(kAt45d041Button, "AT45D041", {228, 194, 55, 14}),
              PushButton(kAt88scButton, "AT88SC", {294, 159, 55, 14}),
              PushButton(kInPhoneButton, "InPhone", {294, 176, 55, 14}),
              GroupBox("Synchronous Card", {212, 145, 147, 83}),
              GroupBox("Asynchronous Card", {212, 82, 147, 33}),
              GroupBox("EEPROM Card", {212, 116, 147, 29}),
              DropDownList(kBaudRateList, {319, 6, 43, 124}, Style::VScroll, BaudRateItems()),
              PushButton(kAt24cButton, "AT24C", {256, 126, 55, 14}),
              Text(kAtrText, "", {10, 117, 153, 36}, Style::Sunken),
              Text("ATR String:", {10, 106, 39, 8}),
              RadioButton(kPcscModeRadio, "PC/SC Mode", {166, 109, 57, 10}, kHiddenDisabled | Style::Group),
              RadioButton(kEmvModeRadio, "EMV Mode", {166, 121, 50, 10}, kHiddenDisabled),
              Text(kStatusLine, "", {4, 236, 187, 8}),
              PushButton(kWriteFirmware, "Write Firmware to Ram", {11, 192, 151, 14}, kHiddenDisabled),
              PushButton(kSle6636Button, "SLE6636", {294, 194, 55, 14}),
              PushButton(kAt88sc102Button, "AT88SC102", {228, 210, 55, 14}),
              DropDownList(kComPortList, {275, 6, 37, 124}, Style::VScroll, ComPortItems()),
          },
  };
  return main;
}

}  // namespace quillon
