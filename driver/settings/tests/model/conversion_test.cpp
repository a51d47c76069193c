// The DEVMODE conversion core on a printer of the sample model: modes,
// output sizes and last errors, the output never more than 1576 bytes,
// and a short input never read past its declared end (it sits before a
// page that may not be read).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "conversion.h"
#include "kernel32.h"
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

TEST_F(Conversion, ShortInputIsReadOnlyToItsEnd) {
  /* A public-only DEVMODE (dmSize 220, no private part) at the end of a
   * readable page; the next page may not be touched. */
  const long page = sysconf(_SC_PAGESIZE);
  auto *base = (BYTE *)mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(mprotect(base + page, size_t(page), PROT_NONE), 0);
  const std::vector<BYTE> current = Defaults();
  BYTE *in = base + page - kPublicDevmodeSize;
  memcpy(in, current.data(), kPublicDevmodeSize);
  ((DEVMODEW *)in)->dmDriverExtra = 0;
  std::vector<BYTE> out(kPrivateDevmodeSize);
  INT32 size = INT32(out.size());
  EXPECT_EQ(devm_ConvertCore(printer.name().c_str(), context, (const DEVMODEW *)in, (DEVMODEW *)out.data(), &size, 1),
            3);
  EXPECT_EQ(((DEVMODEW *)out.data())->dmDriverExtra, 1356);
  munmap(base, size_t(2 * page));
}

}  // namespace
