// The merge of an application's DEVMODE into the printer's, with paper
// resolution against the spooler's forms, for a printer of the sample
// model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devm_fixture.h"
#include "devm_merge.h"
#include "devm_sync.h"

using namespace pdrv;
using namespace devmtest;

namespace {

/* A driver DEVMODE as the printer holds it: A4 portrait, one copy. */
void DriverDevmode(SettingsBlock *sb) {
  *sb = SettingsBlock{};
  DEVMODEW *dm = &sb->dm.pub;
  dm->dmSpecVersion = 1025;
  dm->dmDriverVersion = 21048;
  dm->dmSize = 220;
  dm->dmDriverExtra = 1356;
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COLOR;
  dm->dmOrientation = 1;
  dm->dmPaperSize = 9;
  dm->dmPaperWidth = 2100;
  dm->dmPaperLength = 2970;
  dm->dmCopies = 1;
  dm->dmDefaultSource = 7;
  dm->dmColor = 2;
  dm->dmTTOption = 3;
  const std::u16string a4 = u"A4";
  std::copy(a4.begin(), a4.end(), dm->dmFormName);
  SetNum(257, dm, nullptr, 21048);
  SetNum(258, dm, nullptr, 8592);
  ASSERT_TRUE(devm::PutText(259, dm, nullptr, u"QV-4200 Office/Duo", 31));
  SetNum(457, dm, nullptr, 1);
  SetNum(270, dm, nullptr, 2);
  SetNum(1793, dm, nullptr, 21048);
}

struct Merge : ::testing::Test {
  SamplePrinter p;
  PrinterDataBlock pd{};
  SettingsBlock out{};
  void SetUp() override { DriverDevmode(&out); }
  DEVMODEW *o() { return &out.dm.pub; }
  /* An application DEVMODE: public fields only. */
  static DEVMODEW App(DWORD fields) {
    DEVMODEW in{};
    in.dmSpecVersion = 1025;
    in.dmSize = sizeof(DEVMODEW);
    in.dmFields = fields;
    return in;
  }
};

}  // namespace

TEST_F(Merge, PublicFields) {
  p.Install();
  struct Case {
    const char *what;
    DWORD fields;
    void (*fill)(DEVMODEW *);
    void (*check)(const DEVMODEW *);
  } cases[] = {
      {"copies 2 and landscape", DM_COPIES | DM_ORIENTATION,
       [](DEVMODEW *d) { d->dmCopies = 2, d->dmOrientation = 2; },
       [](const DEVMODEW *d) {
         EXPECT_EQ(d->dmCopies, 2);
         EXPECT_EQ(d->dmOrientation, 2);
         EXPECT_TRUE((d->dmFields & (DM_COPIES | DM_ORIENTATION)) == (DM_COPIES | DM_ORIENTATION));
       }},
      {"copies 0 refused", DM_COPIES, [](DEVMODEW *d) { d->dmCopies = 0; },
       [](const DEVMODEW *d) {
         EXPECT_EQ(d->dmCopies, 1);
         EXPECT_FALSE(d->dmFields & DM_COPIES);
       }},
      {"a field not marked is not taken", DM_ORIENTATION, [](DEVMODEW *d) { d->dmOrientation = 2, d->dmCopies = 5; },
       [](const DEVMODEW *d) { EXPECT_EQ(d->dmCopies, 1); }},
      {"A4 by number", DM_PAPERSIZE, [](DEVMODEW *d) { d->dmPaperSize = 9; },
       [](const DEVMODEW *d) {
         EXPECT_EQ(d->dmPaperSize, 9);
         EXPECT_EQ(std::u16string(d->dmFormName), u"A4");
       }},
      {"Letter by number", DM_PAPERSIZE, [](DEVMODEW *d) { d->dmPaperSize = 1; },
       [](const DEVMODEW *d) {
         EXPECT_EQ(d->dmPaperSize, 1);
         EXPECT_EQ(d->dmPaperWidth, 2159);
         EXPECT_EQ(d->dmPaperLength, 2794);
         EXPECT_EQ(std::u16string(d->dmFormName), u"Letter");
       }},
      {"user size near A4 becomes A4", DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH,
       [](DEVMODEW *d) { d->dmPaperSize = 256, d->dmPaperWidth = 2099, d->dmPaperLength = 2971; },
       [](const DEVMODEW *d) {
         EXPECT_EQ(d->dmPaperSize, 9);
         EXPECT_EQ(d->dmPaperWidth, 2100);
       }},
      {"unknown form name alone: paper kept", DM_FORMNAME,
       [](DEVMODEW *d) {
         const std::u16string n = u"No Such Form";
         std::copy(n.begin(), n.end(), d->dmFormName);
       },
       [](const DEVMODEW *d) {
         EXPECT_EQ(d->dmPaperSize, 9);
         EXPECT_EQ(std::u16string(d->dmFormName), u"A4");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DriverDevmode(&out);
    DEVMODEW in = App(c.fields);
    c.fill(&in);
    ASSERT_EQ(devm_Merge(p.context, o(), &in, pd.bytes, p.printer, kOpCheck), TRUE);
    c.check(o());
  }
}

TEST_F(Merge, UserSizeKeptWithTheUserSizeFlag) {
  p.Install();
  SetNum(5200, o(), pd.bytes, 1);
  DEVMODEW in = App(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
  in.dmPaperSize = 256;
  in.dmPaperWidth = 2099;
  in.dmPaperLength = 2971;
  o()->dmFields |= DM_FORMNAME;
  ASSERT_EQ(devm_Merge(p.context, o(), &in, pd.bytes, p.printer, kOpCheck), TRUE);
  EXPECT_EQ(o()->dmPaperSize, 256);
  EXPECT_EQ(o()->dmPaperWidth, 2099);
  EXPECT_EQ(o()->dmPaperLength, 2971);
  EXPECT_FALSE(o()->dmFields & DM_FORMNAME);
  EXPECT_TRUE((o()->dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH));
}

TEST_F(Merge, ShortAndNullInputs) {
  p.Install();
  const SettingsBlock before = out;
  DEVMODEW in = App(DM_COPIES);
  in.dmCopies = 3;
  in.dmSize = 156;
  EXPECT_EQ(devm_Merge(p.context, o(), &in, pd.bytes, p.printer, kOpCheck), 1);
  EXPECT_EQ(devm_Merge(p.context, o(), nullptr, pd.bytes, p.printer, kOpCheck), 1);
  EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);
  EXPECT_EQ(devm_Merge(p.context, nullptr, &in, pd.bytes, p.printer, kOpCheck), 0);
  EXPECT_EQ(devm_Merge(p.context, o(), &in, nullptr, p.printer, kOpCheck), 0);
}

TEST_F(Merge, PrivatePartOnlyFromAWholeDriverDevmode) {
  p.Install();
  SettingsBlock in;
  DriverDevmode(&in);
  SetNum(270, &in.dm.pub, nullptr, 1);  // monochrome in the input's private part
  SetNum(345, &in.dm.pub, nullptr, 1);
  SetNum(1324, &in.dm.pub, nullptr, 1);
  SetNum(300, &in.dm.pub, nullptr, 77); // an item with no public field
  in.dm.pub.dmFields = 0;
  ASSERT_EQ(devm_Merge(p.context, o(), &in.dm.pub, pd.bytes, p.printer, kOpCheck), TRUE);
  EXPECT_EQ(GetNum(300, o(), nullptr), 77);
  EXPECT_EQ(GetNum(270, o(), nullptr), 1);
  EXPECT_EQ(o()->dmColor, 1);  // the colour follows the merged item 270

  // The same bytes declared shorter: public only (dmSize 212 + 1356 is
  // 8 bytes short of the private part), or no private part at all; what
  // lies past the declared end is never taken.
  for (auto [size, extra] : {std::pair<WORD, WORD>{212, 1356}, std::pair<WORD, WORD>{220, 0}}) {
    DriverDevmode(&out);
    in.dm.pub.dmSize = size;
    in.dm.pub.dmDriverExtra = extra;
    ASSERT_EQ(devm_Merge(p.context, o(), &in.dm.pub, pd.bytes, p.printer, kOpCheck), TRUE);
    EXPECT_EQ(GetNum(300, o(), nullptr), 0) << size << " " << extra;
    EXPECT_EQ(GetNum(270, o(), nullptr), 2);
  }
}

TEST_F(Merge, CallersDevmodeUnchangedAndMergeRepeatable) {
  p.Install(qvsample::SampleModel(), "[DME,1]\r\nbin.WindowsValue=1\r\nbin.merge=1\r\nmedia.merge=1\r\n"
                                     "media.WindowsValue=1\r\nbin.TRAY3=1\r\n");  // Windows 1 -> tray 3 (2)
  SetNum(5201, o(), pd.bytes, 1);
  SetNum(457, o(), nullptr, 1);
  DEVMODEW in = App(DM_DEFAULTSOURCE | DM_MEDIATYPE | DM_COPIES);
  in.dmDefaultSource = 14;  // DMBIN_CASSETTE: tray 1 through the built-in map
  in.dmMediaType = 3;       // DMMEDIA_GLOSSY: media 1
  in.dmCopies = 2;
  const DEVMODEW saved = in;
  const SettingsBlock fresh = out;
  ASSERT_EQ(devm_MergeWithLog(p.context, o(), &in, pd.bytes, p.printer, kOpCheckAny), TRUE);
  EXPECT_EQ(std::memcmp(&saved, &in, sizeof in), 0);
  EXPECT_EQ(o()->dmDefaultSource, 1);
  EXPECT_EQ(GetNum(265, o(), nullptr), 1);  // the tray follows dmDefaultSource
  EXPECT_EQ(o()->dmMediaType, 1u);
  EXPECT_EQ(GetNum(388, o(), nullptr), 1);
  EXPECT_EQ(GetNum(453, o(), nullptr), 1);
  const SettingsBlock first = out;
  // Merging the same input again, into the same or a fresh DEVMODE, maps
  // the tray once.
  ASSERT_EQ(devm_MergeWithLog(p.context, o(), &in, pd.bytes, p.printer, kOpCheckAny), TRUE);
  EXPECT_EQ(std::memcmp(&first, &out, sizeof out), 0);
  out = fresh;
  ASSERT_EQ(devm_MergeWithLog(p.context, o(), &in, pd.bytes, p.printer, kOpCheckAny), TRUE);
  EXPECT_EQ(std::memcmp(&first, &out, sizeof out), 0);
}

TEST_F(Merge, SyncFormName) {
  p.Install();
  struct Case {
    SHORT paper;
    const WCHAR *name;
    SHORT width, length;
  } cases[] = {{9, u"A4", 2100, 2970}, {8, u"A3", 2970, 4200}, {28, u"Envelope C5", 1620, 2290}};
  for (const Case &c : cases) {
    DriverDevmode(&out);
    o()->dmPaperSize = c.paper;
    ASSERT_TRUE(devm_SyncFormName(p.context, p.printer, o(), pd.bytes)) << c.paper;
    EXPECT_EQ(std::u16string(o()->dmFormName), c.name);
    EXPECT_EQ(o()->dmPaperWidth, c.width);
    EXPECT_EQ(o()->dmPaperLength, c.length);
  }
}
