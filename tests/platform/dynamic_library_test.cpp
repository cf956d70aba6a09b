/*
 * Checks LoadLibrary and FindSymbol against the C math library: the cos they find must give 1 for
 * 0, and a missing library, an empty name, an unknown or wrong-case or null symbol name, and a
 * null handle must each give null.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The C math library is on every machine that runs these tests.
constexpr const char* kPresentLibrary = "libm.so.6";

TEST(DynamicLibraryTest, LoadsALibraryAndFindsASymbolByExactName) {
  LibraryHandle library = LoadLibrary(kPresentLibrary);
  ASSERT_NE(library, nullptr);
  void* symbol = FindSymbol(library, "cos");
  ASSERT_NE(symbol, nullptr);
  // Cast to cos's own signature; a correct result shows the address is the real function.
  const auto cosine = reinterpret_cast<double (*)(double)>(symbol);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(DynamicLibraryTest, MissingLibrariesAndNamesGiveNull) {
  EXPECT_EQ(LoadLibrary("libQuillonNoSuchLibrary.so"), nullptr);
  EXPECT_EQ(LoadLibrary(""), nullptr) << "an empty name must not yield the program itself";

  LibraryHandle library = LoadLibrary(kPresentLibrary);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(FindSymbol(library, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(FindSymbol(library, "COS"), nullptr) << "names are exact, case included";
  EXPECT_EQ(FindSymbol(library, nullptr), nullptr);
  EXPECT_EQ(FindSymbol(nullptr, "cos"), nullptr) << "a null handle must not search every loaded object";
}

}  // namespace
}  // namespace platform
