// Captions and messages of the main dialog, exactly as the user sees them.
#pragma once

namespace quillon::texts {

inline constexpr const char* kApplicationName = "Quillon";
inline constexpr const char* kTemplateCaption = "VX3170 Demo.";
inline constexpr const char* kCaptionWithDllVersion = "VX3170 Demo AP V1.3.1.0 DLL Version: V%s";
inline constexpr const char* kCaptionWithoutDllVersion = "VX3170 Demo AP V1.3.1.0";

inline constexpr const char* kServiceFailed = "Error! Failed to connect to smartcard service";
inline constexpr const char* kReaderFailed = "Error! Failed to connect to smartcard reader";
inline constexpr const char* kFirmwareVersionFailed = "Orvex_CmdGetFirmwareVersion FAIL.";

inline constexpr const char* kStatusLineFormat = "VID:%02X%02X Year:%02X%02X Month:%02X Day:%02X Ver:%02X%02X";

// Reader information and firmware download.
inline constexpr const char* kIdFormat = "%04X";
inline constexpr const char* kOpenHexFileFailed = "Open Hex File FAIL!";
inline constexpr const char* kReadHexFileFailed = "Read Hex File FAIL!";
inline constexpr const char* kFirmwareWriteFailedFormat = "Orvex_CmdFirmwareWrite FAIL: 0x%X, Index: %d";
// The context-menu entry that reaches the hidden "Write Firmware to Ram" button.
inline constexpr const char* kWriteFirmwareMenuText = "Write Firmware to RAM...";

}  // namespace quillon::texts
