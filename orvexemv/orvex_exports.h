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
// SLE4432/42
ORVEX_EXPORT SLE4442Cmd_ReadMainMemory_Fn SLE4442Cmd_ReadMainMemory;
ORVEX_EXPORT SLE4442Cmd_UpdateMainMemory_Fn SLE4442Cmd_UpdateMainMemory;
ORVEX_EXPORT SLE4442Cmd_ReadProtectionMemory_Fn SLE4442Cmd_ReadProtectionMemory;
ORVEX_EXPORT SLE4442Cmd_WriteProtectionMemory_Fn SLE4442Cmd_WriteProtectionMemory;
ORVEX_EXPORT SLE4442Cmd_ReadSecurityMemory_Fn SLE4442Cmd_ReadSecurityMemory;
ORVEX_EXPORT SLE4442Cmd_UpdateSecurityMemory_Fn SLE4442Cmd_UpdateSecurityMemory;
ORVEX_EXPORT SLE4442Cmd_CompareVerificationData_Fn SLE4442Cmd_CompareVerificationData;
ORVEX_EXPORT SLE4442Cmd_Verify_Fn SLE4442Cmd_Verify;
// AT24C and generic two-wire EEPROMs
ORVEX_EXPORT AT24CxxCmd_Write_Fn AT24CxxCmd_Write;
ORVEX_EXPORT AT24CxxCmd_Read_Fn AT24CxxCmd_Read;
ORVEX_EXPORT EepromCmd_Write_Fn EepromCmd_Write;
ORVEX_EXPORT EepromCmd_Read_Fn EepromCmd_Read;
}
