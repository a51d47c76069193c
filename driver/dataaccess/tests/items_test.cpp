// Item access by DMAID: the order of checks, numbers, texts under 1252
// and 932, item 329, protected ids, fax header texts, fonts and the
// enumeration.
#include "fixture.h"

#include "b64.h"
#include "dma_map.h"

namespace {

using Items = DmaFixture;

TEST_F(Items, OrderOfChecks) {
  DWORD v = 0, size = 0;
  LOGFONTA f{};
  char buf[8];
  DmaContext noBlocks{};
  struct Case {
    const char *what;
    int got, want;
  } cases[] = {
      {"value of 0xA001", DMA_GetValue(&ctx, 0xA001, &v), DMA_E_TEXT_ITEM},
      {"value unmapped", DMA_GetValue(&ctx, 0x3D0, &v), DMA_E_UNMAPPED},
      {"value without blocks", DMA_GetValue(&noBlocks, 0x7, &v), DMA_E_FAILED},
      {"value of a text", DMA_GetValue(&ctx, kIdStampName, &v), DMA_E_TEXT_ITEM},
      {"value of a font", DMA_GetValue(&ctx, kIdFont, &v), DMA_E_FONT_ITEM},
      {"value, no output", DMA_GetValue(&ctx, 0x7, nullptr), DMA_E_FAILED},
      {"set of a font", DMA_SetValue(&ctx, kIdFont, 1), DMA_E_FONT_ITEM},
      {"set unmapped", DMA_SetValue(&ctx, 0x1017, 1), DMA_E_UNMAPPED},
      {"text unmapped", DMA_GetStringData(&ctx, 0x231, buf, &size), DMA_E_UNMAPPED},
      {"text of a font", DMA_GetStringData(&ctx, kIdFont, buf, &size), DMA_E_FONT_ITEM},
      {"text of a number", DMA_GetStringData(&ctx, 0x7, buf, &size), DMA_E_NOT_TEXT},
      {"text of 0xA001 without header", DMA_GetStringData(&ctx, 0xA001, buf, &size), DMA_E_UNMAPPED},
      {"set text, null", DMA_SetStringData(&ctx, kIdStampName, nullptr, 0), DMA_E_FAILED},
      {"font of 0xA002", DMA_GetLogFontData(&ctx, 0xA002, &f, &size), DMA_E_TEXT_ITEM},
      {"font of a text", DMA_GetLogFontData(&ctx, kIdStampName, &f, &size), DMA_E_TEXT_ITEM},
      {"font of a number", DMA_GetLogFontData(&ctx, 0x7, &f, &size), DMA_E_NOT_TEXT},
      {"null context", DMA_GetValue(nullptr, 0x1, &v), DMA_E_FAILED},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(Items, Numbers) {
  DWORD v = 0xDEADBEEF;
  ASSERT_EQ(DMA_SetValue(&ctx, kIdByte300, 0x1FF), DMA_OK);
  ASSERT_EQ(DMA_GetValue(&ctx, kIdByte300, &v), DMA_OK);
  EXPECT_EQ(v, 0xFFu); /* one byte, zero-extended */
  ASSERT_EQ(DMA_SetValue(&ctx, kIdResolution, (3 << 16) + 600), DMA_OK);
  ASSERT_EQ(DMA_GetValue(&ctx, kIdResolution, &v), DMA_OK);
  EXPECT_EQ(v, DWORD((3 << 16) + 600));
  ASSERT_EQ(DMA_SetValue(&ctx, kIdFlag1287, 1), DMA_OK);
  ASSERT_EQ(DMA_GetValue(&ctx, kIdFlag1287, &v), DMA_OK);
  EXPECT_EQ(v, 1u);
  ASSERT_EQ(DMA_SetValue(&ctx, kIdOrientation, -1), DMA_OK); /* int16 item */
  ASSERT_EQ(DMA_GetValue(&ctx, kIdOrientation, &v), DMA_OK);
  EXPECT_EQ(v, 0xFFFFu);
}

TEST_F(Items, TextsUnder1252) {
  UseCodePage("1252");
  ASSERT_EQ(DMA_SetStringData(&ctx, kIdStampName, "Caf\xe9", 4), DMA_OK);
  EXPECT_EQ(WideItem(297), u"Caf\u00e9");
  EXPECT_EQ(Text(kIdStampName), "Caf\xe9");
  DWORD size = 0;
  EXPECT_EQ(DMA_GetStringData(&ctx, kIdStampName, nullptr, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 33u);
  char small[8];
  size = sizeof small;
  EXPECT_EQ(DMA_GetStringData(&ctx, kIdStampName, small, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, sizeof small); /* below half the item: unchanged */
  /* 32 characters and the zero fill 33 units; 33 characters do not fit,
   * whatever the length argument says, and leave the item as it was */
  const std::string fits(32, 'a'), over(33, 'b');
  EXPECT_EQ(DMA_SetStringData(&ctx, kIdStampName, fits.c_str(), 1), DMA_OK);
  EXPECT_EQ(DMA_SetStringData(&ctx, kIdStampName, over.c_str(), 1), DMA_E_TOO_LONG);
  EXPECT_EQ(Text(kIdStampName), fits);
  EXPECT_EQ(DMA_SetStringData_StrLength(&ctx, kIdStampName, over.c_str(), 0), DMA_E_TOO_LONG);
  size = 0;
  EXPECT_EQ(DMA_GetStringData_StrLength(&ctx, kIdStampName, nullptr, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 33u);
}

TEST_F(Items, DoubleByteTextsUnder932) {
  UseCodePage("932");
  /* 20 hiragana: 20 units, 40 ANSI bytes, more than half the item (33) */
  std::string kana;
  for (int i = 0; i < 20; ++i) kana += "\x82\xa0";
  ASSERT_EQ(DMA_SetStringData(&ctx, kIdStampName, kana.c_str(), 0), DMA_OK);
  EXPECT_EQ(WideItem(297), std::u16string(20, u'\u3042'));
  DWORD size = 0;
  EXPECT_EQ(DMA_GetStringData(&ctx, kIdStampName, nullptr, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 41u); /* the needed size beats half the item */
  char buf[64] = {};
  size = 33;
  EXPECT_EQ(DMA_GetStringData(&ctx, kIdStampName, buf, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 41u);
  size = sizeof buf;
  ASSERT_EQ(DMA_GetStringData(&ctx, kIdStampName, buf, &size), DMA_OK);
  EXPECT_EQ(std::string(buf), kana);
  /* 33 kana do not fit the 33 units with the zero */
  std::string over;
  for (int i = 0; i < 33; ++i) over += "\x82\xa0";
  EXPECT_EQ(DMA_SetStringData(&ctx, kIdStampName, over.c_str(), 0), DMA_E_TOO_LONG);
  EXPECT_EQ(Text(kIdStampName), kana);
}

TEST_F(Items, NarrowItem329At48And49Bytes) {
  ASSERT_EQ(DMA_SetValue(&ctx, kIdByte330, 0x5A), DMA_OK);
  const std::string t48(48, 'x'), t49(49, 'y');
  ASSERT_EQ(DMA_SetStringData(&ctx, kIdNarrow329, t48.c_str(), 48), DMA_OK);
  EXPECT_EQ(Text(kIdNarrow329), t48);
  EXPECT_EQ(DMA_SetStringData(&ctx, kIdNarrow329, t49.c_str(), 49), DMA_E_TOO_LONG);
  EXPECT_EQ(DMA_SetStringData_StrLength(&ctx, kIdNarrow329, t49.c_str(), 0), DMA_E_TOO_LONG);
  DWORD v = 0;
  ASSERT_EQ(DMA_GetValue(&ctx, kIdByte330, &v), DMA_OK);
  EXPECT_EQ(v, 0x5Au); /* the next item keeps its byte */
  DWORD size = 0;
  EXPECT_EQ(DMA_GetStringData(&ctx, kIdNarrow329, nullptr, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 49u);
}

TEST_F(Items, ProtectedIdsAreStoredScrambled) {
  struct Case {
    WORD dmaid, ddmid;
    DWORD limit;
  } cases[] = {{0x9001, 5159, 13}, {0x9003, 5161, 13}, {0x9005, 1858, 21}, {0x9008, 5185, 13}};
  for (const Case &c : cases) {
    const std::string clear(c.limit - 1, 'p');
    ASSERT_EQ(DMA_SetStringData(&ctx, c.dmaid, clear.c_str(), 0), DMA_OK) << std::hex << c.dmaid;
    std::u16string stored = WideItem(c.ddmid);
    std::string encoded(stored.begin(), stored.end());
    BYTE scrambled[32], plain[32];
    int n = 0, m = 0;
    ASSERT_EQ(pdrv::b64_Decode(encoded.c_str(), int(encoded.size()), scrambled, &n, sizeof scrambled), pdrv::kB64Ok);
    ASSERT_EQ(pdrv::b64_Scramble(scrambled, n, plain, &m, sizeof plain), pdrv::kB64Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain), size_t(m)), clear);
    EXPECT_NE(encoded, clear);
    const std::string over(c.limit, 'q');
    EXPECT_EQ(DMA_SetStringData(&ctx, c.dmaid, over.c_str(), 0), DMA_E_TOO_LONG);
    EXPECT_EQ(WideItem(c.ddmid), stored);
    DWORD size = 0;
    EXPECT_EQ(DMA_GetStringData(&ctx, c.dmaid, nullptr, &size), DMA_E_MORE_DATA);
    EXPECT_EQ(size, c.limit);
    char buf[64];
    size = sizeof buf;
    EXPECT_EQ(DMA_GetStringData(&ctx, c.dmaid, buf, &size), DMA_E_FAILED);
  }
  ASSERT_EQ(DMA_SetStringData(&ctx, 0x9001, "", 0), DMA_OK);
  EXPECT_EQ(WideItem(5159), u"");
  /* the size-counted write of a protected id is scrambled too */
  ASSERT_EQ(DMA_SetStringData_StrLength(&ctx, 0x9002, "secret", 0), DMA_OK);
  EXPECT_NE(WideItem(5160), u"secret");
}

TEST_F(Items, FaxHeaderTexts) {
  const std::string forty(40, 'n'), fortyOne(41, 'n');
  EXPECT_EQ(DMA_SetStringData(&ctx, 0xA001, "x", 1), DMA_E_UNMAPPED);
  ctx.faxHeader = faxHeader.data();
  EXPECT_EQ(DMA_SetStringData(&ctx, 0xA001, fortyOne.c_str(), 0), DMA_E_TOO_LONG);
  EXPECT_EQ(faxHeader, std::vector<BYTE>(pdrv::kFaxListHeaderSize, 0));
  ASSERT_EQ(DMA_SetStringData(&ctx, 0xA001, forty.c_str(), 0), DMA_OK);
  EXPECT_TRUE(pdrv::rec_TagEquals(faxHeader.data(), pdrv::kFaxTag));
  EXPECT_EQ(Text(0xA001), forty);
  ASSERT_EQ(DMA_SetStringData(&ctx, 0xA002, "second", 0), DMA_OK);
  DWORD size = 3;
  char buf[4];
  EXPECT_EQ(DMA_GetStringData(&ctx, 0xA002, buf, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 7u);
}

TEST_F(Items, Fonts) {
  UseCodePage("1252");
  LOGFONTA in{};
  in.lfHeight = 70000;
  in.lfWidth = -3;
  in.lfWeight = 700;
  in.lfItalic = 1;
  in.lfPitchAndFamily = 0x22;
  strcpy(in.lfFaceName, "Gr\xfc" "n Sans");
  ASSERT_EQ(DMA_SetLogFontData(&ctx, kIdFont, &in, sizeof in), DMA_OK);
  EXPECT_EQ(DMA_SetLogFontData(&ctx, kIdFont, &in, 61), DMA_E_TOO_LONG);
  const LOGFONTW *stored = reinterpret_cast<const LOGFONTW *>(ItemAddress(304));
  EXPECT_EQ(std::u16string(stored->lfFaceName), u"Gr\u00fcn Sans");
  LOGFONTA out{};
  DWORD size = 0;
  EXPECT_EQ(DMA_GetLogFontData(&ctx, kIdFont, nullptr, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 60u);
  size = 59;
  EXPECT_EQ(DMA_GetLogFontData(&ctx, kIdFont, &out, &size), DMA_E_MORE_DATA);
  size = 60;
  ASSERT_EQ(DMA_GetLogFontData(&ctx, kIdFont, &out, &size), DMA_OK);
  EXPECT_EQ(out.lfHeight, 4464);
  EXPECT_EQ(out.lfWidth, -3);
  EXPECT_EQ(out.lfWeight, 700);
  EXPECT_EQ(out.lfItalic, 1);
  EXPECT_EQ(out.lfPitchAndFamily, 0x22);
  EXPECT_STREQ(out.lfFaceName, in.lfFaceName);
}

TEST_F(Items, Enumeration) {
  WORD count = 0;
  ASSERT_EQ(DMA_EnumDMAID_ByTargetInfo(&ctx, 1, &count, nullptr), DMA_E_MORE_DATA);
  EXPECT_GT(count, 700);
  std::vector<DmaIdInfo> all(count, DmaIdInfo{0, 0xF0});
  WORD n = count;
  ASSERT_EQ(DMA_EnumDMAID_ByTargetInfo(&ctx, 1, &n, all.data()), DMA_OK);
  EXPECT_EQ(n, count);
  bool sawProtected = false, sawText = false;
  for (const DmaIdInfo &i : all) {
    sawProtected |= pdrv::dma_IsProtectedId(WORD(i.dmaid));
    if (i.dmaid == kIdStampName) sawText = (i.flags == (0xF0 | DMA_ID_TEXT));
    if (i.dmaid == kIdFont) {
      EXPECT_EQ(i.flags, 0xF0u | DMA_ID_LOGFONT);
    }
  }
  EXPECT_FALSE(sawProtected);
  EXPECT_TRUE(sawText);
  EXPECT_EQ(all.back().dmaid, 0x19u); /* table order: 1-25 come last */
  const std::pair<int, WORD> kinds[] = {{2, 9}, {3, 5}, {4, 4}, {5, 14}};
  for (const auto &[target, want] : kinds) {
    DmaIdInfo out[16] = {};
    n = 16;
    ASSERT_EQ(DMA_EnumDMAID_ByTargetInfo(&ctx, target, &n, out), DMA_OK) << target;
    EXPECT_EQ(n, want);
  }
  n = 3;
  DmaIdInfo few[3];
  EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(&ctx, 2, &n, few), DMA_E_MORE_DATA);
  EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(&ctx, 6, &n, few), DMA_E_KIND);
  EXPECT_EQ(DMA_EnumDMAID_ByTargetInfo(&ctx, 1, nullptr, few), DMA_E_FAILED);
}

}  // namespace
