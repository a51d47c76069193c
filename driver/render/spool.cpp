/*
 * spool.cpp - the job pipeline's temp files, their registry records and
 * sweep, the disk-full prompt, and printer output in pieces (spool.h).
 *
 * A temp file's record is what lets the next job clean up after a job
 * that was killed: the sweep deletes only files whose names are our own
 * temp names in the directories we name them in, so a record written by
 * anyone else can never make it delete another file.
 */
#include "spool.h"

#include <string.h>
#include <wchar.h>

#include "advapi32.h"
#include "dmalink.h"
#include "job.h"
#include "kernel32.h"
#include "log.h"
#include "resfile.h"
#include "user32.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

namespace {

WCHAR g_registryBase[MAX_PATH + 1] = u"Software\\Orvanex\\QV VKL Printer Driver\\"; /* slot 2 */

constexpr DWORD kPrinterPiece = 1000000; /* most bytes of one WritePrinter call */
constexpr UINT64 kMaxOffset = 0xFFFFFFFFull;

/* The fallback prompt texts. */
constexpr const WCHAR *kRetryTitle = u"警告";
constexpr const WCHAR *kRetryText =
    u"印刷作業ファイルに書き込めませんでした。\n%cドライブに十分な空きがあるかどうか確認してください。\n\n"
    u"[OK]を押すと再試行します。\n[キャンセル]を押すと印刷を中止します。";

size_t Len(const WCHAR *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

/* The registry base copied under slot 2. */
void CopyBase(WCHAR out[MAX_PATH + 1]) {
  SlotGuard g(kSlotJobTempFiles);
  memcpy(out, g_registryBase, sizeof g_registryBase);
}

/* One of the four directories of the name rule, index 0-3, into dir
 * (without a trailing separator); false when it gives none. */
bool NamingDirectory(int index, WCHAR dir[MAX_PATH]) {
  DWORD n = 0;
  switch (index) {
    case 0: n = GetTempPathW(MAX_PATH, dir); break;
    case 1: n = GetWindowsDirectoryW(dir, MAX_PATH); break;
    case 2: n = GetSystemDirectoryW(dir, MAX_PATH); break;
    default: n = GetCurrentDirectoryW(MAX_PATH, dir); break;
  }
  if (n == 0 || n >= MAX_PATH) return false;
  while (n > 0 && (dir[n - 1] == u'\\' || dir[n - 1] == u'/')) dir[--n] = 0;
  return true;
}

WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? WCHAR(c + 32) : c; }

bool SameText(const WCHAR *a, const WCHAR *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

/* Moves the file's own offset; false on failure. */
bool SetOffset(HANDLE h, UINT64 offset) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

/* ---- registry base (declared in job.h) ---- */

void spool_SetRegistryBase(const WCHAR *base) {
  if (!base) return;
  SlotGuard g(kSlotJobTempFiles);
  util_CopyWideTextPadded(g_registryBase, base, MAX_PATH + 1);
}

const WCHAR *spool_GetRegistryBase() { return g_registryBase; }

/* ---- names ---- */

BOOL spool_MakeTempNameWithPrefix(WCHAR path[MAX_PATH], const WCHAR *prefix) {
  if (!path) return FALSE;
  path[0] = 0;
  for (int i = 0; i < 4; ++i) {
    WCHAR dir[MAX_PATH] = {};
    if (NamingDirectory(i, dir) && GetTempFileNameW(dir, prefix ? prefix : kTempPrefix, 0, path)) return TRUE;
  }
  path[0] = 0;
  log_Printf(u"Temp files: no directory gives a temp file name");
  return FALSE;
}

int spool_MakeTempName(WCHAR path[260]) { return spool_MakeTempNameWithPrefix(path, nullptr) ? 0 : -1; }

BOOL spool_IsOwnTempName(const WCHAR *path) {
  if (!path) return FALSE;
  const size_t n = Len(path);
  size_t slash = n;
  while (slash > 0 && path[slash - 1] != u'\\') --slash;
  if (slash == 0) return FALSE;
  /* The name: QVP, 1-8 hex digits, .tmp */
  const WCHAR *name = path + slash;
  const size_t nameLen = n - slash;
  if (nameLen < 3 + 1 + 4 || nameLen > 3 + 8 + 4 || !SameText(name, kTempPrefix, 3) ||
      !SameText(name + nameLen - 4, u".tmp", 4))
    return FALSE;
  for (size_t i = 3; i < nameLen - 4; ++i) {
    const WCHAR c = Lower(name[i]);
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return FALSE;
  }
  /* The folder: one of the four. */
  const size_t folderLen = slash - 1;
  for (int i = 0; i < 4; ++i) {
    WCHAR dir[MAX_PATH] = {};
    if (NamingDirectory(i, dir) && Len(dir) == folderLen && SameText(dir, path, folderLen)) return TRUE;
  }
  return FALSE;
}

BOOL spool_RecordKey(const WCHAR *path, WCHAR *key, size_t units) {
  if (!path || !key || units == 0) return FALSE;
  WCHAR base[MAX_PATH + 1];
  CopyBase(base);
  key[0] = 0;
  if (!util_WcsNCat(key, units, base) || !util_WcsNCat(key, units, u"TempFile\\")) return FALSE;
  const size_t at = Len(key), n = Len(path);
  if (at + n + 1 > units) return FALSE;
  for (size_t i = 0; i <= n; ++i) key[at + i] = path[i] == u'\\' ? u'/' : path[i];
  return TRUE;
}

int spool_RecordFile(const WCHAR *path) {
  WCHAR key[2 * MAX_PATH + 64];
  if (!spool_RecordKey(path, key, sizeof key / sizeof key[0])) return -1;
  SYSTEMTIME t{};
  GetLocalTime(&t);
  WCHAR stamp[40];
  wsprintfW(stamp, u"[%04d,%02d/%02d,%02d:%02d:%02d]", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  HKEY k = nullptr;
  if (RegCreateKeyW(HKEY_LOCAL_MACHINE, key, &k) != ERROR_SUCCESS) return -1;
  RegCloseKey(k);
  return RegSetValueW(HKEY_LOCAL_MACHINE, key, REG_SZ, stamp, DWORD(Len(stamp) * sizeof(WCHAR))) == ERROR_SUCCESS
             ? 0
             : -1;
}

int spool_ForgetFile(const WCHAR *path) {
  WCHAR key[2 * MAX_PATH + 64];
  if (!spool_RecordKey(path, key, sizeof key / sizeof key[0])) return -1;
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS ? 0 : -1;
}

int spool_SweepOld() {
  WCHAR base[MAX_PATH + 1], root[MAX_PATH + 16] = {};
  CopyBase(base);
  util_WcsNCat(root, sizeof root / sizeof root[0], base);
  util_WcsNCat(root, sizeof root / sizeof root[0], u"TempFile");
  HKEY records = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, root, &records) != ERROR_SUCCESS) return -1;
  int result = 0;
  DWORD index = 0;
  for (;;) {
    WCHAR name[MAX_PATH + 1] = {};
    const LSTATUS e = RegEnumKeyW(records, index, name, MAX_PATH + 1);
    if (e == ERROR_NO_MORE_ITEMS) break;
    if (e != ERROR_SUCCESS) {
      result = -1;
      break;
    }
    WCHAR path[MAX_PATH + 1];
    for (size_t i = 0; i <= Len(name); ++i) path[i] = name[i] == u'/' ? u'\\' : name[i];
    if (!spool_IsOwnTempName(path)) {
      log_Printf(u"Temp files: a record names a file that is not ours; left alone");
      ++index;
      continue;
    }
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    bool drop = true;
    if (f != INVALID_HANDLE_VALUE) {
      CloseHandle(f);
      drop = DeleteFileW(path) != FALSE;
    }
    if (!drop) {
      ++index;
      continue;
    }
    if (RegDeleteKeyW(records, name) != ERROR_SUCCESS) {
      result = -1;
      break;
    }
    index = 0;
  }
  RegCloseKey(records);
  return result;
}

/* ---- the object ---- */

void spool_Init(SpoolTempFile *file, BOOL sweep, HMODULE resourceModule) {
  if (!file) return;
  if (sweep) spool_SweepOld();
  file->handle = INVALID_HANDLE_VALUE;
  file->path[0] = 0;
  file->size = 0;
  file->position = 0;
  file->usable = 0;
  file->resourceModule = resourceModule;
}

int spool_Open(SpoolTempFile *file) {
  if (!file) return -1;
  if (file->handle != INVALID_HANDLE_VALUE || file->path[0]) spool_Delete(file);
  if (!spool_MakeTempNameWithPrefix(file->path, nullptr)) return -1;
  file->handle =
      CreateFileW(file->path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(file->path);
    file->path[0] = 0;
    return -1;
  }
  spool_RecordFile(file->path); /* a user without the right keeps no record */
  file->size = 0;
  file->position = 0;
  file->usable = 1;
  return 0;
}

int spool_Delete(SpoolTempFile *file) {
  if (!file) return -1;
  bool ok = true;
  if (file->handle != INVALID_HANDLE_VALUE) ok = CloseHandle(file->handle) != FALSE;
  if (file->path[0]) {
    if (DeleteFileW(file->path)) spool_ForgetFile(file->path);
    else ok = false;
  }
  spool_Init(file, FALSE, file->resourceModule);
  return ok ? 0 : -1;
}

int spool_IsOpen(const SpoolTempFile *file) {
  return file && file->handle != INVALID_HANDLE_VALUE && file->usable ? 1 : -1;
}

int spool_Write(SpoolTempFile *file, const void *bytes, DWORD length) {
  if (spool_IsOpen(file) != 1 || (length && !bytes)) return -1;
  if (UINT64(file->position) + length > kMaxOffset || length > 0x7FFFFFFF) {
    log_Printf(u"Temp files: a write would pass 4 GiB");
    return -1;
  }
  const BYTE *p = static_cast<const BYTE *>(bytes);
  DWORD done = 0;
  while (done < length) {
    DWORD put = 0;
    if (WriteFile(file->handle, p + done, length - done, &put, nullptr) && put == length - done) {
      done += put;
      break;
    }
    done += put;
    const UINT64 reached = UINT64(file->position) + done;
    if (spool_AskRetry(file) != 1 || !SetOffset(file->handle, reached)) {
      file->usable = 0;
      return -1;
    }
  }
  file->position += done;
  if (file->position > file->size) file->size = file->position;
  return int(done);
}

int spool_Read(SpoolTempFile *file, void *buffer, DWORD n) {
  if (spool_IsOpen(file) != 1 || (n && !buffer)) return -1;
  if (UINT64(file->position) + n > file->size || n > 0x7FFFFFFF) return -1;
  DWORD got = 0;
  if (n && !ReadFile(file->handle, buffer, n, &got, nullptr)) return -1;
  file->position += got;
  return int(got);
}

INT64 spool_Seek(SpoolTempFile *file, DWORD offset) {
  if (spool_IsOpen(file) != 1 || offset > file->size || !SetOffset(file->handle, offset)) return -1;
  file->position = offset;
  return offset;
}

INT64 spool_SeekEnd(SpoolTempFile *file) {
  if (spool_IsOpen(file) != 1) return -1;
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(file->handle, zero, &at, FILE_END) || UINT64(at.QuadPart) > kMaxOffset) return -1;
  file->position = DWORD(at.QuadPart);
  return at.QuadPart;
}

INT64 spool_GetSize(const SpoolTempFile *file) { return spool_IsOpen(file) == 1 ? INT64(file->size) : -1; }

int spool_AskRetry(const SpoolTempFile *file) {
  WCHAR drive = u' ';
  if (file && file->path[0] && file->path[1] == u':') {
    drive = file->path[0];
    if (drive >= u'a' && drive <= u'z') drive = WCHAR(drive - 32);
  }
  WCHAR title[257] = {}, format[257] = {}, text[600] = {};
  const bool own = file && file->resourceModule;
  if (!own || !LoadStringW(file->resourceModule, 6, title, 256)) lstrcpyW(title, kRetryTitle);
  if (!own || !LoadStringW(file->resourceModule, 5, format, 256)) lstrcpynW(format, kRetryText, 257);
  wsprintfW(text, format, drive);
  const int answer =
      util_MessageBox(GetActiveWindow(), text, title, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
  return answer == IDOK ? 1 : 2;
}

/* ---- printer output ---- */

BOOL spool_WritePrinter(HANDLE printer, const void *bytes, DWORD length, DWORD *written) {
  if (written) *written = 0;
  if (!printer) return FALSE;
  if (length == 0) return TRUE;
  if (!bytes) return FALSE;
  const BYTE *p = static_cast<const BYTE *>(bytes);
  DWORD total = 0;
  while (length - total > kPrinterPiece) {
    DWORD put = 0;
    if (!WritePrinter(printer, const_cast<BYTE *>(p + total), kPrinterPiece, &put) || put != kPrinterPiece)
      return FALSE;
    total += put;
  }
  DWORD put = 0;
  const BOOL ok = WritePrinter(printer, const_cast<BYTE *>(p + total), length - total, &put);
  if (written) *written = total + put;
  return ok;
}

HANDLE spool_OpenRawJob(HANDLE printer, const WCHAR *documentName) {
  if (!printer) return nullptr;
  DWORD need = 0;
  GetPrinterW(printer, 1, nullptr, 0, &need);
  if (need == 0) return nullptr;
  BYTE *info = static_cast<BYTE *>(GlobalAlloc(GPTR, need));
  if (!info) return nullptr;
  HANDLE job = nullptr;
  if (GetPrinterW(printer, 1, info, need, &need)) {
    OpenPrinterW(reinterpret_cast<PRINTER_INFO_1W *>(info)->pName, &job, nullptr);
  }
  GlobalFree(info);
  if (!job) return nullptr;
  WCHAR name[257] = {};
  if (documentName) lstrcpynW(name, documentName, 257);
  DOC_INFO_1W doc{name, nullptr, const_cast<LPWSTR>(u"RAW")};
  if (StartDocPrinterW(job, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
    ClosePrinter(job);
    return nullptr;
  }
  if (!StartPagePrinter(job)) {
    EndDocPrinter(job);
    ClosePrinter(job);
    return nullptr;
  }
  return job;
}

BOOL spool_CloseRawJob(HANDLE job) {
  if (!job) return FALSE;
  const BOOL page = EndPagePrinter(job), doc = EndDocPrinter(job), closed = ClosePrinter(job);
  return page && doc && closed;
}

/* ---- plain files ---- */

HANDLE file_Open(const WCHAR *path, DWORD flags) {
  if (!path) return INVALID_HANDLE_VALUE;
  const DWORD access = (flags & 2) ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  return CreateFileW(path, access, 0, nullptr, (flags & 1) ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

BOOL file_Close(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle && CloseHandle(handle); }

BOOL file_Read(HANDLE handle, void *buffer, DWORD n, DWORD *count) {
  if (count) *count = 0;
  if (handle == INVALID_HANDLE_VALUE || (!buffer && n)) return FALSE;
  if (n == 0) return TRUE;
  DWORD got = 0;
  const BOOL ok = ReadFile(handle, buffer, n, &got, nullptr);
  if (count) *count = ok ? got : 0;
  return ok;
}

BOOL file_Write(HANDLE handle, const void *bytes, DWORD n, DWORD *count) {
  if (count) *count = 0;
  if (handle == INVALID_HANDLE_VALUE || (!bytes && n)) return FALSE;
  if (n == 0) return TRUE;
  DWORD put = 0;
  const BOOL ok = WriteFile(handle, bytes, n, &put, nullptr);
  if (count) *count = ok ? put : 0;
  return ok;
}

INT64 file_Seek(HANDLE handle, INT64 offset) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER to, at;
  to.QuadPart = offset;
  return SetFilePointerEx(handle, to, &at, FILE_BEGIN) ? at.QuadPart : -1;
}

INT64 file_SeekFromEnd(HANDLE handle, INT64 offset) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER to, at;
  to.QuadPart = offset;
  return SetFilePointerEx(handle, to, &at, FILE_END) ? at.QuadPart : -1;
}

}  // namespace pdrv
