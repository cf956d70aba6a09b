// Dialog template 102: the main dialog, its control identifiers, the items of
// its lists and the text of its system-menu entry (string resource 101).
#pragma once

#include <string>
#include <vector>

#include "framework/dialog_template.h"

namespace quillon {

inline constexpr int kMainTemplateId = 102;

// Control identifiers of template 102.
namespace main_ids {
enum MainControl : int {
  kReaderList = 1000,     // drop-down list of readers
  kComCheck = 1002,       // "COM" check box (hidden)
  kGetReaderInfo = 1003,  // "Get Reader Info"
  kVendorId = 1004,       // read-only, centred
  kProductId = 1005,      // read-only, centred
  kSerialNumber = 1006,   // read-only
  kProduct = 1007,        // read-only, never written
  kManufacturer = 1008,   // read-only, never written
  kAtrText = 1009,        // sunken static text
  kCardTypeList = 1011,   // drop-down list of the nine card types
  kProtocolText = 1012,   // read-only
  kT0Radio = 1013,        // "T0" (hidden)
  kT1Radio = 1014,        // "T1" (hidden)
  kApduButton = 1016,     // card buttons, one per card family ...
  kSle4428Button = 1018,
  kSle4442Button = 1019,
  kAt45d041Button = 1020,
  kAt88scButton = 1021,
  kInPhoneButton = 1022,
  kBaudRateList = 1023,  // "4800" ... "38400"
  kAt24cButton = 1024,
  kSle6636Button = 1025,
  kAt88sc102Button = 1026,
  kComPortList = 1027,    // "COM1" ... "COM16"
  kPcscModeRadio = 1175,  // "PC/SC Mode" (hidden)
  kEmvModeRadio = 1176,   // "EMV Mode" (hidden)
  kStatusLine = 1181,     // firmware version
  kWriteFirmware = 1182,  // "Write Firmware to Ram" (hidden)
};
}  // namespace main_ids

// String resource 101, the system-menu entry that opens the About box, and the
// system command it sends.
inline constexpr int kAboutMenuStringId = 101;
inline constexpr char kAboutMenuText[] = "&About Quillon...";
inline constexpr unsigned kSysCommandAbout = 0x0010;
// The context-menu entry that stands in for the hidden button 1182: it sends
// this system command, which runs the button's handler while the button is
// enabled.
inline constexpr unsigned kSysCommandWriteFirmware = 0x0020;

// The card-type list's items; the card type is the item index plus one.
const std::vector<std::string>& CardTypeItems();
const std::vector<std::string>& BaudRateItems();
const std::vector<std::string>& ComPortItems();

const framework::DialogTemplate& MainTemplate();

}  // namespace quillon
