// The three classifiers over the table of Windows versions, each column
// in the width it runs in (classifier C's WOW64 codes in the 32-bit tree
// on a 64-bit profile), and B's 6.1 step alone.
#include "classify.h"
#include "pfinder_test.h"

TEST(Classifiers, EveryWindowsOfTheTable) {
  const bool process32 = sizeof(void *) == 4;
  for (const setupcommon::WindowsVersion &v : setupcommon::kWindowsVersions) {
    SCOPED_TRACE(v.name);
    pftest::UseWindows(v.name);
    EXPECT_EQ(ClassifyWindows(), v.pfinderA);
    EXPECT_EQ(ClassifyWindowsNew(), v.pfinderB);
    EXPECT_EQ(ClassifyWindowsPnp(), process32 ? v.pfinderC32 : v.pfinderC);
    const int b61 = (v.pfinderB == 20 || v.pfinderB == 21) ? v.pfinderB : v.pfinderA;
    EXPECT_EQ(ClassifyWindows61(), b61);
  }
}
