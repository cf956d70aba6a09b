#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle LoadLibrary(const std::string& fileName) {
  // dlopen() with an empty name would hand back the program itself rather than
  // failing as a load of "no library" should.
  if (fileName.empty()) return nullptr;
  // Every symbol is bound now, so a library that lacks one fails here and not
  // at its first call; its names stay out of the global scope.
  return ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  // A null handle means RTLD_DEFAULT to dlsym(), which would search every
  // loaded object instead of reporting the missing library.
  if (library == nullptr || name == nullptr) return nullptr;
  return ::dlsym(library, name);
}

}  // namespace platform
