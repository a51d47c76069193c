// Page-file sections and a module's shared data, in one process and
// across three.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "kernel32.h"
#include "pl/section.h"

namespace {

struct SrmSharedState {
  LONG attachCount;  // processes that attached
  LONG kindMask;     // kinds seen
};

const WCHAR *kModule = u"C:\\Windows\\System32\\QVSRM.dll";

// Adds one attach and a bit to the module's shared data and to a named
// section, after checking the section's tail is still zero.
PL_CHILD_MAIN(touch_shared) {
  auto *s = pl::ModuleShared<SrmSharedState>(u"qvsrm.DLL");  // other case, no folder: the same block
  if (!s) return 10;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return 14;
  InterlockedIncrement(&s->attachCount);
  InterlockedOr(&s->kindMask, 1 << std::stoi(args[0]));
  HANDLE h = OpenFileMappingW(FILE_MAP_WRITE, FALSE, u"Global\\QV.Shared");
  if (!h) return 11;
  auto *p = static_cast<LONG *>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
  if (!p) return 12;
  for (int i = 1; i < 65536 / 4; ++i) {
    if (p[i] != 0) return 13;
  }
  InterlockedIncrement(&p[0]);
  UnmapViewOfFile(p);
  CloseHandle(h);
  return 0;
}

TEST(Sections, SharedByNameAcrossThreeProcessesAndZeroFilled) {
  auto *s = pl::ModuleShared<SrmSharedState>(kModule);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->attachCount, 0);  // zero at the first attach
  InterlockedIncrement(&s->attachCount);
  HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, u"Global\\QV.Shared");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  for (int k : {1, 2}) {
    auto r = pl::test::RunChild("touch_shared", {std::to_string(k)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  EXPECT_EQ(s->attachCount, 3);
  EXPECT_EQ(s->kindMask, 6);
  auto *p = static_cast<LONG *>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 2);
  // The view keeps the section after its last handle closes.
  CloseHandle(h);
  HANDLE again = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\QV.Shared");
  EXPECT_NE(again, nullptr);
  CloseHandle(again);
  EXPECT_TRUE(UnmapViewOfFile(p));
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\QV.Shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Sections, ViewAccessAndArguments) {
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * 65536, "Sec");
  HANDLE ro = OpenFileMappingA(FILE_MAP_READ, FALSE, "Sec");
  ASSERT_NE(ro, nullptr);
  struct {
    HANDLE h;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
    DWORD error;  // 0: maps
  } cases[] = {
      {ro, FILE_MAP_READ, 0, 0, 0},
      {ro, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},   // more than the handle grants
      {h, FILE_MAP_ALL_ACCESS, 65536, 65536, 0},
      {h, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {h, FILE_MAP_READ, 0, 3 * 65536, ERROR_ACCESS_DENIED},  // past the end
  };
  for (const auto &c : cases) {
    SetLastError(0);
    void *p = MapViewOfFile(c.h, c.access, 0, c.offset, c.bytes);
    EXPECT_EQ(p == nullptr, c.error != 0);
    EXPECT_EQ(GetLastError(), c.error);
    if (p) UnmapViewOfFile(p);
  }
  // A name held by another kind, and a read-only section.
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, u"Clash");
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"Clash"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE rs = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  EXPECT_EQ(MapViewOfFile(rs, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE x : {h, ro, ev, rs}) CloseHandle(x);
}

}  // namespace
