// The document sheet's callback driven as the common sheet host drives
// it, with a recording host in place of compstui and comctl32: the pages
// added at INIT, the header, the save at SET_RESULT, DESTROY.
#include "doc_sheet.h"

#include "docevent_fixture.h"
#include "entry_items.h"
#include "hostcalls.h"
#include "pathcheck.h"
#include "settings_blocks.h"

namespace doctest {
namespace {

std::vector<PROPSHEETPAGEW> g_created; /* pages the host was asked to make */
int g_live = 0;                        /* pages made and not destroyed     */

HPROPSHEETPAGE WINAPI CreatePage(LPCPROPSHEETPAGEW page) {
  g_created.push_back(*page);
  ++g_live;
  return reinterpret_cast<HPROPSHEETPAGE>(uintptr_t(0x1000 + g_created.size()));
}
BOOL WINAPI DestroyPage(HPROPSHEETPAGE) {
  --g_live;
  return TRUE;
}
std::vector<LPARAM> g_added; /* pages added to the sheet */
LONG_PTR CALLBACK HostFunction(HANDLE, UINT function, LPARAM page, LPARAM) {
  if (function != CPSFUNC_ADD_HPROPSHEETPAGE)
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
    calls_ = pdrv::ui_HostCalls();
    calls_.createPage = &CreatePage;
    calls_.destroyPage = &DestroyPage;
    pdrv::ui_SetHostCalls(&calls_);
  }
  void TearDown() override {
    pdrv::ui_SetHostCalls(nullptr);
    DocEvents::TearDown();
  }
  /* Runs one sheet to its end with the user's `answer`; the output. */
  std::vector<BYTE> Run(LONG answer, DWORD fMode, LONG *setResult) {
    std::vector<BYTE> out(pdrv::kSettingsBlockSize, 0xEE);
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer_;
    h.pszPrinterName = name_.data();
    h.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
    h.cbOut = 1576;
    h.fMode = fMode;
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.hComPropSheet = reinterpret_cast<HANDLE>(uintptr_t(0x77));
    info.pfnComPropSheet = &HostFunction;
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
    EXPECT_EQ(info.Result, ULONG_PTR(answer));
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), 1);
    EXPECT_EQ(g_live, 0) << "every page destroyed with the sheet";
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
  std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
  DWORD units = 0;
  const WCHAR *path = pdrv::entry::Text(374, out.data(), pd.data(), &units);
  ASSERT_NE(path, nullptr);
  const std::u16string file(path, units);
  EXPECT_TRUE(pdrv::store_IsSafeSettingsPath(file.c_str(), file.size() + 1)) << "an application's transfer file";
  EXPECT_EQ(pdrv::entry::Num(439, out.data(), pd.data()), 1u);
}

TEST_F(DocSheet, ACancelledSheetSavesNothing) {
  LONG r = 0;
  const std::vector<BYTE> out = Run(CPSUI_CANCEL, DM_COPY, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out[0], 0xEE) << "the output untouched";
}

TEST_F(DocSheet, ReasonsWithoutTheirRecordsFail) {
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), -1) << "no header";
  EXPECT_EQ(pdrv::ui_DocumentSheets(nullptr, 0), -1);
  DOCUMENTPROPERTYHEADER h{};
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  SETRESULT_INFO result{sizeof result, 0, nullptr, CPSUI_OK};
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, reinterpret_cast<LPARAM>(&result)), -1) << "no sheet state";
  info.Reason = 9;
  EXPECT_EQ(pdrv::ui_DocumentSheets(&info, 0), -1);
}

}  // namespace
}  // namespace doctest
