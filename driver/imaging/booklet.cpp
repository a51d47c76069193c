/*
 * booklet.cpp - the booklet arithmetic (booklet.h).
 */
#include "booklet.h"

namespace pdrv {

INT32 bkl_CountSides(INT32 a, INT32 b, BOOL cover) {
  if (cover && a == 0) return 2 * ((b + 6) / 4) - 1;
  return 2 * ((b - a + 4) / 4);
}

INT32 bkl_PageAt(INT32 a, INT32 b, INT32 c, INT32 d, INT32 h, BOOL outsideFirst, BOOL cover) {
  const INT32 sides = bkl_CountSides(a, b, cover);
  INT32 k = c;
  if (outsideFirst ? (cover && a == 0 && c != 0) : (cover && a == 0 && c == sides - 1)) ++k;
  const bool t = (((k % 2 + 2) % 2 == 1) != (d == 1)) != (h == 1);
  INT32 page;
  if (outsideFirst)
    page = t ? a + 2 * sides - c - 1 : a + c;
  else
    page = t ? a + sides - c - 1 : a + sides + c;
  if (WORD(page) > WORD(b)) return kBookletBlank;
  return page;
}

INT32 bkl_SplitParts(INT32 n, BOOL reverse, INT32 m, BookletRange *ranges) {
  if (n <= 0) return 0;
  const INT32 sheets = (n + 3) / 4;
  const INT32 parts = m < 1 ? 1 : (sheets + m - 1) / m;
  if (!ranges) return parts;
  INT32 first = 0;
  for (INT32 i = 0; i < parts; ++i) {
    const INT32 count = sheets / parts + (i < sheets % parts ? 1 : 0);
    INT32 last = first + 4 * count - 1;
    if (last > n - 1) last = n - 1;
    ranges[reverse ? parts - 1 - i : i] = {first, last};
    first = last + 1;
  }
  return 0;
}

INT32 bkl_IsPartComplete(INT32 a, INT32 b, INT32 m, BOOL cover) {
  if (m <= 0) return 2;
  if (!cover || a != 0) return b - a + 1 >= 4 * m ? 1 : 2;
  return b + 1 >= 4 * m - 2 ? 1 : 2;
}

}  // namespace pdrv
