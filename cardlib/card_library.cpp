#include "cardlib/card_library.h"

namespace cardlib {
namespace {

template <typename Fn>
void Resolve(platform::LibraryHandle library, const char* name, Fn*& entry) {
  if (void* symbol = platform::FindSymbol(library, name)) {
    // dlsym hands out object pointers; POSIX guarantees that a function's
    // address survives this conversion.
    entry = reinterpret_cast<Fn*>(symbol);
  }
}

}  // namespace

platform::LibraryHandle LoadCardLibrary(const std::string& fileName) {
  return platform::LoadLibrary(fileName);
}

EntryPointTable ResolveEntryPoints(platform::LibraryHandle library) {
  EntryPointTable table;
  if (library == nullptr) return table;
#define CARDLIB_RESOLVE(name) Resolve(library, #name, table.name);
  ORVEX_ENTRY_POINTS(CARDLIB_RESOLVE)
#undef CARDLIB_RESOLVE
  return table;
}

}  // namespace cardlib
