// The application's table of card command library entry points.
//
// Every entry always holds a callable function: the library's own once it has
// been resolved, otherwise a stand-in that returns kOrvexEntryPointMissing. So
// a call through a library that did not load, or that lacks a name, fails like
// any other library call instead of jumping through a null pointer.
//
// The main dialog owns one table and hands it by reference to the dialogs that
// call the library.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "cardlib/orvex_api.h"

namespace cardlib {

namespace detail {
// Stand-in for an entry point that is not available: ignores its arguments.
template <typename Fn>
struct MissingEntryPoint;
template <typename... Args>
struct MissingEntryPoint<OrvexStatus(Args...)> {
  static OrvexStatus Call(Args...) { return kOrvexEntryPointMissing; }
};
}  // namespace detail

struct EntryPointTable {
#define CARDLIB_TABLE_ENTRY(name) name##_Fn* name = &detail::MissingEntryPoint<name##_Fn>::Call;
  ORVEX_ENTRY_POINTS(CARDLIB_TABLE_ENTRY)
#undef CARDLIB_TABLE_ENTRY
};

// The entry-point names in lookup order.
inline constexpr std::array kEntryPointNames = {
#define CARDLIB_ENTRY_NAME(name) std::string_view{#name},
    ORVEX_ENTRY_POINTS(CARDLIB_ENTRY_NAME)
#undef CARDLIB_ENTRY_NAME
};

}  // namespace cardlib
