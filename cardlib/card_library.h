// Loading the card command library and resolving its entry points.
#pragma once

#include <string>

#include "cardlib/entry_point_table.h"
#include "platform/dynamic_library.h"

namespace cardlib {

// The library's file name; the loader's search rules find it (the program's
// RUNPATH points at the folder it is built into).
inline constexpr const char* kCardLibraryFileName = "libOrvexEMV.so";

// Loads the library by file name; null when it cannot be loaded. The library is
// never unloaded: loading again gives the same handle.
platform::LibraryHandle LoadCardLibrary(const std::string& fileName = kCardLibraryFileName);

// Looks every entry point up by exact name, in lookup order. A name the library
// lacks, or a null library, leaves that entry's stand-in in place.
EntryPointTable ResolveEntryPoints(platform::LibraryHandle library);

}  // namespace cardlib
