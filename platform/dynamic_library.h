// Run-time loading of a shared library by file name and symbols by exact name.
#pragma once

#include <string>

namespace platform {

using LibraryHandle = void*;

// dlopen() by name with the loader's search rules; null when it cannot load.
LibraryHandle LoadLibrary(const std::string& fileName);
// dlsym() by exact name; null for a null handle or a missing name.
void* FindSymbol(LibraryHandle library, const char* name);

}  // namespace platform
