// The card command library's calling contract: one function type per entry
// point, the list of entry-point names in the order the application resolves
// them, and the library's result codes.
//
// The library (libOrvexEMV.so) declares each function it exports with the type
// given here, and the application's entry-point table holds pointers of the
// same types, so a signature exists exactly once.
//
// Common contract of every entry point:
// - the result is 0 on success, otherwise a failure code (below or a PC/SC
//   result code passed through unchanged);
// - the first argument is the card handle of the application's connection,
//   the second the reader slot (always 0; the firmware calls call it the RAM
//   bank), except Orvex_GetDllVersion (no handle), AT45D041Cmd (opcode first)
//   and Orvex_SwitchCertificationMode (handle and mode only);
// - an out count receives the number of bytes placed in the buffer before it;
//   a buffer is never written past the capacity the call states.
#pragma once

#include <winscard.h>

#include <cstdint>

extern "C" {

using OrvexStatus = std::uint32_t;

// ---- Reader operations ------------------------------------------------------

// Copies the library's version text ("1.08") into versionText, padded with zero
// bytes up to `length` bytes. Writes exactly `length` bytes, no terminator
// beyond them; kOrvexBadArgument when length is below the text's 4 characters.
using Orvex_GetDllVersion_Fn = OrvexStatus(std::uint32_t length, char* versionText);
// Reads the reader's 8 firmware version bytes; `length` is the buffer's
// capacity (at least 8).
using Orvex_CmdGetFirmwareVersion_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t length,
                                                   std::uint8_t* version, std::uint32_t* returnedLength);
// Writes `length` bytes (at most 256) into block `blockIndex` of the reader's
// firmware RAM.
using Orvex_CmdFirmwareWrite_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t bank, std::uint32_t blockIndex,
                                              std::uint32_t length, const std::uint8_t* data);
// Switches the reader into a card family: card type 1 to 9.
using Orvex_SwitchCardMode_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t cardType);
// Switches the reader's certification (EMV) mode: 1 on, 0 off.
using Orvex_SwitchCertificationMode_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t mode);
// Reads `length` bytes (at most 256) of block `blockIndex` of the firmware RAM.
using Orvex_CmdFirmwareRead_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t bank, std::uint32_t blockIndex,
                                             std::uint32_t length, std::uint8_t* data, std::uint32_t* returnedLength);
// Powers the card up; the ATR goes to `atr` (capacity `capacity`).
using Orvex_PowerOn_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t capacity, std::uint8_t* atr,
                                     std::uint32_t* atrLength);
using Orvex_PowerOff_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
// Reads `length` bytes of the reader's descriptor memory from `offset`.
using Orvex_GetReaderDescriptor_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t offset,
                                                 std::uint32_t length, std::uint8_t* buffer,
                                                 std::uint32_t* returnedLength);
// Sets the reader's line speed: speed code 0 to 3.
using Orvex_SetBaudRate_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t speedCode);

// ---- AT24C EEPROM cards -------------------------------------------------------
// deviceAddress: the EEPROM's 7-bit two-wire address with its three low bits
// clear (0x50); the library sets those bits from the address where the chip
// takes its block bits there. startAddress bit 15 set: two address bytes,
// bits 0-14 the address; clear: one address byte, bits 0-10 the address (bits
// 8-10 travel in the device address). Other bits set: kOrvexBadArgument.
// Write: count at most 256, split into page writes of pageSize (1..256) bytes
// at page boundaries, so a page size larger than the chip's wraps inside the
// chip's page as on the card. Read: length at most 300, read on in pieces the
// chip continues from its own address counter (wrapping at its end); *outCount
// receives the number of bytes placed in the buffer.
using AT24CxxCmd_Write_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress,
                                        std::uint32_t startAddress, std::uint32_t pageSize, std::uint32_t count,
                                        const std::uint8_t* data);
using AT24CxxCmd_Read_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress,
                                       std::uint32_t startAddress, std::uint32_t length, std::uint8_t* buffer,
                                       std::uint32_t* outCount);

// ---- SLE4418/28 cards -----------------------------------------------------------
using SLE4428Cmd_WriteEraseWithPB_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                                   std::uint8_t data);
using SLE4428Cmd_WriteEraseWithoutPB_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                                      std::uint8_t data);
using SLE4428Cmd_WritePBWithDataComparison_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                                            std::uint8_t data);
// *count holds the length on entry and the number of bytes read on return.
using SLE4428Cmd_Read9Bits_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                            std::uint32_t length, std::uint8_t* data, std::uint8_t* protectionBits,
                                            std::uint32_t* count);
using SLE4428Cmd_Read8Bits_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                            std::uint32_t length, std::uint8_t* data, std::uint32_t* count);
// *reason: 0 no error, 1 PSC byte incorrect or other error, 2 error counter at zero.
using SLE4428Cmd_VerifyPSCAndEraseErrorCounter_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t psc1,
                                                                std::uint8_t psc2, std::uint32_t* reason);
using SLE4428Cmd_WriteErrorCounter_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t data);
using SLE4428Cmd_Verify1stPSC_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t psc);
using SLE4428Cmd_Verify2ndPSC_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t psc);

// ---- SLE4432/42 cards -----------------------------------------------------------
using SLE4442Cmd_ReadMainMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                 std::uint8_t length, std::uint8_t* buffer, std::uint32_t* outCount);
using SLE4442Cmd_UpdateMainMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                   std::uint8_t data);
using SLE4442Cmd_ReadProtectionMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t length,
                                                       std::uint8_t* buffer, std::uint32_t* outCount);
using SLE4442Cmd_WriteProtectionMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                        std::uint8_t data);
using SLE4442Cmd_ReadSecurityMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t length,
                                                     std::uint8_t* buffer, std::uint32_t* outCount);
using SLE4442Cmd_UpdateSecurityMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                       std::uint8_t data);
using SLE4442Cmd_CompareVerificationData_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                          std::uint8_t data);
using SLE4442Cmd_Verify_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t pinLength,
                                         const std::uint8_t* pin);

// ---- AT88SC1608 cards -----------------------------------------------------------
using AT88SC1608Cmd_WriteUserZone_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                   std::uint8_t count, const std::uint8_t* data);
using AT88SC1608Cmd_ReadUserZone_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                  std::uint8_t length, std::uint8_t* buffer,
                                                  std::uint8_t* receivedLength);
using AT88SC1608Cmd_WriteConfigurationZone_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                            std::uint8_t count, const std::uint8_t* data);
using AT88SC1608Cmd_ReadConfigurationZone_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                                           std::uint8_t length, std::uint8_t* buffer,
                                                           std::uint8_t* receivedLength);
using AT88SC1608Cmd_SetUserZoneAddress_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address);
// readWrite: 0 write password, 1 read password; zone 0 to 7.
using AT88SC1608Cmd_VerifyPassword_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t zone,
                                                    std::uint8_t readWrite, std::uint8_t password1,
                                                    std::uint8_t password2, std::uint8_t password3);
// The chip's authentication, in two steps. InitializeAuthentication sends
// the host's random number Q0 (`length` must be 8). The host then computes
// the 8-byte answer Q1 from the card's secret seed, its current cryptogram
// (configuration zone 0x31, 7 bytes) and Q0, and VerifyAuthentication sends it
// (`length` 8, `challenge` = Q1): kOrvexOk when the card agrees (it then
// counts as authenticated until power-off and renews its cryptogram), the
// card's refusal (kOrvexRefusedBase | 0x05) when it does not, which uses up
// one of the eight authentication attempts. kOrvexBadArgument for another
// length or a null pointer.
using AT88SC1608Cmd_InitializeAuthentication_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot,
                                                              std::uint32_t length, const std::uint8_t* randomNumber);
using AT88SC1608Cmd_VerifyAuthentication_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t length,
                                                          const std::uint8_t* challenge);
// One raw chip command: `sendLength` bytes (3 to 131: command, address,
// count, then up to 128 data bytes; orvex::wire::At88sc1608Command lists the
// commands). What the chip sends back, up to `capacity` bytes (at most 256
// are asked for), goes to `answer` and its length to *answerLength. Results
// as above; an answer longer than the room given is kOrvexLongAnswer.
using AT88SC1608Cmd_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint32_t sendLength,
                                     const std::uint8_t* command, std::uint32_t capacity, std::uint8_t* answer,
                                     std::uint32_t* answerLength);

// ---- AT45D041 cards -------------------------------------------------------------
using AT45D041Cmd_Fn = OrvexStatus(std::uint8_t opcode, SCARDHANDLE card, std::uint32_t slot, std::uint32_t page,
                                   std::uint32_t address, std::uint32_t writeLength, const std::uint8_t* writeData,
                                   std::uint32_t readLength, std::uint8_t* readBuffer, std::uint32_t* receivedLength);

// ---- SLE6636 cards --------------------------------------------------------------
// replyCapacity (0xFF) bounds the reply; *replyLength receives its length.
using SLE6636Cmd_WriteMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t command,
                                              std::uint8_t address, std::uint8_t length, const std::uint8_t* data,
                                              std::uint8_t replyCapacity, std::uint8_t* reply,
                                              std::uint32_t* replyLength);
using SLE6636Cmd_ReadMemory_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                             std::uint8_t length, std::uint8_t replyCapacity, std::uint8_t* reply,
                                             std::uint32_t* replyLength);
using SLE6636Cmd_WriteCounter_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t counterAddress,
                                               std::uint8_t counterData, std::uint8_t replyCapacity,
                                               std::uint8_t* reply, std::uint32_t* replyLength);
using SLE6636Cmd_ReadCounters_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t counterCount,
                                               std::uint8_t* reply, std::uint32_t* replyLength);
using SLE6636Cmd_Reload_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                         std::uint8_t replyCapacity, std::uint8_t* reply, std::uint32_t* replyLength);
using SLE6636Cmd_Authentication_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t keyNumber,
                                                 std::uint8_t clock, std::uint8_t challengeLength,
                                                 const std::uint8_t* challenge, std::uint8_t replyCapacity,
                                                 std::uint8_t* reply, std::uint32_t* replyLength);
using SLE6636Cmd_Verification_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::uint8_t tc1, std::uint8_t tc2,
                                               std::uint8_t tc3, std::uint8_t replyCapacity, std::uint8_t* reply,
                                               std::uint32_t* replyLength);

// ---- AT88SC102 cards ------------------------------------------------------------
using AT88SC102Cmd_OpReset_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
using AT88SC102Cmd_SetFusPinLow_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
using AT88SC102Cmd_SetFusPinHigh_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
using AT88SC102Cmd_SetRstPinLow_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
using AT88SC102Cmd_SetRstPinHigh_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
// Reads `count` bits, one per byte of `buffer`.
using AT88SC102Cmd_OpBitsRead_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t count,
                                               std::uint8_t* buffer);
using AT88SC102Cmd_OpBitsIncAddr_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t count);
using AT88SC102Cmd_OpBitsGotoAddr_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t bitAddress);
using AT88SC102Cmd_OpBitGetAddr_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t* bitAddress);
using AT88SC102Cmd_OpSingleBitWrite_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
using AT88SC102Cmd_OpSingleBitErase_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);
using AT88SC102Cmd_OpBytesIncAddr_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t count);
using AT88SC102Cmd_OpBytesRead_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t count,
                                                std::uint8_t* buffer);
using AT88SC102Cmd_OpBytesWrite_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t count,
                                                 const std::uint8_t* data);
using AT88SC102Cmd_OpBytesComp_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot, std::int32_t count,
                                                const std::uint8_t* data);
using AT88SC102Cmd_OpStandby_Fn = OrvexStatus(SCARDHANDLE card, std::uint32_t slot);

// ---- Generic EEPROM cards -------------------------------------------------------
// The AT24C calls with the same arguments, for two-wire EEPROMs strapped to
// another chip-select address: the three low bits of deviceAddress are kept
// (the AT24C calls refuse them) and the block bits of one-byte addressing are
// added to them. Everything else is as for AT24CxxCmd_Write / AT24CxxCmd_Read.
using EepromCmd_Write_Fn = AT24CxxCmd_Write_Fn;
using EepromCmd_Read_Fn = AT24CxxCmd_Read_Fn;

}  // extern "C"

// Every entry point, in the order the application resolves them. X(name)
// is expanded once per entry; name##_Fn is its function type.
#define ORVEX_ENTRY_POINTS(X)                 \
  X(Orvex_GetDllVersion)                      \
  X(Orvex_CmdGetFirmwareVersion)              \
  X(Orvex_CmdFirmwareWrite)                   \
  X(Orvex_SwitchCardMode)                     \
  X(Orvex_SwitchCertificationMode)            \
  X(AT24CxxCmd_Write)                         \
  X(AT24CxxCmd_Read)                          \
  X(SLE4428Cmd_WriteEraseWithPB)              \
  X(SLE4428Cmd_WriteEraseWithoutPB)           \
  X(SLE4428Cmd_WritePBWithDataComparison)     \
  X(SLE4428Cmd_Read9Bits)                     \
  X(SLE4428Cmd_Read8Bits)                     \
  X(SLE4428Cmd_VerifyPSCAndEraseErrorCounter) \
  X(SLE4428Cmd_WriteErrorCounter)             \
  X(SLE4428Cmd_Verify1stPSC)                  \
  X(SLE4428Cmd_Verify2ndPSC)                  \
  X(SLE4442Cmd_ReadMainMemory)                \
  X(SLE4442Cmd_UpdateMainMemory)              \
  X(SLE4442Cmd_ReadProtectionMemory)          \
  X(SLE4442Cmd_WriteProtectionMemory)         \
  X(SLE4442Cmd_ReadSecurityMemory)            \
  X(SLE4442Cmd_UpdateSecurityMemory)          \
  X(SLE4442Cmd_CompareVerificationData)       \
  X(SLE4442Cmd_Verify)                        \
  X(AT88SC1608Cmd_WriteUserZone)              \
  X(AT88SC1608Cmd_ReadUserZone)               \
  X(AT88SC1608Cmd_WriteConfigurationZone)     \
  X(AT88SC1608Cmd_ReadConfigurationZone)      \
  X(AT88SC1608Cmd_SetUserZoneAddress)         \
  X(AT88SC1608Cmd_VerifyPassword)             \
  X(AT45D041Cmd)                              \
  X(SLE6636Cmd_WriteMemory)                   \
  X(SLE6636Cmd_ReadMemory)                    \
  X(SLE6636Cmd_WriteCounter)                  \
  X(SLE6636Cmd_ReadCounters)                  \
  X(SLE6636Cmd_Reload)                        \
  X(SLE6636Cmd_Authentication)                \
  X(SLE6636Cmd_Verification)                  \
  X(AT88SC102Cmd_OpReset)                     \
  X(AT88SC102Cmd_SetFusPinLow)                \
  X(AT88SC102Cmd_SetFusPinHigh)               \
  X(AT88SC102Cmd_SetRstPinLow)                \
  X(AT88SC102Cmd_SetRstPinHigh)               \
  X(AT88SC102Cmd_OpBitsRead)                  \
  X(AT88SC102Cmd_OpBitsIncAddr)               \
  X(AT88SC102Cmd_OpBitsGotoAddr)              \
  X(AT88SC102Cmd_OpBitGetAddr)                \
  X(AT88SC102Cmd_OpSingleBitWrite)            \
  X(AT88SC102Cmd_OpSingleBitErase)            \
  X(AT88SC102Cmd_OpBytesIncAddr)              \
  X(AT88SC102Cmd_OpBytesRead)                 \
  X(AT88SC102Cmd_OpBytesWrite)                \
  X(AT88SC102Cmd_OpBytesComp)                 \
  X(Orvex_CmdFirmwareRead)                    \
  X(Orvex_PowerOn)                            \
  X(Orvex_PowerOff)                           \
  X(AT88SC1608Cmd_InitializeAuthentication)   \
  X(AT88SC1608Cmd_VerifyAuthentication)       \
  X(AT88SC1608Cmd)                            \
  X(EepromCmd_Write)                          \
  X(EepromCmd_Read)                           \
  X(Orvex_GetReaderDescriptor)                \
  X(Orvex_SetBaudRate)                        \
  X(AT88SC102Cmd_OpStandby)

// Result codes of the library's own (the application shows every non-zero
// result as a failure, in hexadecimal). They lie outside the PC/SC range
// 0x8010xxxx, which the library passes through when SCardControl fails.
inline constexpr OrvexStatus kOrvexOk = 0;
// An argument outside what the call takes (null buffer, too small a buffer, a
// value out of range); nothing was sent to the reader.
inline constexpr OrvexStatus kOrvexBadArgument = 0xE0000001;
// The reader's answer was shorter than the call needs.
inline constexpr OrvexStatus kOrvexShortAnswer = 0xE0000002;
// The reader's answer was longer than the call asked for or its buffer takes.
inline constexpr OrvexStatus kOrvexLongAnswer = 0xE0000003;
// The reader refused the request: kOrvexRefusedBase | its status byte
// (orvex::wire::AnswerStatus), so 0xE0000105 is "the card refused".
inline constexpr OrvexStatus kOrvexRefusedBase = 0xE0000100;
// Returned by the application's entry-point table, not by the library: the
// library did not load, or it lacks the entry point that was called.
inline constexpr OrvexStatus kOrvexEntryPointMissing = 0xE00000FF;
