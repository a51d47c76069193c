// The job header of the sample printer: the header of its default
// settings (written by hand from the model's 40 entries), the owner line
// of the job-string library in the driver folder, a custom paper from a
// form of the spooler, and a fax job of two destinations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults.h"
#include "driver_context.h"
#include "item_access.h"
#include "jobhdr.h"
#include "pl/clock.h"
#include "pl/le.h"
#include "pl/spoolhook.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

class SampleHeader : public ::testing::Test {
 public:
  void SetUp() override {
    util_InitAllLocks();
    pl::ClockSetVirtual(true);
    ASSERT_TRUE(printer_.ok()) << printer_.error();
    context_ = dctx_Open(printer_.handle());
    ASSERT_NE(context_, nullptr);
    settings_.assign(kSettingsBlockSize, 0);
    printerData_.assign(kPrinterDataBlockSize, 0);
    devm_BuildDefaults(context_, dm(), printerData_.data(), u"QV Sample");
  }
  void TearDown() override {
    dctx_Close(context_);
    util_DeleteAllLocks();
  }
  DEVMODEW *dm() { return reinterpret_cast<DEVMODEW *>(settings_.data()); }
  void Set(WORD ddmid, WORD type, INT32 size, uint32_t v) {
    BYTE b[4];
    pl_put32(b, v);
    ASSERT_EQ(ddm_SetItem(ddmid, dm(), printerData_.data(), type, size, b), 0u) << ddmid;
  }
  void SetText(WORD ddmid, const std::u16string &t) {
    const WCHAR *p = t.c_str();
    ASSERT_EQ(ddm_SetItem(ddmid, dm(), printerData_.data(), 6, INT32((t.size() + 1) * 2), &p), 0u) << ddmid;
  }
  std::string Header() {
    JobHeaderContext c{};
    c.settings = settings_.data();
    c.printerData = printerData_.data();
    c.documentName = u"Report";
    c.writeJobStrings = 1;
    c.printer = printer_.handle();
    const INT32 b = jobhdr_GetBufferSize(&context_->primary, &context_->chained);
    std::vector<char> buf(size_t(b), 0);
    const INT32 n = jobhdr_Build(&context_->primary, &context_->chained, &c, buf.data());
    return n < 0 ? "ERROR " + std::to_string(n) : std::string(buf.data(), size_t(n));
  }
  static std::string Frame() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char b[160];
    snprintf(b, sizeof b,
             "\x1b%%-12345X@PJL JOB MODE=PRINTER\n@PJL SET STRINGCODESET=UTF8\n@PJL COMMENT DATE=%02d/%02d/%04d\n"
             "@PJL COMMENT TIME=%02d:%02d:%02d\n@PJL COMMENT DNAME=Report\n",
             t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond);
    return b;
  }
  static std::string UserName() {
    WCHAR u[260];
    util_GetUserName(u, 260);
    std::string a;
    for (const WCHAR *p = u; *p; ++p) a += char(*p);
    return a;
  }

  qvtest::SamplePrinter printer_;
  DriverContext *context_ = nullptr;
  std::vector<BYTE> settings_, printerData_;
};

/* The sample's defaults: 600 dpi, one copy, long-edge two-sided (item 16
 * = 2 from the model configuration), colour, source 13, bin 1, paper
 * feed items 0, no job kind, the form "Letter" of the locale. */
TEST_F(SampleHeader, DefaultSettings) {
  const std::string body =
      "@PJL SET RESOLUTION=600\n@PJL SET COPIES=1\n@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n"
      "@PJL SET RENDERMODE=COLOR\n@PJL SET MEDIASOURCE=13\n@PJL SET OUTBIN=1\n@PJL SET DOCNAME=Report\n"
      "@PJL SET USERNAME=" + UserName() + "\n"
      "@PJL SET ACCOUNT=\n@PJL SET USERPROMPT=OFF\n@PJL SET DENSITY=0\n@PJL SET STAMPHEIGHT=0\n"
      "@PJL SET SHIFTX=0\n@PJL ENTER LANGUAGE=KRDL\n";
  EXPECT_EQ(Header(), Frame() + body);
}

TEST_F(SampleHeader, OwnerLineAndPapers) {
  Set(5203, 1, 4, 1);  /* the user details: the owner line */
  Set(295, 3, 2, 2);
  Set(16, 2, 2, 1);    /* one-sided */
  Set(7, 2, 2, 2);     /* landscape */
  Set(410, 3, 2, 9);   /* A4 in the first feed, fed short edge first */
  Set(405, 3, 2, 1);
  Set(408, 3, 2, 4);
  Set(412, 3, 2, 2);
  const std::string h = Header();
  for (const char *line : {"@PJL SET DUPLEX=OFF\n", "@PJL SET ORIENTATION=LANDSCAPE\n", "@PJL SET PAPER=A4\n",
                           "@PJL SET FEEDEDGE=SEF\n", "@JOBOWNER=3,2,11\n", "@PJL SET SIDES=1OR3\n"})
    EXPECT_NE(h.find(line), std::string::npos) << line << h;
  EXPECT_EQ(h.find("BINDING"), std::string::npos);
  EXPECT_EQ(h.find("USERPROMPT"), std::string::npos) << "the user details are on";
  /* The owner line stands at the insertion point, after the job id's place. */
  EXPECT_LT(h.find("@PJL SET USERNAME="), h.find("@JOBOWNER="));
  EXPECT_LT(h.find("@JOBOWNER="), h.find("@PJL SET PAGES") == std::string::npos ? h.size() : h.find("@PJL SET PAGES"));
}

TEST_F(SampleHeader, CustomPaperFromItsForm) {
  FORM_INFO_1W f{};
  f.Flags = FORM_USER;
  f.pName = const_cast<LPWSTR>(u"QV Custom 1");
  f.Size = {100000, 148000};
  f.ImageableArea = {0, 0, 100000, 148000};
  ASSERT_TRUE(AddFormW(printer_.handle(), 1, reinterpret_cast<LPBYTE>(&f))) << GetLastError();
  SetText(5929, u"QV Custom 1");
  Set(411, 3, 2, 262);
  Set(409, 3, 2, 4);
  for (const auto &[direction, want] : {std::pair<uint32_t, const char *>{2, "UNFIXED:100:148"}, {1, "UNFIXED:148:100"}}) {
    Set(412, 3, 2, direction);
    EXPECT_NE(Header().find(std::string("@PJL SET CUSTOMPAPER=") + want + "\n"), std::string::npos) << want;
  }
  pl::SpoolerFailNext("GetFormW", 1, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(Header(), "ERROR -610") << "the form lookup fails";
  Set(409, 3, 2, 7); /* no feed-direction item */
  EXPECT_EQ(Header(), "ERROR -610");
}

TEST_F(SampleHeader, FaxJobOfTwoDestinations) {
  Set(334, 3, 2, 5);
  Set(4125, 1, 4, 1);
  Set(380, 3, 2, 2);
  std::vector<BYTE> list(kFaxListHeaderSize + 2 * kFaxDestinationSize, 0);
  rec_PutTag(list.data(), kFaxTag);
  pl_put16(&list[kFaxCountOffset], 2);
  const char16_t *numbers[] = {u"0311112222", u"0322223333"};
  for (int i = 0; i < 2; ++i) {
    BYTE *d = &list[kFaxListHeaderSize + kFaxDestinationSize * i];
    pl_put16(d, 1);
    for (int k = 0; numbers[i][k]; ++k) pl_put16(d + 2 + 2 * k, numbers[i][k]);
  }
  JobHeaderSetInput in{&context_->primary, &context_->chained, settings_.data(), printerData_.data(), u"Report",
                       printer_.handle(), TRUE, list.data(), DWORD(list.size()), nullptr};
  BYTE *set = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(jobhdr_BuildSet(&in, &set, &bytes), 1);
  ASSERT_EQ(pl_get32(set), 2u);
  const DWORD b = pl_get32(set + 4);
  for (DWORD i = 0; i < 2; ++i) {
    const std::string text(reinterpret_cast<const char *>(set + 24 + b * i), pl_get32(set + 20 + b * i));
    EXPECT_NE(text.find("@PJL SET FAXTIME=0\n"), std::string::npos) << text;
    const std::string line = "@FANU='" + std::string(i ? "0322223333" : "0311112222") + "'\r\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  GlobalFree(set);
}

}  // namespace
