// SCardConnect (and its A and W names), SCardDisconnect, SCardReconnect.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "bridge/core/bridge_state.h"
#include "bridge/core/port_setup.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/settings.h"
#include "bridge/core/slot_monitor.h"
#include "bridge/exports/bridge_ports.h"
#include "bridge/exports/context_registry.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"
#include "bridge/exports/slot_probe.h"

namespace bridge::exports {
namespace {

// Closes the port of a connect that failed after opening it and leaves the
// caller a card handle of 0.
LONG FailConnect(int port, LPSCARDHANDLE phCard, LONG result) {
  CloseBridgePort(port);
  *phCard = 0;
  return result;
}

// Line set-up after the open: the reader is expected at 38400 bit/s when a
// connect begins, is switched to the settings' speed, and the host line
// follows.
LONG SetUpLine(int port, const BridgeSettings& settings) {
  if (ConfigureReaderPort(port) != kSuccess) return SCARD_F_INTERNAL_ERROR;
  if (ReaderSetSpeed(port, kStartSpeedCode) != kSuccess) return SCARD_F_INTERNAL_ERROR;
  if (SetLineSpeed(port, kStartLineSpeed) != kSuccess) return SCARD_F_INTERNAL_ERROR;
  ReaderSetSpeed(port, settings.bBaudSel);  // a reader that missed it garbles the next answer, which then fails
  return SetLineSpeed(port, settings.BaudRate);
}

// Powers the card on (a warm reset when it is powered already), reads its
// protocol into the ATR state and sets the power-on flag. SCARD_E_NO_SMARTCARD
// with the ATR state cleared when the card does not power on or its
// parameters cannot be read.
LONG PowerOnAndReadProtocol(int port, std::uint8_t& protocol) {
  BridgeState& state = State();
  std::uint8_t status = 0;
  if (PowerOnIntoAtrStore(port, kPowerSelectAutomatic, status) != kSuccess) {
    ClearAtrState();
    return SCARD_E_NO_SMARTCARD;
  }
  state.powerOnFlag.store(1);
  std::array<std::uint8_t, kMaxAnswerData> parameters{};
  std::uint32_t parametersLength = 0;
  std::uint8_t protocolNumber = 0;
  if (ReaderGetParameters(port, parameters, parametersLength, protocolNumber) != kSuccess ||
      state.atr.AtrLength() == 0) {
    ClearAtrState();
    return SCARD_E_NO_SMARTCARD;
  }
  protocol = static_cast<std::uint8_t>(protocolNumber + 1);  // 0 is T=0, 1 is T=1
  state.atr.SetProtocol(protocol);
  return SCARD_S_SUCCESS;
}

// The steps shared by every connect name; the caller holds the port gate.
LONG ConnectReader(DWORD dwShareMode, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  BridgeState& state = State();
  BridgeSettings settings;
  LoadBridgeSettings(settings);  // defaults stand in when the file cannot be opened
  state.pollLimit.store(settings.TimeOut);
  state.monitorSetting.store(settings.MonitorCard);

  // The handle of an earlier connect is closed; any other number the caller
  // left in the variable (pcsc-lite's callers often pass it uninitialised)
  // is not a port of ours and is left alone.
  if (*phCard != kInvalidHandleValue) {
    CloseBridgePort(*phCard);
    *phCard = 0;
  }

  // A status wait's line is given up before the port opens for the
  // connection: its notifications are no concern of the connection's.
  CloseWaitLine();
  platform::SerialPort opened;
  if (OpenReaderPort(settings.ComNumber, opened) != kSuccess) {
    *phCard = kInvalidHandleValue;
    return SCARD_F_INTERNAL_ERROR;
  }
  const int port = opened.descriptor();
  AdoptPort(std::move(opened));
  *phCard = port;
  state.monitorPort.store(port);

  const LONG line = SetUpLine(port, settings);
  if (line != kSuccess) return FailConnect(port, phCard, line);

  SaveBridgeSettings(settings.BaudRate, PackSettingsBytes(settings), settings.TimeOut);
  ReaderSetMonitor(port, settings.MonitorCard);
  if (settings.MonitorCard != 0) StartSlotMonitor(port);

  if (dwShareMode == SCARD_SHARE_DIRECT) return SCARD_S_SUCCESS;

  std::uint8_t protocol = kProtocolNone;
  if (PowerOnAndReadProtocol(port, protocol) != SCARD_S_SUCCESS) return FailConnect(port, phCard, SCARD_E_NO_SMARTCARD);
  if (pdwActiveProtocol != nullptr) *pdwActiveProtocol = protocol;
  return SCARD_S_SUCCESS;
}

// The names differ in what they check and write beyond the steps above: the
// A and W names examine no context and leave *pdwActiveProtocol alone in
// direct mode; the Linux name checks its context as pcsc-lite does and
// reports SCARD_PROTOCOL_UNDEFINED for a direct connection.
enum class Naming { kTable, kLinux };

LONG Connect(Naming naming, SCARDCONTEXT hContext, DWORD dwShareMode, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Guarded([&] {
    if (naming == Naming::kLinux && !IsLiveContext(hContext)) return SCARD_E_INVALID_HANDLE;
    if (phCard == nullptr) return SCARD_E_INVALID_PARAMETER;
    std::lock_guard gate(PortGate());
    const LONG result = ConnectReader(dwShareMode, phCard, pdwActiveProtocol);
    if (result != SCARD_S_SUCCESS) return result;
    NoteConnection(*phCard, dwShareMode != SCARD_SHARE_DIRECT);
    if (naming == Naming::kLinux && dwShareMode == SCARD_SHARE_DIRECT && pdwActiveProtocol != nullptr) {
      *pdwActiveProtocol = SCARD_PROTOCOL_UNDEFINED;
    }
    return result;
  });
}

bool KnownDisposition(DWORD disposition) {
  return disposition == SCARD_LEAVE_CARD || disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD ||
         disposition == SCARD_EJECT_CARD;
}

bool KnownShareMode(DWORD shareMode) {
  return shareMode == SCARD_SHARE_EXCLUSIVE || shareMode == SCARD_SHARE_SHARED || shareMode == SCARD_SHARE_DIRECT;
}

// What a disconnect leaves the card as: reset (a power-on while powered, the
// reader's warm reset, with the new ATR and protocol kept) or powered down;
// leaving and ejecting (a serial reader cannot eject) keep it as it is.
// Failures are not reported: the connection ends either way. The caller
// holds the port gate.
void DisposeOfCard(int port, DWORD disposition) {
  std::uint8_t ignored = 0;
  if (disposition == SCARD_RESET_CARD) {
    std::uint8_t protocol = kProtocolNone;
    PowerOnAndReadProtocol(port, protocol);
  } else if (disposition == SCARD_UNPOWER_CARD) {
    ReaderPowerOff(port, ignored);
  }
}

// Brings a connection back, as SCardReconnect does; the caller holds the port
// gate and `port` is a port the bridge holds.
LONG ReconnectCard(int port, DWORD shareMode, DWORD initialization, LPDWORD pdwActiveProtocol) {
  const bool holdsCard = shareMode != SCARD_SHARE_DIRECT;
  std::uint8_t ignored = 0;
  if (initialization == SCARD_UNPOWER_CARD) ReaderPowerOff(port, ignored);
  std::uint8_t protocol = State().atr.Snapshot().currentProtocol;
  const SlotSnapshot slot = State().slot.Snapshot();
  // A card that is not powered now (powered down just above, never powered,
  // or taken out since) is powered on; a reset powers on what is powered.
  const bool unpowered = initialization == SCARD_UNPOWER_CARD || !slot.active || State().atr.AtrLength() == 0;
  const bool powerOn = initialization == SCARD_RESET_CARD || (holdsCard && unpowered);
  if (powerOn) {
    const LONG powered = PowerOnAndReadProtocol(port, protocol);
    // A direct connection needs no card: one that is missing is no failure.
    if (powered != SCARD_S_SUCCESS && holdsCard) return powered;
  }
  // A connection that turns direct keeps the protocol it had with a powered
  // card; one that was direct already has none.
  const std::optional<ConnectionRecord> before = ConnectionOf(port);
  const bool keepsProtocol = holdsCard || (before && before->holdsCard && !powerOn && State().atr.AtrLength() != 0);
  NoteConnection(port, holdsCard);
  if (pdwActiveProtocol != nullptr) *pdwActiveProtocol = keepsProtocol ? protocol : SCARD_PROTOCOL_UNDEFINED;
  return SCARD_S_SUCCESS;
}

}  // namespace
}  // namespace bridge::exports

using bridge::exports::Connect;

// Connects to the reader: loads VORELINK.INI, opens and sets up the port,
// switches the reader's speed, saves the settings, sets card-change
// notifications (and starts the slot monitor when they are on) and, unless
// dwShareMode is SCARD_SHARE_DIRECT, powers the card on and reads its
// protocol. *phCard is read: the handle of an earlier connect found there is
// closed. The context, reader name and preferred protocols are not examined.
// Returns SCARD_S_SUCCESS with *phCard the port descriptor (and
// *pdwActiveProtocol SCARD_PROTOCOL_T0 or _T1 when the card was powered);
// SCARD_F_INTERNAL_ERROR when the port cannot be opened (*phCard -1) or set
// up (*phCard 0); the line's error code when the final speed cannot be set;
// SCARD_E_NO_SMARTCARD when the card does not power on (*phCard 0, port
// closed); SCARD_E_INVALID_PARAMETER for a null phCard.
VORELINK_EXPORT LONG SCardConnect(SCARDCONTEXT hContext, LPCSTR /*szReader*/, DWORD dwShareMode,
                                  DWORD /*dwPreferredProtocols*/, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Connect(bridge::exports::Naming::kLinux, hContext, dwShareMode, phCard, pdwActiveProtocol);
}

// As SCardConnect, except that the context is not examined and a direct
// connection leaves *pdwActiveProtocol as it was.
VORELINK_EXPORT LONG SCardConnectA(SCARDCONTEXT hContext, LPCSTR /*szReader*/, DWORD dwShareMode,
                                   DWORD /*dwPreferredProtocols*/, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Connect(bridge::exports::Naming::kTable, hContext, dwShareMode, phCard, pdwActiveProtocol);
}

// As SCardConnectA; the reader name is UTF-16.
VORELINK_EXPORT LONG SCardConnectW(SCARDCONTEXT hContext, const char16_t* /*szReader*/, DWORD dwShareMode,
                                   DWORD /*dwPreferredProtocols*/, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Connect(bridge::exports::Naming::kTable, hContext, dwShareMode, phCard, pdwActiveProtocol);
}

// Ends a connection. For a port the bridge holds: clears the connection flag,
// stops the slot monitor and waits for its current cycle, leaves the card as
// dwDisposition asks (SCARD_RESET_CARD: reset, its new ATR and protocol kept;
// SCARD_UNPOWER_CARD: powered down; SCARD_LEAVE_CARD, SCARD_EJECT_CARD: as it
// is; the ATR state stays as it was otherwise), turns the reader's
// notifications off, returns the reader to 38400 bit/s and closes the port.
// The handle 0 (no connection) only clears the two flags. Returns
// SCARD_S_SUCCESS; SCARD_E_INVALID_VALUE for an unknown disposition;
// SCARD_E_INVALID_HANDLE, nothing done, for any other number (a connection
// ended already, a port that did not open).
VORELINK_EXPORT LONG SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
  return bridge::exports::Guarded([&] {
    using namespace bridge;
    using namespace bridge::exports;
    if (hCard != 0 && !KnownDisposition(dwDisposition)) return SCARD_E_INVALID_VALUE;
    if (hCard != 0 && !IsBridgePort(hCard)) return SCARD_E_INVALID_HANDLE;
    State().connectionFlag.store(0);
    State().monitorRunFlag.store(0);
    StopSlotMonitor();
    std::lock_guard gate(PortGate());
    if (hCard != 0 && IsBridgePort(hCard)) {
      const int port = static_cast<int>(hCard);
      DisposeOfCard(port, dwDisposition);
      ReaderSetMonitor(port, 0);
      ReaderSetSpeed(port, kStartSpeedCode);
      CloseBridgePort(hCard);
    }
    return SCARD_S_SUCCESS;
  });
}

// Brings a connection back after its card was removed, swapped or reset, or
// changes its kind, as pcsc-lite does. dwInitialization: SCARD_LEAVE_CARD
// (and SCARD_EJECT_CARD) keep a powered card as it is and power on one that
// is not; SCARD_RESET_CARD resets the card (the reader's warm reset);
// SCARD_UNPOWER_CARD powers it down and up again (a cold reset). A direct
// connection (dwShareMode SCARD_SHARE_DIRECT) powers nothing except for a
// reset and needs no card. The new ATR and protocol are kept as a connect
// keeps them, and a removal seen before is no longer reported on this handle.
// *pdwActiveProtocol: SCARD_PROTOCOL_T0 or _T1; for a direct connection
// SCARD_PROTOCOL_UNDEFINED, except that a card-holding connection turned
// direct keeps the protocol of its powered card. dwPreferredProtocols is not examined (as by connect).
// Returns SCARD_S_SUCCESS; SCARD_E_INVALID_HANDLE for a number that is no
// open connection of the bridge; SCARD_E_INVALID_VALUE for an unknown share
// mode or initialization; SCARD_E_NO_SMARTCARD when the card does not power
// on (the ATR state is then cleared; the connection stays open).
VORELINK_EXPORT LONG SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode, DWORD /*dwPreferredProtocols*/,
                                    DWORD dwInitialization, LPDWORD pdwActiveProtocol) {
  return bridge::exports::Guarded([&] {
    using namespace bridge::exports;
    if (!KnownShareMode(dwShareMode) || !KnownDisposition(dwInitialization)) return SCARD_E_INVALID_VALUE;
    std::lock_guard gate(PortGate());
    if (hCard == 0 || !IsBridgePort(hCard)) return SCARD_E_INVALID_HANDLE;
    return ReconnectCard(static_cast<int>(hCard), dwShareMode, dwInitialization, pdwActiveProtocol);
  });
}
