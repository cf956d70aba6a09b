// The one reader the bridge serves, by name, and the reader lists built from it.
#pragma once

#include <winscard.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace bridge::exports {

inline constexpr std::string_view kReaderName = "RS232_MODE Orvex SmartCard Reader 0";
inline constexpr std::u16string_view kReaderNameW = u"RS232_MODE Orvex SmartCard Reader 0";
// The name and its terminating zero.
inline constexpr DWORD kReaderNameLength = kReaderName.size() + 1;
// As a list: the name, its terminating zero and the list's closing zero.
inline constexpr DWORD kReaderListLength = kReaderName.size() + 2;
static_assert(kReaderName.size() == 35 && kReaderNameLength == 36 && kReaderListLength == 37);
static_assert(kReaderNameW.size() == kReaderName.size());

// The pseudo-reader through which pcsc-lite's clients wait for readers to come
// and go; the bridge's one reader never comes or goes.
inline constexpr std::string_view kPnpNotificationName = "\\\\?PnP?\\Notification";
inline constexpr std::u16string_view kPnpNotificationNameW = u"\\\\?PnP?\\Notification";

// Writes the reader list (name, zero, closing zero) into `out`, which holds
// kReaderListLength characters.
void FillReaderList(std::span<char, kReaderListLength> out);
void FillReaderList(std::span<char16_t, kReaderListLength> out);

// Which reader a status request names.
enum class ReaderKind { Ours, PnpNotification, Unknown };
ReaderKind ClassifyReader(const char* name);
ReaderKind ClassifyReader(const char16_t* name);

}  // namespace bridge::exports
