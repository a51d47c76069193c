/*
 * jobsettings.cpp - the job's settings read into the pipeline's part of
 * JobSettings (jobctl.h): colour mode, sides, N-up, poster and booklet,
 * copies and collation, reverse order, manual duplex and the values the
 * job information carries.  A value outside its set fails the reading,
 * and with it the job's start.
 */
#include <string.h>

#include "jobctl.h"
#include "log.h"
#include "model.h"
#include "pdev.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr DWORD kLowestVersion = 0x3000000, kHighestVersion = 0x3010000;

WORD Item(const RenderPdev *p, WORD id) { return pdev_GetItem(p, id); }
// On accepts exactly 1; another nonzero value counts as off, so tests for nonzero use Item
// instead.
bool On(const RenderPdev *p, WORD id) { return pdev_GetItem(p, id) == 1; }

// Returns -1 so that a caller can log and fail in one statement. The settings read up to then stay
// in pdev->job, so they must not be used after a failure.
int Refuse(const char16_t *what) {
  log_Printf(u"Job settings: %s is outside its values", what);
  return -1;
}

}  // namespace

DWORD job_GetOutputVersion(const RenderPdev *pdev) {
  if (!pdev) return kLowestVersion;
  // The cast turns a negative item into a large number, so -1 is clamped to the highest version
  // while 0 is raised to the lowest.
  const DWORD v = DWORD(pdev_GetItemInt(pdev, 8205));
  return v < kLowestVersion ? kLowestVersion : v > kHighestVersion ? kHighestVersion : v;
}

BOOL job_HasFeature(const RenderPdev *pdev, DWORD code) {
  DWORD words[3] = {};
  if (!pdev || !pdev->context || !util_ReadDeviceFeatures(&pdev->context->primary, words)) return FALSE;
  return util_TestFeatureBit(words, code);
}

int job_ReadSettings(RenderPdev *pdev) {
  if (!pdev || !pdev->context) return -1;
  JobSettings &j = pdev->job;
  /* Kept across a re-read: the names, the handle and the marks. */
  const HANDLE printer = j.printerHandle;
  const DWORD mark = j.uiStartDocMark;
  const INT32 sideOrder = j.bookletSideOrder, alone = j.firstPageAlone;
  // Clearing starts at outputVersion: fields declared before it survive a re-read, while those
  // after it are lost unless saved above and put back below.
  const size_t from = offsetof(JobSettings, outputVersion);
  memset(reinterpret_cast<BYTE *>(&j) + from, 0, sizeof j - from);
  j.printerHandle = printer;
  j.uiStartDocMark = mark;
  j.bookletSideOrder = sideOrder;
  j.firstPageAlone = alone;
  util_ReadDeviceFeatures(&pdev->context->primary, j.features);
  auto feature = [&](DWORD code) { return util_TestFeatureBit(j.features, code) != FALSE; };

  j.outputVersion = job_GetOutputVersion(pdev);
  switch (Item(pdev, 270)) {
    case 0: j.colourMode = 0; break;
    case 1: j.colourMode = 1; break;
    case 2: j.colourMode = 2; break;
    // Value 3 leaves the choice to item 1289: mode 0 when it is on, mode 2 otherwise.
    case 3: j.colourMode = On(pdev, 1289) ? 0 : 2; break;
    default: return Refuse(u"the colour mode (item 270)");
  }
  switch (Item(pdev, 16)) {
    case 1: j.sides = 1; break;
    case 2:
    // Values 2 and 3 both mean two sides; job_EndJobOutput reads item 16 again to report 3 as
    // TUMBLE.
    case 3: j.sides = 2; break;
    default: return Refuse(u"the sides (item 16)");
  }
  /* A model without the N-up item reads 0: one page per side. */
  const WORD nUp = Item(pdev, 295) ? Item(pdev, 295) : 1;
  if (nUp != 1 && nUp != 2 && nUp != 4 && nUp != 8 && nUp != 16 && nUp != 32) return Refuse(u"N-up (item 295)");
  j.nUp = nUp;
  j.skipBlankPages = Item(pdev, 1334) != 0;
  const WORD layout = Item(pdev, 321);
  if (layout > 2) return Refuse(u"the layout (item 321)");
  j.poster = layout == 1;
  j.booklet = layout == 2;
  if (j.booklet) {
    // Only the low byte counts, so 0x0102 is division 2.
    const WORD divide = Item(pdev, 446) & 0xFF;
    if (divide > 2) return Refuse(u"the booklet division (item 446)");
    j.bookletDivide = divide;
    // The sheet count comes from item 4364 for division 1 and item 323 for division 2. Read as
    // signed, 0xFFFF becomes -1 and is refused below.
    if (divide == 1) j.bookletSheets = SHORT(Item(pdev, 4364));
    if (divide == 2) j.bookletSheets = SHORT(Item(pdev, 323));
    /* A divided booklet of no sheets would divide by zero. */
    if (divide != 0 && j.bookletSheets < 1) return Refuse(u"the booklet's sheets (item 323 or 4364)");
    j.bookletByPrinter = feature(0x4000000) && divide == 1 && On(pdev, 1328);
  }
  j.formRegistration = On(pdev, 336);
  j.resetStatePerSheet = On(pdev, 339);
  j.copies = SHORT(Item(pdev, 12));
  j.collate = On(pdev, 18);
  // Besides the feature, collation and a copy count other than 1, this needs item 1344 off or
  // items 4123 and 4099 both zero.
  j.driverCollates =
      j.copies != 1 && feature(0x10000) && j.collate && (!On(pdev, 1344) || (!Item(pdev, 4123) && !Item(pdev, 4099)));
  j.reverseOrder = On(pdev, 1312);
  j.manualDuplex = j.sides == 2 && feature(0xFFFF0037);
  j.jobInfoInTrailer = feature(0x40000);
  // Depends on the three flags set just above, so it must stay after them.
  j.storePages = j.driverCollates || j.reverseOrder || j.manualDuplex;
  /* Stamp and annotations (their fields stay across a re-read). */
  const WCHAR *stamp1 = pdev_GetItemText(pdev, 297), *stamp2 = pdev_GetItemText(pdev, 299);
  // A stamp needs both texts to be non-empty; item 1288 then puts it either over or under, never
  // both.
  const bool stamp = stamp1 && stamp1[0] && stamp2 && stamp2[0];
  j.stampOver = stamp && On(pdev, 1288);
  j.stampUnder = stamp && !On(pdev, 1288);
  j.stampFirstPageOnly = stamp && On(pdev, 1286);
  j.stampStyle = stamp ? Item(pdev, 1287) : 0;
  j.annotation = FALSE;
  // Each annotation has a switch and a code at the same distance: for i = 2 they are items 1298
  // and 353. 0xFFFF marks one that is off.
  for (int i = 0; i < 6; ++i) {
    const bool on = On(pdev, WORD(1296 + i));
    j.annotationCodes[i] = on ? Item(pdev, WORD(351 + i)) : 0xFFFF;
    j.annotation |= on;
  }
  /* First page, covers and inserted sheets. */
  const bool covers = feature(0xFFFF0026);
  // With the covers feature and item 404 at 1, the cover's own tray is used and item 332 is not
  // read, so a bad value there does not fail the job.
  if (covers && Item(pdev, 404) == 1) {
    j.firstPageMode = On(pdev, 1340) ? 1 : 2;
    j.firstPageTray = SHORT(Item(pdev, 407));
  } else {
    const WORD mode = Item(pdev, 332);
    if (mode > 2) return Refuse(u"the first-page mode (item 332)");
    j.firstPageMode = mode;
    j.firstPageTray = SHORT(Item(pdev, 333));
  }
  j.backCover = covers && Item(pdev, 405) == 1;
  j.backCoverTray = SHORT(Item(pdev, 408));
  j.insertSheets = covers && Item(pdev, 406) == 1;
  j.insertTray = SHORT(Item(pdev, 409));
  for (int i = 0; i < 20; ++i) j.insertBefore[i] = SHORT(Item(pdev, WORD(1834 + i)));
  switch (Item(pdev, 334)) {
    case 1: j.storedJobKind = 1; break;
    case 2: j.storedJobKind = 2; break;
    case 3: j.storedJobKind = 3; break;
    // Item value 5 becomes kind 4, which job_EndJobOutput reports as job type 1. Value 4 and
    // unknown values become 0 and are not refused.
    case 5: j.storedJobKind = 4; break;
    default: j.storedJobKind = 0; break;
  }
  // The results match the SLIPSHEET names: 0 NOSLIPSHEET, 1 EMPTY, 2 COPY.
  j.slipSheets = On(pdev, 1313) ? ((Item(pdev, 441) & 0xFF) ? 2 : 1) : 0;
  j.tonerSave = On(pdev, 1320);
  j.autoColourSwitch = On(pdev, 1289);
  // Tests colourMode, so it has to follow the switch on item 270.
  j.colourCounting = On(pdev, 4129) && (Item(pdev, 5153) & 0xFF) == 1 && j.colourMode == 0;
  if (j.colourCounting) {
    const WORD v = Item(pdev, 5126);
    // Bits 8 to 11 hold the flag and the low byte the limit: 0x0105 gives limit 5 with the flag
    // set, and 0x0205 is refused.
    const WORD high = (v >> 8) & 0xF;
    if (high > 1) return Refuse(u"the colour limit (item 5126)");
    j.colourLimit = SHORT(v & 0xFF);
    j.colourLimitFlag = high != 0;
  }
  j.followAppPaper = Item(pdev, 262) == 267;
  j.paperPerPage = 1;
  j.fullPageImage = Item(pdev, 383) == 1;
  j.userMargins = Item(pdev, 387) == 1;
  // This comes last because it overrides the paper settings made just above: N-up and booklet jobs
  // do not follow the paper page by page.
  if (j.nUp > 1 || j.booklet) {
    j.originalSize = FALSE;
    j.followAppPaper = j.paperPerPage = 0;
  }
  return 0;
}

}  // namespace pdrv
