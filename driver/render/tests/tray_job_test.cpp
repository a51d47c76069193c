// The trays of a printed document as the back end gets them: each side's
// tray code (from the model's paper sources) in the journal's page
// blocks, with the first page from its own tray (first-page mode 1), on
// one side and on two, the first page alone when its tray takes no back
// side, and a stored job replaying the codes its page-setup records hold.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "backend_options.h"
#include "dddbuild.h"
#include "gdi32.h"
#include "kernel32.h"
#include "sample_devmode.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

/* The sample model with trays 1 (code 0x21, no back side) and 2 (code
 * 0x22), in place of the installed pair. */
bool InstallTrayModel() {
  dddb::Model m = qvsample::SampleModel();
  m.Add(17, 498, dddb::LimitsBody(0, 0, 0, 0));
  m.Add(5, 1, dddb::SourceBody(m.format, "Tray A", 498, 0x0021, {9, 1}, {1}, 0));
  m.Add(5, 2, dddb::SourceBody(m.format, "Tray B", 498, 0x0022, {9, 1}, {1}, 1));
  if (!qvtest::WriteModelPair(m, qvtest::VersionFolder())) return false;
  return qvtest::WriteBackEndOptions("journal=C:\\trays.txt\n"); /* the back-end stand-in's options */
}

/* One side as its page block gives it: side code (0 one-sided, 1 front,
 * 2 back), blank mark and tray code. */
struct Side {
  WORD side, blank, tray;
  bool operator==(const Side &o) const { return side == o.side && blank == o.blank && tray == o.tray; }
};
std::ostream &operator<<(std::ostream &o, const Side &s) {
  return o << "{" << s.side << ", " << s.blank << ", 0x" << std::hex << s.tray << std::dec << "}";
}

std::vector<Side> JournalSides() {
  const std::vector<uint8_t> bytes = qvtest::ReadAll(u"C:\\trays.txt");
  const std::string text(bytes.begin(), bytes.end());
  std::vector<Side> sides;
  for (size_t at = text.find("KR_StartPage page="); at != std::string::npos;
       at = text.find("KR_StartPage page=", at + 1)) {
    std::vector<uint8_t> block;
    for (size_t i = at + 18; i + 1 < text.size() && text[i] != ' '; i += 2)
      block.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    if (block.size() != 48) {
      ADD_FAILURE() << "a page block of " << block.size() << " bytes";
      break;
    }
    Side s{};
    memcpy(&s.tray, &block[26], 2);
    memcpy(&s.blank, &block[30], 2);
    memcpy(&s.side, &block[34], 2);
    sides.push_back(s);
  }
  return sides;
}

TEST(TrayJob, TheFirstPageFromItsTrayAndEachSidesCode) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  ASSERT_TRUE(SetPrinterW(printer.handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  ASSERT_TRUE(InstallTrayModel());
  constexpr WORD kA = 0x21, kB = 0x22;
  /* Item 457 = 2: the tray is item 265's; items 332 and 333: first-page
   * mode 1 and its tray; the finisher bin (266 = 3) takes back sides. */
  struct Case {
    const char *name;
    std::initializer_list<std::pair<WORD, SHORT>> items;
    std::vector<Side> want;
  } cases[] = {
      {"one-sided", {{16, 1}, {457, 2}, {265, 1}, {332, 1}, {333, 2}}, {{0, 0, kB}, {0, 0, kA}, {0, 0, kA}}},
      {"one-sided, stored and replayed in reverse",
       {{16, 1}, {1312, 1}, {457, 2}, {265, 1}, {332, 1}, {333, 2}},
       {{0, 0, kA}, {0, 0, kA}, {0, 0, kB}}},
      {"two-sided: the first sheet from the first-page tray",
       {{16, 2}, {266, 3}, {457, 2}, {265, 1}, {332, 1}, {333, 2}},
       {{1, 0, kB}, {2, 0, kB}, {1, 0, kA}, {2, 1, kA}}},
      /* Tray A takes no back side: the first page is alone on its sheet
       * and the next starts a sheet from the job's tray. */
      {"two-sided, the first page alone",
       {{16, 2}, {266, 3}, {457, 2}, {265, 2}, {332, 1}, {333, 1}},
       {{1, 0, kA}, {1, 0, kB}, {2, 0, kB}}},
      /* The application's tray (item 13, feature 16) leaves no room for
       * the first-page tray: the sample's job tray 13, code 0. */
      {"the application's tray", {{16, 1}, {265, 1}, {332, 1}, {333, 2}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(u"C:\\trays.txt");
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer.handle());
    qvtest::SetItems(&dm, c.items);
    HDC dc = CreateDCW(u"WINSPOOL", printer.name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = u"trays";
    ASSERT_GT(StartDocW(dc, &di), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(JournalSides(), c.want);
  }
  EXPECT_EQ(qvtest::TempFilesLeft(), 0);
}

}  // namespace
