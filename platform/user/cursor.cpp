/*
 * cursor.cpp - cursors: the system cursors (IDC_*), cursor resources of
 * modules (RT_GROUP_CURSOR and RT_CURSOR), LoadImage(IMAGE_CURSOR), and the
 * cursor shown (state only: nothing is on a screen).
 *
 * The system cursors are fixed 32 x 32 pictures with their hot spots.  A
 * machine whose profile says [Cursors] Hand=none has no hand cursor, as
 * systems before it had none: LoadCursor(NULL, IDC_HAND) then fails with
 * ERROR_RESOURCE_NAME_NOT_FOUND.  A resource cursor is the group's entry
 * nearest SM_CXCURSOR; every header is checked and every read bounded by
 * the resource's size.  Loaded cursors are shared (never freed).
 */
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "pl/gdi.h"
#include "pl/le.h"
#include "pl/root.h"
#include "user32.h"
#include "user_internal.h"

namespace {

constexpr int kSize = 32;

std::mutex g_mu;                                     /* guards all below */
std::map<int, HCURSOR> g_system;                     /* IDC_* -> cursor  */
std::map<std::tuple<HINSTANCE, std::u16string, int>, HCURSOR> g_loaded; /* module, name, size */
HCURSOR g_current = nullptr;                         /* SetCursor        */
int g_shown = 0;                                     /* ShowCursor count */

HANDLE Fail(DWORD e) {
  SetLastError(e);
  return nullptr;
}

/* A system cursor: a white shape with a black outline ('#' outline, '.'
 * inside) on a transparent ground. */
HCURSOR MakeSystem(std::initializer_list<std::string_view> rows, int hx, int hy) {
  /* The mask's upper half is the AND image, the lower half the XOR one. */
  BYTE both[kSize * 8];
  BYTE *andBits = both, *xorBits = both + kSize * 4;
  std::memset(andBits, 0xFF, kSize * 4);
  std::memset(xorBits, 0x00, kSize * 4);
  int y = 0;
  for (std::string_view r : rows) {
    for (int x = 0; x < int(r.size()) && x < kSize; ++x) {
      const BYTE bit = BYTE(0x80 >> (x % 8));
      if (r[x] == '#') {
        andBits[y * 4 + x / 8] &= BYTE(~bit); /* black */
      } else if (r[x] == '.') {
        andBits[y * 4 + x / 8] &= BYTE(~bit);
        xorBits[y * 4 + x / 8] |= bit; /* white */
      }
    }
    if (++y == kSize) break;
  }
  HBITMAP mask = CreateBitmap(kSize, kSize * 2, 1, 1, nullptr);
  SetBitmapBits(mask, LONG(sizeof both), both);
  ICONINFO ii{FALSE, DWORD(hx), DWORD(hy), mask, nullptr};
  HCURSOR c = CreateIconIndirect(&ii);
  DeleteObject(mask);
  return c;
}

HCURSOR SystemCursor(int id) {
  if (id == 32649 && pl::ProfileText("Cursors", "Hand") == "none") return nullptr;
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_system.find(id);
  if (it != g_system.end()) return it->second;
  HCURSOR c = nullptr;
  switch (id) {
    case 32512: /* IDC_ARROW */
    case 32650: /* IDC_APPSTARTING */
    case 32651: /* IDC_HELP */
      c = MakeSystem({"#", "##", "#.#", "#..#", "#...#", "#....#", "#.....#", "#......#", "#.......#",
                      "#........#", "#.....#####", "#..#..#", "#.# #..#", "##  #..#", "#    #..#", "     #..#",
                      "      ##"},
                     0, 0);
      break;
    case 32513: /* IDC_IBEAM */
      c = MakeSystem({"###.###", "   #", "   #", "   #", "   #", "   #", "   #", "   #", "   #", "   #", "   #",
                      "   #", "   #", "   #", "   #", "###.###"},
                     3, 8);
      break;
    case 32649: /* IDC_HAND */
      c = MakeSystem({"     ##", "    #..#", "    #..#", "    #..#", "    #..###", "    #..#..###", "    #..#..#..##",
                      " ## #..#..#..#.#", "#..##........#.#", "#...#..........#", " #.............#",
                      "  #............#", "  #...........#", "   #..........#", "    #........#", "    #........#",
                      "    ##########"},
                     5, 0);
      break;
    case 32514: /* IDC_WAIT */
      c = MakeSystem({"###########", "#.........#", " #.......#", "  #.....#", "   #...#", "    #.#", "   #...#",
                      "  #.....#", " #.......#", "#.........#", "###########"},
                     5, 5);
      break;
    case 32515: /* IDC_CROSS */
    case 32646: /* IDC_SIZEALL */
    case 32642:
    case 32643:
    case 32644:
    case 32645:
      c = MakeSystem({"       #", "       #", "       #", "       #", "       #", "       #", "       #",
                      "###############", "       #", "       #", "       #", "       #", "       #", "       #",
                      "       #"},
                     7, 7);
      break;
    case 32516: /* IDC_UPARROW */
      c = MakeSystem({"   #", "  #.#", " #...#", "#.....#", "  #.#", "  #.#", "  #.#", "  #.#", "  ###"}, 3, 0);
      break;
    case 32648: /* IDC_NO */
      c = MakeSystem({"   #####", "  #.....#", " #..###..#", "#..#  ##..#", "#.#  ##.#.#", "#.# ## #.#",
                      "#.###  #.#", "#..#  #..#", " #..###..#", "  #.....#", "   #####"},
                     5, 5);
      break;
    default:
      return nullptr;
  }
  if (c) pl::MakeStockObject(c);
  g_system[id] = c;
  return c;
}

/* A cursor resource of module m: the group's entry nearest cx x cy. */
HCURSOR ResourceCursor(HINSTANCE m, LPCWSTR name, int cx, int cy) {
  HRSRC gr = FindResourceW(m, name, MAKEINTRESOURCEW(12) /* RT_GROUP_CURSOR */);
  if (!gr) return nullptr;
  const BYTE *g = static_cast<const BYTE *>(LockResource(LoadResource(m, gr)));
  const size_t gs = SizeofResource(m, gr);
  /* NEWHEADER {reserved 0, type 2, count}, then 14-byte entries {WORD
   * width, WORD height (twice the image's), WORD planes, WORD bits, DWORD
   * bytes, WORD id}. */
  if (!g || gs < 6 || pl_get16(g) != 0 || pl_get16(g + 2) != 2) return static_cast<HCURSOR>(Fail(ERROR_INVALID_PARAMETER));
  const size_t n = pl_get16(g + 4);
  if (n == 0 || 6 + 14 * n > gs) return static_cast<HCURSOR>(Fail(ERROR_INVALID_PARAMETER));
  if (cx <= 0) cx = GetSystemMetrics(SM_CXCURSOR);
  if (cy <= 0) cy = GetSystemMetrics(SM_CYCURSOR);
  size_t best = 0;
  int bestDiff = 1 << 30;
  for (size_t i = 0; i < n; ++i) {
    const BYTE *e = g + 6 + 14 * i;
    const int w = pl_get16(e), h = pl_get16(e + 2) / 2;
    const int d = std::abs(w - cx) + std::abs(h - cy);
    if (d < bestDiff) {
      best = i;
      bestDiff = d;
    }
  }
  const WORD id = pl_get16(g + 6 + 14 * best + 12);
  HRSRC cr = FindResourceW(m, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(1) /* RT_CURSOR */);
  if (!cr) return nullptr;
  const BYTE *c = static_cast<const BYTE *>(LockResource(LoadResource(m, cr)));
  const size_t cs = SizeofResource(m, cr);
  /* The hot spot (two WORDs), then the image as in an icon. */
  if (!c || cs < 4 + 40) return static_cast<HCURSOR>(Fail(ERROR_INVALID_PARAMETER));
  return pl::user::ImageToIcon(c + 4, cs - 4, 0, 0, false, POINT{pl_get16(c), pl_get16(c + 2)});
}

std::u16string Key(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + std::u16string(1, char16_t(reinterpret_cast<uintptr_t>(name)));
  std::u16string s(reinterpret_cast<const char16_t *>(name));
  for (char16_t &ch : s)
    if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - 32);
  return s;
}

HCURSOR Load(HINSTANCE inst, LPCWSTR name, int cx, int cy) {
  if (!name) return static_cast<HCURSOR>(Fail(ERROR_INVALID_PARAMETER));
  if (!inst) {
    if (!IS_INTRESOURCE(name)) return static_cast<HCURSOR>(Fail(ERROR_RESOURCE_NAME_NOT_FOUND));
    HCURSOR c = SystemCursor(int(reinterpret_cast<uintptr_t>(name)));
    if (!c) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return c;
  }
  const auto key = std::make_tuple(inst, Key(name), cx * 1000 + cy);
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_loaded.find(key);
    if (it != g_loaded.end()) return it->second;
  }
  HCURSOR c = ResourceCursor(inst, name, cx, cy);
  if (c) {
    pl::MakeStockObject(c);
    std::lock_guard<std::mutex> lk(g_mu);
    g_loaded[key] = c;
  }
  return c;
}

}  // namespace

namespace pl::user {

HANDLE LoadCursorImage(HINSTANCE inst, LPCWSTR name, int cx, int cy, UINT flags) {
  if (flags & LR_LOADFROMFILE) return Fail(ERROR_NOT_SUPPORTED);
  return Load(inst, name, cx, cy);
}

}  // namespace pl::user

PLAPI HCURSOR WINAPI LoadCursorW(HINSTANCE inst, LPCWSTR name) { return Load(inst, name, 0, 0); }

PLAPI HCURSOR WINAPI LoadCursorA(HINSTANCE inst, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return Load(inst, reinterpret_cast<LPCWSTR>(name), 0, 0);
  std::u16string w;
  for (const char *p = name; p && *p; ++p) w += char16_t(static_cast<unsigned char>(*p));
  return Load(inst, w.c_str(), 0, 0);
}

PLAPI HCURSOR WINAPI SetCursor(HCURSOR c) {
  std::lock_guard<std::mutex> lk(g_mu);
  HCURSOR old = g_current;
  g_current = c;
  return old;
}

PLAPI HCURSOR WINAPI GetCursor(void) {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_current;
}

PLAPI int WINAPI ShowCursor(BOOL show) {
  std::lock_guard<std::mutex> lk(g_mu);
  return show ? ++g_shown : --g_shown;
}

PLAPI BOOL WINAPI DestroyCursor(HCURSOR) { return TRUE; /* shared cursors are never freed */ }
