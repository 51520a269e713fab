/*
 * Checks how Windows library names become the platform's own, and how a library is loaded,
 * searched for symbols and found again once loaded.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// A system library that every machine of the platform has, exporting cos.
#ifdef _WIN32
constexpr const char* kMathLibrary = "msvcrt.dll";
#else
constexpr const char* kMathLibrary = "libm.so.6";
#endif

TEST(DynamicLibrary, WindowsNamesMapToThePlatformsNames) {
#ifdef _WIN32
  EXPECT_EQ(PlatformLibraryName("Q7SDK.dll"), "Q7SDK.dll");
  EXPECT_EQ(PlatformLibraryName("C:\\opt\\wtuxws32.DLL"), "C:\\opt\\wtuxws32.DLL");
#else
  EXPECT_EQ(PlatformLibraryName("Q7SDK.dll"), "libQ7SDK.so");
  // The directory stays, and only the file name changes: the extension goes in either case, and
  // "lib" and ".so" are put around the rest.
  EXPECT_EQ(PlatformLibraryName("/opt/bin/wtuxws32.DLL"), "/opt/bin/libwtuxws32.so");
  EXPECT_EQ(PlatformLibraryName("libm.so.6"), "libm.so.6");
#endif
}

TEST(DynamicLibrary, LoadResolveAndNoLoad) {
  EXPECT_EQ(GetModuleHandle("KestrelNoSuch.dll"), nullptr);
  EXPECT_EQ(LoadLibrary("KestrelNoSuch.dll"), nullptr);
  // Read right after the failed load, before another call can replace the text.
  EXPECT_FALSE(LastLibraryError().empty());
  LoadedLibrary m(LoadLibrary(kMathLibrary));
  ASSERT_TRUE(m);
  EXPECT_NE(m.Symbol("cos"), nullptr);
  EXPECT_EQ(m.Symbol("no_such_symbol_here"), nullptr);
  // This lookup succeeds because m still holds the library loaded above.
  LoadedLibrary again(GetModuleHandle(kMathLibrary));
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace kestrel::platform
