// Icons of the sample model's pictures (4-bit and 8-bit 32 x 32, with
// their masks): the icon's images, the palette of the 256-colour one, the
// picture left as it was, a bad DIB refused, and vlist_Free releasing
// icons and palettes.
#include <gtest/gtest.h>

#include <vector>

#include "ddd_query.h"
#include "gdi32.h"
#include "pl/gdi.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "util.h"
#include "value_list.h"

using namespace pdrv;

namespace {

/* The packed DIB of the sample's kind-12 picture `id`. */
std::vector<BYTE> Picture(DriverContext *c, WORD id) {
  DddNode *n = nullptr;
  EXPECT_EQ(ddd_FindNode(1, &c->primary, &c->chained, 12, id, 0, &n), 0);
  std::vector<BYTE> dib;
  if (n) dib.assign(n->data, n->data + n->dataSize);
  ddd_FreeNode(&n);
  return dib;
}

TEST(Icons, FromTheSamplePictures) {
  util_InitAllLocks();
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  const DWORD before = pl::GdiObjectCount();
  const struct {
    WORD id;
    bool palette;
  } cases[] = {{1, false}, {2, true}};  // 4-bit, 8-bit
  ValueList *list = static_cast<ValueList *>(GlobalAlloc(GPTR, sizeof(ValueList)));
  list->entries = static_cast<ValueListEntry *>(GlobalAlloc(GPTR, 2 * sizeof(ValueListEntry)));
  list->count = 2;
  for (size_t k = 0; k < 2; ++k) {
    std::vector<BYTE> dib = Picture(c, cases[k].id), kept = dib;
    ASSERT_FALSE(dib.empty());
    HICON icon = nullptr;
    HPALETTE pal = nullptr;
    ASSERT_EQ(vlist_CreateIconFromDib(nullptr, dib.data(), DWORD(dib.size()), &icon, &pal), 1) << cases[k].id;
    EXPECT_EQ(dib, kept);  // its own copy
    EXPECT_EQ(pal != nullptr, cases[k].palette);
    if (pal) {
      EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 256u);
    }
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    BITMAP b{};
    GetObjectW(ii.hbmColor, sizeof b, &b);
    EXPECT_EQ(b.bmWidth, 32);
    EXPECT_EQ(b.bmHeight, 32);  // the colour image alone
    // The sample's picture: colour index k at byte k of the bits, grey
    // table entry i = (i, i, i): the top row is the DIB's last row.
    std::vector<BYTE> px(32 * 128);
    GetBitmapBits(ii.hbmColor, LONG(px.size()), px.data());
    const DWORD stride = cases[k].id == 1 ? 16 : 32;
    const BYTE first = BYTE(31 * stride);  // first byte of the DIB's last row
    const BYTE index = cases[k].id == 1 ? BYTE(first >> 4) : first;
    EXPECT_EQ(px[0], index);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    list->entries[k].icon = icon;
    list->entries[k].palette = pal;
  }
  EXPECT_GT(pl::GdiObjectCount(), before);
  EXPECT_EQ(vlist_Free(list), 1);
  EXPECT_EQ(pl::GdiObjectCount(), before);

  // A blob shorter than its DIB and a picture over 32 pixels make nothing.
  std::vector<BYTE> dib = Picture(c, 2);
  HICON icon = nullptr;
  HPALETTE pal = nullptr;
  EXPECT_EQ(vlist_CreateIconFromDib(nullptr, dib.data(), DWORD(dib.size() - 1), &icon, &pal), 0);
  dib[4] = 64;  // width 64
  EXPECT_EQ(vlist_CreateIconFromDib(nullptr, dib.data(), DWORD(dib.size()), &icon, &pal), 0);
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(pal, nullptr);
  EXPECT_EQ(pl::GdiObjectCount(), before);
  dctx_Close(c);
  util_DeleteAllLocks();
}

}  // namespace
