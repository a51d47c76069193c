// Tests of files: dispositions, data and positions, sharing between
// handles and processes, attributes, whole-file operations, searches,
// temporary names, mappings and delayed renames.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "child.h"
#include "kernel32.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/syscalls.h"

namespace {

HANDLE Open(const WCHAR *path, DWORD access, DWORD share, DWORD disp, DWORD flags = 0) {
  return CreateFileW(path, access, share, nullptr, disp, flags, nullptr);
}

void Put(const WCHAR *path, const std::string &data) {
  HANDLE h = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  ASSERT_EQ(n, data.size());
  CloseHandle(h);
}

std::string Get(const WCHAR *path) {
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    return "<missing>";
  }
  std::string out;
  char buf[256];
  DWORD n;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
    out.append(buf, n);
  }
  CloseHandle(h);
  return out;
}

TEST(File, Dispositions) {
  const WCHAR *f = u"C:\\disp.txt";
  const struct {
    DWORD disp;
    bool exists;      // the file is there before
    bool ok;          // the open succeeds
    DWORD lastError;  // last error after the call
    const char *after;// content afterwards
  } cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, 0, ""},
      {0, true, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const auto &c : cases) {
    DeleteFileW(f);
    if (c.exists) {
      Put(f, "old");
    }
    SetLastError(12345);
    HANDLE h = Open(f, GENERIC_READ | GENERIC_WRITE, 0, c.disp);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok) << c.disp << " " << c.exists;
    EXPECT_EQ(GetLastError(), c.lastError) << c.disp << " " << c.exists;
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
    EXPECT_EQ(Get(f), c.after) << c.disp << " " << c.exists;
  }
  // A missing folder is a path error; TRUNCATE_EXISTING needs write access.
  EXPECT_EQ(Open(u"C:\\nodir\\x.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(f, GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(File, ReadWriteSeekAndSize) {
  HANDLE h = Open(u"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456");
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 2u);
  // At the end: TRUE with nothing read.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // Before the start: INVALID_SET_FILE_POINTER and ERROR_NEGATIVE_SEEK.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // The high-word protocol: beyond 4 GiB with the high half.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  LARGE_INTEGER pos;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, (1ll << 32) + 16);
  // SetEndOfFile at 6 cuts the file.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 6);
  // A positioned read at an offset.
  OVERLAPPED ov = {};
  ov.Offset = 2;
  ASSERT_TRUE(ReadFile(h, buf, 2, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "23");
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  CloseHandle(h);

  // Access is checked per handle.
  h = Open(u"C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(File, WriteFaultIsReported) {
  HANDLE h = Open(u"C:\\full.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto failing = +[](int, const void *, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  ASSERT_TRUE(pl::SetSystemCall("write", reinterpret_cast<void *>(failing)));
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 0u);
  pl::ResetSystemCalls();
  CloseHandle(h);
}

// Which second open is refused, given the first handle's access and share.
TEST(File, SharingBetweenHandles) {
  Put(u"C:\\shared.txt", "x");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
              SD = FILE_SHARE_DELETE;
  const struct {
    DWORD a1, s1, a2, s2;
    bool ok;
  } cases[] = {
      {R, SR, R, SR, true},          {R, SR, W, SR, false},     {R | W, SR | SW, R, SR, false},
      {R, SR | SW, W, SR | SW, true},{W, SR, R, SR, false},     {W, SR, R, SR | SW, true},
      {R, 0, R, SR | SW, false},     {0, 0, R, 0, true},        {W, SW, W, SW, true},
      {R | W, 0, FILE_READ_ATTRIBUTES, 0, true},
  };
  for (const auto &c : cases) {
    HANDLE h1 = Open(u"C:\\shared.txt", c.a1, c.s1, OPEN_EXISTING);
    ASSERT_NE(h1, INVALID_HANDLE_VALUE);
    HANDLE h2 = Open(u"C:\\SHARED.TXT", c.a2, c.s2, OPEN_EXISTING);
    EXPECT_EQ(h2 != INVALID_HANDLE_VALUE, c.ok) << c.a1 << "/" << c.s1 << " then " << c.a2 << "/" << c.s2;
    if (h2 != INVALID_HANDLE_VALUE) {
      CloseHandle(h2);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(h1);
  }
  // Delete and rename need FILE_SHARE_DELETE of every open handle.
  HANDLE h = Open(u"C:\\shared.txt", R, SR, OPEN_EXISTING);
  EXPECT_FALSE(DeleteFileW(u"C:\\shared.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(u"C:\\shared.txt", u"C:\\moved.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // CREATE_ALWAYS on a file in use does not truncate it first.
  EXPECT_EQ(Open(u"C:\\shared.txt", W, SR, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(Get(u"C:\\shared.txt"), "x");
  h = Open(u"C:\\shared.txt", R, SR | SD, OPEN_EXISTING);
  EXPECT_TRUE(DeleteFileW(u"C:\\shared.txt"));
  CloseHandle(h);
}

PL_CHILD_MAIN(hold_open) {
  // Opens the file without sharing and waits until told to stop.
  HANDLE h = CreateFileW(u"C:\\inuse.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return 2;
  }
  Put(u"C:\\ready.flag", "1");
  for (int i = 0; i < 6000 && GetFileAttributesW(u"C:\\stop.flag") == INVALID_FILE_ATTRIBUTES; ++i) {
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return 0;
}

PL_CHILD_MAIN(try_open) {
  HANDLE h = CreateFileW(u"C:\\inuse.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 32 : 1;
}

TEST(File, SharingBetweenProcessesAndAfterACrash) {
  Put(u"C:\\inuse.txt", "data");
  // Another process holds it: this one is refused, and the reverse.
  auto holder = pl::test::RunChild("hold_open", {}, {.wait = false});
  for (int i = 0; i < 2000 && GetFileAttributesW(u"C:\\ready.flag") == INVALID_FILE_ATTRIBUTES; ++i) {
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  ASSERT_NE(GetFileAttributesW(u"C:\\ready.flag"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Open(u"C:\\inuse.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The holder dies without closing: the file is free again.
  pl::test::KillChild(holder);
  EXPECT_EQ(pl::test::RunChild("try_open").exitCode, 0);
  HANDLE h = Open(u"C:\\inuse.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pl::test::RunChild("try_open").exitCode, 32);
  CloseHandle(h);
}

TEST(File, AttributesAndReadOnly) {
  Put(u"C:\\attr.txt", "a");
  EXPECT_EQ(GetFileAttributesW(u"C:\\attr.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\none\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  ASSERT_TRUE(SetFileAttributesW(u"C:\\attr.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"C:\\attr.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Read-only refuses writing, truncating and deleting, even to root.
  EXPECT_EQ(Open(u"C:\\attr.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"C:\\attr.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE h = Open(u"C:\\attr.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(SetFileAttributesW(u"C:\\attr.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\attr.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  WIN32_FILE_ATTRIBUTE_DATA d;
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\attr.txt", GetFileExInfoStandard, &d));
  EXPECT_EQ(d.nFileSizeLow, 1u);
  EXPECT_TRUE(DeleteFileW(u"C:\\attr.txt"));

  // Times: what SetFileTime writes, GetFileTime reads.
  h = Open(u"C:\\times.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  FILETIME w = {0x12345600, 0x01D00000};  // a time in 2014
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &w));
  FILETIME got;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwHighDateTime, w.dwHighDateTime);
  EXPECT_EQ(got.dwLowDateTime, w.dwLowDateTime);
  CloseHandle(h);
}

TEST(File, FoldersCopyMove) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Work\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  Put(u"C:\\Work\\one.txt", "one");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work\\one.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(DeleteFileW(u"C:\\Work"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Opening a folder needs backup semantics.
  EXPECT_EQ(Open(u"C:\\Work", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  HANDLE dir = Open(u"C:\\Work", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_NE(dir, INVALID_HANDLE_VALUE);
  CloseHandle(dir);

  ASSERT_TRUE(CopyFileW(u"C:\\Work\\one.txt", u"C:\\Work\\two.txt", TRUE));
  EXPECT_EQ(Get(u"C:\\Work\\two.txt"), "one");
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\one.txt", u"C:\\Work\\two.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  Put(u"C:\\Work\\one.txt", "newer");
  ASSERT_TRUE(CopyFileW(u"C:\\Work\\one.txt", u"C:\\Work\\two.txt", FALSE));
  EXPECT_EQ(Get(u"C:\\Work\\two.txt"), "newer");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\two.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\one.txt", u"C:\\Work\\two.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\two.txt", FILE_ATTRIBUTE_NORMAL));

  EXPECT_FALSE(MoveFileW(u"C:\\Work\\one.txt", u"C:\\Work\\two.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Put(u"C:\\Work\\one.txt", "replacement");
  ASSERT_TRUE(MoveFileExW(u"C:\\Work\\one.txt", u"C:\\Work\\two.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Get(u"C:\\Work\\two.txt"), "replacement");
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\one.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MoveFileW(u"C:\\Work\\gone.txt", u"C:\\Work\\x.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(MoveFileW(u"C:\\Work", u"C:\\Moved"));
  EXPECT_EQ(Get(u"C:\\Moved\\two.txt"), "replacement");
}

TEST(File, DelayedRenameIsRecorded) {
  // Root in the test: an administrator.
  ASSERT_TRUE(MoveFileExW(u"C:\\Windows\\System32\\old.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\tmp\\new.dll", "C:\\Windows\\target.dll",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  std::u16string sys = sizeof(void *) == 4 ? u"SysWOW64" : u"System32";
  std::vector<std::u16string> want = {u"\\??\\C:\\Windows\\" + sys + u"\\old.dll", u"",
                                      u"\\??\\C:\\tmp\\new.dll", u"!\\??\\C:\\Windows\\target.dll"};
  EXPECT_EQ(pl::PendingRenamesFromFile(), want);
  EXPECT_FALSE(MoveFileExW(u"C:\\a", u"C:\\b", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The registry library's hook takes over.
  static std::vector<std::u16string> seen;
  pl::SetPendingRenameHook([](const std::u16string &a, const std::u16string &b) -> DWORD {
    seen = {a, b};
    return ERROR_SUCCESS;
  });
  ASSERT_TRUE(MoveFileExW(u"C:\\x.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  pl::SetPendingRenameHook(nullptr);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"\\??\\C:\\x.txt", u""}));
  EXPECT_EQ(pl::PendingRenamesFromFile().size(), 4u);
}

PL_CHILD_MAIN(delay_rename) {
  return MoveFileExW(u"C:\\x.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 0 : static_cast<int>(GetLastError());
}

TEST(File, DelayedRenameNeedsAdministrator) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  auto r = pl::test::RunChild("delay_rename", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, ERROR_ACCESS_DENIED) << r.output;
}

TEST(Find, WildcardsAndOrder) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\F", nullptr));
  for (const WCHAR *n : {u"C:\\F\\b.TXT", u"C:\\F\\a.txt", u"C:\\F\\noext", u"C:\\F\\c.txt.bak", u"C:\\F\\ab.ini"}) {
    Put(n, "x");
  }
  ASSERT_TRUE(CreateDirectoryW(u"C:\\F\\Sub", nullptr));
  auto list = [](const WCHAR *pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA d;
    std::string p(pattern, pattern + std::u16string(pattern).size());
    HANDLE h = FindFirstFileA(p.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) {
      out.push_back("error " + std::to_string(GetLastError()));
      return out;
    }
    do {
      out.push_back(d.cFileName);
    } while (FindNextFileA(h, &d));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(h);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list(u"C:\\F\\*.*"), (V{".", "..", "a.txt", "ab.ini", "b.TXT", "c.txt.bak", "noext", "Sub"}));
  EXPECT_EQ(list(u"C:\\f\\*.TXT"), (V{"a.txt", "b.TXT"}));
  EXPECT_EQ(list(u"C:\\F\\?.txt"), (V{"a.txt", "b.TXT"}));
  EXPECT_EQ(list(u"C:\\F\\a?.*"), (V{"ab.ini"}));
  EXPECT_EQ(list(u"C:\\F\\noext.*"), (V{"noext"}));
  EXPECT_EQ(list(u"C:\\F\\*."), (V{".", "..", "noext", "Sub"}));
  EXPECT_EQ(list(u"C:\\F\\SUB"), (V{"Sub"}));
  EXPECT_EQ(list(u"C:\\F\\*.doc"), (V{"error 2"}));
  EXPECT_EQ(list(u"C:\\nowhere\\*.*"), (V{"error 3"}));
  // No "." or ".." at a drive root.
  V root = list(u"C:\\*");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root[0], ".");
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(u"C:\\F\\Sub", &w);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x1234)));
  EXPECT_TRUE(FindClose(h));
}

TEST(TempFileName, UniqueAndCreated) {
  WCHAR name[MAX_PATH];
  std::vector<std::u16string> seen;
  for (int i = 0; i < 50; ++i) {
    UINT n = GetTempFileNameW(u"C:\\Windows\\Temp", u"QVPX", 0, name);
    ASSERT_NE(n, 0u);
    std::u16string s(name);
    EXPECT_EQ(s.rfind(u"C:\\Windows\\Temp\\QVP", 0), 0u);
    EXPECT_EQ(GetFileAttributesW(name), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << i;
    for (const auto &o : seen) {
      EXPECT_NE(o, s);
    }
    seen.push_back(s);
  }
  // A given number only forms the name.
  char a[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA("C:\\nowhere\\", "$$$", 0x1ab, a), 0x1abu);
  EXPECT_STREQ(a, "C:\\nowhere\\$$$01AB.tmp");
  EXPECT_EQ(GetTempFileNameW(u"C:\\nowhere", u"QVF", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(Mapping, ReadsTheFileAndOutlivesItsHandle) {
  std::string data(70000, 'a');
  data[65536] = 'Z';
  Put(u"C:\\desc.bin", data);
  HANDLE f = Open(u"C:\\desc.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  CloseHandle(f);
  const char *v = static_cast<const char *>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(v, nullptr);
  CloseHandle(m);
  EXPECT_EQ(std::string(v, data.size()), data);
  const char *v2 = static_cast<const char *>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 0));
  EXPECT_EQ(v2, nullptr);  // the mapping handle is closed
  EXPECT_TRUE(UnmapViewOfFile(v));
  EXPECT_FALSE(UnmapViewOfFile(v));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

  f = Open(u"C:\\desc.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  v2 = static_cast<const char *>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 4));
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2[0], 'Z');
  UnmapViewOfFile(v2);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(m);
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(f);
  // An empty file cannot be mapped.
  Put(u"C:\\empty.bin", "");
  f = Open(u"C:\\empty.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  CloseHandle(f);
}

}  // namespace

// A copied program can still be started: the copy takes the source's
// execute bits, and a plain file's copy gets none.
TEST(File, CopyKeepsAProgramsExecuteBits) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Bin", nullptr));
  const struct {
    const char *name;
    mode_t mode;
  } cases[] = {{"tool.exe", 0755}, {"notes.txt", 0644}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = pl::RootPath(std::string("drives/c/Bin/") + c.name);
    { FILE *f = fopen(from.c_str(), "w"); ASSERT_NE(f, nullptr); fputs("x", f); fclose(f); }
    ASSERT_EQ(chmod(from.c_str(), c.mode), 0);
    std::u16string src = u"C:\\Bin\\", dst = u"C:\\Bin\\copy-";
    for (const char *p = c.name; *p; ++p) src += char16_t(*p), dst += char16_t(*p);
    ASSERT_TRUE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
    struct stat st;
    ASSERT_EQ(stat((from.substr(0, from.size() - strlen(c.name)) + "copy-" + c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, c.mode & 0111);
  }
}
