// The driver's entry points: the service (pcscd) loads the driver and calls
// these for each reader named in its configuration (DEVICENAME: the serial
// device the reader is attached to). Each reader has its own line and bridge
// channel; the frames, exchange, reader commands and chaining are the
// bridge's core, the same as the drop-in library's.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "bridge/core/reader_commands.h"
#include "bridge/core/storage_transmit.h"
#include "ifd/card_power.h"
#include "ifd/ifd_api.h"
#include "ifd/presence_wait.h"
#include "ifd/reader_control.h"
#include "ifd/reader_table.h"
#include "ifd/response_codes.h"

namespace ifd {
namespace {

// Missing from the platform's headers.
constexpr DWORD kAttrProtocolTypes = 0x00030120;  // SCARD_ATTR_PROTOCOL_TYPES
constexpr std::uint8_t kSlotCount = 1;
constexpr std::uint8_t kNotThreadSafePerSlot = 0;
constexpr std::uint8_t kThreadSafeAcrossReaders = 1;
constexpr std::uint8_t kWaitNotKillable = 0;
constexpr std::uint8_t kIccPresenceAbsent = 0;
constexpr std::uint8_t kIccPresencePresent = 2;
constexpr char kVendorName[] = "Orvex";
// Built-in serial ports by channel number, for a configuration without
// DEVICENAME: channel n is the n-th port.
constexpr char kBuiltInPortPrefix[] = "/dev/ttyS";

// Catches what must not cross the C boundary (an allocation failure).
template <typename Body>
RESPONSECODE Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return IFD_COMMUNICATION_ERROR;
  }
}

RESPONSECODE OpenChannel(DWORD lun, const std::string& device) {
  if (FindReader(lun)) return IFD_COMMUNICATION_ERROR;
  auto line = std::make_shared<ReaderLine>();
  const bridge::Result opened = OpenReaderLine(device, *line);
  if (opened != bridge::kSuccess) return opened == SCARD_F_INTERNAL_ERROR ? IFD_NO_SUCH_DEVICE : ToResponseCode(opened);
  if (!AddReader(lun, line)) {
    CloseReaderLine(*line);
    return IFD_COMMUNICATION_ERROR;
  }
  return IFD_SUCCESS;
}

// Copies `value` to the service's buffer of *length bytes.
RESPONSECODE Answer(std::span<const std::uint8_t> value, PDWORD length, PUCHAR out) {
  if (length == nullptr || out == nullptr) return IFD_COMMUNICATION_ERROR;
  if (*length < value.size()) {
    *length = static_cast<DWORD>(value.size());
    return IFD_ERROR_INSUFFICIENT_BUFFER;
  }
  std::copy(value.begin(), value.end(), out);
  *length = static_cast<DWORD>(value.size());
  return IFD_SUCCESS;
}

RESPONSECODE AnswerByte(std::uint8_t value, PDWORD length, PUCHAR out) {
  return Answer(std::span(&value, 1), length, out);
}

template <typename Function>
RESPONSECODE AnswerFunction(Function* function, PDWORD length, PUCHAR out) {
  if (length == nullptr || out == nullptr || *length < sizeof function) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, &function, sizeof function);
  *length = sizeof function;
  return IFD_SUCCESS;
}

}  // namespace
}  // namespace ifd

using namespace ifd;

// Opens the reader on the serial device `DeviceName` (a reader.conf
// DEVICENAME: /dev/ttyS0, a pseudo-terminal's path) for logical unit `Lun`,
// sets its line up and turns its card-change notifications on.
// IFD_SUCCESS; IFD_NO_SUCH_DEVICE when the device cannot be opened;
// IFD_RESPONSE_TIMEOUT or IFD_COMMUNICATION_ERROR when the reader does not
// answer properly, or the unit is already open.
IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  return Guarded([&]() -> RESPONSECODE {
    if (DeviceName == nullptr || *DeviceName == '\0') return IFD_NO_SUCH_DEVICE;
    return OpenChannel(Lun, DeviceName);
  });
}

// As IFDHCreateChannelByName on the built-in serial port numbered `Channel`
// (1 is /dev/ttyS0).
IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
  return Guarded([&]() -> RESPONSECODE {
    if (Channel == 0) return IFD_NO_SUCH_DEVICE;
    return OpenChannel(Lun, kBuiltInPortPrefix + std::to_string(Channel - 1));
  });
}

// Ends a running presence wait, turns notifications off, returns the reader
// to its starting speed and closes the line. IFD_SUCCESS, or
// IFD_NO_SUCH_DEVICE for a unit that is not open.
IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  return Guarded([&]() -> RESPONSECODE {
    const std::shared_ptr<ReaderLine> line = RemoveReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    CloseReaderLine(*line);
    return IFD_SUCCESS;
  });
}

// TAG_IFD_ATR and SCARD_ATTR_ATR_STRING: the ATR of the powered card (empty
// when none); TAG_IFD_SLOTS_NUMBER 1; TAG_IFD_SIMULTANEOUS_ACCESS the readers
// one driver serves; TAG_IFD_THREAD_SAFE 1 (readers are independent);
// TAG_IFD_SLOT_THREAD_SAFE 0; TAG_IFD_POLLING_THREAD_WITH_TIMEOUT and
// TAG_IFD_STOP_POLLING_THREAD the presence wait and its stop;
// TAG_IFD_POLLING_THREAD_KILLABLE 0; SCARD_ATTR_ICC_PRESENCE (0 absent, 2
// present); SCARD_ATTR_CURRENT_PROTOCOL_TYPE and
// SCARD_ATTR_PROTOCOL_TYPES (32 bits: the protocol of the powered card, 0
// without one; read from the reader at the first such query after a power-up,
// whose failure is this query's: IFD_COMMUNICATION_ERROR, IFD_NO_SUCH_DEVICE);
// SCARD_ATTR_VENDOR_NAME.
// IFD_ERROR_INSUFFICIENT_BUFFER when *Length is too small (then the needed
// length), IFD_ERROR_TAG for any other tag.
IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  return Guarded([&]() -> RESPONSECODE {
    switch (Tag) {
      case TAG_IFD_SLOTS_NUMBER:
        return AnswerByte(kSlotCount, Length, Value);
      case TAG_IFD_SIMULTANEOUS_ACCESS:
        return AnswerByte(static_cast<std::uint8_t>(kMaxReaders), Length, Value);
      case TAG_IFD_THREAD_SAFE:
        return AnswerByte(kThreadSafeAcrossReaders, Length, Value);
      case TAG_IFD_SLOT_THREAD_SAFE:
        return AnswerByte(kNotThreadSafePerSlot, Length, Value);
      case TAG_IFD_POLLING_THREAD_KILLABLE:
        return AnswerByte(kWaitNotKillable, Length, Value);
      case TAG_IFD_POLLING_THREAD_WITH_TIMEOUT:
        return AnswerFunction(&WaitForPresenceChange, Length, Value);
      case TAG_IFD_STOP_POLLING_THREAD:
        return AnswerFunction(&StopPresenceWait, Length, Value);
      case SCARD_ATTR_VENDOR_NAME:
        return Answer(std::span(reinterpret_cast<const std::uint8_t*>(kVendorName), sizeof kVendorName - 1), Length,
                      Value);
      default:
        break;
    }
    const std::shared_ptr<ReaderLine> line = FindReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    const bridge::AtrSnapshot atr = line->channel.atr.Snapshot();
    switch (Tag) {
      case TAG_IFD_ATR:
      case SCARD_ATTR_ATR_STRING:
        return Answer(atr.Atr(), Length, Value);
      case SCARD_ATTR_ICC_PRESENCE:
        return AnswerByte(line->reported.load() == Presence::kPresent ? kIccPresencePresent : kIccPresenceAbsent,
                          Length, Value);
      case SCARD_ATTR_CURRENT_PROTOCOL_TYPE:
      case kAttrProtocolTypes: {
        // A 32-bit value, as programs written for the reader's own platform
        // read it; a DWORD-sized buffer of this platform takes it too.
        // No card powered: no protocol (0). Otherwise the card's, read from
        // the reader the first time it is asked for after a power-up.
        std::uint8_t current = bridge::kProtocolNone;
        if (atr.atrLength != 0) {
          const RESPONSECODE known = EnsureProtocolRead(*line, current);
          if (known != IFD_SUCCESS && known != IFD_ICC_NOT_PRESENT) return known;
        }
        const std::uint32_t protocol = current;
        std::array<std::uint8_t, sizeof protocol> bytes{};
        std::memcpy(bytes.data(), &protocol, sizeof protocol);
        return Answer(bytes, Length, Value);
      }
      default:
        return IFD_ERROR_TAG;
    }
  });
}

// Nothing can be set: IFD_ERROR_TAG (TAG_IFD_DEVICE_REMOVED, which the
// service sends for an unplugged reader, is taken: IFD_SUCCESS).
IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD Lun, DWORD Tag, DWORD /*Length*/, PUCHAR /*Value*/) {
  return Guarded([&]() -> RESPONSECODE {
    if (Tag != TAG_IFD_DEVICE_REMOVED) return IFD_ERROR_TAG;
    if (const std::shared_ptr<ReaderLine> line = FindReader(Lun)) {
      line->removed.store(true);
      line->lineDown.store(true);
    }
    return IFD_SUCCESS;
  });
}

// Selects T=0 or T=1 for the powered card. The protocol the reader already
// runs is kept as it is; another is set with the reader's set-parameters
// request (Fi/Di from the ATR's TA1 when it has one). PTS values are not
// negotiated separately: the reader does it. The card's protocol is read
// from the reader here, at the first selection after a power-up (the power-up
// does not read it). IFD_SUCCESS; IFD_PROTOCOL_NOT_SUPPORTED for another
// protocol or one the card refuses; IFD_ICC_NOT_PRESENT without a powered
// card; IFD_COMMUNICATION_ERROR when the reader does not tell the card's
// protocol; IFD_NO_SUCH_DEVICE when the line is gone.
IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR /*Flags*/, UCHAR /*PTS1*/,
                                                  UCHAR /*PTS2*/, UCHAR /*PTS3*/) {
  return Guarded([&]() -> RESPONSECODE {
    const std::shared_ptr<ReaderLine> line = FindReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    return SelectProtocol(*line, Protocol);
  });
}

// IFD_POWER_UP and IFD_RESET power the card on (the reader resets a powered
// card) and return its ATR, at most MAX_ATR_SIZE bytes; a card mute in the
// reader's family is looked for in the others, and the reader is left in the
// family it answers in (ifd/README.md); the card's protocol is not read here
// but at the first protocol selection or query (EnsureProtocolRead), so that
// an inserted card reaches the service's clients one exchange sooner; a
// reader that does not tell the protocol fails there, no longer here.
// IFD_POWER_DOWN powers it off and
// returns no ATR. IFD_SUCCESS; IFD_ICC_NOT_PRESENT with no card;
// IFD_ERROR_POWER_ACTION when the card does not answer (or its ATR is too
// long); IFD_NO_SUCH_DEVICE when the line is gone; IFD_NOT_SUPPORTED for
// another action. *AtrLength is 0 on every failure.
IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  return Guarded([&]() -> RESPONSECODE {
    if (AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
    *AtrLength = 0;
    const std::shared_ptr<ReaderLine> line = FindReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    switch (Action) {
      case IFD_POWER_UP:
      case IFD_RESET:
        if (Atr == nullptr) return IFD_COMMUNICATION_ERROR;
        return PowerUpCard(*line, std::span(Atr, MAX_ATR_SIZE), *AtrLength, MuteCard::kSearchFamily);
      case IFD_POWER_DOWN:
        return PowerDownCard(*line);
      default:
        return IFD_NOT_SUPPORTED;
    }
  });
}

// Sends an APDU to the powered card and returns its answer, with the
// bridge's chaining for long commands and answers and its handling of time
// extensions. *RxLength is the buffer's size on entry and the answer's
// length on success (0 on failure). IFD_SUCCESS; IFD_ICC_NOT_PRESENT without
// a powered card; IFD_ERROR_INSUFFICIENT_BUFFER when the answer does not fit;
// IFD_RESPONSE_TIMEOUT, IFD_NO_SUCH_DEVICE, IFD_COMMUNICATION_ERROR for the
// line's failures.
IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                                          PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
  return Guarded([&]() -> RESPONSECODE {
    if (RxLength == nullptr) return IFD_COMMUNICATION_ERROR;
    const DWORD capacity = RxBuffer == nullptr ? 0 : *RxLength;
    *RxLength = 0;
    const std::shared_ptr<ReaderLine> line = FindReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    if (line->lineDown.load()) return IFD_NO_SUCH_DEVICE;
    // Class FF is the reader's own (storage-card commands, SELECT CARD TYPE):
    // answered without a powered card, never sent to one.
    const bool storage = TxBuffer != nullptr && bridge::IsStorageCommand(std::span(TxBuffer, TxLength));
    if (!storage && line->channel.atr.AtrLength() == 0) return IFD_ICC_NOT_PRESENT;
    if (TxBuffer == nullptr && TxLength != 0) return IFD_COMMUNICATION_ERROR;
    const std::span<const std::uint8_t> command(TxBuffer, TxLength);
    std::uint32_t total = 0;
    const std::span<std::uint8_t> answer(RxBuffer, capacity);
    const bridge::Result result = NoteLineFailure(
        *line, storage ? bridge::TransmitStorageCommand(line->channel, line->descriptor(), command, answer, total)
                       : bridge::TransmitChained(line->channel, line->descriptor(), command, answer, total));
    if (result != bridge::kSuccess) return ToResponseCode(result);
    *RxLength = total;
    if (RecvPci != nullptr) *RecvPci = SendPci;
    return IFD_SUCCESS;
  });
}

// The reader's escape requests (control code 0x003136B0, or SCARD_CTL_CODE(3500)
// as this platform numbers it), the power and protocol codes Quillon sends,
// and the feature query: see RunControl (reader_control.h). At most RxLength
// bytes are returned; *pdwBytesReturned is 0 on every failure.
IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                                    DWORD RxLength, LPDWORD pdwBytesReturned) {
  return Guarded([&]() -> RESPONSECODE {
    if (pdwBytesReturned == nullptr) return IFD_COMMUNICATION_ERROR;
    *pdwBytesReturned = 0;
    const std::shared_ptr<ReaderLine> line = FindReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    if (TxBuffer == nullptr && TxLength != 0) return IFD_COMMUNICATION_ERROR;
    DWORD returned = 0;
    const RESPONSECODE result = RunControl(*line, dwControlCode, std::span(TxBuffer, TxLength),
                                           std::span(RxBuffer, RxBuffer == nullptr ? 0 : RxLength), returned);
    *pdwBytesReturned = returned;
    return result;
  });
}

// Whether a card is in the slot: as the reader's notification said when the
// presence wait has just returned on one, otherwise asked of the reader. A
// line that hung up is opened again first when the device is back.
// IFD_ICC_PRESENT; IFD_ICC_NOT_PRESENT; IFD_NO_SUCH_DEVICE when the line is
// gone; IFD_COMMUNICATION_ERROR when the reader does not answer.
IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
  return Guarded([&]() -> RESPONSECODE {
    const std::shared_ptr<ReaderLine> line = FindReader(Lun);
    if (!line) return IFD_NO_SUCH_DEVICE;
    // A line that hung up is opened again once the device is back (at most
    // every kReopenIntervalMs).
    if (line->lineDown.load()) ReopenReaderLine(*line);
    // From the wait's return on a notification until the next wait (or a
    // power request) the reader has said what the slot holds: pcscd asks
    // twice before it tells its clients, and a request each time would cost
    // a round trip on the line (about 8 to 18 ms at 38400 bit/s); otherwise
    // it is asked.
    const std::uint16_t events = line->channel.slot.Snapshot().events;
    const Presence presence = line->notified.load() ? NotifiedPresence(*line) : ProbePresence(*line);
    line->reported.store(presence);
    line->reportedEvents.store(events);
    switch (presence) {
      case Presence::kPresent:
        return IFD_ICC_PRESENT;
      case Presence::kEmpty:
        return IFD_ICC_NOT_PRESENT;
      case Presence::kUnreachable:
        break;
    }
    return line->lineDown.load() ? IFD_NO_SUCH_DEVICE : IFD_COMMUNICATION_ERROR;
  });
}
