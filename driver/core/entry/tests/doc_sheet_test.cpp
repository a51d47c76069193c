// The document sheet's callback driven as the common sheet host drives
// it, with a recording host in place of compstui and comctl32: the pages
// added at INIT, the header, the save at SET_RESULT, DESTROY.
#include "doc_sheet.h"

#include "chunked.h"
#include "docevent_fixture.h"
#include "entry_items.h"
#include "hostcalls.h"
#include "papername.h"
#include "pathcheck.h"
#include "settings_blocks.h"
#include "ui_services.h"
#include "winddiui.h"

namespace doctest {
namespace {

// The tests call the document and device sheet callbacks with one PROPSHEETUI_INFO whose Reason
// moves from INIT through SET_RESULT to DESTROY, while UserData carries the sheet's state between
// calls. CreatePage and DestroyPage stand in for the real page functions and count live pages, and
// HostFunction records the pages handed to the sheet. Together they check ownership: a page that
// was added belongs to the host, and one that was not must be destroyed by the callback. These
// globals are shared by the tests, so SetUp resets them before each one.
std::vector<PROPSHEETPAGEW> g_created; /* pages the host was asked to make */
int g_live = 0;                        /* pages made and not destroyed     */

HPROPSHEETPAGE WINAPI CreatePage(LPCPROPSHEETPAGEW page) {
  // The structure is copied, so a test can still inspect it after the callback's own one is gone.
  g_created.push_back(*page);
  ++g_live;
  // Handles are made up but distinct and never null: the first page gets 0x1001, the second
  // 0x1002. Nothing may dereference them.
  return reinterpret_cast<HPROPSHEETPAGE>(uintptr_t(0x1000 + g_created.size()));
}
BOOL WINAPI DestroyPage(HPROPSHEETPAGE) {
  // The handle is not looked at, so the count shows a missing or an extra destroy but not which
  // page it concerned.
  --g_live;
  return TRUE;
}
std::vector<LPARAM> g_added; /* pages added to the sheet */
bool g_refuseAdd = false;    /* the host takes no page    */
LONG_PTR CALLBACK HostFunction(HANDLE, UINT function, LPARAM page, LPARAM) {
  // Zero tells the callback that the page was not taken, so it stays the callback's to destroy. A
  // nonzero answer passes it to the host.
  if (function != CPSFUNC_ADD_HPROPSHEETPAGE || g_refuseAdd)
    return 0;
  g_added.push_back(page);
  return page;
}

class DocSheet : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    ASSERT_TRUE(qvtest::UseDriverModule());
    g_created.clear();
    g_added.clear();
    g_live = 0;
    g_refuseAdd = false;
    // Starting from the current table keeps the other host calls working; just the two page
    // functions are replaced.
    calls_ = pdrv::ui_HostCalls();
    calls_.createPage = &CreatePage;
    calls_.destroyPage = &DestroyPage;
    pdrv::ui_SetHostCalls(&calls_);
  }
  void TearDown() override {
    // The table is a member of this fixture, so it must be unhooked before the fixture goes away.
    pdrv::ui_SetHostCalls(nullptr);
    DocEvents::TearDown();
  }
  /* Runs one sheet to its end with the user's `answer`; the output. */
  std::vector<BYTE> Run(LONG answer, DWORD fMode, LONG *setResult) {
    // The 0xEE fill makes an untouched output recognisable afterwards.
    std::vector<BYTE> out(pdrv::kSettingsBlockSize, 0xEE);
    DOCUMENTPROPERTYHEADER h = Header(&out, fMode);
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.hComPropSheet = reinterpret_cast<HANDLE>(uintptr_t(0x77));
    info.pfnComPropSheet = &HostFunction;
    // The callback reaches the header through this pointer, so h stays in scope until DESTROY has
    // been handled.
    info.lParamInit = reinterpret_cast<LPARAM>(&h);
    info.Reason = PROPSHEETUI_REASON_INIT;
    EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), 1);
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(pdrv::ui_DocumentSheets(&info, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(header.Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    EXPECT_EQ(header.IconID, 64082u);
    EXPECT_EQ(std::u16string(header.pTitle), name_);
    SETRESULT_INFO result{sizeof result, 0, nullptr, answer};
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    *setResult = pdrv::ui_DocumentSheets(&info, reinterpret_cast<LPARAM>(&result));
    // The user's answer is passed on to the sheet's opener here, for OK and Cancel alike; the
    // return value just says the reason was handled.
    EXPECT_EQ(info.Result, ULONG_PTR(answer));
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), 1);
    // The callback must not destroy added pages at DESTROY. If it did, the count would drop below
    // the number added, and the loop below would destroy them twice.
    EXPECT_EQ(g_live, int(g_added.size())) << "the pages added are the host's";
    for (LPARAM page : g_added)
      DestroyPage(reinterpret_cast<HPROPSHEETPAGE>(page)); /* as the host does with the sheet */
    EXPECT_EQ(g_live, 0) << "no page made but not added is left";
    return out;
  }
  pdrv::HostCalls calls_{};
};

TEST_F(DocSheet, PagesHeaderAndTheSaveOfAConfirmedSheet) {
  LONG r = 0;
  const std::vector<BYTE> out = Run(CPSUI_OK, DM_COPY, &r);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(g_created.size(), 1u);
  EXPECT_EQ(g_created[0].dwSize, 96u);
  EXPECT_TRUE(g_created[0].dwFlags & PSP_USECALLBACK);
  EXPECT_NE(g_created[0].lParam, 0);
  ASSERT_EQ(g_added.size(), 1u);
  const auto *dm = reinterpret_cast<const DEVMODEW *>(out.data());
  EXPECT_EQ(dm->dmSize + dm->dmDriverExtra, 1576);
  // The item readers take both blocks, so an empty printer block is supplied beside the settings
  // under test.
  std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
  DWORD units = 0;
  const WCHAR *path = pdrv::entry::Text(374, out.data(), pd.data(), &units);
  ASSERT_NE(path, nullptr);
  // The string is built from the returned length, so it does not rely on a terminating null in the
  // block.
  const std::u16string file(path, units);
  // The size passed counts the terminating null, hence the one added.
  EXPECT_TRUE(pdrv::store_IsSafeSettingsPath(file.c_str(), file.size() + 1)) << "an application's transfer file";
  EXPECT_EQ(pdrv::entry::Num(439, out.data(), pd.data()), 1u);
}

// INIT has to undo its own work on failure: it made one page, the host refused it, and no later
// DESTROY can be relied on to release it.
TEST_F(DocSheet, APageTheHostRefusesFailsInitAndIsDestroyed) {
  g_refuseAdd = true;
  std::vector<BYTE> out(pdrv::kSettingsBlockSize);
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer_;
  h.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
  h.fMode = DM_COPY;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.pfnComPropSheet = &HostFunction;
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_INIT;
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), -1);
  // No state is left behind for a later reason to use or free.
  EXPECT_EQ(info.UserData, 0u);
  EXPECT_EQ(g_created.size(), 1u);
  EXPECT_EQ(g_live, 0) << "the page nobody took is destroyed";
}

// Cancel still answers 1 at SET_RESULT, because the reason was handled; the first output byte
// shows that the settings were not written.
TEST_F(DocSheet, ACancelledSheetSavesNothing) {
  LONG r = 0;
  const std::vector<BYTE> out = Run(CPSUI_CANCEL, DM_COPY, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out[0], 0xEE) << "the output untouched";
}

/* Runs a device sheet confirmed; DrvDevicePropertySheets' SET_RESULT. */
LONG RunDevice(HANDLE printer, WORD flags) {
  DEVICEPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer;
  h.Flags = flags;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.pfnComPropSheet = &HostFunction;
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_INIT;
  EXPECT_EQ(pdrv::ui_DeviceSheets(&info, 0), 1);
  PROPSHEETUI_INFO_HEADER header{};
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  EXPECT_EQ(pdrv::ui_DeviceSheets(&info, reinterpret_cast<LPARAM>(&header)), 1);
  EXPECT_EQ(std::u16string(header.pTitle), u"QV Sample") << "the printer's own name without one given";
  SETRESULT_INFO result{sizeof result, 0, nullptr, CPSUI_OK};
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  // The answer is kept before DESTROY ends the sheet, since the callers check the save and not the
  // teardown.
  const LONG r = pdrv::ui_DeviceSheets(&info, reinterpret_cast<LPARAM>(&result));
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(pdrv::ui_DeviceSheets(&info, 0), 1);
  return r;
}

bool HasDsValue(HANDLE printer, const char16_t *name) {
  BYTE b = 0;
  DWORD type = 0, needed = 0;
  // One byte of room is enough for a yes-or-no value. A longer value fails with ERROR_MORE_DATA,
  // so a true answer means the value exists and is exactly one byte.
  return GetPrinterDataExW(printer, u"DsDriver", name, &type, &b, 1, &needed) == ERROR_SUCCESS && needed == 1;
}

TEST_F(DocSheet, DeviceSheetSavesAndPublishesUnlessTheStoredBlockIsNewer) {
  EXPECT_EQ(RunDevice(printer_, 0), 1);
  EXPECT_TRUE(HasDsValue(printer_, u"printDuplexSupported"));
  EXPECT_TRUE(HasDsValue(printer_, u"printStaplingSupported"));
  // RunDevice does not play the host's final destroy, so each added page is still counted as live.
  EXPECT_EQ(g_live, int(g_added.size())) << "the pages left to the host";
}

// The second write falls between INIT and SET_RESULT, so the sheet confirms a block older than the
// stored one. If both start at revision 2, the store then holds 7, and the sheet must leave it
// there.
TEST_F(DocSheet, DeviceSheetNeverOverwritesANewerRevision) {
  std::vector<BYTE> stored(pdrv::kPrinterDataBlockSize);
  // The size goes in as the capacity and may come back changed, which is why it is set again
  // before the second read.
  DWORD size = DWORD(stored.size());
  ASSERT_TRUE(pdrv::store_ReadChunkedKind(printer_, pdrv::kKindPrinterData, stored.data(), &size));
  const UINT32 revision = pdrv::entry::Num(8203, nullptr, stored.data());
  /* the sheet reads the block as it is now; another writer then stores a newer one */
  PROPSHEETUI_INFO info{};
  DEVICEPROPERTYHEADER h{sizeof h, 0, printer_, nullptr};
  info.cbSize = sizeof info;
  info.pfnComPropSheet = &HostFunction;
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(pdrv::ui_DeviceSheets(&info, 0), 1);
  ASSERT_TRUE(pdrv::entry::SetNum(8203, nullptr, stored.data(), INT32(revision + 5)));
  ASSERT_TRUE(pdrv::store_WriteChunkedKind(printer_, stored.data(), DWORD(stored.size()), pdrv::kKindPrinterData));
  SETRESULT_INFO result{sizeof result, 0, nullptr, CPSUI_OK};
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  // The answer does not tell whether anything was saved, so the checks after DESTROY read the
  // store itself.
  EXPECT_EQ(pdrv::ui_DeviceSheets(&info, reinterpret_cast<LPARAM>(&result)), 1)
      << "true whenever a sheet state is there";
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  pdrv::ui_DeviceSheets(&info, 0);
  size = DWORD(stored.size());
  ASSERT_TRUE(pdrv::store_ReadChunkedKind(printer_, pdrv::kKindPrinterData, stored.data(), &size));
  EXPECT_EQ(pdrv::entry::Num(8203, nullptr, stored.data()), revision + 5) << "the newer block stays";
  // Publishing is skipped along with the save; otherwise the published values would describe
  // settings that were not stored.
  EXPECT_FALSE(HasDsValue(printer_, u"printDuplexSupported")) << "nothing published";
}

TEST_F(DocSheet, UserDefinedPaperSizesComeFromTheirForms) {
  WCHAR name[64];
  pdrv::util_FormatCustomPaperName(nullptr, 3, name, 64);
  // Form sizes are in thousandths of a millimetre and the items hold tenths: 100000 by 150000 is
  // 100 by 150 mm, read back below as 1000 by 1500.
  FORM_INFO_1W form{FORM_USER, name, {100000, 150000}, {0, 0, 100000, 150000}};
  // The form must exist before INIT, which is when the sheet fills its working copy from the
  // forms.
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));
  DEVICEPROPERTYHEADER h{sizeof h, 0, printer_, nullptr};
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.pfnComPropSheet = &HostFunction;
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(pdrv::ui_DeviceSheets(&info, 0), 1);
  // UserData points to the live session, so the working block may be read only until DESTROY.
  const auto *session = reinterpret_cast<const pdrv::UiSession *>(info.UserData);
  const BYTE *pd = session->document->working.printerData;
  // Custom sizes are numbered from 1 and their items run on from the first, so size 3 is at offset
  // 2: 5891 for one dimension, 5911 for the other.
  EXPECT_EQ(pdrv::entry::Num(5889 + 2, nullptr, pd), 1000u);
  EXPECT_EQ(pdrv::entry::Num(5909 + 2, nullptr, pd), 1500u);
  EXPECT_EQ(pdrv::entry::Num(5889, nullptr, pd), 2100u) << "no form: A4";
  EXPECT_EQ(pdrv::entry::Num(5909, nullptr, pd), 2970u);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  pdrv::ui_DeviceSheets(&info, 0);
}

TEST_F(DocSheet, ReasonsWithoutTheirRecordsFail) {
  // The zeroed Reason is PROPSHEETUI_REASON_INIT, so the first call below is an INIT whose
  // lParamInit is null.
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), -1) << "no header";
  EXPECT_EQ(pdrv::ui_DocumentSheets(nullptr, 0), -1);
  DOCUMENTPROPERTYHEADER h{};
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  // The header is present now, but INIT never ran, so UserData is still zero and there is nothing
  // to save from.
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  SETRESULT_INFO result{sizeof result, 0, nullptr, CPSUI_OK};
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, reinterpret_cast<LPARAM>(&result)), -1) << "no sheet state";
  // This is a reason outside the defined set; it is refused rather than ignored.
  info.Reason = 9;
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), -1);
}

}  // namespace
}  // namespace doctest
