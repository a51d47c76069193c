/*
 * app_escapes.cpp - the application escapes (app_escapes.h): control,
 * colour mode, layout overrides, the data block and direct images.
 */
#include "app_escapes.h"

#include <string.h>

#include "ddd_query.h"
#include "job.h"
#include "jobctl.h"
#include "kernel32.h"
#include "page_colour.h"
#include "pdev.h"
#include "pl/le.h"

namespace pdrv {

namespace {

constexpr WORD kNone = 0xFFFF;
// Indexed by Override, so this order and the enum's must stay the same. kSavedItems repeats the
// six and adds item 270 as its last entry, which is also the order of savedValues.
constexpr WORD kOverrideItems[6] = {16, 295, 264, 294, 321, 296};
constexpr WORD kSavedItems[7] = {16, 295, 264, 294, 321, 296, 270};
enum Override { kDuplex = 0, kNup, kOrder, kOrientation, kLayoutKind, kPosterSize };
constexpr DWORD kMaxAppData = 0xFFFC;
constexpr DWORD kSrcCopy = 0xCC0020;

bool Available(const RenderPdev *p, WORD code) { return app_GetFeature(p, code, nullptr) == 0; }

}  // namespace

// The data block is freed first because jobBlob lies outside appEscapes, so resetting the state
// would only leave it behind. Without item 1332 the version becomes 0x3000000, which rules out a
// feature with a higher minimum, such as 4355.
void esc_InitAppState(RenderPdev *pdev) {
  if (!pdev) return;
  esc_FreeAppData(pdev);
  AppEscapeState &a = pdev->appEscapes;
  a = AppEscapeState{};
  const DWORD v = job_GetOutputVersion(pdev);
  a.callerVersion = pdev_GetItem(pdev, 1332) ? v : 0x3000000;
  a.layoutFlags = pdev_GetItem(pdev, 4103);
  a.modeAllowed = pdev->context && (ddd_GetHeaderValue(&pdev->context->primary, 5, 4, 0) & 0xFF) == 2;
  // Zero is a valid override value, so an unset entry has to be kNone.
  for (WORD &o : a.overrides) o = kNone;
}

void esc_FreeAppData(RenderPdev *pdev) {
  if (!pdev) return;
  if (pdev->jobBlob.data) GlobalFree(pdev->jobBlob.data);
  pdev->jobBlob = EscapeBlock{};
}

// Codes 1 and 2 switch the flag that the mode, layout and direct image escapes test. The feature
// query and the signature answer without it, so a caller can ask before enabling.
int esc_AppControl(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL) {
  if (!pdev || !in) return -1;
  const BYTE *b = static_cast<const BYTE *>(in);
  if (inSize < 8 || pl_get32(b) != 8) return -4;
  const WORD code = pl_get16(b + 4), feature = pl_get16(b + 6);
  switch (code) {
    case 1: pdev->appEscapes.enabled = 1; return 1;
    case 2: pdev->appEscapes.enabled = 0; return 1;
    case 3: {
      /* The reply needs its 18 bytes, whatever its first word says. */
      if (!out || outSize < 18) return -4;
      AppFeatureRow row{};
      if (app_GetFeature(pdev, feature, &row) != 0) return -3;
      BYTE *o = static_cast<BYTE *>(out);
      // The reply is packed: size at 0, escape at 4, flags at 6, the two values at 10 and 14. The
      // row cannot be copied out whole, as it also holds the code and the minimum version.
      pl_put32(o, 18);
      pl_put16(o + 4, row.escape);
      pl_put32(o + 6, row.flags);
      pl_put32(o + 10, row.value1);
      pl_put32(o + 14, row.value2);
      return 1;
    }
    case 25989:
      if (!out || outSize < 4) return -4;
      pl_put32(out, kAppSignature);
      return 1;
    default: return -2;
  }
}

int esc_AppMode(RenderPdev *pdev, DWORD inSize, const void *in, DWORD, void *, BOOL) {
  if (!pdev) return -1;
  AppEscapeState &a = pdev->appEscapes;
  if (!a.enabled || !Available(pdev, 4355)) return 0;
  if (!in) return -1;
  if (inSize < 2) return -4;
  const WORD code = pl_get16(in);
  const bool inDocument = (pdev->ddiFlags & kDdiInDocument) != 0;
  switch (code) {
    case 4609:
    case 4610:
      // The mode cannot change inside a document. Either switch clears the variant, so a variant
      // has to be chosen after 4609.
      if (inDocument) return -6;
      a.mode = code == 4609;
      a.variant = 0;
      return 1;
    case 4611:
    case 4612:
    case 4613:
      if (!a.mode) return -6;
      a.variant = code == 4611 ? 1 : code == 4612 ? 2 : 0;
      return 1;
    default: return -3;
  }
}

int esc_AppLayout(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL) {
  if (!pdev) return -1;
  AppEscapeState &a = pdev->appEscapes;
  if (!a.enabled || !Available(pdev, 4356)) return 0;
  if (!in) return -1;
  const BYTE *b = static_cast<const BYTE *>(in);
  if (inSize < 8 || pl_get32(b) != 8) return -4;
  const WORD code = pl_get16(b + 4), value = pl_get16(b + 6);
  auto reply = [&](WORD v) {
    if (!out || outSize < 2) return -4;
    pl_put16(out, v);
    return 1;
  };
  switch (code) {
    case 4865: {
      // The current setting is reported, not a pending override: 1 to 3 answer 4881 to 4883, the
      // codes request 4866 accepts.
      const WORD d = pdev_GetItem(pdev, 16);
      if (d < 1 || d > 3) return -1;
      return reply(WORD(4880 + d));
    }
    case 4866:
      // 4884 withdraws the override and leaves the job's own setting. 4882 and 4883 store 2 and 3,
      // but only when bit 0x1000 of item 6 is set.
      if (value == 4884) a.overrides[kDuplex] = kNone;
      else if (value == 4881) a.overrides[kDuplex] = 1;
      else if (value == 4882 || value == 4883) {
        if (!(DWORD(pdev_GetItemInt(pdev, 6)) & 0x1000)) return -6;
        a.overrides[kDuplex] = WORD(value - 4880);
      } else {
        return -5;
      }
      return 1;
    case 4867: {
      if (pdev_GetItem(pdev, 321)) return reply(0);
      const WORD n = pdev_GetItem(pdev, 295);
      if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16 && n != 32) return -1;
      return reply(n);
    }
    case 4868:
      // Zero withdraws the five layout overrides together; the duplex override stays.
      if (value == 0) {
        for (int i = kNup; i <= kPosterSize; ++i) a.overrides[i] = kNone;
        return 1;
      }
      if (value != 1 && value != 2 && value != 4 && value != 8 && value != 16 && value != 32) return -5;
      // The count also picks the order value: 1 gives 0, 2 gives 1, 4 and above give 3. Item 321
      // keeps the job's value, while item 296 is set to 0.
      a.overrides[kNup] = value;
      a.overrides[kOrder] = value == 1 ? 0 : value == 2 ? 1 : 3;
      a.overrides[kOrientation] = 1;
      a.overrides[kLayoutKind] = kNone;
      a.overrides[kPosterSize] = 0;
      return 1;
    default: return -3;
  }
}

int esc_AppData(RenderPdev *pdev, DWORD inSize, const void *in, DWORD, void *, BOOL query) {
  if (!pdev) return -1;
  if (query) return pdev->appEscapes.enabled ? 1 : 0;
  if (!in) return -1;
  if (inSize < 4) return -4;
  const DWORD n = pl_get32(in);
  if (n > kMaxAppData || UINT64(n) + 4 > inSize) return -4;
  /* The block is the job blob the user-interface library reads back. */
  EscapeBlock &b = pdev->jobBlob;
  // A length of 1 to 3 fails and still drops the block held so far; a length of 0 drops it and
  // succeeds.
  if (n >= 1 && n <= 3) {
    esc_FreeAppData(pdev);
    return -1;
  }
  // A block of equal size is overwritten in place. Otherwise the size is stored only after the
  // allocation succeeds, so a failure leaves an empty block.
  if (n != b.size || !b.data) {
    esc_FreeAppData(pdev);
    if (n) {
      b.data = static_cast<BYTE *>(GlobalAlloc(GPTR, n));
      if (!b.data) return -1;
      b.size = n;
    }
  }
  if (n) memcpy(b.data, static_cast<const BYTE *>(in) + 4, n);
  return 1;
}

// An image of 100000 bytes sent as 65280 and 34720 starts with offset 0 and sequence 0 and gets a
// number s; the second part must bring offset 65280 and sequence s. A part that does not fit
// abandons the image. Numbers run from 1 to 0x3FFF and wrap to 1, because 0 means refusal.
WORD esc_AppImageSequence(RenderPdev *pdev, DWORD offset, DWORD length, DWORD total, WORD sequence) {
  AppEscapeState &a = pdev->appEscapes;
  if (a.currentSequence == 0) {
    if (offset != 0 || sequence != 0) return 0;
    a.imageSequence = WORD(a.imageSequence >= 0x3FFF ? 1 : a.imageSequence + 1);
    a.currentSequence = a.imageSequence;
    a.imageTotal = total;
    a.imageReceived = 0;
  } else if (sequence != a.currentSequence) {
    a.currentSequence = 0;
    a.imageTotal = a.imageReceived = 0;
    return 0;
  }
  // Parts must arrive in order without gaps. The sum is taken in 64 bits so that a huge length
  // cannot wrap below the total.
  if (offset != a.imageReceived || UINT64(a.imageReceived) + length > a.imageTotal) {
    a.currentSequence = 0;
    a.imageTotal = a.imageReceived = 0;
    return 0;
  }
  const WORD s = a.currentSequence;
  a.imageReceived += length;
  // The last byte ends the image, so the next part has to open a new one; s was kept beforehand to
  // be returned.
  if (a.imageReceived == a.imageTotal) a.currentSequence = 0, a.imageTotal = a.imageReceived = 0;
  return s;
}

int esc_AppDirectImage(RenderPdev *pdev, DWORD inSize, const void *in, DWORD, void *, BOOL query) {
  if (!pdev) return -1;
  if (query) return pdev->appEscapes.enabled ? 1 : 0;
  if (!pdev->appEscapes.enabled || !Available(pdev, 4354)) return 0;
  if (!in) return -1;
  /* The part header: total, offset, length (uint32), sequence (uint16),
   * raster operation (uint32) at the offset the second word gives; it
   * must lie inside the input. */
  const BYTE *b = static_cast<const BYTE *>(in);
  constexpr DWORD kPartHeader = 18;
  if (inSize < 8) return -4;
  const DWORD at = pl_get32(b + 4);
  if (UINT64(at) + kPartHeader > inSize) return -4;
  const BYTE *h = b + at;
  // Any other raster operation is answered as not handled, before a page is started or the
  // sequence moves on.
  if (pl_get32(h + 14) != kSrcCopy) return 0;
  if (doc_EnsurePage(pdev) != 0) return -1;
  const WORD s = esc_AppImageSequence(pdev, pl_get32(h + 4), pl_get32(h + 8), pl_get32(h), pl_get16(h + 12));
  if (s == 0) return -4;
  if (const int r = app_DrawImageRequest(pdev, inSize, b)) return r;
  job_TakeApplicationImage(pdev); /* its colours are the application's: a colour side, not counted */
  return s;
}

int esc_ApplyAppOverrides(RenderPdev *pdev) {
  if (!pdev) return -1;
  AppEscapeState &a = pdev->appEscapes;
  // Overrides still in force are undone first, or their values would be saved as the job's own.
  if (a.saved) esc_RestoreAppOverrides(pdev);
  bool ok = true;
  // Every item is saved, overridden or not, since the restore writes all seven back.
  for (int i = 0; i < 6; ++i) {
    a.savedValues[i] = pdev_GetItem(pdev, kOverrideItems[i]);
    if (a.overrides[i] != kNone && pdev_SetItemShort(pdev, kOverrideItems[i], SHORT(a.overrides[i])) != 0) ok = false;
  }
  a.savedValues[6] = pdev_GetItem(pdev, 270);
  if (a.mode && pdev_SetItemShort(pdev, 270, 0) != 0) ok = false;
  a.saved = ok;
  return ok ? 0 : -1;
}

int esc_RestoreAppOverrides(RenderPdev *pdev) {
  if (!pdev || !pdev->appEscapes.saved) return 0;
  AppEscapeState &a = pdev->appEscapes;
  bool ok = true;
  for (int i = 0; i < 7; ++i)
    if (pdev_SetItemShort(pdev, kSavedItems[i], SHORT(a.savedValues[i])) != 0) ok = false;
  a.saved = 0;
  return ok ? 0 : -1;
}

}  // namespace pdrv
