// The sheets and the print-time prompt through the real windowing calls:
// pdrvui's exports run the system folder's compstui.dll, which shows
// comctl32's property sheet with the driver's page, and the prompt runs
// DialogBoxParamW with the resource file's template; the UI script
// answers each window.  Without compstui.dll in the system folder the
// sheets fail visibly, and a copy elsewhere is never taken; a user who
// may only use the printer gets a device sheet that writes nothing of it.
#include <filesystem>

#include "child.h"
#include "chunked.h"
#include "devq.h"
#include "docevent_fixture.h"
#include "docevent_internal.h"
#include "model.h"
#include "printer_level.h"
#include "userkey.h"
#include "entry_items.h"
#include "pl/uiscript.h"
#include "settings_blocks.h"
#include "winddiui.h"

namespace doctest {
namespace {

namespace fs = std::filesystem;

using DocProps = LONG(WINAPI *)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
using AdvProps = LONG(WINAPI *)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW);
using PrnProps = BOOL(WINAPI *)(HWND, HANDLE);

pl::UiEntry SheetAnswer(int button, const char16_t *caption) {
  return pl::UiEntry{pl::UiKind::Sheet, caption, u"*",
                     pl::UiAnswer{pl::UiAnswer::Act::Button, button, {}}, 1};
}

class SheetHost : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    const std::u16string path = qvtest::VersionFolder() + u"\\pdrvui.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    docProps_ = reinterpret_cast<DocProps>(GetProcAddress(module_, "DrvDocumentProperties"));
    advProps_ = reinterpret_cast<AdvProps>(GetProcAddress(module_, "DrvAdvancedDocumentProperties"));
    prnProps_ = reinterpret_cast<PrnProps>(GetProcAddress(module_, "PrinterProperties"));
    ASSERT_TRUE(docProps_ && advProps_ && prnProps_);
  }
  void TearDown() override {
    pl::ClearUiScript();
    if (module_)
      FreeLibrary(module_);
    DocEvents::TearDown();
  }
  /* The host in the system folder (System32, or SysWOW64 for a 32-bit
   * process on a 64-bit system), as the machine's installation puts it. */
  static void InstallHost(const std::string &folder = "") {
    const bool wow = sizeof(void *) == 4 && pl::Profile().system64;
    const fs::path dir =
        pl::RootPath(folder.empty() ? (wow ? "drives/c/Windows/SysWOW64" : "drives/c/Windows/System32") : folder);
    fs::create_directories(dir);
    fs::copy_file(qvtest::BinFolder() + "/compstui.so", dir / "compstui.so", fs::copy_options::overwrite_existing);
  }
  std::vector<BYTE> Output() const { return std::vector<BYTE>(pdrv::kSettingsBlockSize, 0xEE); }
  HMODULE module_ = nullptr;
  DocProps docProps_ = nullptr;
  AdvProps advProps_ = nullptr;
  PrnProps prnProps_ = nullptr;
};

TEST_F(SheetHost, DocumentAndDeviceSheetsShownAndAnswered) {
  InstallHost();
  const struct {
    const char *what;
    int button; /* the user's answer to the sheet */
    LONG doc;   /* DrvDocumentProperties          */
    LONG adv;   /* DrvAdvancedDocumentProperties  */
    BOOL prn;   /* PrinterProperties              */
    bool wrote; /* the output DEVMODE filled      */
    LANGID ui;  /* the interface language         */
    const char16_t *caption;
  } cases[] = {
      {"confirmed", IDOK, IDOK, 1, TRUE, true, 0x409, u"QV Sample Properties"},
      {"cancelled", IDCANCEL, IDCANCEL, 0, FALSE, false, 0x409, u"QV Sample Properties"},
      {"confirmed in Japanese", IDOK, IDOK, 1, TRUE, true, 0x411, u"QV Sampleのプロパティ"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetThreadUILanguage(c.ui);
    pl::SetUiScript({SheetAnswer(c.button, c.caption), SheetAnswer(c.button, c.caption),
                     SheetAnswer(c.button, c.caption)});
    std::vector<BYTE> out = Output();
    auto *dm = reinterpret_cast<DEVMODEW *>(out.data());
    EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), dm, nullptr, DM_PROMPT | DM_COPY), c.doc);
    if (c.wrote) {
      EXPECT_EQ(dm->dmSize + dm->dmDriverExtra, 1576);
      EXPECT_TRUE(std::u16string(dm->dmDeviceName) == name_);
    } else {
      EXPECT_EQ(out[0], 0xEE) << "a cancelled sheet leaves the output";
    }
    std::vector<BYTE> adv = Output();
    EXPECT_EQ(advProps_(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW *>(adv.data()), nullptr), c.adv);
    EXPECT_EQ(prnProps_(nullptr, printer_), c.prn);
    const auto records = pl::UiRecords();
    ASSERT_GE(records.size(), 3u);
    for (size_t i = records.size() - 3; i < records.size(); ++i) {
      EXPECT_TRUE(records[i].matched);
      EXPECT_EQ(records[i].kind, pl::UiKind::Sheet);
    }
  }
  SetThreadUILanguage(0x409);
}

TEST_F(SheetHost, WithoutTheSystemFoldersHostTheSheetsFail) {
  /* a compstui.dll beside the driver or in the current folder is not the system's */
  InstallHost("drives/c/Windows/System32/spool/drivers/x64/3");
  InstallHost("drives/c");
  std::vector<BYTE> out = Output();
  auto *dm = reinterpret_cast<DEVMODEW *>(out.data());
  EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), dm, nullptr, DM_PROMPT | DM_COPY), -1);
  EXPECT_EQ(advProps_(nullptr, printer_, name_.data(), dm, nullptr), 0);
  EXPECT_FALSE(prnProps_(nullptr, printer_));
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_TRUE(pl::UiRecords().empty()) << "no sheet was shown";
  /* the query without a prompt needs no host */
  EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), dm, nullptr, DM_COPY), IDOK);
  EXPECT_EQ(dm->dmSize + dm->dmDriverExtra, 1576);
}

/* A user who may only use the printer opens its device sheet and
 * confirms it: the sheet is shown read-only and writes nothing of the
 * printer's. */
PL_CHILD_MAIN(device_sheet_as_user) {
  pl::SetUiScript({SheetAnswer(IDOK, u"QV Sample Properties")});
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(const_cast<LPWSTR>(u"QV Sample"), &h, &use)) return 10;
  HMODULE m = LoadLibraryW((qvtest::VersionFolder() + u"\\pdrvui.dll").c_str());
  auto props = m ? reinterpret_cast<PrnProps>(GetProcAddress(m, "PrinterProperties")) : nullptr;
  if (!props) return 11;
  const BOOL shown = props(nullptr, h);
  const auto records = pl::UiRecords();
  printf("PrinterProperties %d (error %lu), %zu windows answered\n", shown, static_cast<unsigned long>(GetLastError()),
         records.size());
  ClosePrinter(h);
  return shown && records.size() == 1 && records[0].matched ? 0 : 12;
}

bool HasDsValue(HANDLE printer, const char16_t *name) {
  BYTE b = 0;
  DWORD type = 0, needed = 0;
  return GetPrinterDataExW(printer, u"DsDriver", name, &type, &b, 1, &needed) == ERROR_SUCCESS;
}

TEST_F(SheetHost, AUsersDeviceSheetIsReadOnlyAndWritesNothingOfThePrinters) {
  if (!pl::test::CanRunUnprivileged())
    GTEST_SKIP() << "needs to start an unprivileged child";
  InstallHost();
  /* the desktop is up before a user's process comes (the layer's window
   * table is made by its first window) */
  DestroyWindow(MakeTestWindow(u"the machine's window table made"));
  auto r = pl::test::RunChild("device_sheet_as_user", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  DWORD type = 0, value = 0, needed = 0;
  EXPECT_NE(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"Permission"), &type, reinterpret_cast<LPBYTE>(&value), 4,
                            &needed),
            DWORD(ERROR_SUCCESS))
      << "the probe was refused";
  EXPECT_FALSE(HasDsValue(printer_, u"printDuplexSupported"));
  EXPECT_FALSE(HasDsValue(printer_, u"printStaplingSupported"));
  /* the same sheet confirmed by the administrator publishes them */
  pl::SetUiScript({SheetAnswer(IDOK, u"QV Sample Properties")});
  EXPECT_TRUE(prnProps_(nullptr, printer_));
  EXPECT_TRUE(HasDsValue(printer_, u"printDuplexSupported"));
}

/* The prompt is due for every job: item 5203 on, prompt item 5164 at 1. */
void AskAtEveryJob(HANDLE printer) {
  std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
  DWORD size = DWORD(pd.size());
  ASSERT_TRUE(pdrv::store_ReadChunkedKind(printer, pdrv::kKindPrinterData, pd.data(), &size));
  ASSERT_TRUE(pdrv::entry::SetNum(5203, nullptr, pd.data(), 1));
  ASSERT_TRUE(pdrv::entry::SetNum(5163, nullptr, pd.data(), 0));
  ASSERT_TRUE(pdrv::entry::SetNum(5164, nullptr, pd.data(), 1));
  ASSERT_TRUE(pdrv::store_WriteChunkedKind(printer, pd.data(), DWORD(pd.size()), pdrv::kKindPrinterData));
}

TEST_F(SheetHost, PrintTimePromptAnsweredThroughTheDialog) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  AskAtEveryJob(printer_);
  pdrv::DriverContext *context = pdrv::dctx_Open(printer_);
  ASSERT_NE(context, nullptr);
  const std::u16string root = pdrv::store_GetRootText(context, 1);
  pdrv::dctx_Close(context);
  const struct {
    const char *what;
    int button;       /* the user's answer to "User Details"           */
    bool protectedMode; /* the process runs in the browser's protected mode */
    bool printed;     /* StartDoc and the pages succeeded              */
    bool record;      /* the user's settings record is there afterwards */
    const char *line; /* what the prompt's double recorded             */
  } cases[] = {
      {"confirmed", IDOK, false, true, true, "prompt ok fixed=0 set=1 busy=0"},
      {"cancelled", IDCANCEL, false, false, true, "prompt cancel fixed=0 set=1 busy=0"},
      {"confirmed in protected mode", IDOK, true, true, false, "prompt ok fixed=0 set=1 busy=0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    if (c.protectedMode) {
      const bool wow = sizeof(void *) == 4 && pl::Profile().system64;
      const fs::path dir = pl::RootPath(wow ? "drives/c/Windows/SysWOW64" : "drives/c/Windows/System32");
      fs::create_directories(dir);
      fs::copy_file(DRVCORE_IEFRAME_BUILT, dir / "ieframe.so", fs::copy_options::overwrite_existing);
    }
    /* a record of the user's to start from */
    BYTE usi[pdrv::kUsiSize] = {};
    ASSERT_TRUE(pdrv::store_InitUserSettingInfo(FALSE, u"user", usi));
    ASSERT_TRUE(pdrv::store_SaveUserSettingInfo(printer_, root.c_str(), usi, 0));
    pl::SetUiScript({pl::UiEntry{pl::UiKind::Dialog, u"User Details", u"*",
                                 pl::UiAnswer{pl::UiAnswer::Act::Button, c.button, {}}, 1}});
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(PrintPages(dc, 1), c.printed);
    DeleteDC(dc);
    EXPECT_EQ(Lines("drives/c/uiprompt.log"), std::vector<std::string>{c.line});
    const auto records = pl::UiRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.back().matched && records.back().kind == pl::UiKind::Dialog);
    /* the confirmed prompt's edit reaches the rendering side with the printer settings */
    bool edited = false;
    for (const Escape &e : Escapes())
      if (e.code == 20491 && e.input.size() == pdrv::kPrinterDataBlockSize)
        edited = std::u16string(reinterpret_cast<const char16_t *>(e.input.data() + 4004), 13) == u"Scripted user";
    EXPECT_EQ(edited, c.printed);
    BYTE read[pdrv::kUsiSize] = {};
    EXPECT_EQ(pdrv::store_ReadUserSettingInfo(printer_, root.c_str(), read) != 0, c.record)
        << "saved again, or deleted in protected mode";
  }
}

TEST_F(SheetHost, ThePromptsFirstFormFailsTheJobVisibly) {
  /* the prompt's own procedure is not built yet: the real dialog opens
   * from the resource file's template and ends with Cancel at once */
  ASSERT_TRUE(qvtest::UseDriverModule());
  pdrv::DriverContext *context = pdrv::dctx_Open(printer_);
  ASSERT_NE(context, nullptr);
  std::vector<BYTE> settings(pdrv::kSettingsBlockSize), pd(pdrv::kPrinterDataBlockSize);
  INT32 size = INT32(settings.size());
  BOOL ok = FALSE;
  PRINTER_INFO_2W *info =
      pdrv::devq_GetPrinterDefaults(printer_, context, reinterpret_cast<DEVMODEW *>(settings.data()), &size, &ok);
  ASSERT_TRUE(info && ok);
  GlobalFree(info);
  ASSERT_TRUE(pdrv::pset_LoadPrinterData(printer_, pd.data(), context));
  ASSERT_TRUE(pdrv::entry::SetNum(5203, settings.data(), pd.data(), 1));
  ASSERT_TRUE(pdrv::entry::SetNum(5163, settings.data(), pd.data(), 0));
  ASSERT_TRUE(pdrv::entry::SetNum(5164, settings.data(), pd.data(), 1));
  const std::vector<BYTE> before = settings;
  EXPECT_EQ(pdrv::ddi_RunPrintTimeDialogs(printer_, settings.data(), pd.data(), context), -1);
  EXPECT_TRUE(settings == before) << "the job's settings untouched";
  pdrv::dctx_Close(context);
}

}  // namespace
}  // namespace doctest
