// The CLIPOBJ of a printer DC keeps its unique number (and the path the
// driver asks for) while the clip region stays the same, and takes a new
// one when the region changes.
#include "pl/identity.h"
#include "pl/spoolhook.h"
#include "recdriver.h"

namespace {

const bool kInProcess = (pl::SpoolerUseInProcess(), true);

TEST(PrinterClip, UniqueNumberFollowsTheRegion) {
  (void)kInProcess;
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printer drivers needs an administrator";
  recdrv::InstallDriver();
  recdrv::AddPrinter();
  HDC dc = recdrv::Open();
  ASSERT_NE(dc, nullptr);
  ExcludeClipRect(dc, 10, 10, 20, 20);
  auto clipOf = [&](int x) {
    PatBlt(dc, x, 0, 4, 4, BLACKNESS);
    const std::string l = recdrv::Last("gr DrvBitBlt");
    const size_t a = l.find("clip="), b = l.find(" - (", a); /* the null XLATEOBJ follows */
    return l.substr(a, b - a);
  };
  const std::string first = clipOf(0), second = clipOf(5);
  EXPECT_EQ(first, second) << "the same region: the same number and path";
  SaveDC(dc);
  IntersectClipRect(dc, 0, 0, 100, 100);
  const std::string changed = clipOf(0);
  EXPECT_NE(changed, first);
  RestoreDC(dc, -1);
  const std::string back = clipOf(0);
  EXPECT_EQ(back.substr(0, back.find('#')), first.substr(0, first.find('#'))) << "the same region again";
  DeleteDC(dc);
}

}  // namespace
