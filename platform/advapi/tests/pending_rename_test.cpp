// MoveFileEx's delayed form, once the registry is loaded, lands in the
// Session Manager's PendingFileRenameOperations as Windows keeps it.
#include <gtest/gtest.h>

#include <string>

#include "pl/identity.h"
#include "windows.h"

namespace {

TEST(PendingRename, DelayedMoveIsRecordedInTheRegistry) {
  if (!pl::ProcessIsAdministrator()) {
    GTEST_SKIP() << "delayed renames need an administrator";
  }
  HANDLE f = CreateFileW(u"C:\\old.dll", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  ASSERT_TRUE(MoveFileExW(u"C:\\old.dll", u"C:\\new.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExW(u"C:\\new.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));

  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  WCHAR buf[256];
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  std::u16string got(buf, size / sizeof(WCHAR));
  std::u16string want = std::u16string(u"\\??\\C:\\old.dll") + u'\0' + u"!\\??\\C:\\new.dll" + u'\0' +
                        u"\\??\\C:\\new.dll" + u'\0' + u'\0' + u'\0';
  EXPECT_EQ(got, want);
}

}  // namespace
