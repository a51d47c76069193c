// IsWow64: a 32-bit process on a 64-bit profile runs under WOW64; on a
// 32-bit profile, or as a 64-bit process, it does not; without the export
// the answer is FALSE.
#include <gtest/gtest.h>

#include "pl/module.h"
#include "pl/root.h"
#include "wow64.h"

TEST(IsWow64, ByWidthAndProfile) {
  const bool process32 = sizeof(void *) == 4;
  for (bool system64 : {true, false}) {
    SCOPED_TRACE(system64);
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", system64 ? "1" : "0"));
    EXPECT_EQ(setupcommon::IsWow64(), (process32 && system64) ? TRUE : FALSE);
  }
  ASSERT_TRUE(pl::SetProfileValue("Version", "System64", "1"));
  pl::HideExport(u"kernel32", "IsWow64Process");
  EXPECT_EQ(setupcommon::IsWow64(), FALSE);
  pl::ShowAllExports();
}
