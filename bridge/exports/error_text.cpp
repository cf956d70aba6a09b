/*
 * Turns a result code into text. The code is first looked up in a table of PC/SC codes and the
 * bridge's own serial-link and answer-validation codes. Failing that, it is formatted into a
 * buffer kept per thread. A reader failure is spelled out as its status and error bytes, and any
 * other number is shown in hex.
 */
#include "bridge/exports/error_text.h"

#include <cstdint>
#include <cstdio>

#include "bridge/core/result_codes.h"

namespace bridge::exports {
namespace {

// One table row. ResultText scans the rows in order and returns the first row whose code matches,
// so the same text may stand for more than one code.
struct CodeText {
  LONG code;
  const char* text;
};

// PC/SC codes first, then the bridge's own (Win32 numbers kept by the serial
// link, answer validation).
constexpr CodeText kTexts[] = {
    {SCARD_S_SUCCESS, "Command successful."},
    {SCARD_F_INTERNAL_ERROR, "Internal error."},
    {SCARD_E_CANCELLED, "Command cancelled."},
    {SCARD_E_INVALID_HANDLE, "Invalid handle."},
    {SCARD_E_INVALID_PARAMETER, "Invalid parameter given."},
    {SCARD_E_INVALID_TARGET, "Invalid target given."},
    {SCARD_E_NO_MEMORY, "Not enough memory."},
    {SCARD_F_WAITED_TOO_LONG, "Waited too long."},
    {SCARD_E_INSUFFICIENT_BUFFER, "Insufficient buffer."},
    {SCARD_E_UNKNOWN_READER, "Unknown reader specified."},
    {SCARD_E_TIMEOUT, "Command timeout."},
    {SCARD_E_SHARING_VIOLATION, "Sharing violation."},
    {SCARD_E_NO_SMARTCARD, "No smart card inserted."},
    {SCARD_E_UNKNOWN_CARD, "Unknown card."},
    {SCARD_E_CANT_DISPOSE, "Cannot dispose handle."},
    {SCARD_E_PROTO_MISMATCH, "Card protocol mismatch."},
    {SCARD_E_NOT_READY, "Subsystem not ready."},
    {SCARD_E_INVALID_VALUE, "Invalid value given."},
    {SCARD_E_SYSTEM_CANCELLED, "System cancelled."},
    {SCARD_F_COMM_ERROR, "RPC transport error."},
    {SCARD_F_UNKNOWN_ERROR, "Unknown error."},
    {SCARD_E_INVALID_ATR, "Invalid ATR."},
    {SCARD_E_NOT_TRANSACTED, "Transaction failed."},
    {SCARD_E_READER_UNAVAILABLE, "Reader is unavailable."},
    {SCARD_P_SHUTDOWN, "Shutdown."},
    {SCARD_E_PCI_TOO_SMALL, "PCI struct too small."},
    {SCARD_E_READER_UNSUPPORTED, "Reader is unsupported."},
    {SCARD_E_DUPLICATE_READER, "Reader already exists."},
    {SCARD_E_CARD_UNSUPPORTED, "Card is unsupported."},
    {SCARD_E_NO_SERVICE, "Service not available."},
    {SCARD_E_SERVICE_STOPPED, "Service was stopped."},
    {SCARD_E_UNEXPECTED, "Unexpected card error."},
    {SCARD_E_ICC_INSTALLATION, "Cannot find a smart card reader."},
    {SCARD_E_ICC_CREATEORDER, "Requested object creation order is not supported."},
    {SCARD_E_DIR_NOT_FOUND, "Directory not found."},
    {SCARD_E_FILE_NOT_FOUND, "File not found."},
    {SCARD_E_NO_DIR, "Path is not a directory."},
    {SCARD_E_NO_FILE, "Path is not a file."},
    {SCARD_E_NO_ACCESS, "Access denied."},
    {SCARD_E_WRITE_TOO_MANY, "Not enough memory on the card."},
    {SCARD_E_BAD_SEEK, "Cannot seek in the card file."},
    {SCARD_E_INVALID_CHV, "Incorrect PIN."},
    {SCARD_E_UNKNOWN_RES_MNG, "Unknown resource manager error."},
    {SCARD_E_NO_SUCH_CERTIFICATE, "No such certificate."},
    {SCARD_E_CERTIFICATE_UNAVAILABLE, "Certificate is unavailable."},
    {SCARD_E_NO_READERS_AVAILABLE, "Cannot find a smart card reader."},
    {SCARD_E_COMM_DATA_LOST, "Communication data lost."},
    {SCARD_E_NO_KEY_CONTAINER, "No key container."},
    {SCARD_E_SERVER_TOO_BUSY, "Server too busy."},
    {SCARD_W_UNSUPPORTED_CARD, "Card is not supported."},
    {SCARD_W_UNRESPONSIVE_CARD, "Card is unresponsive."},
    {SCARD_W_UNPOWERED_CARD, "Card is unpowered."},
    {SCARD_W_RESET_CARD, "Card was reset."},
    {SCARD_W_REMOVED_CARD, "Card was removed."},
    {SCARD_W_SECURITY_VIOLATION, "Access denied."},
    {SCARD_W_WRONG_CHV, "Wrong PIN."},
    {SCARD_W_CHV_BLOCKED, "PIN blocked."},
    {SCARD_W_EOF, "End of file."},
    {SCARD_W_CANCELLED_BY_USER, "Cancelled by user."},
    {SCARD_W_CARD_NOT_AUTHENTICATED, "Card not authenticated."},
    {kErrorInvalidHandle, "Serial port: invalid handle."},
    {kErrorBadCommand, "Serial port: a read of zero bytes was asked for."},
    {kErrorGenFailure, "Serial port: the line failed."},
    {kErrorInvalidParameter, "Serial port: a frame of zero bytes was to be written."},
    {kErrorTimeout, "Serial port: the reader did not answer in time."},
    {kAnswerEmpty, "Reader answer: empty."},
    {kAnswerWrongType, "Reader answer: wrong message type."},
    {kAnswerWrongLength, "Reader answer: length field disagrees with the bytes received."},
    {kAnswerBadChecksum, "Reader answer: checksum mismatch."},
    {kAnswerWrongSlotOrSeq, "Reader answer: wrong slot or sequence number."},
};

// (bStatus << 16) + bError with any of bits 4 to 7 of bStatus set.
constexpr LONG kReaderFailureLowest = 0x00100000;
// A reader failure keeps bStatus in bits 16 to 23 and bError in bits 0 to 7. The range from
// 0x00100000 to 0x00FF00FF allows only statuses 0x10 to 0xFF, each of which has a bit from 4 to 7
// set. The mask then requires bits 8 to 15 to be clear.
constexpr LONG kReaderFailureHighest = 0x00FF00FF;
constexpr LONG kReaderErrorMask = 0xFF00;

// The longest text formatted here, the reader-failure line, takes about 41 characters plus the
// terminator, so 80 leaves room to spare.
constexpr std::size_t kFormattedTextSize = 80;

}  // namespace

// Table texts are string literals, so they stay valid for the life of the program. A formatted
// text only stays valid until the same thread formats another code.
const char* ResultText(LONG code) {
  for (const CodeText& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  // Because the buffer is per thread, one thread's formatting cannot overwrite the text another
  // thread is still reading.
  thread_local char formatted[kFormattedTextSize];
  // For example, 0x00420007 passes all three tests and gives "Reader failure: status 0x42, error
  // 0x07.". 0x00420107 fails the mask test because bit 8 is set.
  if (code >= kReaderFailureLowest && code <= kReaderFailureHighest && (code & kReaderErrorMask) == 0) {
    std::snprintf(formatted, sizeof formatted, "Reader failure: status 0x%02X, error 0x%02X.",
                  static_cast<unsigned>((code >> 16) & 0xFF), static_cast<unsigned>(code & 0xFF));
  } else {
    // Anything not in the table and not in the reader range ends up here; 0x00000123, for
    // instance, gives "Unknown error: 0x00000123".
    std::snprintf(formatted, sizeof formatted, "Unknown error: 0x%08lX", static_cast<unsigned long>(code));
  }
  return formatted;
}

}  // namespace bridge::exports
