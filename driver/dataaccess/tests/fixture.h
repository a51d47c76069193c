/*
 * fixture.h - a context over real, zeroed blocks for the library's tests.
 */
#ifndef PDRV_DMA_TEST_FIXTURE_H
#define PDRV_DMA_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "dataaccess.h"
#include "pl/root.h"
#include "settings_items.h"

struct DmaFixture : ::testing::Test {
  std::vector<BYTE> settings = std::vector<BYTE>(pdrv::kSettingsBlockSize, 0);
  std::vector<BYTE> printerData = std::vector<BYTE>(pdrv::kPrinterDataBlockSize, 0);
  std::vector<BYTE> faxHeader = std::vector<BYTE>(pdrv::kFaxListHeaderSize, 0);
  DmaContext ctx{};

  void SetUp() override {
    strcpy(ctx.printerName, "Office Printer");
    ctx.settings = reinterpret_cast<DEVMODEW *>(settings.data());
    ctx.printerData = printerData.data();
  }
  /* Switches the machine's ANSI code page. */
  static void UseCodePage(const char *cp) { ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", cp)); }
  /* Text of a DMAID through DMA_GetStringData (empty on failure). */
  std::string Text(WORD dmaid) {
    char buf[1400] = {};
    DWORD size = sizeof buf;
    return DMA_GetStringData(&ctx, dmaid, buf, &size) == DMA_OK ? std::string(buf) : std::string("<failed>");
  }
  /* Address of a text item in the blocks. */
  const BYTE *ItemAddress(WORD ddmid) {
    const BYTE *a = nullptr;
    pdrv::ddm_FindItem(ddmid, nullptr, nullptr, nullptr, nullptr, ctx.settings, ctx.printerData, &a, nullptr, nullptr);
    return a;
  }
  std::u16string WideItem(WORD ddmid) {
    const BYTE *p = ItemAddress(ddmid);
    std::u16string s;
    for (; p[0] || p[1]; p += 2) s += char16_t(p[0] | p[1] << 8);
    return s;
  }
};

/* DMAIDs used by the tests. */
inline constexpr WORD kIdStampName = 0x129;  /* item 297, text of 66 bytes  */
inline constexpr WORD kIdStampText = 0x12B;  /* item 299, text of 130 bytes */
inline constexpr WORD kIdByte300 = 0x12C;    /* item 300, uint8 shown as 16 bits */
inline constexpr WORD kIdFont = 0x130;       /* item 304, LOGFONT           */
inline constexpr WORD kIdNarrow329 = 0x149;  /* item 329, narrow text       */
inline constexpr WORD kIdByte330 = 0x14A;    /* item 330                    */
inline constexpr WORD kIdResolution = 0xE;   /* item 14                     */
inline constexpr WORD kIdFlag1287 = 0x1C7;   /* item 1287, a flag bit       */
inline constexpr WORD kIdTransferPath = 0x176; /* item 374                  */
inline constexpr WORD kIdOneTimePath = 0x177;  /* item 375                  */
inline constexpr WORD kIdFaxCount = 0x17C;   /* item 380                    */
inline constexpr WORD kIdOrientation = 0x7;  /* item 7                      */

#endif
