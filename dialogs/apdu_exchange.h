// The Send APDU operation of the asynchronous card dialog, without widgets:
// converts the typed APDU, transmits it inside a PC/SC transaction and reports
// the outcome in the order the user sees it.
#pragma once

#include <winscard.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "pcsc/pcsc_api.h"

namespace dialogs::apdu {

inline constexpr std::size_t kSendBufferSize = 400;
inline constexpr std::size_t kReceiveBufferSize = 300;

inline constexpr const char* kTransmitFailedResponse = "Failed SCardTransmit\n";
inline constexpr const char* kSendErrorMessage = "Send command error !";
inline constexpr const char* kSendSuccessMessage = "Send command successfully !";
// Shown in the application's box when the text holds more bytes than the send
// buffer; nothing is sent then.
inline constexpr const char* kTooLongMessage = "APDU Command too long! At most 400 bytes.";

// Where the operation shows its results. Each message call returns once the
// user has closed the box.
class ApduView {
 public:
  virtual ~ApduView() = default;
  virtual void SetResponse(const std::string& text) = 0;
  virtual void DialogMessage(const std::string& text) = 0;
  virtual void AppMessage(const std::string& text) = 0;
};

enum class SendOutcome { kRefused, kTransmitFailed, kSent };

// One press of "Send APDU": the text is one command (blanks and line breaks
// removed, an odd digit count padded at the front); `protocol` goes unchanged
// into the send protocol-control record.
SendOutcome SendApdu(std::string_view apduText, SCARDHANDLE card, DWORD protocol, pcsc::PcscApi& pcsc, ApduView& view);

}  // namespace dialogs::apdu
