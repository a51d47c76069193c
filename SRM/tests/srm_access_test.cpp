/*
 * srm_access_test.cpp - item reads and writes through the exports against
 * the real server: buffer rules, queue rows, the job view, job control on
 * a real spooler job, the port reset, mirroring into the driver data,
 * A/W round trips under code pages 1252 and 932, data other processes
 * wrote with wrong counts, and failed writes reported as failures.
 */
#include "unit_support.h"

#include <atomic>
#include <functional>
#include <thread>

#include "child.h"
#include "platform/spooler/tests/fixture.h"
#include "pl/clock.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "winspool.h"

namespace {

using namespace srm;
using srm::test::Dword;
using srm::test::Job;

class SrmAccess : public srm::test::SrmServerTest {
 protected:
  /* Reads item (A) into a vector of at most size bytes. */
  LONG Read(SrmManager *m, const char *item, DWORD size, std::vector<BYTE> *out) {
    out->assign(size, 0xCC);
    DWORD got = 0;
    LONG r = GetPrinterStatusA(H(m), item, size ? out->data() : nullptr, size, &got);
    out->resize(std::min<DWORD>(got, size));
    return r;
  }
  LONG Write(SrmManager *m, const char *item, const std::vector<BYTE> &v) {
    return UpdatePrinterStatusA(H(m), item, v.data(), static_cast<DWORD>(v.size()));
  }
  /* Stores a counted list {count, records} as the raw value of item. */
  void StoreList(SrmManager *m, const char *item, DWORD count, const std::vector<std::vector<BYTE>> &recs) {
    std::vector<BYTE> v = Dword(0);
    std::vector<BYTE> c = Dword(count);
    v.insert(v.end(), c.begin(), c.end());
    for (const auto &r : recs) {
      v.insert(v.end(), r.begin(), r.end());
    }
    pl_put32(v.data(), static_cast<DWORD>(v.size() - 4));
    ASSERT_EQ(DbWriteItem(m->session, item, v.data(), static_cast<LONG>(v.size())), SDB_OK);
  }
  /* The raw stored value of item. */
  std::vector<BYTE> Raw(SrmManager *m, const char *item) {
    std::vector<BYTE> v;
    EXPECT_EQ(DbReadWhole(m->session, item, &v), SDB_OK);
    return v;
  }
};

TEST_F(SrmAccess, UnknownHandlesAndItems) {
  SrmManager *m = Open();
  SrmManager stranger;
  BYTE buf[16] = {};
  DWORD got = 99;
  SYSTEMTIME st{};
  EXPECT_EQ(GetPrinterStatusA(H(&stranger), "SpoolerStatus", buf, 4, &got), SRM_E_HANDLE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(UpdatePrinterStatusA(H(&stranger), "SpoolerStatus", buf, 4), SRM_E_HANDLE);
  EXPECT_EQ(GetPrinterStatusW(H(&stranger), u"SpoolerStatus", buf, 4, &got), SRM_E_HANDLE);
  EXPECT_EQ(UpdatePrinterStatusW(H(&stranger), u"SpoolerStatus", buf, 4), SRM_E_HANDLE);
  EXPECT_EQ(GetPrinterStatusInfoA(H(&stranger), "SpoolerStatus", &st), SRM_E_HANDLE);
  EXPECT_EQ(GetPrinterStatusInfoW(nullptr, u"SpoolerStatus", &st), SRM_E_HANDLE);
  EXPECT_EQ(GetPrinterStatusA(H(m), "printername", buf, 16, &got), SRM_E_ITEM);
  EXPECT_EQ(GetPrinterStatusA(H(m), "AccessControlList", buf, 16, &got), SRM_E_ITEM); /* not readable */
  EXPECT_EQ(UpdatePrinterStatusA(H(m), "NotifyMsg", buf, 4), SRM_E_ITEM);      /* no row */
  EXPECT_EQ(GetPrinterStatusInfoA(H(m), "Nothing", &st), SRM_E_ITEM);
  /* A W name is looked up by its first 31 characters. */
  static ItemRow longRow{SRM_ITEM_DWORD | SRM_ITEM_READABLE, 4, 0, 0, nullptr, 4, {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"};
  m->rows.insert(m->rows.begin(), &longRow); /* sorts first */
  ASSERT_EQ(DbCreateItem(m->session, longRow.name, SDB_TYPE_DWORD, 4, 0, Dword(77).data()), SDB_OK);
  EXPECT_EQ(GetPrinterStatusW(H(m), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", buf, 4, &got), SRM_OK);
  EXPECT_EQ(pl_get32(buf), 77u);
}

TEST_F(SrmAccess, BufferRules) {
  SrmManager *m = Open();
  std::vector<BYTE> v;
  const char name[] = "ABCDEFGHIJKLMN";
  ASSERT_EQ(DbWriteItem(m->session, "PrinterName", reinterpret_cast<const BYTE *>(name), sizeof name), SDB_OK);
  EXPECT_EQ(Read(m, "PrinterName", 10, &v), SRM_E_BUFFER);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.data()), v.size()), std::string("ABCDEFGHI\0", 10));
  EXPECT_EQ(Read(m, "PrinterName", 100, &v), SRM_OK);
  EXPECT_EQ(v.size(), sizeof name);
  /* No buffer: the size, for counted items without the length word. */
  const struct {
    const char *item;
    DWORD size;
  } sizes[] = {{"PrinterName", 1040}, {"CurrentStatus", 24}, {"PrinterBinConfig", 64}, {"PrinterQueue", 4},
               {"PrinterStatusEx", 32}};
  for (const auto &c : sizes) {
    DWORD got = 0;
    EXPECT_EQ(GetPrinterStatusA(H(m), c.item, nullptr, 50, &got), SRM_E_BUFFER) << c.item;
    EXPECT_EQ(got, c.size) << c.item;
  }
  /* The configuration items read exactly {count, entries}. */
  EXPECT_EQ(Read(m, "PrinterFontInfo", 64, &v), SRM_OK);
  EXPECT_EQ(v, (std::vector<BYTE>{1, 0, 0, 0, 0xD5, 0x0A, 0, 0}));
  /* A string written with length 0 is refused; a fixed item needs its size. */
  EXPECT_EQ(UpdatePrinterStatusA(H(m), "PrinterModel", "", 0), SRM_E_BUFFER);
  EXPECT_EQ(Write(m, "PrinterStatus", Dword(1)), SRM_E_BUFFER);
  /* Composites read their members; the missing ErrNSMError reads zeros. */
  ASSERT_EQ(Write(m, "SpoolerStatus", Dword(0x104)), SRM_OK);
  EXPECT_EQ(Read(m, "CurrentStatus", 24, &v), SRM_OK);
  EXPECT_EQ(pl_get32(v.data() + 12), 0x104u);
  EXPECT_EQ(Read(m, "PrinterStatusEx", 32, &v), SRM_OK);
  EXPECT_EQ(v.size(), 32u);
  EXPECT_EQ(pl_get32(v.data() + 28), 0u);
  /* Counted writes add the length word. */
  ASSERT_EQ(Write(m, "JMValue", {1, 2, 3}), SRM_OK);
  EXPECT_EQ(Raw(m, "JMValue"), (std::vector<BYTE>{3, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(Read(m, "JMValue", 2, &v), SRM_E_BUFFER);
  EXPECT_EQ(v, (std::vector<BYTE>{1, 2}));
  /* The time of the last write. */
  SYSTEMTIME st{};
  EXPECT_EQ(GetPrinterStatusInfoA(H(m), "SpoolerStatus", &st), SRM_OK);
  EXPECT_GE(st.wYear, 2000);
  EXPECT_EQ(GetPrinterStatusInfoW(H(m), u"SpoolerStatus", &st), SRM_OK);
}

TEST_F(SrmAccess, QueueRowReturnsAndRemovesFirstRecord) {
  SrmManager *m = Open();
  static ItemRow queue{SRM_ITEM_COUNTED | SRM_ITEM_QUEUE | SRM_ITEM_READABLE, 8, 0, 0, nullptr, 0, {}, "ZQueue"};
  m->rows.push_back(&queue);
  const BYTE empty[8] = {4, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(DbCreateItem(m->session, "ZQueue", SDB_TYPE_COUNTED, 8, 0, empty), SDB_OK);
  const std::vector<BYTE> a = {1, 1, 1, 1, 1, 1, 1, 1}, b = {2, 2, 2, 2, 2, 2, 2, 2};
  StoreList(m, "ZQueue", 2, {a, b});
  std::vector<BYTE> v;
  EXPECT_EQ(Read(m, "ZQueue", 7, &v), SRM_E_BUFFER); /* too small: the record stays */
  EXPECT_EQ(Read(m, "ZQueue", 0, &v), SRM_E_BUFFER);
  EXPECT_EQ(Read(m, "ZQueue", 16, &v), SRM_OK);
  EXPECT_EQ(v, a);
  EXPECT_EQ(Read(m, "ZQueue", 16, &v), SRM_OK);
  EXPECT_EQ(v, b);
  EXPECT_EQ(Read(m, "ZQueue", 16, &v), SRM_OK);
  EXPECT_TRUE(v.empty());
  /* A count above what the bytes hold walks only the records there. */
  StoreList(m, "ZQueue", 1000, {a});
  EXPECT_EQ(Read(m, "ZQueue", 16, &v), SRM_OK);
  EXPECT_EQ(v, a);
  EXPECT_EQ(Read(m, "ZQueue", 16, &v), SRM_OK);
  EXPECT_TRUE(v.empty());
}

TEST_F(SrmAccess, JobView) {
  SrmManager *m = Open();
  /* The 51st job leaves 50 records, the oldest gone, the size unchanged. */
  for (DWORD id = 1; id <= 50; ++id) {
    ASSERT_EQ(Write(m, "SendingJobInfo", Job("doc", id % 2 ? "alice" : "ALICE", id)), SRM_OK);
  }
  const size_t full = Raw(m, "PrinterQueue").size();
  EXPECT_EQ(full, 8 + 50 * 292u);
  ASSERT_EQ(Write(m, "SendingJobInfo", Job("last", "bob", 51)), SRM_OK);
  std::vector<BYTE> q = Raw(m, "PrinterQueue");
  EXPECT_EQ(q.size(), full);
  EXPECT_EQ(pl_get32(q.data() + 4), 50u);
  EXPECT_EQ(SrmJobId(q.data() + 8), 2u);
  EXPECT_EQ(SrmJobId(q.data() + 8 + 49 * 292), 51u);
  /* Job id 0 is not queued. */
  ASSERT_EQ(Write(m, "SendingJobInfo", Job("none", "bob", 0)), SRM_OK);
  EXPECT_EQ(Raw(m, "PrinterQueue").size(), full);
  /* Jobs of the handle's user, without regard to case. */
  std::vector<BYTE> v;
  EXPECT_EQ(Read(m, "PrintingMyJob", 4, &v), SRM_OK);
  EXPECT_EQ(pl_get32(v.data()), 49u);
  /* The printing job takes its names from the first queued record. */
  StoreList(m, "PrinterQueue", 2, {Job("report.txt", "carol", 7), Job("b", "dave", 8)});
  std::vector<BYTE> rec(296, 0);
  SrmSetJobId(rec.data(), 7);
  ASSERT_EQ(Write(m, "PrintingJobInfo", rec), SRM_OK);
  EXPECT_EQ(Read(m, "PrintingJobInfo", 296, &v), SRM_OK);
  EXPECT_STREQ(reinterpret_cast<const char *>(v.data()), "report.txt");
  EXPECT_STREQ(reinterpret_cast<const char *>(v.data()) + 256, "carol");
  /* An update (progress flag) of the same job keeps the names. */
  pl_put32(rec.data() + 292, 1);
  ASSERT_EQ(Write(m, "PrintingJobInfo", rec), SRM_OK);
  EXPECT_EQ(Read(m, "PrintingJobInfo", 296, &v), SRM_OK);
  EXPECT_STREQ(reinterpret_cast<const char *>(v.data()), "report.txt");
  /* Job id 0: printing ended, the record leaves the queue. */
  ASSERT_EQ(Write(m, "PrintingJobInfo", std::vector<BYTE>(296, 0)), SRM_OK);
  q = Raw(m, "PrinterQueue");
  EXPECT_EQ(pl_get32(q.data() + 4), 1u);
  EXPECT_EQ(SrmJobId(q.data() + 8), 8u);
  /* PrintingJobInfo2 runs the same steps on its 320 bytes. */
  std::vector<BYTE> rec2(320, 0);
  SrmSetJobId(rec2.data(), 8);
  pl_put32(rec2.data() + 296, 0x55);
  ASSERT_EQ(Write(m, "PrintingJobInfo2", rec2), SRM_OK);
  EXPECT_EQ(Read(m, "PrintingJobInfo2", 320, &v), SRM_OK);
  EXPECT_STREQ(reinterpret_cast<const char *>(v.data()) + 256, "dave");
  EXPECT_EQ(pl_get32(v.data() + 296), 0x55u);
}

TEST_F(SrmAccess, JobListsOthersWroteWithWrongCounts) {
  SrmManager *m = Open();
  std::vector<BYTE> longUser = Job("d", "", 3);
  std::memset(longUser.data() + 256, 'a', 32); /* no NUL in its field */
  const struct {
    const char *what;
    DWORD count;
    std::vector<std::vector<BYTE>> recs;
    DWORD mine, wideRecords;
  } cases[] = {
      {"inflated count", 40, {Job("x", "alice", 1), Job("y", "alice", 2)}, 2, 2},
      {"truncated count", 1, {Job("x", "alice", 1), Job("y", "alice", 2)}, 1, 1},
      {"user filling its field", 1, {longUser}, 0, 1},
  };
  for (const auto &c : cases) {
    StoreList(m, "SpoolerQueue", c.count, c.recs);
    std::vector<BYTE> v;
    EXPECT_EQ(Read(m, "SpoolingMyJob", 4, &v), SRM_OK) << c.what;
    EXPECT_EQ(pl_get32(v.data()), c.mine) << c.what;
    std::vector<BYTE> w(4 + 580 * 50);
    DWORD got = 0;
    EXPECT_EQ(GetPrinterStatusW(H(m), u"SpoolerQueue", w.data(), static_cast<DWORD>(w.size()), &got), SRM_OK)
        << c.what;
    EXPECT_EQ(got, 4 + 580 * c.wideRecords) << c.what;
    EXPECT_EQ(pl_get32(w.data()), c.wideRecords) << c.what;
    /* The job view appends after, and removes, only the records there. */
    StoreList(m, "PrinterQueue", c.count, c.recs);
    ASSERT_EQ(Write(m, "SendingJobInfo", Job("new", "bob", 9)), SRM_OK) << c.what;
    std::vector<BYTE> q = Raw(m, "PrinterQueue");
    ASSERT_EQ(q.size(), 8 + 292 * (c.wideRecords + 1)) << c.what;
    EXPECT_EQ(pl_get32(q.data() + 4), c.wideRecords + 1) << c.what;
    EXPECT_EQ(SrmJobId(q.data() + 8 + 292 * c.wideRecords), 9u) << c.what;
    std::vector<BYTE> printing(296, 0);
    SrmSetJobId(printing.data(), SrmJobId(c.recs[0].data()));
    ASSERT_EQ(Write(m, "PrintingJobInfo", printing), SRM_OK) << c.what;
    ASSERT_EQ(Write(m, "PrintingJobInfo", std::vector<BYTE>(296, 0)), SRM_OK) << c.what;
    q = Raw(m, "PrinterQueue");
    ASSERT_EQ(q.size(), 8 + 292 * c.wideRecords) << c.what;
    EXPECT_EQ(pl_get32(q.data() + 4), c.wideRecords) << c.what;
  }
}

TEST_F(SrmAccess, FailedWritesAreReported) {
  SrmManager *m = Open("P2", "alice", "EmptyDb", false); /* a database without the items */
  std::vector<BYTE> port(260, 0);
  const struct {
    const char *item;
    std::vector<BYTE> value;
  } cases[] = {
      {"SendingJobInfo", Job("d", "u", 5)}, {"PrintingJobInfo", std::vector<BYTE>(296, 0)},
      {"PrintingJobInfo2", std::vector<BYTE>(320, 0)}, {"Port", port}, {"SpoolerStatus", Dword(1)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Write(m, c.item, c.value), SDB_NO_ITEM) << c.item;
  }
}

/* Bytes of a wide text field of chars units holding t. */
void PutWide(std::vector<BYTE> *v, size_t at, const std::u16string &t) {
  for (size_t i = 0; i < t.size(); ++i) {
    pl_put16(v->data() + at + 2 * i, t[i]);
  }
}

TEST_F(SrmAccess, WideRoundTripsUnderBothCodePages) {
  for (const char *cp : {"1252", "932"}) {
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", cp));
    SrmManager *m = Open("P1", "alice", std::string("DB").append(cp).c_str());
    const bool dbcs = std::string(cp) == "932";
    const std::u16string text = dbcs ? u"\u30BD\u30D5\u30C8 model" : u"caf\u00E9 model";
    /* The wide values written, each read back byte for byte. */
    auto str = [&](const std::u16string &t) {
      std::vector<BYTE> v(2 * (t.size() + 1), 0);
      PutWide(&v, 0, t);
      return v;
    };
    auto job = [&](size_t size, DWORD id) {
      std::vector<BYTE> v(size, 0);
      PutWide(&v, 0, text);
      PutWide(&v, 512, text.substr(0, 3));
      pl_put32(v.data() + 576, id);
      return v;
    };
    std::vector<BYTE> port(516, 0), queue(4 + 2 * 580, 0), printing2 = job(608, 0);
    pl_put32(port.data(), 3);
    PutWide(&port, 4, text);
    PutWide(&port, 260, u"second");
    pl_put32(queue.data(), 2);
    std::vector<BYTE> j1 = job(580, 11), j2 = job(580, 12);
    std::copy(j1.begin(), j1.end(), queue.begin() + 4);
    std::copy(j2.begin(), j2.end(), queue.begin() + 584);
    pl_put32(printing2.data() + 584, 0xC0FFEE); /* coverage passes unchanged */
    const struct {
      const char16_t *item;
      std::vector<BYTE> value;
    } cases[] = {
        {u"PrinterModel", str(text)},        {u"ServiceTag", str(u"TAG-1")},
        {u"WriteRequest", str(text)},        {u"Port", port},
        {u"SendingJobInfo", job(580, 9)},    {u"PrintingJobInfo", job(584, 0)},
        {u"PrintingJobInfo2", printing2},    {u"PrinterQueue", queue},
    };
    for (const auto &c : cases) {
      const std::string what = std::string(cp) + " " + WideToAnsi(c.item, 31, 32);
      ASSERT_EQ(UpdatePrinterStatusW(H(m), c.item, c.value.data(), static_cast<DWORD>(c.value.size())), SRM_OK)
          << what;
      if (std::u16string(c.item) == u"WriteRequest") {
        continue; /* not readable */
      }
      std::vector<BYTE> back(c.value.size() + 8, 0xCC);
      DWORD got = 0;
      EXPECT_EQ(GetPrinterStatusW(H(m), c.item, back.data(), static_cast<DWORD>(back.size()), &got), SRM_OK) << what;
      back.resize(got);
      EXPECT_EQ(back, c.value) << what;
      /* One byte short, or no buffer: -33 with the size. */
      EXPECT_EQ(GetPrinterStatusW(H(m), c.item, back.data(), got - 1, &got), SRM_E_MEMORY) << what;
      EXPECT_EQ(got, c.value.size()) << what;
      EXPECT_EQ(GetPrinterStatusW(H(m), c.item, nullptr, 0, &got), SRM_E_MEMORY) << what;
      EXPECT_EQ(got, c.value.size()) << what;
    }
    /* PortEx: PrinterExtStatus first, then the port. */
    ASSERT_EQ(UpdatePrinterStatusA(H(m), "PrinterExtStatus", Dword(0x16).data(), 4), SRM_OK);
    std::vector<BYTE> px(520);
    DWORD got = 0;
    EXPECT_EQ(GetPrinterStatusW(H(m), u"PortEx", px.data(), 520, &got), SRM_OK);
    EXPECT_EQ(pl_get32(px.data()), 0x16u);
    EXPECT_EQ(std::vector<BYTE>(px.begin() + 4, px.end()), port) << cp;
    /* Rows without conversion pass bytes unchanged. */
    ASSERT_EQ(UpdatePrinterStatusW(H(m), u"SpoolerStatus", Dword(8).data(), 4), SRM_OK);
    DWORD ss = 0;
    EXPECT_EQ(GetPrinterStatusW(H(m), u"SpoolerStatus", &ss, 4, &got), SRM_OK);
    EXPECT_EQ(ss, 8u);
    /* Text beyond a field is cut at a whole character. */
    SpoolerQueueEntryW big{}, jb{};
    std::fill(big.document, big.document + 255, text[0]);
    ASSERT_EQ(UpdatePrinterStatusW(H(m), u"SendingJobInfo", &big, sizeof big), SRM_OK);
    EXPECT_EQ(GetPrinterStatusW(H(m), u"SendingJobInfo", &jb, sizeof jb, &got), SRM_OK);
    EXPECT_EQ(std::u16string(jb.document).size(), dbcs ? 127u : 255u) << cp; /* two bytes each in 932 */
    /* The W write of an empty string is refused; so is a missing one. */
    EXPECT_EQ(UpdatePrinterStatusW(H(m), u"PrinterModel", u"", 0), SRM_E_MEMORY);
    EXPECT_EQ(UpdatePrinterStatusW(H(m), u"PrinterModel", nullptr, 4), SRM_E_NO_SOURCE);
  }
}

TEST_F(SrmAccess, DoubleBytePrinterNameRoundTripThroughARealOpen) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PrinterKeyPath("Old", false).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, "Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE *>("Drv"), 4);
  RegCloseKey(k);
  ManagerHandle h = nullptr;
  ASSERT_EQ(OpenManagerExA("Old", "alice", SRM_KIND_PROVIDER, &h), SRM_OK);
  /* U+30BD is 0x83 0x5C in code page 932: its trail byte is no backslash. */
  const char16_t renamed[] = u"\u30BD\\B";
  ASSERT_EQ(UpdatePrinterStatusW(h, u"PrinterName", renamed, sizeof renamed), SRM_OK);
  char16_t wide[16] = {};
  DWORD got = 0;
  EXPECT_EQ(GetPrinterStatusW(h, u"PrinterName", wide, sizeof wide, &got), SRM_OK);
  EXPECT_EQ(std::u16string(wide), std::u16string(renamed));
  EXPECT_EQ(got, sizeof renamed);
  char ansi[16] = {};
  EXPECT_EQ(GetPrinterStatusA(h, "PrinterName", ansi, sizeof ansi, &got), SRM_OK);
  EXPECT_STREQ(ansi, "\x83\x5C\\B");
  EXPECT_EQ(CloseManager(h), SRM_OK);
}

TEST_F(SrmAccess, PrinterKeyKeepsDoubleByteCharacters) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  const std::string base = std::string(kPrintersKey) + "\\";
  EXPECT_EQ(PrinterKeyPath("\\\\host\\P", false), base + ",,host,P");
  EXPECT_EQ(PrinterKeyPath("\x83\x5C\\x", true), base + "\x83\x5C,x\\PrinterDriverData");
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "1252"));
  EXPECT_EQ(PrinterKeyPath("\x83\x5C", false), base + "\x83,");
}

TEST_F(SrmAccess, WideNamesAreCutAtWholeCharacters) {
  /* The limits of the W exports: printer 1040 bytes, user 64, item 31
   * characters; a double-byte character or a surrogate pair is never cut
   * in two, and the terminator keeps its byte. */
  const std::u16string so(40, u'\u30BD'); /* 0x83 0x5C each in code page 932 */
  auto sos = [](size_t n) {
    std::string a;
    for (size_t i = 0; i < n; ++i) {
      a += "\x83\x5C";
    }
    return a;
  };
  const struct {
    const char *cp;
    std::u16string wide;
    size_t maxChars, maxBytes;
    std::string ansi;
  } cases[] = {
      {"1252", std::u16string(1100, u'p'), SIZE_MAX, SRM_PRINTER_NAME_BYTES, std::string(1039, 'p')},
      {"1252", std::u16string(70, u'u'), SIZE_MAX, SRM_USER_NAME_BYTES, std::string(63, 'u')},
      {"1252", std::u16string(40, u'i'), SRM_ITEM_NAME_CHARS, 63, std::string(31, 'i')},
      {"932", u"ab" + so, SIZE_MAX, SRM_USER_NAME_BYTES, "ab" + sos(30)},
      {"932", so, SRM_ITEM_NAME_CHARS, 63, sos(31)},
      {"1252", u"ab\U0001F600c", 3, 63, "ab"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", c.cp));
    const std::string &want = c.ansi;
    EXPECT_EQ(WideToAnsi(c.wide.c_str(), c.maxChars, c.maxBytes), want) << c.cp << " " << c.wide.size();
  }
}

class SrmDriverData : public SrmAccess {
 protected:
  void SetUp() override {
    SrmAccess::SetUp();
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PrinterKeyPath("P1", true).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    SrmAccess::TearDown();
  }
  /* The driver data value SRM_<item>: type and bytes (type 0: none). */
  std::pair<DWORD, std::vector<BYTE>> Seed(const char *item) {
    std::vector<BYTE> v(2048);
    DWORD type = 0, n = static_cast<DWORD>(v.size());
    if (RegQueryValueExA(key_, (std::string("SRM_") + item).c_str(), nullptr, &type, v.data(), &n) != ERROR_SUCCESS) {
      return {0, {}};
    }
    v.resize(n);
    return {type, v};
  }
  HKEY key_ = nullptr;
};

TEST_F(SrmDriverData, MirroringOnlyWhenDifferent) {
  SrmManager *m = Open();
  ASSERT_EQ(Write(m, "LMStatus", Dword(5)), SRM_OK);
  EXPECT_EQ(Seed("LMStatus"), std::make_pair(DWORD(REG_DWORD), Dword(5)));
  /* The same bytes stored under another type stay as they are. */
  ASSERT_EQ(RegSetValueExA(key_, "SRM_LMStatus", 0, REG_BINARY, Dword(6).data(), 4), ERROR_SUCCESS);
  ASSERT_EQ(Write(m, "LMStatus", Dword(6)), SRM_OK);
  EXPECT_EQ(Seed("LMStatus").first, DWORD(REG_BINARY));
  ASSERT_EQ(Write(m, "LMStatus", Dword(7)), SRM_OK);
  EXPECT_EQ(Seed("LMStatus"), std::make_pair(DWORD(REG_DWORD), Dword(7)));
  /* Counted items are mirrored without their length word. */
  ASSERT_EQ(Write(m, "PrinterOptConfig", {1, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0}), SRM_OK);
  EXPECT_EQ(Seed("PrinterOptConfig"), std::make_pair(DWORD(REG_BINARY), std::vector<BYTE>{1, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0}));
  /* Rows without the flag are not mirrored. */
  ASSERT_EQ(Write(m, "SpoolerStatus", Dword(1)), SRM_OK);
  EXPECT_EQ(Seed("SpoolerStatus").first, 0u);
}

TEST_F(SrmDriverData, DoubleBytePrinterNamesReachTheirKey) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  const char name[] = "\x83\x5C\\B"; /* a trail byte 0x5C, then a real backslash */
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kPrintersKey) + "\\\x83\x5C,B\\PrinterDriverData").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  SrmManager *m = Open(name, "alice", "DbDbcs");
  ASSERT_EQ(Write(m, "PageCount", Dword(12)), SRM_OK);
  DWORD v = 0, n = 4;
  EXPECT_EQ(RegQueryValueExA(k, "SRM_PageCount", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &n), ERROR_SUCCESS);
  EXPECT_EQ(v, 12u);
  RegCloseKey(k);
}

TEST_F(SrmDriverData, PortChangeResetsConfigurationItems) {
  SrmManager *m = Open();
  std::vector<BYTE> usb(260, 0), same, other(260, 0);
  pl_put32(usb.data(), 1);
  std::memcpy(usb.data() + 4, "USB001", 6);
  same = usb;
  pl_put32(other.data(), 2);
  std::memcpy(other.data() + 4, "IP_10.0.0.1", 11);
  const std::vector<BYTE> bins = {1, 0, 0, 0, 7, 0, 7, 0, 9, 0, 1, 0, 0, 0, 0, 0};
  auto setConfig = [&] {
    ASSERT_EQ(Write(m, "PrinterFontInfo", {1, 0, 0, 0, 3, 0, 0, 0}), SRM_OK);
    ASSERT_EQ(Write(m, "PrinterBinConfig", bins), SRM_OK);
  };
  /* From no port (kind 0) nothing is reset. */
  setConfig();
  ASSERT_EQ(Write(m, "Port", usb), SRM_OK);
  std::vector<BYTE> v;
  EXPECT_EQ(Read(m, "PrinterFontInfo", 8, &v), SRM_OK);
  EXPECT_EQ(pl_get32(v.data() + 4), 3u);
  /* The same port again: nothing reset either. */
  ASSERT_EQ(Write(m, "Port", same), SRM_OK);
  EXPECT_EQ(Read(m, "PrinterBinConfig", 64, &v), SRM_OK);
  EXPECT_EQ(v, bins);
  /* Another port: the 0x800 rows get their initial values, mirrored. */
  ASSERT_EQ(Write(m, "Port", other), SRM_OK);
  EXPECT_EQ(Read(m, "PrinterFontInfo", 8, &v), SRM_OK);
  EXPECT_EQ(pl_get32(v.data() + 4), 2773u);
  EXPECT_EQ(Read(m, "PrinterBinConfig", 100, &v), SRM_OK);
  EXPECT_EQ(v.size(), 64u);
  EXPECT_EQ(pl_get32(v.data()), 5u);
  EXPECT_EQ(Seed("PrinterBinConfig").second, v);
  EXPECT_EQ(Read(m, "Port", 260, &v), SRM_OK);
  EXPECT_EQ(v, other);
}

TEST_F(SrmAccess, JobControlOnARealSpoolerJob) {
  SrmManager *none = Open("NoSuchPrinter", "alice", "DbNone");
  EXPECT_EQ(Write(none, "SetJob", Dword(3)), SRM_E_ITEM);
  EXPECT_EQ(Write(none, "SetJob", Dword(1)), SRM_E_NO_SERVICE);
  EXPECT_EQ(Write(none, "DeleteJobId", Dword(1)), SRM_E_NO_SERVICE);
  if (!pl::ProcessIsAdministrator()) {
    GTEST_SKIP() << "adding printers needs an administrator";
  }
  spooltest::InstallDriver(u"Test Driver");
  HANDLE p = spooltest::AddTestPrinter(u"Office");
  ASSERT_NE(p, nullptr);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"held"), nullptr, nullptr};
  const DWORD id = StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(id, 0u);
  auto status = [&] {
    std::vector<BYTE> info(4096);
    DWORD need = 0;
    EXPECT_TRUE(GetJobW(p, id, 1, info.data(), static_cast<DWORD>(info.size()), &need));
    return reinterpret_cast<const JOB_INFO_1W *>(info.data())->Status;
  };
  SrmManager *m = Open("Office");
  ASSERT_EQ(Write(m, "SendingJobInfo", Job("held", "alice", id)), SRM_OK);
  const struct {
    DWORD value;
    LONG result;
    DWORD status;
  } steps[] = {{1, SRM_OK, JOB_STATUS_PAUSED}, {2, SRM_OK, 0}, {3, SRM_E_ITEM, 0}, {0, SRM_E_ITEM, 0}};
  for (const auto &s : steps) {
    EXPECT_EQ(Write(m, "SetJob", Dword(s.value)), s.result) << s.value;
    EXPECT_EQ(status() & JOB_STATUS_PAUSED, s.status) << s.value;
  }
  EXPECT_EQ(Write(m, "DeleteJobId", Dword(id + 100)), SRM_E_NOT_FOUND);
  EXPECT_EQ(Write(m, "DeleteJobId", Dword(id)), SRM_OK);
  EXPECT_TRUE(status() & JOB_STATUS_DELETING); /* still spooling: cancelled */
  EXPECT_EQ(Write(m, "DeleteJobId", Dword(id)), SRM_E_NOT_FOUND);
  EndDocPrinter(p);
  ClosePrinter(p);
}

/* The database mutex is waited for with a bound; abandoned counts as
 * obtained.  No server is needed: the wait comes before any call. */
class SrmMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    attached_ = std::make_unique<srm::test::Attached>();
    m_.dbMutex = CreateMutexA(nullptr, FALSE, ObjectName(kDbMutexName).c_str());
    for (const ItemRow &r : BuiltinRows()) {
      m_.rows.push_back(&r);
    }
    m_.session = 1;
    AppendManager(&m_);
    ClientBind();
  }
  void TearDown() override {
    ClientUnbind();
    UnlinkManager(&m_);
    CloseHandle(m_.dbMutex);
    attached_.reset();
  }
  std::unique_ptr<srm::test::Attached> attached_;
  SrmManager m_;
};

TEST_F(SrmMutex, HungHolderTimesOut) {
  pl::ClockSetVirtual(true);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    WaitForSingleObject(m_.dbMutex, INFINITE);
    SetEvent(held);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(m_.dbMutex);
  });
  WaitForSingleObject(held, INFINITE);
  const struct {
    const char *what;
    std::function<LONG()> call;
  } cases[] = {
      {"counted read", [&] {
         BYTE b[8];
         DWORD n;
         return GetPrinterStatusA(reinterpret_cast<ManagerHandle>(&m_), "JMValue", b, 8, &n);
       }},
      {"counted write", [&] { return UpdatePrinterStatusA(reinterpret_cast<ManagerHandle>(&m_), "JMValue", "x", 1); }},
      {"job getter (one wait, not four)", [&] {
         BYTE b[4];
         DWORD n;
         return GetPrinterStatusA(reinterpret_cast<ManagerHandle>(&m_), "PrintingMyJob", b, 4, &n);
       }},
      {"job queue", [&] {
         return UpdatePrinterStatusA(reinterpret_cast<ManagerHandle>(&m_), "PrintingJobInfo",
                                     std::vector<BYTE>(296, 0).data(), 296);
       }},
      {"info", [&] {
         SYSTEMTIME st;
         return GetPrinterStatusInfoA(reinterpret_cast<ManagerHandle>(&m_), "JobStatus", &st);
       }},
  };
  for (const auto &c : cases) {
    std::atomic<LONG> result{1};
    const uint64_t start = pl::ClockNowMs();
    std::thread t([&] { result = c.call(); });
    if (!pl::ClockWaitParkedUntil(start + kDbMutexTimeoutMs, 60000)) { /* the caller parks with the bound */
      ADD_FAILURE() << c.what << ": never waited with the mutex's bound";
      pl::ClockSetVirtual(false); /* it ends within its bound in real time */
      t.join();
      break;
    }
    pl::ClockAdvance(kDbMutexTimeoutMs - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 1) << c.what << ": still waiting";
    pl::ClockAdvance(1);
    t.join();
    EXPECT_EQ(result.load(), SRM_E_TIMEOUT) << c.what;
  }
  SetEvent(release);
  holder.join();
  CloseHandle(release);
  CloseHandle(held);
  pl::ClockSetVirtual(false);
}

PL_CHILD_MAIN(srm_hold_and_exit) {
  HANDLE mx = CreateMutexA(nullptr, FALSE, srm::ObjectName(srm::kDbMutexName).c_str());
  return WaitForSingleObject(mx, 5000) == WAIT_OBJECT_0 ? 0 : 1; /* exits holding it */
}

TEST_F(SrmMutex, AbandonedCountsAsObtained) {
  /* A thread that ends holding it. */
  std::thread([&] { WaitForSingleObject(m_.dbMutex, INFINITE); }).join();
  SYSTEMTIME st;
  /* Obtained: the call goes on to the (absent) server. */
  EXPECT_EQ(GetPrinterStatusInfoA(reinterpret_cast<ManagerHandle>(&m_), "JobStatus", &st), SRM_E_ITEM);
  /* A process that exits holding it. */
  auto r = pl::test::RunChild("srm_hold_and_exit");
  ASSERT_EQ(r.exitCode, 0);
  BYTE b[8];
  DWORD n = 0;
  EXPECT_EQ(GetPrinterStatusA(reinterpret_cast<ManagerHandle>(&m_), "JMValue", b, 8, &n), RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace
