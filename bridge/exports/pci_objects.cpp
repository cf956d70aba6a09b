// The protocol-control records pcsc-lite's callers pass to SCardTransmit.
//
// Programs copy-relocate these objects into their own image, so the bridge
// never compares a caller's pointer with their addresses, only values.
#include "bridge/exports/pcsc_abi.h"

VORELINK_EXPORT const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
VORELINK_EXPORT const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
VORELINK_EXPORT const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
