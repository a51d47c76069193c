// The set-up ini: the model section by one whole [Setting] Printer key,
// the driver names by PDL's tokens, the INF values' "," rule, the service
// pack rule, "error" as missing, the fax INF by Windows and WOW64, and the
// name formats the list manager accepts.
#include "list_manager.h"
#include "pfinder_test.h"

namespace {

const char kFull[] =
    "PDL=KR,PS_COLOR,FAX\nKR=QV Main\nPS_COLOR=QV PS\nPS_MONO=QV Mono\nFAX=QV Fax\n"
    "FAXx862INF=fax4.inf,x\nFAXx863INF=fax3.inf,x\nFAXx643INF=fax64.inf,x\nPS_COLORx862INF=ps4.inf,y\n"
    "OID_PRINTER=1.3.6.1.4.1.50999.2.4200\nPRINTERNAME_NET=QV %s\nPRINTERNAME_ADD=QV Manual %d\n"
    "PRINTERNAME_SHARE=QV_%d\nUSB_ID=QV-4200 Office/Duo\nLOCATION_INFO=Port 1\n";

}  // namespace

TEST(SetupIni, ModelSectionDriversAndInfs) {
  struct Case {
    const char *windows, *ini;
    bool spTwo;  /* service pack 2 */
    const char *section, *kr, *ps, *mono, *fax, *faxInf, *psInf;
  } cases[] = {
      {"Windows 7", "", false, "QV", "QV Main", "QV PS", "", "QV Fax", "fax3.inf", "ps4.inf"},
      {"NT 4 workstation", "", false, "QV", "QV Main", "QV PS", "", "QV Fax", "fax4.inf", "ps4.inf"},
      {"XP Professional", "", false, "QV", "QV Main", "QV PS", "", "QV Fax", "fax3.inf", "ps4.inf"},
      {"Windows 95", "", false, "QV", "QV Main", "QV PS", "", "QV Fax", "", "ps4.inf"},
      {"2000 Professional", "", true, "QV", "QV Main", "", "", "QV Fax", "fax3.inf", "ps4.inf"},
      {"2000 Server", "", false, "QV", "QV Main", "QV PS", "", "QV Fax", "fax3.inf", "ps4.inf"},
      /* KR and FAX only; INF values without ",". */
      {"Windows 7", "PDL=KR,FAX\nKR=QV Main\nPS_COLOR=QV PS\nFAX=QV Fax\nFAXx863INF=fax3.inf\nPS_COLORx862INF=ps4.inf\n",
       false, "QV", "QV Main", "", "", "QV Fax", "", ""},
      /* The tests are substring tests on the whole PDL value. */
      {"Windows 7", "PDL=KRDL PS_MONO\nKR=K\nPS_MONO=M\nFAX=F\n", false, "QV", "K", "", "M", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " " + c.ini);
    pftest::UseWindows(c.windows);
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", "0")); /* WOW64 has its own test */
    if (c.spTwo) {
      ASSERT_TRUE(pl::SetProfileValue("Version", "ServicePackMajor", "2"));
    }
    const std::string path = pftest::WriteIni(pftest::Model(*c.ini ? c.ini : kFull));
    CPrinterListManager m;
    m.LoadModel(path.c_str());
    EXPECT_EQ(m.ModelSection(), c.section);
    EXPECT_EQ(m.KrDriver(), c.kr);
    EXPECT_EQ(m.PsColorDriver(), c.ps);
    EXPECT_EQ(m.PsMonoDriver(), c.mono);
    EXPECT_EQ(m.FaxDriver(), c.fax);
    EXPECT_EQ(m.FaxInf(), c.faxInf);
    EXPECT_EQ(m.PostScriptInf(), c.psInf);
  }
}

TEST(SetupIni, FaxInfUnderWow64) {
  pftest::UseWindows("XP Professional x64");
  CPrinterListManager m;
  m.LoadModel(pftest::WriteIni(pftest::Model(kFull)).c_str());
  EXPECT_EQ(m.FaxInf(), sizeof(void *) == 4 ? "fax64.inf" : "fax3.inf");
}

TEST(SetupIni, OneWholeKeyErrorAsMissingAndTheModelInfo) {
  /* Several keys in [Setting] Printer name no model section for the wizard. */
  CPrinterListManager several;
  several.LoadModel(pftest::WriteIni("[Setting]\nPrinter=M,N\nM=QV\nN=QV\n[QV]\n" + std::string(kFull)).c_str());
  EXPECT_EQ(several.ModelSection(), "");
  EXPECT_EQ(several.KrDriver(), "");
  EXPECT_STREQ(several.ModelInfo().OidPrinter, "");

  const std::string longName(300, 'x');
  const std::string path = pftest::WriteIni(pftest::Model(std::string(kFull) + "PRT_NAME=error\nPRT_PNPKEY=" + longName + "\n"));
  SetupIniReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  std::string v;
  EXPECT_TRUE(r.GetString("QV", "KR", &v));
  EXPECT_EQ(v, "QV Main");
  EXPECT_FALSE(r.GetString("QV", "PRT_NAME", &v)) << "a value of exactly \"error\" reads as missing";
  EXPECT_EQ(v, "");
  EXPECT_FALSE(r.GetString("QV", "NOT_THERE", &v));
  SetupModelInfo info;
  ReadModelInfo(r, &info);
  EXPECT_STREQ(info.ModelSection, "QV");
  EXPECT_STREQ(info.KrDriver, "QV Main");
  EXPECT_STREQ(info.PsMonoDriver, "") << "PS_MONO is not among PDL's tokens";
  EXPECT_STREQ(info.OidPrinter, "1.3.6.1.4.1.50999.2.4200");
  EXPECT_STREQ(info.UsbId, "QV-4200 Office/Duo");
  EXPECT_STREQ(info.PrtName, "");
  EXPECT_EQ(std::strlen(info.PrtPnpKey), 259u);

  SetupIniReader missing;
  EXPECT_FALSE(missing.Open("C:\\media\\none.ini"));
  EXPECT_FALSE(missing.GetString("Setting", "Printer", &v));
}

TEST(SetupIni, NameFormatsWithExactlyOneConversionOfTheirKind) {
  struct Case {
    const char *format, *letters;
    bool safe;
  } cases[] = {
      {"QV %s", "s", true},        {"%-20.6s on LAN", "s", true}, {"100%% %s", "s", true},
      {"QV %d", "diu", true},      {"QV_%03u", "diu", true},      {"%+i", "diu", true},
      {"QV", "s", false},          {"%s %s", "s", false},         {"%s%n", "s", false},
      {"%d", "s", false},          {"%s", "diu", false},          {"%*d", "diu", false},
      {"%ld", "diu", false},       {"%1000d", "diu", false},      {"%.9999s", "s", false},
      {"QV %", "s", false},        {"", "s", false},              {"%x", "diu", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(IsSafeNameFormat(c.format, c.letters), c.safe);
  }
  /* A format that is not safe counts as missing: the names stay empty. */
  CPrinterListManager m;
  m.LoadModel(pftest::WriteIni(pftest::Model(
      "PDL=KR\nKR=K\nPRINTERNAME_NET=%s at %s\nPRINTERNAME_ADD=QV %s\nPRINTERNAME_SHARE=S%d\n")).c_str());
  EXPECT_EQ(m.NameFormat(0), "");
  EXPECT_EQ(m.NameFormat(1), "");
  EXPECT_EQ(m.NameFormat(2), "S%d");
  PrinterDeviceRecord d{};
  m.AddManualDevice(d);
  EXPECT_STREQ(m.Devices()[0].DisplayName, "");
  EXPECT_STREQ(m.Devices()[0].HardwareAddress, "-00000");
}
