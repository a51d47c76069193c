// The job pipeline's temp files and printer output: names, records and
// the sweep of what a killed job left, the disk-full prompt on a write
// the kernel fails, WritePrinter in pieces and the RAW job.
#include <gtest/gtest.h>
#include <errno.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "advapi32.h"
#include "child.h"
#include "kernel32.h"
#include "pl/msgbox.h"
#include "pl/spoolhook.h"
#include "pl/syscalls.h"
#include "sample_printer.h"
#include "spool.h"
#include "job.h"
#include "winspool.h"

namespace {

using namespace pdrv;

std::u16string TempDir() {
  WCHAR dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  std::u16string d = dir;
  if (!d.empty() && d.back() == u'\\') d.pop_back();
  return d;
}

bool Exists(const std::u16string &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool HasRecord(const std::u16string &path) {
  WCHAR key[2 * MAX_PATH + 64];
  if (!spool_RecordKey(path.c_str(), key, sizeof key / sizeof key[0])) return false;
  HKEY k = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, key, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void MakeFile(const std::u16string &path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(f, "x", 1, &put, nullptr);
  CloseHandle(f);
}

/* The kernel's write failing the next `g_failWrites` calls with ENOSPC. */
int g_failWrites = 0;
ptrdiff_t FailingWrite(int fd, const void *p, size_t n) {
  if (g_failWrites > 0) {
    --g_failWrites;
    errno = ENOSPC;
    return -1;
  }
  auto real = reinterpret_cast<ptrdiff_t (*)(int, const void *, size_t)>(pl::StandardSystemCall("write"));
  return real(fd, p, n);
}

TEST(SpoolTempFiles, NamesRecordsAndTheObjectsBounds) {
  WCHAR name[MAX_PATH];
  ASSERT_TRUE(spool_MakeTempNameWithPrefix(name, nullptr));
  EXPECT_TRUE(spool_IsOwnTempName(name)) << "QVP, hex digits, .tmp in the temp folder";
  DeleteFileW(name);
  // The record key turns every backslash into a slash below the base.
  WCHAR key[2 * MAX_PATH + 64];
  ASSERT_TRUE(spool_RecordKey(u"c:\\tmp\\a.tmp", key, sizeof key / sizeof key[0]));
  EXPECT_EQ(std::u16string(key), std::u16string(spool_GetRegistryBase()) + u"TempFile\\c:/tmp/a.tmp");
  struct {
    const char16_t *path;
    bool own;
  } names[] = {
      {u"QVP1a2F.TMP", true},   {u"qvpff.tmp", true},       {u"QVR12.tmp", false},
      {u"QVP12.tmp.exe", false}, {u"QVPxyz.tmp", false},    {u"QVP.tmp", false},
  };
  for (auto &n : names) {
    std::u16string p = TempDir() + u"\\" + n.path;
    EXPECT_EQ(bool(spool_IsOwnTempName(p.c_str())), n.own) << std::string(p.begin(), p.end());
  }
  EXPECT_FALSE(spool_IsOwnTempName(u"C:\\elsewhere\\QVP12.tmp")) << "not one of the naming folders";

  SpoolTempFile f;
  spool_Init(&f, FALSE, nullptr);
  EXPECT_EQ(spool_Write(&f, "a", 1), -1) << "closed";
  ASSERT_EQ(spool_Open(&f), 0);
  const std::u16string path = f.path;
  EXPECT_TRUE(HasRecord(path));
  EXPECT_EQ(spool_Write(&f, "abcdef", 6), 6);
  EXPECT_EQ(spool_GetSize(&f), 6);
  EXPECT_EQ(spool_Seek(&f, 7), -1) << "beyond the size";
  EXPECT_EQ(spool_Seek(&f, 2), 2);
  char buf[8] = {};
  EXPECT_EQ(spool_Read(&f, buf, 5), -1) << "more than remains";
  EXPECT_EQ(spool_Read(&f, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  // A write that would pass 4 GiB fails, leaving the file as it was.
  f.position = 0xFFFFFFF0u;
  EXPECT_EQ(spool_Write(&f, "0123456789abcdefXYZ", 19), -1);
  f.position = 6;
  EXPECT_EQ(spool_Delete(&f), 0);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(HasRecord(path));
  EXPECT_EQ(f.path[0], 0);
}

/* The kernel's open refusing every file. */
int RefusingOpen(const char *, int, ...) {
  errno = EACCES;
  return -1;
}

TEST(SpoolTempFiles, NoFolderGivingANameFailsWithoutASharedFallback) {
  ASSERT_TRUE(pl::SetSystemCall("open", reinterpret_cast<void *>(&RefusingOpen)));
  WCHAR name[MAX_PATH] = u"x";
  const BOOL made = spool_MakeTempNameWithPrefix(name, nullptr);
  SpoolTempFile f;
  spool_Init(&f, FALSE, nullptr);
  const int opened = spool_Open(&f);
  pl::SetSystemCall("open", nullptr);
  EXPECT_FALSE(made);
  EXPECT_EQ(name[0], 0) << "no fixed name such as c:\\qvvkl.tmp";
  EXPECT_EQ(opened, -1);
  EXPECT_EQ(f.path[0], 0);
}

TEST(SpoolTempFiles, TheSweepDeletesOnlyOurOwnLeftFiles) {
  // Left behind: a stale file of ours, a record whose file is gone, a file
  // a running job holds, and a foreign file someone recorded.
  const std::u16string stale = TempDir() + u"\\QVPA1.tmp", missing = TempDir() + u"\\QVPA2.tmp",
                       held = TempDir() + u"\\QVPA3.tmp", foreign = u"C:\\precious.doc";
  for (const auto &p : {stale, held, foreign}) MakeFile(p);
  for (const auto &p : {stale, missing, held, foreign}) ASSERT_EQ(spool_RecordFile(p.c_str()), 0);
  HANDLE hold = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  EXPECT_EQ(spool_SweepOld(), 0);
  EXPECT_FALSE(Exists(stale));
  EXPECT_FALSE(HasRecord(stale));
  EXPECT_FALSE(HasRecord(missing));
  EXPECT_TRUE(Exists(held)) << "a running job's file is not deleted";
  EXPECT_FALSE(HasRecord(held)) << "its record is dropped (the job's own delete then finds none)";
  EXPECT_TRUE(Exists(foreign)) << "a record never makes the sweep delete a file not ours";
  EXPECT_TRUE(HasRecord(foreign));
  CloseHandle(hold);
}

TEST(SpoolTempFiles, AFailedWriteAsksAndRetriesOrGivesUp) {
  struct Case {
    int answer;  // the box's answer (0: no desktop)
    int result;
    int usable;
  } cases[] = {{IDOK, 3, 1}, {IDCANCEL, -1, 0}, {0, -1, 0}};
  for (const Case &c : cases) {
    SpoolTempFile f;
    spool_Init(&f, FALSE, nullptr);
    ASSERT_EQ(spool_Open(&f), 0);
    std::u16string text;
    int asked = 0;
    pl::SetMessageBoxHook([&](HWND, const WCHAR *t, const WCHAR *, UINT) {
      ++asked;
      text = t;
      return c.answer;
    });
    ASSERT_TRUE(pl::SetSystemCall("write", reinterpret_cast<void *>(&FailingWrite)));
    g_failWrites = 1;
    EXPECT_EQ(spool_Write(&f, "abc", 3), c.result) << c.answer;
    pl::SetSystemCall("write", nullptr);
    pl::SetMessageBoxHook(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.usable, c.usable);
    EXPECT_NE(text.find(std::u16string(1, f.path[0] >= u'a' ? char16_t(f.path[0] - 32) : f.path[0]) + u"ドライブ"),
              std::u16string::npos)
        << "the built-in text names the drive";
    if (c.result > 0) EXPECT_EQ(spool_GetSize(&f), 3);
    else EXPECT_EQ(spool_Write(&f, "a", 1), -1) << "unusable for the rest of the job";
    spool_Delete(&f);
  }
}

}  // namespace

/* Opens a temp file, tells the parent and waits to be killed. */
PL_CHILD_MAIN(temp_victim) {
  HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TempVictimReady");
  if (!ready) return 1;
  SpoolTempFile f;
  spool_Init(&f, FALSE, nullptr);
  if (spool_Open(&f) != 0 || spool_Write(&f, "page", 4) != 4) return 2;
  HANDLE out = CreateFileW(u"C:\\victim.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(out, f.path, DWORD(lstrlenW(f.path) * 2), &put, nullptr);
  CloseHandle(out);
  SetEvent(ready);
  for (;;) Sleep(1000);
}

namespace {

TEST(SpoolTempFiles, AKilledJobsFileIsSweptByTheNext) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"TempVictimReady");
  ASSERT_NE(ready, nullptr);
  auto child = pl::test::RunChild("temp_victim", {}, {.wait = false});
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  pl::test::KillChild(child);
  WCHAR path[MAX_PATH] = {};
  HANDLE in = CreateFileW(u"C:\\victim.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  ReadFile(in, path, sizeof path - 2, &got, nullptr);
  CloseHandle(in);
  ASSERT_TRUE(Exists(path)) << "the killed job left its file";
  ASSERT_TRUE(HasRecord(path));
  EXPECT_EQ(spool_SweepOld(), 0);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(HasRecord(path));
  CloseHandle(ready);
}

TEST(SpoolPrinterOutput, PiecesOfAMillionBytesAndARawJob) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  DWORD put = 7;
  EXPECT_FALSE(spool_WritePrinter(nullptr, "a", 1, &put));
  EXPECT_TRUE(spool_WritePrinter(printer.handle(), nullptr, 0, &put));
  EXPECT_EQ(put, 0u);
  EXPECT_FALSE(spool_WritePrinter(printer.handle(), nullptr, 1, &put));
  ASSERT_TRUE(SetPrinterW(printer.handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  HANDLE job = spool_OpenRawJob(printer.handle(), u"raw job");
  ASSERT_NE(job, nullptr);
  std::vector<BYTE> big(2500000, 0x5A);
  EXPECT_TRUE(spool_WritePrinter(job, big.data(), DWORD(big.size()), &put));
  EXPECT_EQ(put, 2500000u);
  // A failed first part ends the call with nothing reported written.
  pl::SpoolerFailNext("WritePrinter", 1, ERROR_DISK_FULL);
  EXPECT_FALSE(spool_WritePrinter(job, big.data(), DWORD(big.size()), &put));
  EXPECT_EQ(put, 0u);
  EXPECT_TRUE(spool_CloseRawJob(job));
  DWORD need = 0, count = 0;
  EnumJobsW(printer.handle(), 0, 10, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need ? need : 1);
  ASSERT_TRUE(EnumJobsW(printer.handle(), 0, 10, 1, buf.data(), DWORD(buf.size()), &need, &count));
  ASSERT_EQ(count, 1u);
  const auto *info = reinterpret_cast<JOB_INFO_1W *>(buf.data());
  EXPECT_EQ(std::u16string(info->pDocument), u"raw job");
  // A failed StartDocPrinterW leaves no open handle behind and gives null.
  pl::SpoolerFailNext("StartDocPrinterW", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(spool_OpenRawJob(printer.handle(), u"refused"), nullptr);
}

}  // namespace
