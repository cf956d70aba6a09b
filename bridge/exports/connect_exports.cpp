// SCardConnect (and its A and W names), SCardDisconnect, SCardReconnect.
#include <array>
#include <cstdint>
#include <mutex>

#include "bridge/core/bridge_state.h"
#include "bridge/core/port_setup.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/settings.h"
#include "bridge/core/slot_monitor.h"
#include "bridge/exports/bridge_ports.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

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

  std::uint8_t status = 0;
  if (PowerOnIntoAtrStore(port, kPowerSelectAutomatic, status) != kSuccess) {
    ClearAtrState();
    return FailConnect(port, phCard, SCARD_E_NO_SMARTCARD);
  }
  state.powerOnFlag.store(1);

  std::array<std::uint8_t, kMaxAnswerData> parameters{};
  std::uint32_t parametersLength = 0;
  std::uint8_t protocolNumber = 0;
  if (ReaderGetParameters(port, parameters, parametersLength, protocolNumber) != kSuccess ||
      state.atr.AtrLength() == 0) {
    ClearAtrState();
    return FailConnect(port, phCard, SCARD_E_NO_SMARTCARD);
  }
  const auto protocol = static_cast<std::uint8_t>(protocolNumber + 1);  // 0 is T=0, 1 is T=1
  state.atr.SetProtocol(protocol);
  if (pdwActiveProtocol != nullptr) *pdwActiveProtocol = protocol;
  return SCARD_S_SUCCESS;
}

LONG Connect(DWORD dwShareMode, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Guarded([&] {
    if (phCard == nullptr) return SCARD_E_INVALID_PARAMETER;
    std::lock_guard gate(PortGate());
    return ConnectReader(dwShareMode, phCard, pdwActiveProtocol);
  });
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
VORELINK_EXPORT LONG SCardConnect(SCARDCONTEXT /*hContext*/, LPCSTR /*szReader*/, DWORD dwShareMode,
                                  DWORD /*dwPreferredProtocols*/, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Connect(dwShareMode, phCard, pdwActiveProtocol);
}

// As SCardConnect.
VORELINK_EXPORT LONG SCardConnectA(SCARDCONTEXT /*hContext*/, LPCSTR /*szReader*/, DWORD dwShareMode,
                                   DWORD /*dwPreferredProtocols*/, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Connect(dwShareMode, phCard, pdwActiveProtocol);
}

// As SCardConnect; the reader name is UTF-16.
VORELINK_EXPORT LONG SCardConnectW(SCARDCONTEXT /*hContext*/, const char16_t* /*szReader*/, DWORD dwShareMode,
                                   DWORD /*dwPreferredProtocols*/, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  return Connect(dwShareMode, phCard, pdwActiveProtocol);
}

// Ends a connection: clears the connection flag, stops the slot monitor and
// waits for its current cycle, then, for a port the bridge holds, turns the
// reader's notifications off, returns the reader to 38400 bit/s and closes the
// port. The card stays powered and its ATR state stays as it was;
// dwDisposition is not examined. A handle that is no port of the bridge's is
// left alone. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardDisconnect(SCARDHANDLE hCard, DWORD /*dwDisposition*/) {
  return bridge::exports::Guarded([&] {
    using namespace bridge;
    using namespace bridge::exports;
    State().connectionFlag.store(0);
    State().monitorRunFlag.store(0);
    StopSlotMonitor();
    std::lock_guard gate(PortGate());
    if (hCard != 0 && IsBridgePort(hCard)) {
      const int port = static_cast<int>(hCard);
      ReaderSetMonitor(port, 0);
      ReaderSetSpeed(port, kStartSpeedCode);
      CloseBridgePort(hCard);
    }
    return SCARD_S_SUCCESS;
  });
}

// Accepted and ignored: the card stays as it is and nothing is written.
// Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardReconnect(SCARDHANDLE /*hCard*/, DWORD /*dwShareMode*/, DWORD /*dwPreferredProtocols*/,
                                    DWORD /*dwInitialization*/, LPDWORD /*pdwActiveProtocol*/) {
  return SCARD_S_SUCCESS;
}
