/*
 * imagelist.cpp - image lists: images of one size kept side by side in
 * one bitmap, each with its transparent colour, drawn by ImageList_Draw
 * over the list's background colour or, transparent, over what is there.
 */
#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "comctl_internal.h"

// Keeps equal-sized images in one wide bitmap that stays selected in the list's own memory DC, so
// image i starts at x = i * cx and masks has one entry per cell in use. Images come in through
// AddBitmap or ImageList_ReplaceIcon, which call Grow before they write a new cell, and go out
// through ImageList_Draw, which picks a plain or a transparent copy by the cell's mask. The public
// calls check their handle against g_lists, which ImageList_Create adds to and ImageList_Destroy
// removes from.
struct _IMAGELIST {
  int cx = 0, cy = 0;            /* each image's size                        */
  UINT flags = 0;                /* ILC_*                                    */
  HDC dc = nullptr;              /* a memory DC holding the strip            */
  HBITMAP strip = nullptr;       /* the images, left to right                */
  HGDIOBJ oldBitmap = nullptr;   /* the DC's bitmap before the strip         */
  int capacity = 0;              /* images the strip holds                   */
  std::vector<COLORREF> masks;   /* per image: its transparent colour or CLR_NONE */
  COLORREF bk = CLR_NONE;        /* ImageList_SetBkColor                     */
};

namespace {

std::mutex g_mu;                  /* guards g_lists */
std::set<HIMAGELIST> g_lists;     /* the live image lists */

/* The key colour icons are drawn over (an icon's transparent pixels keep it). */
constexpr COLORREF kIconKey = RGB(255, 0, 254);

// Looks the pointer up by value without reading through it, so null or an unlisted handle just
// gives false.
bool Live(HIMAGELIST l) {
  std::lock_guard<std::mutex> lk(g_mu);
  return l && g_lists.count(l);
}

/* Makes room for n more images. */
bool Grow(HIMAGELIST l, int n) {
  // Used cells are counted by masks, not capacity: with 4 of 4 used, one more needs 5 and the
  // strip doubles to 8, while ten more need 14 and get exactly 14.
  const int need = int(l->masks.size()) + n;
  if (need <= l->capacity) return true;
  const int cap = std::max(need, l->capacity * 2);
  HDC screen = GetDC(nullptr);
  HBITMAP bigger = CreateCompatibleBitmap(screen, cap * l->cx, l->cy);
  ReleaseDC(nullptr, screen);
  // The list is still unchanged here, so on failure it keeps its old strip and images.
  if (!bigger) return false;
  HDC tmp = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(tmp, bigger);
  if (l->strip) BitBlt(tmp, 0, 0, l->capacity * l->cx, l->cy, l->dc, 0, 0, SRCCOPY);
  // A bitmap can be selected into only one DC at a time, so the new strip must leave tmp before
  // l->dc can take it.
  SelectObject(tmp, old);
  DeleteDC(tmp);
  SelectObject(l->dc, bigger);
  // The old strip can go only now that l->dc holds the new one, as GDI does not delete a selected
  // bitmap.
  if (l->strip) DeleteObject(l->strip);
  l->strip = bigger;
  l->capacity = cap;
  return true;
}

int AddBitmap(HIMAGELIST l, HBITMAP bmp, COLORREF mask) {
  if (!Live(l) || !bmp) return -1;
  BITMAP bm{};
  if (!GetObjectW(bmp, sizeof bm, &bm) || bm.bmWidth < l->cx || bm.bmHeight < 1) return -1;
  // Only whole images count: a bitmap 50 pixels wide at cx 16 gives 3, and its last 2 columns are
  // not copied.
  const int n = bm.bmWidth / l->cx;
  if (!Grow(l, n)) return -1;
  const int first = int(l->masks.size());
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, bmp);
  BitBlt(l->dc, first * l->cx, 0, n * l->cx, l->cy, src, 0, 0, SRCCOPY);
  SelectObject(src, old);
  DeleteDC(src);
  for (int i = 0; i < n; ++i) l->masks.push_back(mask);
  return first;
}

}  // namespace

PLAPI HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *l = new _IMAGELIST;
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->dc = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr);
  // Keeps the first strip between 1 and 256 images, so 0 becomes 1 and 1000 becomes 256; Grow
  // enlarges it later.
  l->capacity = std::max(1, std::min(initial, 256));
  l->strip = CreateCompatibleBitmap(screen, l->capacity * cx, cy);
  ReleaseDC(nullptr, screen);
  l->oldBitmap = SelectObject(l->dc, l->strip);
  std::lock_guard<std::mutex> lk(g_mu);
  g_lists.insert(l);
  return l;
}

PLAPI BOOL WINAPI ImageList_Destroy(HIMAGELIST l) {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // Erasing under the lock decides who frees the list: a second call with the same handle finds
    // nothing to erase and returns FALSE.
    if (!l || !g_lists.erase(l)) return FALSE;
  }
  // Puts the DC's first bitmap back so that the strip is no longer selected when it is deleted.
  SelectObject(l->dc, l->oldBitmap);
  DeleteObject(l->strip);
  DeleteDC(l->dc);
  delete l;
  return TRUE;
}

PLAPI int WINAPI ImageList_AddMasked(HIMAGELIST l, HBITMAP bmp, COLORREF mask) { return AddBitmap(l, bmp, mask); }

PLAPI int WINAPI ImageList_Add(HIMAGELIST l, HBITMAP bmp, HBITMAP) { return AddBitmap(l, bmp, CLR_NONE); }

PLAPI int WINAPI ImageList_ReplaceIcon(HIMAGELIST l, int i, HICON icon) {
  if (!Live(l) || !icon || i < -1 || i >= int(l->masks.size())) return -1;
  // Index -1 appends a cell; any other valid index redraws that cell in place.
  if (i == -1) {
    if (!Grow(l, 1)) return -1;
    i = int(l->masks.size());
    l->masks.push_back(kIconKey);
  }
  RECT r{i * l->cx, 0, (i + 1) * l->cx, l->cy};
  HBRUSH key = CreateSolidBrush(kIconKey);
  FillRect(l->dc, &r, key);
  DeleteObject(key);
  DrawIconEx(l->dc, r.left, 0, icon, l->cx, l->cy, 0, nullptr, DI_NORMAL);
  l->masks[size_t(i)] = kIconKey;
  return i;
}

PLAPI int WINAPI ImageList_GetImageCount(HIMAGELIST l) { return Live(l) ? int(l->masks.size()) : 0; }

PLAPI BOOL WINAPI ImageList_GetIconSize(HIMAGELIST l, int *cx, int *cy) {
  if (!Live(l) || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

PLAPI COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST l, COLORREF bk) {
  if (!Live(l)) return CLR_NONE;
  const COLORREF old = l->bk;
  l->bk = bk;
  return old;
}

PLAPI COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST l) { return Live(l) ? l->bk : CLR_NONE; }

PLAPI BOOL WINAPI ImageList_Draw(HIMAGELIST l, int i, HDC dst, int x, int y, UINT style) {
  if (!Live(l) || !dst || i < 0 || i >= int(l->masks.size())) return FALSE;
  const COLORREF mask = l->masks[size_t(i)];
  // An image without a transparent colour covers its whole rectangle, so neither the background
  // colour nor the style matters.
  if (mask == CLR_NONE) return BitBlt(dst, x, y, l->cx, l->cy, l->dc, i * l->cx, 0, SRCCOPY);
  if (l->bk != CLR_NONE && !(style & ILD_TRANSPARENT)) {
    RECT r{x, y, x + l->cx, y + l->cy};
    HBRUSH b = CreateSolidBrush(l->bk);
    FillRect(dst, &r, b);
    DeleteObject(b);
  }
  return TransparentBlt(dst, x, y, l->cx, l->cy, l->dc, i * l->cx, 0, l->cx, l->cy, mask);
}
