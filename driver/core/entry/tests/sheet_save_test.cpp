// The confirmed document sheet's save by caller kind: an application's
// transfer file made in the user's temp folder (never at a path the
// DEVMODE carried in), the per-user and printer stores, and item 439.
#include "sheet_save.h"

#include "caller.h"
#include "devq.h"
#include "docevent_fixture.h"
#include "driver_context.h"
#include "entry_items.h"
#include "pathcheck.h"
#include "printer_level.h"
#include "settings_blocks.h"

namespace doctest {
namespace {

class SheetSave : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    ASSERT_TRUE(qvtest::UseDriverModule());
    context_ = pdrv::dctx_Open(printer_);
    ASSERT_NE(context_, nullptr);
    settings_.assign(pdrv::kSettingsBlockSize, 0);
    printerData_.assign(pdrv::kPrinterDataBlockSize, 0);
    INT32 size = INT32(settings_.size());
    BOOL ok = FALSE;
    PRINTER_INFO_2W *info =
        pdrv::devq_GetPrinterDefaults(printer_, context_, reinterpret_cast<DEVMODEW *>(settings_.data()), &size, &ok);
    ASSERT_NE(info, nullptr);
    GlobalFree(info);
    ASSERT_TRUE(pdrv::pset_LoadPrinterData(printer_, printerData_.data(), context_));
  }
  void TearDown() override {
    if (context_)
      pdrv::dctx_Close(context_);
    DocEvents::TearDown();
  }
  /* Saves for `caller`; the output DEVMODE's item 374 and 439. */
  LONG Save(int caller, std::u16string *path, UINT32 *storeKind) {
    std::vector<BYTE> out(pdrv::kSettingsBlockSize);
    DOCUMENTPROPERTYHEADER h = Header(&out, DM_COPY);
    pdrv::SheetEdit e{settings_.data(), printerData_.data(), nullptr, 0, nullptr, 0};
    const LONG r = pdrv::ui_SaveDocumentResult(&h, context_, caller, nullptr, &e);
    DWORD units = 0;
    const WCHAR *t = pdrv::entry::Text(374, out.data(), printerData_.data(), &units);
    *path = t ? std::u16string(t, units) : std::u16string();
    *storeKind = pdrv::entry::Num(439, out.data(), printerData_.data());
    return r;
  }
  pdrv::DriverContext *context_ = nullptr;
  std::vector<BYTE> settings_, printerData_;
};

TEST_F(SheetSave, AnApplicationsSettingsGoToANewTransferFileInTheTempFolder) {
  std::u16string path;
  UINT32 kind = 0;
  ASSERT_EQ(Save(pdrv::kCallerApplication, &path, &kind), 1);
  EXPECT_EQ(kind, 1u);
  EXPECT_TRUE(pdrv::store_IsSafeSettingsPath(path.c_str(), path.size() + 1)) << "in the user's temp folder";
  EXPECT_NE(path.find(u"QVF"), std::u16string::npos);
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the settings were written there";
  /* saved again, the same file serves */
  std::u16string again;
  ASSERT_EQ(Save(pdrv::kCallerApplication, &again, &kind), 1);
  EXPECT_EQ(again, path);
}

TEST_F(SheetSave, APathTheDocumentCarriedInIsNeverWritten) {
  const std::u16string victim = u"C:\\victim.dat";
  HANDLE f = CreateFileW(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD wrote = 0;
  WriteFile(f, "keep", 4, &wrote, nullptr);
  CloseHandle(f);
  ASSERT_TRUE(pdrv::entry::SetText(374, settings_.data(), printerData_.data(), victim.c_str()));
  std::u16string path;
  UINT32 kind = 0;
  ASSERT_EQ(Save(pdrv::kCallerApplication, &path, &kind), 1);
  EXPECT_NE(path, victim) << "a fresh name replaces it";
  EXPECT_TRUE(pdrv::store_IsSafeSettingsPath(path.c_str(), path.size() + 1));
  EXPECT_EQ(ReadRoot("drives/c/victim.dat"), "keep");
}

TEST_F(SheetSave, TheFoldersSheetsSaveToTheUsersOrThePrintersValues) {
  const struct {
    int caller;
    UINT32 storeKind;
  } cases[] = {{pdrv::kCallerOwnTitle, 1},
               {pdrv::kCallerBuiltInTitle, 1},
               {pdrv::kCallerSystemTitle, 1},
               {pdrv::kCallerNone, 0}};
  for (const auto &c : cases) {
    std::u16string path;
    UINT32 kind = 99;
    EXPECT_EQ(Save(c.caller, &path, &kind), 1) << c.caller;
    EXPECT_EQ(kind, c.storeKind) << c.caller;
    EXPECT_TRUE(path.empty()) << "no transfer file";
  }
}

}  // namespace
}  // namespace doctest
