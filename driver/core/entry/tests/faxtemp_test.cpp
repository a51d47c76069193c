// The registry of direct-fax temporary files: records numbered from the
// smallest free number, only temp-folder paths recorded, and the purge
// on the virtual clock that deletes a file only inside the temp folder.
#include "faxtemp.h"

#include <algorithm>

#include "docevent_fixture.h"
#include "driver_context.h"
#include "model.h"
#include "pl/clock.h"
#include "records.h"

namespace doctest {
namespace {

class FaxTemp : public DocEvents {
 protected:
  void SetUp() override {
    pl::ClockSetVirtual(true, 1000);
    DocEvents::SetUp();
    context_ = pdrv::dctx_Open(printer_);
    ASSERT_NE(context_, nullptr);
    key_ = pdrv::store_GetRootText(context_, 1) + u"TempFile";
    window_ = MakeTestWindow(u"Owner");
    ASSERT_NE(window_, nullptr);
    WCHAR dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    temp_ = dir;
  }
  void TearDown() override {
    if (window_)
      DestroyWindow(window_);
    if (context_)
      pdrv::dctx_Close(context_);
    DocEvents::TearDown();
    pl::ClockSetVirtual(false);
  }
  std::u16string MakeFile(const std::u16string &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
    return path;
  }
  static bool Exists(const std::u16string &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  /* The record names under the key, in enumeration order. */
  std::vector<std::u16string> Records() {
    std::vector<std::u16string> out;
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
      return out;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD n = 64;
      if (RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      out.push_back(name);
    }
    RegCloseKey(k);
    std::sort(out.begin(), out.end());
    return out;
  }
  pdrv::DriverContext *context_ = nullptr;
  std::u16string key_, temp_;
  HWND window_ = nullptr;
};

TEST_F(FaxTemp, RecordsTakeTheSmallestFreeNumberAndOnlyTempPaths) {
  const std::u16string a = MakeFile(temp_ + u"QVFa.tmp"), b = MakeFile(temp_ + u"QVFb.tmp");
  EXPECT_TRUE(pdrv::store_RegisterFaxTempFile(context_, window_, a.c_str()));
  EXPECT_TRUE(pdrv::store_RegisterFaxTempFile(context_, window_, b.c_str()));
  std::u16string upper = a;
  for (auto &c : upper)
    c = char16_t(towupper(c));
  EXPECT_TRUE(pdrv::store_RegisterFaxTempFile(context_, window_, upper.c_str())) << "there already";
  EXPECT_EQ(Records(), (std::vector<std::u16string>{u"DFaxInfo_1", u"DFaxInfo_2"}));
  /* a path a document could name outside the temp folder is refused */
  const std::u16string outside = MakeFile(u"C:\\victim.txt");
  const struct {
    std::u16string path;
  } refused[] = {{outside}, {temp_ + u"..\\victim.txt"}, {u"\\\\server\\share\\x.tmp"}, {u""}};
  for (const auto &c : refused)
    EXPECT_FALSE(pdrv::store_RegisterFaxTempFile(context_, window_, c.path.c_str()));
  EXPECT_EQ(Records().size(), 2u);
  /* the first number freed is taken again */
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_WRITE, &k), ERROR_SUCCESS);
  RegDeleteValueW(k, u"DFaxInfo_1");
  RegCloseKey(k);
  const std::u16string c = MakeFile(temp_ + u"QVFc.tmp");
  EXPECT_TRUE(pdrv::store_RegisterFaxTempFile(context_, window_, c.c_str()));
  EXPECT_EQ(Records(), (std::vector<std::u16string>{u"DFaxInfo_1", u"DFaxInfo_2"}));
}

TEST_F(FaxTemp, PurgeKeepsFilesOfLiveWindowsOrForSevenDays) {
  const std::u16string kept = MakeFile(temp_ + u"QVFkeep.tmp"), gone = temp_ + u"QVFgone.tmp";
  MakeFile(gone);
  ASSERT_TRUE(pdrv::store_RegisterFaxTempFile(context_, window_, kept.c_str()));
  ASSERT_TRUE(pdrv::store_RegisterFaxTempFile(context_, window_, gone.c_str()));
  DeleteFileW(gone.c_str()); /* a missing file loses its record */
  pdrv::store_PurgeFaxTempFiles(context_, nullptr, nullptr);
  EXPECT_EQ(Records().size(), 1u);
  DestroyWindow(window_);
  window_ = nullptr;
  pdrv::store_PurgeFaxTempFiles(context_, nullptr, nullptr);
  EXPECT_TRUE(Exists(kept)) << "younger than 7 days";
  pl::ClockAdvance(uint64_t(pdrv::kFaxTempKeepSeconds + 60) * 1000);
  pdrv::store_PurgeFaxTempFiles(context_, nullptr, nullptr);
  EXPECT_FALSE(Exists(kept));
  EXPECT_TRUE(Records().empty());
}

TEST_F(FaxTemp, PurgeNeverDeletesAFileOutsideTheTempFolder) {
  /* a record written by hand (an older library, or a damaged value) that
   * names a file elsewhere: the value goes, the file stays */
  const std::u16string outside = MakeFile(u"C:\\keepme.txt");
  BYTE record[pdrv::kDFaxInfoSize] = {};
  std::memcpy(record, outside.c_str(), (outside.size() + 1) * 2);
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"DFaxInfo_1", 0, REG_BINARY, record, sizeof record);
  RegCloseKey(k);
  pl::ClockAdvance(uint64_t(pdrv::kFaxTempKeepSeconds + 60) * 1000);
  pdrv::store_PurgeFaxTempFiles(context_, nullptr, nullptr);
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Exists(outside));
}

}  // namespace
}  // namespace doctest
