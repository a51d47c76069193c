/*
 * print_job_road_test.cpp - the print-job road end to end: the Spooler
 * service (spoolsv under the machine's service control manager), the
 * test language monitor, which passes the job through, and the simulated
 * USB printer on USB001; a printer of the sample model on it; five pages
 * of one rectangle each printed from this process through a printer DC,
 * so that the rendering library (loaded from the driver folder) sends the
 * job over RPC.  What the printer's connection carried, decoded with the
 * back-end stand-in's decoder, is the job header before the first page,
 * the pages in the order the settings ask for, and the trailer with its
 * job-information lines and end-of-job line.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include "item_access.h"
#include "pl/clock.h"
#include "qvraster.h"
#include "sample_files.h"
#include "sample_devmode.h"
#include "sample_model.h"
#include "service_fixture.h"
#include "spool_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t *kQvPrinter = u"QV Road";

/* The driver folder (Windows path). */
std::u16string DriverFolder() {
  WCHAR buf[MAX_PATH + 1] = {};
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(buf), sizeof buf, &need)) return u"";
  return buf;
}

/* The sample model with the job-information lines in its trailer (and
 * "@PJL EOJ", feature 0x40000 of header entry 26), two-sided printing
 * by two passes (feature 0xFFFF0037 of entry 39) and cover sheets
 * (feature 0xFFFF0026). */
dddb::Model TwoPassModel() {
  dddb::Model m = qvsample::SampleModel();
  m.Num(26, 0x00400031 | 0x40000);
  m.Nums(39, {0x00000801 | (1u << (0x37 % 32)) | (1u << (0x26 % 32)), 0x00000003});
  return m;
}

/* The sample driver's files copied into the driver folder (the
 * description pair built from `model` when given) and the driver added
 * through the service, with the test language monitor. */
void InstallSampleDriver(const dddb::Model *model = nullptr) {
  const std::u16string folder = DriverFolder();
  ASSERT_FALSE(folder.empty()) << GetLastError();
  const fs::path host = roadtest::HostPath(folder);
  fs::create_directories(host);
  std::u16string data, dependents;
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
    const std::u16string name = f.name;
    fs::copy_file(roadtest::BinDir() / f.built, host / std::string(name.begin(), name.end()),
                  fs::copy_options::overwrite_existing);
    if (f.role == qvsample::DriverRole::kData) data = f.name;
    if (f.role == qvsample::DriverRole::kDependent) dependents += name + u'\0';
  }
  dependents += u'\0';
  if (model) {
    const dddb::Built b = dddb::Build(*model);
    ASSERT_TRUE(b.error.empty()) << b.error;
    for (auto [name, bytes] : {std::pair{qvsample::kPrimaryName, &b.primary}, {qvsample::kChainedName, &b.chained}})
      std::ofstream(host / name, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char *>(bytes->data()), std::streamsize(bytes->size()));
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(qvsample::kDriverName);
  d.pDriverPath = const_cast<LPWSTR>(qvsample::kDriverFileName);
  d.pDataFile = data.data();
  d.pConfigFile = const_cast<LPWSTR>(qvsample::kConfigFileName);
  d.pDependentFiles = dependents.data();
  d.pMonitorName = const_cast<LPWSTR>(u"Test LM");
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  PRINTER_INFO_2W p{};
  p.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  p.pPrinterName = const_cast<LPWSTR>(kQvPrinter);
  p.pPortName = const_cast<LPWSTR>(u"USB001");
  p.pDriverName = const_cast<LPWSTR>(qvsample::kDriverName);
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
}

/* The items of the ExtensionBlock, which an application's DEVMODE does
 * not hold. */
bool InExtensionBlock(WORD id) { return id >= 1793 && id <= 1887; }

/* The printer's DEVMODE as the driver gives it to an application
 * (DocumentPropertiesW), with some items changed. */
std::vector<BYTE> AppDevmode(std::initializer_list<std::pair<WORD, SHORT>> items) {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kQvPrinter), &h, nullptr)) << GetLastError();
  const LONG size = DocumentPropertiesW(nullptr, h, const_cast<LPWSTR>(kQvPrinter), nullptr, nullptr, 0);
  EXPECT_GT(size, 0) << GetLastError();
  std::vector<BYTE> dm(size > 0 ? size_t(size) : 0);
  if (size > 0) {
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, const_cast<LPWSTR>(kQvPrinter),
                                  reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, DM_OUT_BUFFER),
              IDOK);
  }
  ClosePrinter(h);
  for (auto [id, v] : items) {
    if (InExtensionBlock(id)) {
      ADD_FAILURE() << "item " << id << " lies beyond the application's DEVMODE";
      continue;
    }
    qvtest::SetItems(&dm, {{id, v}});
  }
  return dm;
}

/* Where page i's rectangle lies (device pixels). */
RECT PageRect(int i) { return RECT{300 + 900 * i, 600, 900 + 900 * i, 1400}; }

/* ExtensionBlock items (1793-1887) are not in the 1576 bytes an
 * application's DEVMODE holds: the document events send them after
 * StartDoc in the whole settings block, as this does for `extension`. */
constexpr int kGetSettings = 20482, kSetSettings = 20485; /* in and out: the 5552-byte settings block */
void SendExtensionItems(HDC dc, std::initializer_list<std::pair<WORD, SHORT>> extension) {
  std::vector<BYTE> block(5552);
  ASSERT_EQ(ExtEscape(dc, kGetSettings, 0, nullptr, int(block.size()), reinterpret_cast<LPSTR>(block.data())), 1);
  for (auto [id, v] : extension) {
    ASSERT_TRUE(InExtensionBlock(id)) << id;
    qvtest::SetItems(&block, {{id, v}});
  }
  EXPECT_EQ(ExtEscape(dc, kSetSettings, int(block.size()), reinterpret_cast<LPCSTR>(block.data()), 0, nullptr), 1);
}

/* The process's clock held still (virtual time) while it lives, and
 * the header's date and time comments as they read it. */
class FixedClock {
 public:
  FixedClock() {
    pl::ClockSetVirtual(true, 0);
    GetLocalTime(&now_);
  }
  ~FixedClock() { pl::ClockSetVirtual(false); }
  FixedClock(const FixedClock &) = delete;
  FixedClock &operator=(const FixedClock &) = delete;
  std::string Comments() const {
    char b[96];
    snprintf(b, sizeof b, "@PJL COMMENT DATE=%02d/%02d/%04d\n@PJL COMMENT TIME=%02d:%02d:%02d\n", now_.wMonth,
             now_.wDay, now_.wYear, now_.wHour, now_.wMinute, now_.wSecond);
    return b;
  }

 private:
  SYSTEMTIME now_{};
};

/* Prints five pages, page i with the rectangle PageRect(i), on a clock
 * held still; the job id, and in *comments the header's date and time
 * lines that clock gives. */
int PrintFivePages(const std::vector<BYTE> &dm, std::initializer_list<std::pair<WORD, SHORT>> extension = {},
                   std::string *comments = nullptr) {
  const FixedClock clock;
  if (comments) *comments = clock.Comments();
  HDC dc = CreateDCW(u"WINSPOOL", kQvPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  EXPECT_NE(dc, nullptr) << GetLastError();
  if (!dc) return 0;
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"Five rectangles";
  const int job = StartDocW(dc, &di);
  EXPECT_GT(job, 0) << GetLastError();
  if (extension.size()) SendExtensionItems(dc, extension);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(StartPage(dc), 0) << i;
    HGDIOBJ old = SelectObject(dc, brush);
    const RECT r = PageRect(i);
    EXPECT_TRUE(Rectangle(dc, r.left, r.top, r.right, r.bottom)) << i;
    SelectObject(dc, old);
    EXPECT_GT(EndPage(dc), 0) << i;
  }
  DeleteObject(brush);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  return job;
}

/* Which rectangle a decoded page shows: i where PageRect(i)'s middle is
 * inked; -1 for a blank page, -2 for more than one. */
int RectangleOf(const qvraster::Page &p) {
  int found = -1;
  const size_t n = p.Bytes();
  for (int i = 0; i < 5; ++i) {
    const RECT r = PageRect(i);
    const size_t x = size_t(r.left + r.right) / 2, y = size_t(r.top + r.bottom) / 2;
    if (x >= p.width || y >= p.height) continue;
    const uint8_t *px = &p.pixels[(y * p.width + x) * n];
    const bool inked = p.kind == qvraster::kKindGray ? px[0] > 128 : px[0] < 128;
    if (inked) found = found == -1 ? i : -2;
  }
  return found;
}

class PrintJobRoad : public svctest::SpoolerService {
 protected:
  void SetUp() override {
    SpoolerService::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallSampleDriver(model_);
  }

  /* The one connection's bytes once the job left the queue. */
  std::vector<uint8_t> Capture() {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kQvPrinter), &h, nullptr));
    EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 60000)) << "the job left the queue";
    ClosePrinter(h);
    const std::vector<simp::Connection> connections = printer.Connections();
    EXPECT_FALSE(connections.empty());
    if (connections.empty()) return {};
    const std::string &b = connections.back().bytes;
    return std::vector<uint8_t>(b.begin(), b.end());
  }

  /* One printing of the five pages and what the printer received. */
  struct Case {
    const char *name;
    std::initializer_list<std::pair<WORD, SHORT>> items;
    std::vector<int> order; /* the rectangle of each side, -1 blank  */
    const char *trailer;    /* the trailer after its UEL             */
    const char *headerEnd = "@PJL ENTER LANGUAGE=KRDL\n"; /* the header's last line */
    const char *headerLine = nullptr; /* a line the header holds */
    std::initializer_list<std::pair<WORD, SHORT>> extension = {}; /* ExtensionBlock items */
    /* The whole header after its date and time lines (golden), without
     * and with the JobHeaderSet pdrvui prepares; empty: not compared,
     * and for the set: not printed with one. */
    std::string header = "", headerSet = "";
  };
  /* Prints the case without a JobHeaderSet and, when it has a golden
   * for one, again with job monitoring on (item 1333), for which pdrvui
   * builds the set and sends it by escape after StartDoc. */
  void Check(const Case &c) {
    CheckOne(c, false);
    if (!c.headerSet.empty()) CheckOne(c, true);
  }
  void CheckOne(const Case &c, bool set) {
    SCOPED_TRACE(std::string(c.name) + (set ? ", with a JobHeaderSet" : ""));
    const size_t before = printer.Connections().size();
    std::vector<BYTE> dm = AppDevmode(c.items);
    if (set) qvtest::SetItems(&dm, {{1333, 1}});
    std::string comments;
    PrintFivePages(dm, c.extension, &comments);
    const std::vector<uint8_t> bytes = Capture();
    EXPECT_EQ(printer.Connections().size(), before + 1) << "one connection a job";
    qvraster::Stream s;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(bytes, &s, &error)) << error;
    ASSERT_EQ(s.data.size(), 2u) << "the header and the trailer";
    /* The date and time the header's builder read, byte for byte. */
    const std::string start = "\x1B%-12345X@PJL JOB MODE=PRINTER\n@PJL SET STRINGCODESET=UTF8\n" + comments;
    EXPECT_EQ(s.data[0].substr(0, start.size()), start) << "the header starts the job";
    const std::string &golden = set ? c.headerSet : c.header;
    if (!golden.empty()) {
      EXPECT_EQ(s.data[0], start + golden);
    }
    const std::string end = c.headerEnd;
    EXPECT_EQ(s.data[0].substr(s.data[0].size() - std::min(s.data[0].size(), end.size())), end);
    if (c.headerLine) {
      EXPECT_NE(s.data[0].find(c.headerLine), std::string::npos) << s.data[0];
    }
    ASSERT_FALSE(s.dataBefore.empty());
    EXPECT_EQ(s.dataBefore.front(), 1u) << "exactly the header before the first page";
    EXPECT_EQ(s.dataBefore.back(), 1u) << "the trailer after the last";
    std::vector<int> order;
    for (const qvraster::Page &p : s.pages) order.push_back(RectangleOf(p));
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(s.data[1], std::string("\x1B%-12345X") + c.trailer);
    EXPECT_EQ(qvtest::TempFilesLeft(), 0) << "the page store went with its job";
  }

  /* The back-end stand-in's options file in the driver's version folder. */
  static void BackEndOptions(const std::string &options) {
    std::ofstream(roadtest::HostPath(DriverFolder() + u"\\3\\QV4200.RND"), std::ios::trunc) << options;
  }

  const dddb::Model *model_ = nullptr; /* the description pair, null: the sample's */
};

class PrintJobRoadTwoPass : public PrintJobRoad {
 protected:
  void SetUp() override {
    static const dddb::Model m = TwoPassModel();
    model_ = &m;
    PrintJobRoad::SetUp();
  }
};

/* The sample model's header after the date and time lines (golden):
 * the document name, the side-2 start line of a two-pass job, then the
 * settings; the user name only in the rendering library's own build (the
 * set pdrvui prepares has none), the account quoted on models with
 * feature 0x40000. */
std::string HeaderRest(bool twoSided, bool ownBuild, bool quoted = false, const char *side2 = nullptr) {
  std::string h = "@PJL COMMENT DNAME=Five rectangles\n";
  if (side2) h += std::string("@PJL SET QRASIDE2START=") + side2 + "\n";
  h += "@PJL SET RESOLUTION=600\n@PJL SET COPIES=1\n";
  h += twoSided ? "@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n" : "@PJL SET DUPLEX=OFF\n";
  h += "@PJL SET RENDERMODE=COLOR\n@PJL SET MEDIASOURCE=13\n@PJL SET OUTBIN=1\n";
  if (ownBuild) h += "@PJL SET USERNAME=UnknownUser\n";
  h += quoted ? "@PJL SET ACCOUNT=\"\"\n" : "@PJL SET ACCOUNT=\n";
  h += "@PJL SET USERPROMPT=OFF\n@PJL SET DENSITY=0\n@PJL SET STAMPHEIGHT=0\n@PJL SET SHIFTX=0\n";
  if (!twoSided) h += "@PJL SET SIDES=1OR3\n";
  return h + "@PJL ENTER LANGUAGE=KRDL\n";
}

constexpr const char *kKrdl = "@PJL ENTER LANGUAGE=KRDL\n";

TEST_F(PrintJobRoad, FivePagesReachThePrinterFramedAndInTheirOrder) {
  const std::string one = HeaderRest(false, true), oneSet = HeaderRest(false, false);
  const std::string two = HeaderRest(true, true), twoSet = HeaderRest(true, false);
  const Case cases[] = {
      {"one-sided, in order", {{16, 1}}, {0, 1, 2, 3, 4}, "@EOJ\n", kKrdl, nullptr, {}, one, oneSet},
      {"one-sided, reversed", {{16, 1}, {1312, 1}}, {4, 3, 2, 1, 0}, "@EOJ\n", kKrdl, nullptr, {}, one, oneSet},
      {"two-sided by the printer", {{16, 2}}, {0, 1, 2, 3, 4, -1}, "@EOJ\n", kKrdl, nullptr, {}, two, twoSet},
      {"two-sided, reversed", {{16, 2}, {1312, 1}}, {-1, 4, 3, 2, 1, 0}, "@EOJ\n", kKrdl, nullptr, {}, two, twoSet},
  };
  for (const Case &c : cases) Check(c);
}

TEST_F(PrintJobRoad, ThePclXlFormWritesItsStreamLineAfterTheHeader) {
  BackEndOptions("language=pclxl\n");
  const char *stream = ") HP-PCL XL;2;0;QVXPL2-0.0.0\n";
  /* Behind the prepared header as behind the library's own. */
  Check({"PCL XL, reversed", {{16, 1}, {1312, 1}}, {4, 3, 2, 1, 0}, "@EOJ\n", stream, nullptr, {},
         HeaderRest(false, true) + stream, HeaderRest(false, false) + stream});
}

/* The trailer's job-information lines and end-of-job line of a five-page
 * job: its duplex type, page order, estimated sheets and the mode of each
 * side as played ("COLOR", or "EMPTY" for a blank back). */
std::string JobInfo(const char *duplex, const char *order, int sheets, const std::vector<std::string> &modes,
                    const char *stored = "IMMEDIATE", const char *slip = "NOSLIPSHEET") {
  const std::string sideDuplex = std::string(duplex) == "SIMPLEX" ? "SIMPLEX" : "DUPLEX";
  int physical = 0;
  for (const std::string &m : modes) physical += m != "EMPTY";
  std::vector<std::string> lines = {"VERSION=1.1.0",
                                    "BEGIN",
                                    "PDLTYPE=PDL[KRDL]:VERSION[0.0.0]",
                                    "JOBTYPE=PRINT",
                                    std::string("STOREDJOBTYPE=") + stored,
                                    "JOBCOPIES=1",
                                    "PAGECOPIES=1",
                                    std::string("DUPLEXTYPE=") + duplex,
                                    "NUP=1",
                                    "POSTER=1",
                                    "BOOKLETTYPE=TYPE[NOBOOKLET]",
                                    std::string("PAGEORDER=") + order,
                                    std::string("SLIPSHEET=") + slip,
                                    "TONERSAVE=OFF",
                                    "PHYSICALPAGES=" + std::to_string(physical),
                                    "LOGICALPAGES=5",
                                    "ESTIMATEDSHEETS=" + std::to_string(sheets),
                                    "PAGEINFOBEGIN"};
  for (const std::string &m : modes)
    lines.push_back("PAGEINFO=SIZE[215.9X279.4]:MODE[" + m + "]" + (m == "EMPTY" ? "" : ":COLORS[0]") +
                    ":INTRAY[32768]:DUPLEX[" + sideDuplex + "]");
  lines.push_back("PAGEINFOEND");
  lines.push_back("END");
  std::string text;
  for (const std::string &l : lines) text += "@PJL COMMENT QVJOBINFO " + l + "\n";
  return text + "@PJL EOJ\n";
}

constexpr const char *kSide2 = "\n@PJL SET QRASIDE2START=    4\n";

TEST_F(PrintJobRoadTwoPass, TwoPassesAndTheJobInformationLines) {
  const std::vector<std::string> five(5, "COLOR");
  const std::vector<std::string> twoPass = {"EMPTY", "COLOR", "COLOR", "COLOR", "COLOR", "COLOR"};
  const std::string oneSided = JobInfo("SIMPLEX", "1TON", 5, five);
  const std::string reversed = JobInfo("SIMPLEX", "NTO1", 5, five);
  const std::string twoPasses = JobInfo("DUPLEX", "1TON", 3, twoPass);
  const std::string stored = JobInfo("SIMPLEX", "1TON", 5, five, "IMMEDIATE", "EMPTY");
  const std::string backCover = JobInfo("SIMPLEX", "1TON", 6, {"COLOR", "COLOR", "COLOR", "COLOR", "COLOR", "EMPTY"});
  const std::string inserted = JobInfo("SIMPLEX", "1TON", 6, {"COLOR", "COLOR", "EMPTY", "COLOR", "COLOR", "COLOR"});
  /* Two passes: the backs from the last sheet's (blank) down, then the
   * fronts; reverse order gives way to them. */
  const Case cases[] = {
      {"one-sided", {{16, 1}}, {0, 1, 2, 3, 4}, oneSided.c_str(), kKrdl, nullptr, {},
       HeaderRest(false, true, true), HeaderRest(false, false, true)},
      {"one-sided, reversed", {{16, 1}, {1312, 1}}, {4, 3, 2, 1, 0}, reversed.c_str()},
      /* The second pass starts with the fourth side played: the side-2
       * start line of the library's build, and the one it patches into
       * the prepared header (whose builder knew no count yet). */
      {"two-sided by two passes", {{16, 2}}, {-1, 3, 1, 0, 2, 4}, twoPasses.c_str(), kKrdl, kSide2, {},
       HeaderRest(true, true, true, "    4"), HeaderRest(true, false, true, "    4")},
      {"two passes, reverse order asked", {{16, 2}, {1312, 1}}, {-1, 3, 1, 0, 2, 4}, twoPasses.c_str()},
      {"slip sheets", {{16, 1}, {1313, 1}}, {0, 1, 2, 3, 4}, stored.c_str()},
      /* A blank back cover after the last page. */
      {"a back cover", {{16, 1}, {405, 1}}, {0, 1, 2, 3, 4, -1}, backCover.c_str()},
      /* A blank sheet before the third. */
      {"an inserted sheet", {{16, 1}, {406, 1}}, {0, 1, -1, 2, 3, 4}, inserted.c_str(), kKrdl, nullptr, {{1834, 3}}},
  };
  for (const Case &c : cases) Check(c);
}

}  // namespace
