// The fax cover's text layout as tables: where each text of a
// destination record, the cover and sender items goes, its lines cut by
// bytes and at line breaks, right-aligned texts, the long fax number's
// smaller size, a cover for all destinations and a destination without
// its own fields, the 127-byte line limit and double-byte characters.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "dl_player.h"
#include "fake_backend.h"
#include "faxjob.h"
#include "recorder.h"
#include "pl/le.h"
#include "pl/root.h"

namespace {

using namespace pdrv;

struct Dest {
  WORD kind = 0, prefixKind = 0;
  std::u16string number, name, further, text1, text2;
};

std::vector<BYTE> Record(const Dest &d) {
  std::vector<BYTE> r(kFaxRecordSize, 0);
  auto put = [&](DWORD at, const std::u16string &s) {
    for (size_t i = 0; i < s.size(); ++i) pl_put16(&r[at + 2 * i], s[i]);
  };
  pl_put16(&r[kFaxDestKind], d.kind);
  pl_put16(&r[kFaxDestPrefixKind], d.prefixKind);
  put(kFaxDestNumber, d.number);
  put(kFaxDestName, d.name);
  put(kFaxDestFurther, d.further);
  put(kFaxRecordText1, d.text1);
  put(kFaxRecordText2, d.text2);
  return r;
}

void Copy(WCHAR *to, const std::u16string &s) { memcpy(to, s.c_str(), (s.size() + 1) * sizeof(WCHAR)); }

struct Laid {
  SHORT x, y;
  WORD size;
  std::u16string text;
  bool operator==(const Laid &o) const { return x == o.x && y == o.y && size == o.size && text == o.text; }
};
std::ostream &operator<<(std::ostream &o, const Laid &l) {
  return o << "{" << l.x << ", " << l.y << ", " << l.size << ", \"" << std::string(l.text.begin(), l.text.end())
           << "\"}";
}

std::vector<Laid> Layout(const Dest &d, const FaxCoverRecord &cover, const FaxSenderRecord &sender) {
  const std::vector<BYTE> r = Record(d);
  std::vector<CoverTextItem> items(kCoverItemsMax);
  int count = -1;
  EXPECT_TRUE(job_LayoutCoverText(r.data(), &cover, &sender, items.data(), &count));
  std::vector<Laid> out;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(items[i].colour, 1);
    out.push_back({items[i].x, items[i].y, items[i].size, items[i].text});
  }
  return out;
}

TEST(FaxCover, TextsGoWhereTheirRowsSay) {
  FaxSenderRecord sender{};
  Copy(sender.prefixA, u"0-");
  Copy(sender.prefixB, u"9,");
  const std::u16string sixty(60, u'7');
  struct Case {
    const char *name;
    Dest dest;
    WORD variant, oneForAll, honorific, prefix;
    std::vector<Laid> want;
  } cases[] = {
      {"the destination's fields, the title right-aligned, the list texts",
       {0, 0, u"0311", u"Alice", u"Sales", u"Figures", u"one\r\ntwo\nthree"},
       0,
       0,
       0,
       0,
       /* 1397 - (10 x 25.4 / 72) x (4 x 0.5) x 10 = 1326.4 */
       {{1326, 518, 100, u"Memo"},
        {680, 669, 145, u"Alice"},
        {680, 762, 90, u"Sales"},
        {680, 864, 120, u"0311"},
        {680, 1010, 145, u"Me"},
        {680, 1640, 130, u"Figures"},
        {680, 1744, 110, u"one"},
        {680, 1793, 110, u"two"},
        {680, 1842, 110, u"three"}}},
      {"the second field in lines of 40 bytes; the prefix of kind 2",
       {0, 2, u"0311", u"Al", std::u16string(45, u'f'), u"", u""},
       1,
       0,
       0,
       1,
       {{1644, 518, 100, u"Memo"},
        {680, 669, 145, u"Al"},
        {680, 762, 90, std::u16string(40, u'f')},
        {680, 802, 90, u"fffff"},
        {680, 864, 120, u"0-0311"},
        {680, 1010, 145, u"Me"}}},
      {"a 60-byte number at 107 / 60 x 2 / 0.3527... x 10",
       {0, 0, sixty, u"", u"", u"", u""},
       0,
       0,
       0,
       0,
       {{1326, 518, 100, u"Memo"}, {680, 864, 101, sixty}, {680, 1010, 145, u"Me"}}},
      {"one cover for all: item 1806 and no destination's fields",
       {0, 0, u"0311", u"Alice", u"Sales", u"", u""},
       0,
       1,
       1,
       0,
       {{1326, 518, 100, u"Memo"}, {680, 669, 145, u"All of you"}, {680, 1010, 145, u"Me"}}},
      {"kind word 1: no number",
       {1, 0, u"0311", u"Alice", u"", u"", u""},
       0,
       0,
       0,
       0,
       {{1326, 518, 100, u"Memo"}, {680, 669, 145, u"Alice"}, {680, 1010, 145, u"Me"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FaxCoverRecord cover{};
    cover.variant = c.variant;
    cover.oneForAll = c.oneForAll;
    cover.honorific = c.honorific;
    cover.numberPrefix = c.prefix;
    Copy(cover.title, u"Memo");
    Copy(cover.recipient, u"All of you");
    Copy(cover.sender[0], u"Me");
    EXPECT_EQ(Layout(c.dest, cover, sender), c.want);
  }
}

TEST(FaxCover, LinesKeepTo127BytesAndWholeCharacters) {
  FaxSenderRecord sender{};
  FaxCoverRecord cover{};
  /* The sender's name is one line of a 127-byte limit whatever it holds. */
  Copy(cover.sender[0], std::u16string(200, u'n'));
  std::vector<Laid> got = Layout(Dest{}, cover, sender);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::u16string(127, u'n'));

  /* Under code page 932 a double-byte character counts two bytes and is
   * never split: 39 single bytes and one double-byte character leave the
   * character for the next line of 40 bytes. */
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  cover = FaxCoverRecord{};
  Copy(cover.sender[1], std::u16string(39, u'a') + u"あb");
  got = Layout(Dest{}, cover, sender);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Laid{680, 1101, 90, std::u16string(39, u'a')}));
  EXPECT_EQ(got[1], (Laid{680, 1141, 90, u"あb"}));
  /* A one-line row cuts a double-byte character that would pass 127. */
  cover = FaxCoverRecord{};
  Copy(cover.sender[0], std::u16string(126, u'a') + u"あ");
  got = Layout(Dest{}, cover, sender);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::u16string(126, u'a'));

  CoverTextItem items[1];
  int count = 0;
  EXPECT_FALSE(job_LayoutCoverText(nullptr, &cover, &sender, items, &count));
}

/* A stored page start replayed while another destination's job runs
 * goes to the printer the path block names now, not the recorded one. */
TEST(FaxReplay, AStoredPageStartTakesThePrinterOfTheCurrentPathBlock) {
  KrFunctionTable table = fakebe::Table();
  KrPathBlock path{};
  KrColorBlock colour{};
  BackEndState state{};
  state.functions = &table;
  state.handle = reinterpret_cast<KR_HANDLE>(&state);
  state.path = &path;
  state.colour = &colour;
  state.page.size = sizeof state.page;
  state.page.width = 4960;
  path.size = sizeof path;
  path.printer = reinterpret_cast<HANDLE>(0x1111); /* the DC's job */
  OutputChannel channel;
  channel.backEnd = &state;
  channel.mode = kChannelRecord;
  ASSERT_EQ(dl_StartPage(&channel), 0);
  path.printer = reinterpret_cast<HANDLE>(0x2222); /* a destination's RAW job */
  fakebe::J() = fakebe::Journal{};
  channel.mode = kChannelDirect;
  channel.readPosition = 0;
  BYTE buffer[1024];
  ASSERT_EQ(dl_Play(&channel, sizeof buffer, buffer), 0);
  const std::string journal = fakebe::J().Text();
  const HANDLE now = path.printer;
  const std::string printer = fakebe::Hex(&now, sizeof now);
  ASSERT_NE(journal.find("KR_StartPage"), std::string::npos) << journal;
  EXPECT_NE(journal.find(" " + fakebe::Hex(&path, 8) + printer), std::string::npos) << journal;
}

}  // namespace
