#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

TEST(DynamicLibrary, WindowsNamesMapToSharedObjects) {
  EXPECT_EQ(PlatformLibraryName("Q7SDK.dll"), "libQ7SDK.so");
  EXPECT_EQ(PlatformLibraryName("/opt/bin/wtuxws32.DLL"), "/opt/bin/libwtuxws32.so");
  EXPECT_EQ(PlatformLibraryName("libm.so.6"), "libm.so.6");
}

TEST(DynamicLibrary, LoadResolveAndNoLoad) {
  EXPECT_EQ(GetModuleHandle("libKestrelNoSuch.so"), nullptr);
  EXPECT_EQ(LoadLibrary("KestrelNoSuch.dll"), nullptr);
  EXPECT_FALSE(LastLibraryError().empty());
  LoadedLibrary m(LoadLibrary("libm.so.6"));
  ASSERT_TRUE(m);
  EXPECT_NE(m.Symbol("cos"), nullptr);
  EXPECT_EQ(m.Symbol("no_such_symbol_here"), nullptr);
  LoadedLibrary again(GetModuleHandle("libm.so.6"));
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace kestrel::platform
