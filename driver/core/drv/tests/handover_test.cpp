// The settings hand-over: N_Dev and TMBInfo as printer values and as
// per-user blobs, an older NDEV001 section laid over the defaults in a
// value but refused in a file, fax lists, stray bytes, a missing file and
// refused paths.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "chunked.h"
#include "fax.h"
#include "handover.h"
#include "kernel32.h"
#include "pl/le.h"
#include "printers.h"
#include "settings_items.h"

using namespace pdrv;

namespace {

const WCHAR kRoot[] = u"Software\\Orvanex\\QV Printer Driver Data\\";

BOOL FillDefaults(HANDLE, BYTE *ext) {
  memset(ext, 0xD5, kExtensionBlockSize);
  return TRUE;
}

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_SetPrinterDataOps(&kTestPrinterOps);
    for (DWORD i = 0; i < kExtensionBlockSize; ++i) ext_[i] = BYTE(i * 3);
    pl_put16(ext_.data(), 21048);  // the block's version word, as every load sets it
    list_.resize(fax_ListBytes(1));
    rec_PutTag(list_.data(), kFaxTag);
    pl_put16(&list_[16], 1);
    list_[kFaxListHeaderSize + 2] = '7';
  }
  void TearDown() override { store_SetPrinterDataOps(nullptr); }
  std::u16string TempFile(const char16_t *name) {
    WCHAR t[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, t);
    std::u16string p = std::u16string(t) + name;
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(h);
    return p;
  }
  TestPrinter printer_{u"Office QV"};
  std::vector<BYTE> ext_ = std::vector<BYTE>(kExtensionBlockSize);
  std::vector<BYTE> list_;
  const BYTE tmb_[5] = {1, 2, 3, 4, 5};
};

}  // namespace

TEST_F(HandOverTest, ValuesRoundTripInBothKinds) {
  for (int kind : {kHandOverPrinter, kHandOverUser}) {
    ASSERT_TRUE(store_SaveTransferData(printer_.Handle(), kRoot, nullptr, kind, list_.data(), WORD(list_.size()),
                                       ext_.data(), tmb_, 5))
        << kind;
    std::vector<BYTE> ext(kExtensionBlockSize);
    BYTE *list = nullptr, *tmb = nullptr;
    DWORD tmbLength = 0;
    ASSERT_TRUE(store_LoadTransferData(printer_.Handle(), kRoot, nullptr, kind, &list, ext.data(), &tmb, &tmbLength,
                                       FillDefaults))
        << kind;
    EXPECT_EQ(ext, ext_);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(0, memcmp(list, list_.data(), list_.size()));
    ASSERT_EQ(tmbLength, 5u);
    EXPECT_EQ(0, memcmp(tmb, tmb_, 5));
    GlobalFree(list);
    GlobalFree(tmb);
  }
  EXPECT_FALSE(store_SaveTransferData(printer_.Handle(), kRoot, nullptr, 4, nullptr, 0, ext_.data(), nullptr, 0));
  EXPECT_FALSE(store_SaveTransferData(printer_.Handle(), kRoot, nullptr, 2, nullptr, 0, ext_.data(), tmb_, 0));
}

TEST_F(HandOverTest, OlderSectionLaidOverDefaultsInAValue) {
  std::vector<BYTE> v(kDevHeaderSize + 100);
  rec_PutTag(v.data(), kDevTag);
  pl_put32(&v[16], 21047);
  pl_put32(&v[20], 100);
  memset(&v[24], 0x11, 100);
  ASSERT_TRUE(store_WriteChunkedValue(printer_.Handle(), v.data(), DWORD(v.size()), u"N_Dev", u"N_DevSize"));
  std::vector<BYTE> ext(kExtensionBlockSize, 0);
  ASSERT_TRUE(store_ReadDevValue(printer_.Handle(), kRoot, kHandOverPrinter, nullptr, ext.data(), FillDefaults));
  EXPECT_EQ(pl_get16(&ext[0]), 21048);
  EXPECT_EQ(ext[50], 0x11);
  EXPECT_EQ(ext[100], 0xD5);  // the defaults past the section's data
  // Without defaults to lay it over, it is refused.
  EXPECT_FALSE(store_ReadDevValue(printer_.Handle(), kRoot, kHandOverPrinter, nullptr, ext.data(), nullptr));
}

TEST_F(HandOverTest, TransferFiles) {
  const std::u16string path = TempFile(u"handover.bin");
  ASSERT_TRUE(store_SaveTransferData(nullptr, kRoot, path.c_str(), 0, nullptr, 0, ext_.data(), nullptr, 0));
  std::vector<BYTE> ext(kExtensionBlockSize);
  BYTE *list = reinterpret_cast<BYTE *>(1), *tmb = reinterpret_cast<BYTE *>(1);
  DWORD tmbLength = 9;
  ASSERT_TRUE(store_LoadTransferData(nullptr, kRoot, path.c_str(), 0, &list, ext.data(), &tmb, &tmbLength, nullptr));
  EXPECT_EQ(list, nullptr);  // no list in the file
  EXPECT_EQ(tmb, nullptr);   // TMB length 0
  EXPECT_EQ(tmbLength, 0u);
  EXPECT_EQ(ext, ext_);

  // A stray byte: loads when the list is not asked for, fails when it is.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFilePointer(h, 0, nullptr, FILE_END);
  DWORD w = 0;
  const BYTE stray = 0x42;
  WriteFile(h, &stray, 1, &w, nullptr);
  CloseHandle(h);
  EXPECT_TRUE(store_LoadTransferData(nullptr, kRoot, path.c_str(), 0, nullptr, ext.data(), nullptr, nullptr, nullptr));
  EXPECT_FALSE(store_LoadTransferData(nullptr, kRoot, path.c_str(), 0, &list, ext.data(), nullptr, nullptr, nullptr));

  // An older section is refused in a file (no printer defaults there).
  h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  BYTE version[4];
  pl_put32(version, 21047);
  SetFilePointer(h, 16, nullptr, FILE_BEGIN);
  WriteFile(h, version, 4, &w, nullptr);
  CloseHandle(h);
  EXPECT_FALSE(store_LoadTransferData(nullptr, kRoot, path.c_str(), 0, nullptr, ext.data(), nullptr, nullptr, nullptr));

  // A missing file, and paths outside the temp folder, fail alike.
  WCHAR t[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, t);
  const std::u16string missing = std::u16string(t) + u"none.bin";
  EXPECT_FALSE(store_SaveTransferData(nullptr, kRoot, missing.c_str(), 0, nullptr, 0, ext_.data(), nullptr, 0));
  for (const std::u16string &bad : {std::u16string(u"C:\\Windows\\win.ini"), std::u16string(t) + u"..\\x.bin",
                                    std::u16string(u"\\\\.\\pipe\\x"), std::u16string(u"\\\\server\\share\\x")}) {
    EXPECT_FALSE(store_SaveTransferData(nullptr, kRoot, bad.c_str(), 0, nullptr, 0, ext_.data(), nullptr, 0));
    EXPECT_FALSE(store_LoadTransferData(nullptr, kRoot, bad.c_str(), 0, nullptr, ext.data(), nullptr, nullptr, nullptr));
  }
}
