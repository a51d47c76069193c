// The exports the spooler and applications call without a sheet: the
// DEVMODE queries, the printer events and upgrade, the colour profile;
// each through the installed library, on the sample printer.
#include "docevent_fixture.h"
#include "winddi.h"
#include "winddiui.h"

namespace doctest {
namespace {

class Queries : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    module_ = LoadLibraryW((qvtest::VersionFolder() + u"\\pdrvui.dll").c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_)
      FreeLibrary(module_);
    DocEvents::TearDown();
  }
  template <typename F>
  F Fn(const char *name) {
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }
  /* The printer's default DEVMODE through DrvConvertDevMode. */
  std::vector<BYTE> DefaultDevmode() {
    std::vector<BYTE> dm(1576);
    LONG size = 1576;
    EXPECT_TRUE(Convert()(name_.c_str(), nullptr, reinterpret_cast<PDEVMODEW>(dm.data()), &size, CDM_DRIVER_DEFAULT));
    return dm;
  }
  using ConvertFn = BOOL(WINAPI *)(LPCWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
  ConvertFn Convert() { return Fn<ConvertFn>("DrvConvertDevMode"); }
  DWORD PrinterDword(const char16_t *value) {
    DWORD type = 0, v = 0, needed = 0;
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(value), &type, reinterpret_cast<LPBYTE>(&v), 4, &needed) !=
        ERROR_SUCCESS)
      return 0xFFFFFFFF;
    return v;
  }
  std::string PrinterBytes(const char16_t *value) {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer_, const_cast<LPWSTR>(value), &type, nullptr, 0, &needed);
    std::string b(needed, '\0');
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(value), &type, reinterpret_cast<LPBYTE>(b.data()), needed,
                        &needed) != ERROR_SUCCESS)
      return {};
    return b;
  }
  HMODULE module_ = nullptr;
};

TEST_F(Queries, ConvertDevModeSizesAndLastErrors) {
  const struct {
    const char16_t *printer;
    bool withSize;
    LONG size;
    DWORD mode;
    BOOL want;
    DWORD error;  /* the last error after a failure */
    LONG sizeOut; /* the size reported             */
  } cases[] = {
      {nullptr, true, 1576, CDM_DRIVER_DEFAULT, FALSE, ERROR_INVALID_PARAMETER, 1576},
      {u"QV Sample", false, 0, CDM_DRIVER_DEFAULT, FALSE, ERROR_INVALID_PARAMETER, 0},
      {u"QV Sample", true, 220, CDM_DRIVER_DEFAULT, FALSE, ERROR_INSUFFICIENT_BUFFER, 1576},
      {u"QV Sample", true, 220, CDM_CONVERT, FALSE, ERROR_INSUFFICIENT_BUFFER, 1576},
      {u"No Such Printer", true, 1576, CDM_DRIVER_DEFAULT, FALSE, ERROR_INVALID_PARAMETER, 1576},
      {u"QV Sample", true, 1576, CDM_DRIVER_DEFAULT, TRUE, 0, 1576},
  };
  for (const auto &c : cases) {
    std::vector<BYTE> out(1576);
    LONG size = c.size;
    SetLastError(0);
    const BOOL r =
        Convert()(c.printer, nullptr, reinterpret_cast<PDEVMODEW>(out.data()), c.withSize ? &size : nullptr, c.mode);
    EXPECT_EQ(r, c.want) << c.size << " " << c.mode;
    if (!c.want) {
      EXPECT_EQ(GetLastError(), c.error) << c.size << " " << c.mode;
    }
    if (c.withSize) {
      EXPECT_EQ(size, c.sizeOut);
    }
    if (c.want) {
      const auto *dm = reinterpret_cast<const DEVMODEW *>(out.data());
      EXPECT_EQ(dm->dmSize + dm->dmDriverExtra, 1576);
    }
  }
}

TEST_F(Queries, DevQueryPrintExRefusesABadHeaderWithItsText) {
  using QueryFn = BOOL(WINAPI *)(PDEVQUERYPRINT_INFO);
  auto query = Fn<QueryFn>("DevQueryPrintEx");
  EXPECT_FALSE(query(nullptr));
  std::vector<BYTE> dm = DefaultDevmode();
  DEVQUERYPRINT_INFO info{sizeof info, 1, printer_, reinterpret_cast<PDEVMODEW>(dm.data()), nullptr, 0, 0};
  EXPECT_TRUE(query(&info)) << "the printer's own DEVMODE";
  info.pDevMode = nullptr;
  EXPECT_TRUE(query(&info)) << "no DEVMODE";
  reinterpret_cast<DEVMODEW *>(dm.data())->dmSpecVersion = 0x0400;
  info.pDevMode = reinterpret_cast<PDEVMODEW>(dm.data());
  const struct {
    DWORD capacity;
    std::u16string text;
  } cases[] = {{64, u"Invalid DEVMODE structure."}, {10, u"Invalid D"}, {1, u""}, {0, u"untouched"}};
  for (const auto &c : cases) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    std::memcpy(buffer, u"untouched", 20);
    info.pszErrorStr = c.capacity ? buffer : nullptr;
    info.cchErrorStr = c.capacity;
    info.cchNeeded = 0;
    EXPECT_FALSE(query(&info));
    EXPECT_EQ(info.cchNeeded, 27u) << c.capacity;
    if (c.capacity) {
      EXPECT_EQ(std::u16string(buffer), c.text);
    } else {
      EXPECT_EQ(std::u16string(buffer, 9), c.text) << "nothing written without room";
    }
  }
}

TEST_F(Queries, DocumentPropertiesQueryThroughTheSpooler) {
  /* the size query */
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, const_cast<LPWSTR>(name_.c_str()), nullptr, nullptr, 0), 1576);
  /* a 220-byte application DEVMODE merged: a public DEVMODE back */
  std::vector<BYTE> app = DefaultDevmode();
  auto *in = reinterpret_cast<DEVMODEW *>(app.data());
  in->dmDriverExtra = 0;
  in->dmOrientation = DMORIENT_LANDSCAPE;
  in->dmFields |= DM_ORIENTATION;
  std::vector<BYTE> out(1576, 0xEE);
  auto *o = reinterpret_cast<DEVMODEW *>(out.data());
  ASSERT_EQ(
      DocumentPropertiesW(nullptr, printer_, const_cast<LPWSTR>(name_.c_str()), o, in, DM_IN_BUFFER | DM_OUT_BUFFER),
      IDOK);
  EXPECT_EQ(o->dmDriverExtra, 0);
  EXPECT_EQ(o->dmOrientation, DMORIENT_LANDSCAPE) << "the application's choice merged";
  EXPECT_EQ(out[220], 0xEE) << "only the public part written";
  /* the user's defaults ignore the input */
  std::vector<BYTE> full = DefaultDevmode();
  auto *f = reinterpret_cast<DEVMODEW *>(full.data());
  const short printerOrientation = f->dmOrientation;
  f->dmOrientation = DMORIENT_LANDSCAPE;
  std::fill(out.begin(), out.end(), 0);
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, const_cast<LPWSTR>(name_.c_str()), o, f,
                                DM_IN_BUFFER | DM_OUT_BUFFER | DM_USER_DEFAULT),
            IDOK);
  EXPECT_EQ(o->dmOrientation, printerOrientation) << "the printer's DEVMODE";
  EXPECT_EQ(o->dmSize + o->dmDriverExtra, 1576);
}

TEST_F(Queries, DocumentPropertiesExports) {
  using DocFn = LONG(WINAPI *)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
  using AdvFn = LONG(WINAPI *)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW);
  auto doc = Fn<DocFn>("DrvDocumentProperties");
  auto adv = Fn<AdvFn>("DrvAdvancedDocumentProperties");
  LPWSTR device = const_cast<LPWSTR>(name_.c_str());
  std::vector<BYTE> out(1576);
  auto *o = reinterpret_cast<DEVMODEW *>(out.data());
  EXPECT_EQ(doc(nullptr, printer_, device, o, nullptr, 0), 1576);
  EXPECT_EQ(doc(nullptr, printer_, device, nullptr, nullptr, DM_COPY), 1576);
  EXPECT_EQ(doc(nullptr, printer_, device, o, nullptr, DM_COPY), 1);
  EXPECT_EQ(o->dmSize + o->dmDriverExtra, 1576);
  EXPECT_EQ(doc(nullptr, printer_, device, o, nullptr, DM_UPDATE), 1);
  EXPECT_EQ(adv(nullptr, printer_, device, nullptr, nullptr), 1);
  /* the sheet host is not in the system folder: a prompt fails visibly */
  EXPECT_EQ(doc(nullptr, printer_, device, o, nullptr, DM_COPY | DM_PROMPT), -1);
  EXPECT_EQ(adv(nullptr, printer_, device, o, nullptr), 0);
}

TEST_F(Queries, InitializeStoresTheValuesFormsAndAStablePrinterId) {
  /* the spooler ran INITIALIZE when the printer was added */
  const std::string id = PrinterBytes(u"PRNID");
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(PrinterDword(u"PrinterDataSize"), 5432u);
  EXPECT_NE(PrinterDword(u"SupportJobOwnerTool"), 0xFFFFFFFFu);
  EXPECT_NE(PrinterDword(u"FontSubTableSize"), 0xFFFFFFFFu);
  /* the model's papers as printer forms, never over a system form */
  DWORD needed = 0, count = 0;
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> forms(needed);
  ASSERT_TRUE(EnumFormsW(printer_, 1, forms.data(), needed, &needed, &count));
  int added = 0;
  for (DWORD i = 0; i < count; ++i) {
    const auto &f = reinterpret_cast<const FORM_INFO_1W *>(forms.data())[i];
    if (f.Flags != FORM_PRINTER)
      continue;
    ++added;
    EXPECT_NE(std::u16string(f.pName), u"A4");
    EXPECT_GT(f.Size.cx, 0);
    EXPECT_LE(f.ImageableArea.right, f.Size.cx);
  }
  EXPECT_GT(added, 0);
  /* a second INITIALIZE and an upgrade keep the id */
  using EventFn = BOOL(WINAPI *)(LPWSTR, INT, DWORD, LPARAM);
  using UpgradeFn = BOOL(WINAPI *)(DWORD, LPBYTE);
  EXPECT_TRUE(Fn<EventFn>("DrvPrinterEvent")(const_cast<LPWSTR>(name_.c_str()), PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_TRUE(Fn<EventFn>("DrvPrinterEvent")(const_cast<LPWSTR>(u"No Such Printer"), PRINTER_EVENT_INITIALIZE, 0, 0));
  std::u16string n = name_, dir = qvtest::VersionFolder();
  DRIVER_UPGRADE_INFO_1 info{n.data(), dir.data()};
  auto upgrade = Fn<UpgradeFn>("DrvUpgradePrinter");
  EXPECT_TRUE(upgrade(1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(PrinterBytes(u"PRNID"), id);
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  forms.resize(needed);
  ASSERT_TRUE(EnumFormsW(printer_, 1, forms.data(), needed, &needed, &count));
  int again = 0;
  for (DWORD i = 0; i < count; ++i)
    if (reinterpret_cast<const FORM_INFO_1W *>(forms.data())[i].Flags == FORM_PRINTER)
      ++again;
  EXPECT_EQ(again, added) << "forms are added once";
  /* the upgrade's refusals keep their last error across the exit line */
  SetLastError(0);
  EXPECT_FALSE(upgrade(2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  std::u16string bad = u"No Such Printer";
  DRIVER_UPGRADE_INFO_1 missing{bad.data(), dir.data()};
  SetLastError(0);
  EXPECT_FALSE(upgrade(1, reinterpret_cast<LPBYTE>(&missing)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Queries, ColorProfileNameAndItsSizeProtocol) {
  using ProfileFn = BOOL(WINAPI *)(HANDLE, PDEVMODEW, ULONG, VOID *, ULONG *, FLONG *);
  auto profile = Fn<ProfileFn>("DrvQueryColorProfile");
  std::vector<BYTE> dm = DefaultDevmode();
  auto *d = reinterpret_cast<PDEVMODEW>(dm.data());
  WCHAR buffer[64] = {};
  FLONG flags = 0;
  const ULONG exact = sizeof(u"QV4200.RND");
  ULONG size = exact - 1;
  SetLastError(0);
  EXPECT_FALSE(profile(printer_, d, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(size, exact);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(profile(printer_, d, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(std::u16string(buffer), u"QV4200.RND");
  EXPECT_EQ(flags, FLONG(QCP_PROFILEDISK));
  EXPECT_FALSE(profile(printer_, d, QCP_SOURCEPROFILE, buffer, &size, &flags));
  EXPECT_FALSE(profile(printer_, nullptr, QCP_DEVICEPROFILE, buffer, &size, &flags));
}

}  // namespace
}  // namespace doctest
