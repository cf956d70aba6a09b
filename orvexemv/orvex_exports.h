// The entry points this library exports, each declared with its type from the
// shared calling contract, so a definition that strays from it does not build.
// Everything else in the library is hidden.
#pragma once

#include "cardlib/orvex_api.h"

#define ORVEX_EXPORT __attribute__((visibility("default")))

extern "C" {
ORVEX_EXPORT Orvex_GetDllVersion_Fn Orvex_GetDllVersion;
ORVEX_EXPORT Orvex_CmdGetFirmwareVersion_Fn Orvex_CmdGetFirmwareVersion;
ORVEX_EXPORT Orvex_CmdFirmwareWrite_Fn Orvex_CmdFirmwareWrite;
ORVEX_EXPORT Orvex_SwitchCardMode_Fn Orvex_SwitchCardMode;
ORVEX_EXPORT Orvex_SwitchCertificationMode_Fn Orvex_SwitchCertificationMode;
ORVEX_EXPORT Orvex_CmdFirmwareRead_Fn Orvex_CmdFirmwareRead;
ORVEX_EXPORT Orvex_PowerOn_Fn Orvex_PowerOn;
ORVEX_EXPORT Orvex_PowerOff_Fn Orvex_PowerOff;
ORVEX_EXPORT Orvex_GetReaderDescriptor_Fn Orvex_GetReaderDescriptor;
ORVEX_EXPORT Orvex_SetBaudRate_Fn Orvex_SetBaudRate;
}
