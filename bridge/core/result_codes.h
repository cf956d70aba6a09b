// Result codes of the bridge's internal routines.
//
// Every internal routine returns a `Result`: pcsc-lite's LONG, so that the
// SCARD_* codes of <winscard.h> (positive values such as 0x8010000C, never
// sign-extended) travel unchanged, next to the bridge's own codes below. The
// exported entry points hand these values to their callers as they are. 0 is
// success everywhere.
#pragma once

#include <winscard.h>

#include <cstdint>

namespace bridge {

using Result = LONG;

inline constexpr Result kSuccess = SCARD_S_SUCCESS;

// Win32 codes, kept as the same numbers because callers see them.
inline constexpr Result kErrorInvalidHandle = 6;      // the port descriptor is invalid
inline constexpr Result kErrorBadCommand = 22;        // a read of zero bytes was asked for
inline constexpr Result kErrorGenFailure = 31;        // the line failed (hang-up, I/O error)
inline constexpr Result kErrorInvalidParameter = 87;  // a frame of zero bytes was to be written
inline constexpr Result kErrorTimeout = 1460;         // the answer bytes did not arrive in time

// Answer validation, in the order the checks are made.
inline constexpr Result kAnswerEmpty = 0x00040001;           // an answer of zero bytes
inline constexpr Result kAnswerWrongType = 0x00040002;       // bMessageType is not the expected one
inline constexpr Result kAnswerWrongLength = 0x00040003;     // dwLength disagrees with the bytes received
inline constexpr Result kAnswerBadChecksum = 0x00040004;     // XOR over the answer is not zero
inline constexpr Result kAnswerWrongSlotOrSeq = 0x00040005;  // bSlot not 0 or bSeq not the request's

// The reader reported a failure (any of bits 4 to 7 of bStatus set):
// (bStatus << 16) + bError, for example status 0x40 with error 0xFE gives 0x004000FE.
constexpr Result ReaderFailure(std::uint8_t status, std::uint8_t error) {
  return (static_cast<Result>(status) << 16) + static_cast<Result>(error);
}

// An answer that announces more data than the bridge's own buffer for it holds
// (an ATR over 41 bytes, an answer over 289 data bytes, a chained block over
// 272): the announced bytes are read and dropped so that the line stays in
// step, nothing is copied, and the request ends without a further send.
inline constexpr Result kAnswerTooLong = SCARD_F_COMM_ERROR;

// The caller's buffer cannot take the answer: the needed length is reported
// and nothing is written past the buffer.
inline constexpr Result kCallerBufferTooSmall = SCARD_E_INSUFFICIENT_BUFFER;

// A command longer than one frame can carry (389 data bytes).
inline constexpr Result kCommandTooLong = SCARD_E_INVALID_PARAMETER;

// Settings file results.
inline constexpr Result kSettingsFileUnavailable = 2;  // the file cannot be opened

}  // namespace bridge
