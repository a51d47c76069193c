// pdrvui loads through the layer's loader, which runs its entry point:
// the library's driver directory is where it was loaded from.
#include <gtest/gtest.h>

#include "kernel32.h"

TEST(PdrvUi, LoadsAndUnloads) {
  HMODULE m = LoadLibraryW(u"pdrvui.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(m, "DllInitialize"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}
