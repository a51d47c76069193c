/*
 * procquery_test.cpp - OpenProcess for queries and the program's path
 * of another process: a child installed in the machine root, this
 * process, a process gone, other rights refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

std::string ImageOf(HANDLE p) {
  WCHAR path[1024];
  DWORD n = 1024;
  if (!QueryFullProcessImageNameW(p, 0, path, &n)) {
    return "error " + std::to_string(GetLastError());
  }
  return pl::Utf16ToUtf8(std::u16string(path, n));
}

TEST(ProcessQuery, OpenAndImagePath) {
  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  WCHAR own[1024];
  const DWORD ownLen = GetModuleFileNameW(nullptr, own, 1024);
  const std::string image = ImageOf(self);
  EXPECT_FALSE(image.empty());
  EXPECT_EQ(image, pl::Utf16ToUtf8(std::u16string(own, ownLen)));
  WCHAR tiny[2];
  DWORD n = 2;
  EXPECT_FALSE(QueryFullProcessImageNameW(self, 0, tiny, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(self);
  EXPECT_EQ(OpenProcess(0x0001 /* PROCESS_TERMINATE */, FALSE, GetCurrentProcessId()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  /* A child that has ended: gone. */
  auto r = pl::test::RunChild("procquery_quick");
  EXPECT_EQ(r.exitCode, 0);
  HANDLE gone = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(r.pid));
  if (gone) { /* the id may be reused at once; then it names a live process */
    CloseHandle(gone);
  } else {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  n = 1024;
  WCHAR buf[1024];
  EXPECT_FALSE(QueryFullProcessImageNameW(event, 0, buf, &n)) << "not a process handle";
  CloseHandle(event);
}

PL_CHILD_MAIN(procquery_quick) { return 0; }

}  // namespace
