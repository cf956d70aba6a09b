#include "bridge/exports/reader_name.h"

#include <algorithm>

namespace bridge::exports {
namespace {

template <typename Char, typename View>
void FillList(std::span<Char, kReaderListLength> out, View name) {
  std::copy(name.begin(), name.end(), out.begin());
  out[name.size()] = Char{0};
  out[name.size() + 1] = Char{0};
}

// Compares a caller's zero-terminated name with `expected` without reading
// past the terminator or past the expected length plus one.
template <typename Char, typename View>
bool SameName(const Char* name, View expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (name[i] != expected[i]) return false;  // also stops at the caller's terminator
  }
  return name[expected.size()] == Char{0};
}

template <typename Char, typename View>
ReaderKind Classify(const Char* name, View ours, View pnp) {
  if (name == nullptr) return ReaderKind::Unknown;
  if (SameName(name, ours)) return ReaderKind::Ours;
  if (SameName(name, pnp)) return ReaderKind::PnpNotification;
  return ReaderKind::Unknown;
}

}  // namespace

void FillReaderList(std::span<char, kReaderListLength> out) {
  FillList(out, kReaderName);
}
void FillReaderList(std::span<char16_t, kReaderListLength> out) {
  FillList(out, kReaderNameW);
}

ReaderKind ClassifyReader(const char* name) {
  return Classify(name, kReaderName, kPnpNotificationName);
}
ReaderKind ClassifyReader(const char16_t* name) {
  return Classify(name, kReaderNameW, kPnpNotificationNameW);
}

}  // namespace bridge::exports
