// The DEVMODE conversion core on a printer of the sample model: modes,
// output sizes and last errors, the output never more than 1576 bytes,
// and an input taken only as far as it declares itself.
#include <gtest/gtest.h>

#include <vector>

#include "conversion.h"
#include "devm_sync.h"
#include "item_access.h"
#include "item_table.h"
#include "value_helpers.h"
#include "kernel32.h"
#include "pl/le.h"
#include "printer_level.h"
#include "model_fixture.h"
#include "settings_blocks.h"

using namespace pdrv;

namespace {

struct Conversion : SamplePrinterContext {
  /* Mode 4 into a 1576-byte DEVMODE. */
  std::vector<BYTE> Defaults() {
    std::vector<BYTE> out(kPrivateDevmodeSize);
    INT32 size = INT32(out.size());
    EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, nullptr, (DEVMODEW *)out.data(), &size, 4), 3);
    return out;
  }
};

TEST_F(Conversion, SizesModesAndLastErrors) {
  std::vector<BYTE> out(2000, 0xAB);
  auto *dm = (DEVMODEW *)out.data();
  struct Case {
    int mode;
    INT32 size;
    int result;
    INT32 sizeAfter;
    DWORD error; /* 0: not checked */
  } cases[] = {
      {4, 0, -1, 1576, ERROR_INSUFFICIENT_BUFFER}, {4, 1575, -1, 1576, ERROR_INSUFFICIENT_BUFFER},
      {2, 1576, -2, 1576, 0}, {3, 1576, -2, 1576, 0}, {0, 1576, -2, 1576, 0}, {5, 1576, -2, 1576, 0},
      {4, 1576, 3, 1576, 0},  {4, 5000, 3, 1576, 0},
  };
  for (const Case &c : cases) {
    INT32 size = c.size;
    SetLastError(0);
    EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, nullptr, dm, &size, c.mode), c.result) << c.mode;
    EXPECT_EQ(size, c.sizeAfter) << c.mode << " " << c.size;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.mode;
    }
  }
  /* Exactly 1576 bytes were written. */
  for (size_t i = kPrivateDevmodeSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
  EXPECT_EQ(std::u16string(dm->dmDeviceName), printer.name());
  EXPECT_EQ(dm->dmSize, 220);
  EXPECT_EQ(dm->dmDriverExtra, 1356);
  SetLastError(0);
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, nullptr, dm, nullptr, 4), -2);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  INT32 size = 1576;
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), nullptr, nullptr, dm, &size, 4), -2);
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, nullptr, nullptr, &size, 4), -2);
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, nullptr, dm, &size, 1), -2);
}

TEST_F(Conversion, UnknownPrinterStillGivesTheDefaults) {
  std::vector<BYTE> out(kPrivateDevmodeSize);
  INT32 size = INT32(out.size());
  EXPECT_EQ(devm_ConvertCore(u"No Such Printer", context, nullptr, (DEVMODEW *)out.data(), &size, 4), -2);
  EXPECT_EQ(std::u16string(((DEVMODEW *)out.data())->dmDeviceName), u"No Such Printer");
  EXPECT_EQ(((DEVMODEW *)out.data())->dmSpecVersion, 1025);
}

TEST_F(Conversion, CurrentDevmodeIsCopied) {
  const std::vector<BYTE> in = Defaults();
  std::vector<BYTE> out(kPrivateDevmodeSize, 0x55);
  INT32 size = INT32(out.size());
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, (const DEVMODEW *)in.data(), (DEVMODEW *)out.data(),
                             &size, 1),
            2);
  EXPECT_EQ(out, in);
}

TEST_F(Conversion, InputIsTakenOnlyAsFarAsItDeclares) {
  /* A current DEVMODE in memory whose header declares the public part
   * only: what follows it is not its own, so it is not copied as current
   * but rebuilt; and the caller's bytes stay as they were. */
  std::vector<BYTE> in = Defaults();
  ((DEVMODEW *)in.data())->dmDriverExtra = 0;
  const std::vector<BYTE> before = in;
  std::vector<BYTE> out(kPrivateDevmodeSize);
  INT32 size = INT32(out.size());
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, (const DEVMODEW *)in.data(), (DEVMODEW *)out.data(),
                             &size, 1),
            3);
  EXPECT_EQ(((DEVMODEW *)out.data())->dmDriverExtra, 1356);
  EXPECT_EQ(in, before);
  /* dmSize 212 (an older public part) with a full private part after it:
   * never the current layout. */
  in = Defaults();
  ((DEVMODEW *)in.data())->dmSize = 212;
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, (const DEVMODEW *)in.data(), (DEVMODEW *)out.data(),
                             &size, 1),
            3);
}

TEST_F(Conversion, OlderLayoutIsConverted) {
  /* A DEVMODE of an older revision (version 20490, revision 8000 at the
   * private part's start) keeps its settings; the caller's copy stays. */
  std::vector<BYTE> in = Defaults();
  ((DEVMODEW *)in.data())->dmCopies = 5;
  pl_put16(&in[kPublicDevmodeSize], 20490);
  pl_put16(&in[kPublicDevmodeSize + 2], 8000);
  const std::vector<BYTE> before = in;
  std::vector<BYTE> out(2000, 0xAB);
  INT32 size = INT32(out.size());
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, (const DEVMODEW *)in.data(), (DEVMODEW *)out.data(),
                             &size, 1),
            1);
  EXPECT_EQ(size, 1576);
  EXPECT_EQ(((DEVMODEW *)out.data())->dmCopies, 5);
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize]), kLayoutVersion);
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize + 2]), kLayoutRevision);
  for (size_t i = kPrivateDevmodeSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
  EXPECT_EQ(in, before);
}

/* The installation library edits a printer's blocks at fixed offsets;
 * the driver takes them as they are. */
TEST_F(Conversion, BlocksEditedByTheInstallerReadBack) {
  std::vector<BYTE> dm = Defaults();
  dm.resize(kSettingsBlockSize);
  auto *d = (DEVMODEW *)dm.data();
  d->dmPrintQuality = 600;
  d->dmYResolution = 600;
  d->dmColor = DMCOLOR_MONOCHROME;
  d->dmICMMethod = 1;
  pl_put32(&dm[288], pl_get32(&dm[288]) & ~0x4000u);
  dm[316] = 1;
  pl_put16(&dm[318], 1025);
  std::vector<BYTE> pd(kPrinterDataBlockSize);
  ASSERT_TRUE(pset_LoadPrinterData(printer.handle(), pd.data(), context));
  pl_put32(&pd[4444], pl_get32(&pd[4444]) | 0x1000u);
  pd[5397] = 1;
  pd[5398] = 1;
  const BYTE secret[26] = {'Q', 'k', '9', 'z', 'A', 'b', 'C', 'd', 'E', 'f', 'G', 'h', 'I',
                           'j', 'K', 'l', 'M', 'n', 'O', 'p', 'Q', 'r', 'S', 't', 'U', 'v'};
  memcpy(&pd[5400], secret, sizeof secret); /* 26 raw bytes, no zero */
  EXPECT_EQ(devm_CheckHeader(context, d, pd.data()), 1);
  struct Want {
    WORD id;
    UINT64 value;
  } want[] = {{14, 0x02580258}, {15, 1}, {22, 1}, {1295, 0}, {270, 1}, {271, 1025}, {4141, 1}, {5205, 1}, {5206, 1}};
  for (const Want &w : want) {
    WORD t = 0;
    INT32 sz = 0;
    UINT64 v = 0;
    ASSERT_EQ(ddm_GetItem(w.id, d, pd.data(), &t, &sz, &v), kItemOk) << w.id;
    EXPECT_EQ(UINT64(ddm_ValueToUInt(t, &v)), w.value) << w.id;
  }
  /* The counted field reads back within its 26 bytes. */
  WORD t = 0;
  INT32 sz = 0;
  UINT64 v = 0;
  ASSERT_EQ(ddm_GetItem(5207, d, pd.data(), &t, &sz, &v), kItemOk);
  EXPECT_LE(sz, 26);
  EXPECT_EQ(memcmp((const void *)(ULONG_PTR)v, secret, size_t(sz)), 0);
}

}  // namespace
