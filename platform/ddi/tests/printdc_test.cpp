// Printer DCs over the recording test driver: the order of every event
// and DDI call from CreateDC to DeleteDC, the driver's DEVMODE reaching
// DrvEnablePDEV byte for byte, refusals undone in reverse, escapes and
// pages inside the DC's own events, ResetDC refused where it must be, and
// two DCs on two threads.
#include <thread>

#include "pl/identity.h"
#include "pl/spoolhook.h"
#include "recdriver.h"

namespace {

using recdrv::Calls;
using recdrv::Record;

const bool kInProcess = (pl::SpoolerUseInProcess(), true);

class PrinterDc : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kInProcess;
    if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printer drivers needs an administrator";
    recdrv::InstallDriver();
    recdrv::AddPrinter();
    recdrv::ClearRecord();
  }
};

TEST_F(PrinterDc, OneDocumentInWindowsOrder) {
  HDC dc = recdrv::Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  char out[4] = {};
  EXPECT_EQ(ExtEscape(dc, recdrv::kEcho, 4, "abcd", 4, out), 4);
  EXPECT_EQ(std::string(out, 4), "abcd");
  DOCINFOW di{sizeof di, u"Order", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0) << GetLastError();
  ASSERT_GT(StartPage(dc), 0);
  PatBlt(dc, 10, 10, 20, 20, BLACKNESS);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_NE(ResetDCW(dc, nullptr), nullptr) << GetLastError();
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));
  const std::vector<std::string> want = {
      "ui QUERYFILTER", "ui CREATEDCPRE", "gr DrvEnableDriver", "gr DrvQueryDriverInfo", "gr DrvEnablePDEV",
      "gr DrvCompletePDEV", "gr DrvEnableSurface", "ui CREATEDCPOST",
      "ui ESCAPE", "gr DrvEscape",
      "ui STARTDOC", "gr DrvStartDoc", "ui STARTDOCPOST",
      "ui STARTPAGE", "gr DrvStartPage", "gr DrvBitBlt", "ui ENDPAGE", "gr DrvSendPage",
      "ui RESETDCPRE", "gr DrvEnablePDEV", "gr DrvCompletePDEV", "gr DrvEnableSurface", "gr DrvResetPDEV",
      "gr DrvDisableSurface", "gr DrvDisablePDEV", "gr DrvStartDoc", "ui RESETDCPOST",
      "ui STARTPAGE", "gr DrvStartPage", "ui ENDPAGE", "gr DrvSendPage",
      "ui ENDDOC", "gr DrvEndDoc", "ui ENDDOCPOST",
      "ui DELETEDC", "gr DrvDisableSurface", "gr DrvDisablePDEV", "gr DrvDisableDriver"};
  EXPECT_EQ(Calls(Record()), want);
  // The driver's own DEVMODE of CREATEDCPRE reached DrvEnablePDEV whole.
  const std::string pre = recdrv::Last("ui CREATEDCPRE"), enable = Record()[4];
  const std::string hash = pre.substr(pre.find("hash=") + 5, 16);
  EXPECT_NE(pre.find("out=5576"), std::string::npos) << pre;
  EXPECT_NE(enable.find("dm=5576 hash=" + hash), std::string::npos) << enable;
  EXPECT_NE(enable.find("device=Recorder"), std::string::npos) << enable;
  EXPECT_NE(recdrv::Last("ui CREATEDCPOST").find("freed"), std::string::npos);
  EXPECT_NE(recdrv::Last("ui STARTDOCPOST").find("job=" + std::to_string(job)), std::string::npos);
  EXPECT_NE(recdrv::Last("gr DrvStartDoc").find("doc=- job=0"), std::string::npos) << "after the reset";
}

/* The calls of the record after the first one named `from`. */
std::vector<std::string> After(const std::string &from) {
  std::vector<std::string> c = Calls(Record());
  auto it = std::find(c.begin(), c.end(), from);
  return it == c.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, c.end());
}

bool Has(const std::vector<std::string> &calls, const std::string &what) {
  return std::find(calls.begin(), calls.end(), what) != calls.end();
}

TEST_F(PrinterDc, RefusalsUndoInReverse) {
  struct Case {
    const char *name;
    int event;                            /* the event that answers -1              */
    bool createFails;                     /* CreateDC gives NULL                    */
    std::vector<std::string> present;     /* in the record                          */
    std::vector<std::string> absent;      /* never in the record                    */
  };
  const Case cases[] = {
      {"CREATEDCPRE", 1, true, {"ui CREATEDCPRE"}, {"gr DrvEnableDriver", "gr DrvEnablePDEV", "ui CREATEDCPOST"}},
      {"STARTDOC", 5, false, {"ui STARTDOC"}, {"gr DrvStartDoc", "ui STARTDOCPOST"}},
      {"STARTDOCPOST", 13, false, {"gr DrvStartDoc", "ui STARTDOCPOST", "gr DrvEndDoc"}, {"ui STARTPAGE"}},
      {"STARTPAGE", 6, false, {"ui STARTPAGE"}, {"gr DrvStartPage"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recdrv::ClearRecord();
    const std::string event = std::to_string(c.event);
    recdrv::Script(u"Event" + std::u16string(event.begin(), event.end()), DWORD(-1));
    HDC dc = recdrv::Open();
    if (c.createFails) {
      EXPECT_EQ(dc, nullptr);
      EXPECT_NE(GetLastError(), 0u);
    } else {
      ASSERT_NE(dc, nullptr);
      DOCINFOW di{sizeof di, u"Refused", nullptr, nullptr, 0};
      const int job = StartDocW(dc, &di);
      if (c.event == 6) {
        ASSERT_GT(job, 0);
        EXPECT_EQ(StartPage(dc), SP_ERROR);
        EXPECT_GT(EndDoc(dc), 0);
      } else {
        EXPECT_EQ(job, SP_ERROR);
        if (c.event == 13) {
          EXPECT_NE(recdrv::Last("gr DrvEndDoc").find("0x1"), std::string::npos) << "aborted";
        }
      }
      EXPECT_TRUE(DeleteDC(dc));
    }
    const std::vector<std::string> calls = Calls(Record());
    for (const std::string &p : c.present) EXPECT_TRUE(Has(calls, p)) << p;
    for (const std::string &a : c.absent) EXPECT_FALSE(Has(calls, a)) << a;
    recdrv::Script(u"Event" + std::u16string(event.begin(), event.end()), 1);
  }
}

TEST_F(PrinterDc, EscapesAndPagesInsideTheDcsOwnEvents) {
  recdrv::Script(u"Escape5", recdrv::kEcho);  // inside STARTDOC
  recdrv::Script(u"Pages8", 1);              // inside ENDDOC: one added page, in full
  HDC dc = recdrv::Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof di, u"Inside", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const std::vector<std::string> start = After("ui STARTDOC");
  EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + 4),
            (std::vector<std::string>{"ui ESCAPE", "gr DrvEscape", "ui escape", "gr DrvStartDoc"}));
  EXPECT_NE(recdrv::Last("ui escape").find("-> 4 ping"), std::string::npos);
  const std::vector<std::string> tail = After("ui ENDDOC");
  EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 9),
            (std::vector<std::string>{"ui STARTPAGE", "gr DrvStartPage", "gr DrvStrokeAndFillPath", "ui ENDPAGE",
                                      "gr DrvSendPage", "ui page", "gr DrvEndDoc", "ui ENDDOCPOST", "ui DELETEDC"}));
  EXPECT_NE(recdrv::Last("ui page").find("page 1 1"), std::string::npos);
}

TEST_F(PrinterDc, EndingOrResettingFromInsideOrWithinAPageIsRefused) {
  struct Case {
    const char *name;
    const char16_t *script;  /* Call<event>: 1 EndDoc, 2 ResetDC, 3 DeleteDC */
    DWORD call;
  };
  const Case cases[] = {{"EndDoc inside ENDPAGE", u"Call7", 1},
                        {"ResetDC inside STARTPAGE", u"Call6", 2},
                        {"DeleteDC inside STARTDOCPOST", u"Call13", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recdrv::ClearRecord();
    recdrv::Script(c.script, c.call);
    HDC dc = recdrv::Open();
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof di, u"Busy", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    // ResetDC inside an open page: only between pages.
    SetLastError(0);
    EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    const std::string call = recdrv::Last("ui call");
    EXPECT_NE(call.find(" error " + std::to_string(ERROR_BUSY)), std::string::npos) << call;
    EXPECT_EQ(call.find("-> 1"), std::string::npos) << call;
    recdrv::Script(c.script, 0);
  }
  // A driver refusing the reset keeps its PDEV: the DC goes on drawing.
  recdrv::ClearRecord();
  recdrv::Script(u"ResetFails", 1);
  HDC dc = recdrv::Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
  const std::vector<std::string> calls = After("ui RESETDCPRE");
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 7),
            (std::vector<std::string>{"gr DrvEnablePDEV", "gr DrvCompletePDEV", "gr DrvEnableSurface",
                                      "gr DrvResetPDEV", "gr DrvDisableSurface", "gr DrvDisablePDEV",
                                      "ui RESETDCPOST"}));
  char out[4];
  EXPECT_EQ(ExtEscape(dc, recdrv::kEcho, 4, "same", 4, out), 4);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PrinterDc, FailedEndPageAndEndDocStillEnd) {
  recdrv::Script(u"Event7", DWORD(-1));
  recdrv::Script(u"Event8", DWORD(-1));
  HDC dc = recdrv::Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof di, u"Ends", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  DeleteDC(dc);
  EXPECT_EQ(After("ui ENDPAGE").front(), "gr DrvSendPage");
  EXPECT_EQ(After("ui ENDDOC").front(), "gr DrvEndDoc");
  EXPECT_NE(recdrv::Last("gr DrvEndDoc").find("0x0"), std::string::npos);
}

TEST_F(PrinterDc, AnAnsweredFilterLimitsTheEventsToItsList) {
  // CREATEDCPRE and CREATEDCPOST (where the driver frees the DEVMODE it
  // made), STARTDOC and ENDDOC only; the DDI calls all still come.
  recdrv::Script(u"Filter", (1u << 1) | (1u << 2) | (1u << 5) | (1u << 8));
  HDC dc = recdrv::Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW di{sizeof di, u"Filtered", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));
  recdrv::Script(u"Filter", 0);
  std::vector<std::string> events;
  for (const std::string &c : Calls(Record()))
    if (c.rfind("ui ", 0) == 0) events.push_back(c);
  EXPECT_EQ(events, (std::vector<std::string>{"ui QUERYFILTER", "ui CREATEDCPRE", "ui CREATEDCPOST", "ui STARTDOC",
                                              "ui ENDDOC"}));
  EXPECT_NE(recdrv::Last("ui QUERYFILTER").find("filter=4"), std::string::npos) << recdrv::Last("ui QUERYFILTER");
  EXPECT_EQ(After("ui STARTDOC"),
            (std::vector<std::string>{"gr DrvStartDoc", "gr DrvStartPage", "gr DrvSendPage", "ui ENDDOC",
                                      "gr DrvEndDoc", "gr DrvDisableSurface", "gr DrvDisablePDEV",
                                      "gr DrvDisableDriver"}));
}

TEST_F(PrinterDc, TwoDcsOnTwoThreads) {
  auto print = [](int n, int *result) {
    HDC dc = recdrv::Open();
    *result = 0;
    if (!dc) return;
    DOCINFOW di{sizeof di, n ? u"Two" : u"One", nullptr, nullptr, 0};
    bool ok = StartDocW(dc, &di) > 0;
    for (int page = 0; ok && page < 5; ++page) {
      ok = StartPage(dc) > 0 && PatBlt(dc, 0, 0, 10 + n, 10, BLACKNESS) && EndPage(dc) > 0;
    }
    ok = EndDoc(dc) > 0 && ok;
    ok = DeleteDC(dc) && ok;
    *result = ok ? 1 : -1;
  };
  int a = 0, b = 0;
  std::thread t1(print, 0, &a), t2(print, 1, &b);
  t1.join();
  t2.join();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(recdrv::Count("gr DrvSendPage"), 10u);
  EXPECT_EQ(recdrv::Count("gr DrvEnableDriver"), recdrv::Count("gr DrvDisableDriver"));
  EXPECT_EQ(recdrv::Count("gr DrvEnablePDEV"), 2u);
}

}  // namespace
