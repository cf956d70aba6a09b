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
// SLE4418/28
ORVEX_EXPORT SLE4428Cmd_WriteEraseWithPB_Fn SLE4428Cmd_WriteEraseWithPB;
ORVEX_EXPORT SLE4428Cmd_WriteEraseWithoutPB_Fn SLE4428Cmd_WriteEraseWithoutPB;
ORVEX_EXPORT SLE4428Cmd_WritePBWithDataComparison_Fn SLE4428Cmd_WritePBWithDataComparison;
ORVEX_EXPORT SLE4428Cmd_Read9Bits_Fn SLE4428Cmd_Read9Bits;
ORVEX_EXPORT SLE4428Cmd_Read8Bits_Fn SLE4428Cmd_Read8Bits;
ORVEX_EXPORT SLE4428Cmd_VerifyPSCAndEraseErrorCounter_Fn SLE4428Cmd_VerifyPSCAndEraseErrorCounter;
ORVEX_EXPORT SLE4428Cmd_WriteErrorCounter_Fn SLE4428Cmd_WriteErrorCounter;
ORVEX_EXPORT SLE4428Cmd_Verify1stPSC_Fn SLE4428Cmd_Verify1stPSC;
ORVEX_EXPORT SLE4428Cmd_Verify2ndPSC_Fn SLE4428Cmd_Verify2ndPSC;
// AT45D041
ORVEX_EXPORT AT45D041Cmd_Fn AT45D041Cmd;
}
