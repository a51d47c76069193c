// Fax destination lists and lines: order kept through build and parse,
// count 0, wrong tags, more than 86 destinations refused, short lists,
// the golden lines and limits, the group list, and texts that would
// change a PJL line refused.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "chunked.h"
#include "fax.h"
#include "pl/le.h"
#include "printers.h"

using namespace pdrv;

namespace {

struct Dest {
  std::vector<BYTE> b = std::vector<BYTE>(kFaxDestinationSize, 0);
  Dest &U16(DWORD at, WORD v) {
    pl_put16(&b[at], v);
    return *this;
  }
  Dest &Text(DWORD at, const std::u16string &t) {
    for (size_t i = 0; i < t.size(); ++i) pl_put16(&b[at + 2 * i], t[i]);
    return *this;
  }
};

std::string Line(const Dest &d, int kind = kFaxLinePlain, const FaxPrefixRecord *p = nullptr, BOOL jobattr = FALSE,
                 int *out = nullptr) {
  char buf[512] = {};
  int n = 99;
  const BOOL ok = fax_FormatDestinationLine(kind, d.b.data(), p, 512, jobattr, 0, buf, &n);
  if (out) *out = n;
  return ok ? std::string(buf, size_t(n)) : std::string("FAILED ") + std::to_string(n);
}

struct SetFixture {
  FaxDestinationSet set{};
  SetFixture() { set.list = ulist_Create(); }
  ~SetFixture() {
    UiListEntry *next = nullptr;
    for (void *d = ulist_First(set.list, &next); d; d = ulist_Next(next, &next)) GlobalFree(d);
    ulist_Destroy(&set.list);
  }
  void Add(const std::u16string &number) {
    BYTE *e = static_cast<BYTE *>(GlobalAlloc(GPTR, kFaxDestinationSize));
    for (size_t i = 0; i < number.size(); ++i) pl_put16(e + 2 + 2 * i, number[i]);
    ASSERT_TRUE(ulist_Add(set.list, 0, kAnyKey2, e));
  }
  std::vector<std::u16string> Numbers() {
    std::vector<std::u16string> v;
    UiListEntry *next = nullptr;
    for (void *d = ulist_First(set.list, &next); d; d = ulist_Next(next, &next))
      v.emplace_back(reinterpret_cast<const char16_t *>(static_cast<BYTE *>(d) + 2));
    return v;
  }
};

}  // namespace

TEST(FaxList, OrderSurvivesBuildAndParse) {
  SetFixture a;
  // A added first ... C last: the set lists C, B, A from its head.
  a.Add(u"A");
  a.Add(u"B");
  a.Add(u"C");
  memcpy(a.set.text1, u"first", 12);
  std::vector<BYTE> list(fax_ListBytes(3));
  ASSERT_TRUE(fax_BuildDestinationList(3, &a.set, list.data()));
  EXPECT_TRUE(rec_TagEquals(list.data(), kFaxTag));
  EXPECT_EQ(pl_get16(&list[16]), 3);
  EXPECT_EQ(pl_get16(&list[kFaxListHeaderSize + 2]), u'A');  // stored in reverse of the head order
  EXPECT_EQ(pl_get16(&list[kFaxListHeaderSize + 2 * kFaxDestinationSize + 2]), u'C');
  SetFixture b;
  ASSERT_TRUE(fax_ParseDestinationList(list.data(), &b.set));
  EXPECT_EQ(b.Numbers(), a.Numbers());
  EXPECT_EQ(std::u16string(b.set.text1), u"first");
  // Fewer entries than asked for fails.
  EXPECT_FALSE(fax_BuildDestinationList(4, &a.set, std::vector<BYTE>(fax_ListBytes(4)).data()));
}

TEST(FaxList, CountZeroAndOver86) {
  SetFixture s;
  std::vector<BYTE> list(fax_ListBytes(0), 0xEE);
  ASSERT_TRUE(fax_BuildDestinationList(0, &s.set, list.data()));
  EXPECT_EQ(pl_get16(&list[16]), 0);
  WORD count = 9;
  BYTE *copy = fax_LoadDestinationList(nullptr, nullptr, DWORD(list.size()), list.data(), &count);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(count, 0);
  fax_FreeDestinationList(copy);
  for (int i = 0; i < 87; ++i) s.Add(u"1");
  std::vector<BYTE> big(fax_ListBytes(87));
  EXPECT_FALSE(fax_BuildDestinationList(87, &s.set, big.data()));
  EXPECT_TRUE(fax_BuildDestinationList(86, &s.set, big.data()));
  pl_put16(&big[16], 87);  // a stored list claiming 87
  EXPECT_EQ(fax_LoadDestinationList(nullptr, nullptr, DWORD(big.size()), big.data(), &count), nullptr);
}

TEST(FaxList, WrongTagsAndShortLists) {
  SetFixture s;
  s.Add(u"5");
  s.Add(u"6");
  std::vector<BYTE> list(fax_ListBytes(2));
  ASSERT_TRUE(fax_BuildDestinationList(2, &s.set, list.data()));
  for (DWORD at = 0; at < 16; at += 2) {
    auto bad = list;
    bad[at] ^= 1;
    EXPECT_EQ(fax_LoadDestinationList(nullptr, nullptr, DWORD(bad.size()), bad.data(), nullptr), nullptr) << at;
  }
  EXPECT_EQ(fax_LoadDestinationList(nullptr, nullptr, DWORD(list.size() - 1), list.data(), nullptr), nullptr);
  EXPECT_EQ(fax_LoadDestinationList(nullptr, nullptr, 1441, list.data(), nullptr), nullptr);
  // From the printer's value, with the same checks.
  store_SetPrinterDataOps(&kTestPrinterOps);
  TestPrinter p{u"Fax QV"};
  ASSERT_TRUE(store_WriteChunkedValue(p.Handle(), list.data(), DWORD(list.size() - 742), u"FaxSendList",
                                      u"FaxSendListSize"));
  EXPECT_EQ(fax_LoadDestinationList(p.Handle(), nullptr, 0, nullptr, nullptr), nullptr);
  ASSERT_TRUE(store_WriteChunkedValue(p.Handle(), list.data(), DWORD(list.size()), u"FaxSendList",
                                      u"FaxSendListSize"));
  WORD count = 0;
  BYTE *copy = fax_LoadDestinationList(p.Handle(), nullptr, 0, nullptr, &count);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(count, 2);
  BYTE e[kFaxDestinationSize];
  EXPECT_TRUE(fax_CopyDestination(copy, 1, e));
  EXPECT_FALSE(fax_CopyDestination(copy, 2, e));
  fax_FreeDestinationList(copy);
  store_SetPrinterDataOps(nullptr);
}

TEST(FaxLine, GoldenLines) {
  FaxPrefixRecord prefix{};
  prefix.prefixA[0] = u'0';
  prefix.flagA = 1;
  prefix.prefixB[0] = u'9';
  const struct {
    Dest d;
    int kind;
    BOOL jobattr;
    const char *want;
  } cases[] = {
      {Dest().U16(0, 1).Text(2, u"0123456789"), kFaxLinePlain, FALSE, "@FANU='0123456789'\r\n"},
      {Dest().Text(2, u"12345").U16(260, 2).U16(510, 1), kFaxLinePlain, FALSE, "@FANU=012345{21}{32}\r\n"},
      {Dest().Text(2, u"12345").U16(260, 1).U16(510, 2), kFaxLinePlain, TRUE,
       "@PJL SET JOBATTR=\"@FANU=912345{20}{34}\"\r\n"},
      {Dest().Text(2, u"555").U16(512, 2).U16(534, 7).U16(536, 1).Text(538, u"1,23"), kFaxLinePlain, FALSE,
       "@FANU=555{10007100010023}{20}{30}\r\n"},
      {Dest().Text(2, u"555").U16(512, 1).U16(514, 42).Text(516, u"77").Text(658, u"memo").Text(700, u"pw"),
       kFaxLinePlain, FALSE, "@FANU=555{4004277}{20}{30}{5memo}{6pw}\r\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(Line(c.d, c.kind, &prefix, c.jobattr), c.want);
}

TEST(FaxLine, ProtectedLinesScrambleSecrets) {
  Dest d;
  d.Text(2, u"555").U16(512, 1).U16(514, 1).Text(516, u"77").Text(700, u"pw");
  const std::string line = Line(d, kFaxLineProtected);
  EXPECT_EQ(line.rfind("@FAEN=555{40001", 0), 0u) << line;
  EXPECT_EQ(line.find("77}"), std::string::npos);
  EXPECT_EQ(line.find("{6pw}"), std::string::npos);
  EXPECT_NE(line.find("{6"), std::string::npos);
}

TEST(FaxLine, LimitsAndGroups) {
  int out = 0;
  // A three-digit group number fails the line.
  EXPECT_EQ(Line(Dest().Text(2, u"1").U16(512, 2).Text(538, u"1,234"), kFaxLinePlain, nullptr, FALSE, &out),
            "FAILED -1");
  // Fields 0-4 above 128 characters.
  EXPECT_EQ(Line(Dest().Text(2, std::u16string(125, u'1')), kFaxLinePlain, nullptr, FALSE, &out), "FAILED -1");
  EXPECT_NE(Line(Dest().Text(2, std::u16string(120, u'1'))), "FAILED -1");
  // Fields 5 and 6 of 47 characters or more (texts that fill their fields
  // without a terminator).
  EXPECT_EQ(Line(Dest().Text(2, u"1").Text(658, std::u16string(21, u'a')).Text(700, std::u16string(21, u'b'))),
            "FAILED -1");
  EXPECT_NE(Line(Dest().Text(2, u"1").Text(658, std::u16string(21, u'a')).Text(700, std::u16string(19, u'b'))),
            "FAILED -1");
  // A mode other than 0-2 and a scramble mode other than 0 fail.
  EXPECT_EQ(Line(Dest().Text(2, u"1").U16(510, 3)), "FAILED 0");
  char buf[64];
  EXPECT_FALSE(fax_FormatDestinationLine(kFaxLinePlain, Dest().Text(2, u"1").b.data(), nullptr, 64, FALSE, 1, buf, &out));
  // Too small a buffer: out size 0; no buffer: the fields' size.
  EXPECT_FALSE(fax_FormatDestinationLine(kFaxLinePlain, Dest().Text(2, u"12345").b.data(), nullptr, 10, FALSE, 0, buf,
                                         &out));
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(fax_FormatDestinationLine(kFaxLinePlain, Dest().Text(2, u"12345").b.data(), nullptr, 10, FALSE, 0,
                                        nullptr, &out));
  EXPECT_EQ(out, int(strlen("12345{20}{30}")));
}

TEST(FaxLine, InjectedCharactersAreRefused) {
  FaxPrefixRecord bad{};
  bad.prefixA[0] = u'"';
  const Dest cases[] = {
      Dest().U16(0, 1).Text(2, u"12\"\r\n@PJL"), Dest().Text(2, u"1\n2"),
      Dest().Text(2, u"1").U16(512, 1).Text(516, u"a\"b"), Dest().Text(2, u"1").Text(658, u"x\x01"),
      Dest().Text(2, u"1").Text(700, u"p\"w"),
  };
  for (const auto &d : cases) {
    int out = 0;
    EXPECT_EQ(Line(d, kFaxLinePlain, nullptr, FALSE, &out), "FAILED -1");
    EXPECT_EQ(Line(d, kFaxLineProtected, nullptr, FALSE, &out), "FAILED -1");  // checked before scrambling
  }
  int out = 0;
  EXPECT_EQ(Line(Dest().Text(2, u"1").U16(260, 2), kFaxLinePlain, &bad, FALSE, &out), "FAILED -1");
}
