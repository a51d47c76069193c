/*
 * pathcheck.cpp - the settings path check.
 */
#include "pathcheck.h"

#include "kernel32.h"

namespace pdrv {
namespace {

/* Room for a full path and its zero. */
constexpr DWORD kPathRoom = MAX_PATH + 1;

/* Reserved device names (a part that is one of them, with or without an
 * extension, names the device). */
constexpr const char16_t *kDeviceNames[] = {u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3", u"COM4",
                                            u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3",
                                            u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9", u"CONIN$", u"CONOUT$"};

/* Upper case of a unit (the folding the file system compares with). */
WCHAR Fold(WCHAR c) {
  WCHAR s[2] = {c, 0};
  CharUpperBuffW(s, 1);
  return s[0];
}

bool EqualFolded(const WCHAR *a, const WCHAR *b, DWORD n) {
  for (DWORD i = 0; i < n; ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

/* True when the last part of `path` (n units) is a device name. */
bool IsDeviceName(const WCHAR *path, DWORD n) {
  DWORD start = n;
  while (start > 0 && path[start - 1] != u'\\') --start;
  DWORD end = start;
  while (end < n && path[end] != u'.') ++end;
  for (const char16_t *name : kDeviceNames) {
    DWORD len = 0;
    while (name[len]) ++len;
    if (len == end - start && EqualFolded(path + start, name, len)) return true;
  }
  return false;
}

}  // namespace

BOOL store_PathHasLink(const WCHAR *path, DWORD from) {
  if (!path) return TRUE;
  DWORD n = 0;
  while (n < kPathRoom && path[n] != 0) ++n;
  if (n >= kPathRoom) return TRUE;
  for (DWORD i = from; i <= n; ++i) {
    if (i < n && path[i] != u'\\') continue;
    if (i == 0) continue;
    WCHAR part[kPathRoom];
    for (DWORD k = 0; k < i; ++k) part[k] = path[k];
    part[i] = 0;
    const DWORD a = GetFileAttributesW(part);
    if (a == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) return FALSE;
      return TRUE; /* a part that cannot be looked at (a dangling link among them) */
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return TRUE;
    if (i < n && !(a & FILE_ATTRIBUTE_DIRECTORY)) return TRUE;
  }
  return FALSE;
}

BOOL store_IsSafeSettingsPath(const WCHAR *path, size_t maxUnits) {
  if (!path) return FALSE;
  DWORD n = 0;
  while (n < maxUnits && n < kPathRoom && path[n] != 0) ++n;
  if (n == 0 || n >= kPathRoom || n == maxUnits) return FALSE; /* empty, too long or unterminated */
  if (path[0] == u'\\' || path[0] == u'/') return FALSE;      /* UNC, device, pipe, rooted */

  WCHAR temp[kPathRoom], tempFull[kPathRoom], full[kPathRoom];
  const DWORD t = GetTempPathW(kPathRoom, temp);
  if (t == 0 || t >= kPathRoom) return FALSE;
  const DWORD tf = GetFullPathNameW(temp, kPathRoom, tempFull, nullptr);
  if (tf == 0 || tf >= kPathRoom) return FALSE;
  DWORD tlen = tf;
  if (tlen == 0 || tempFull[tlen - 1] != u'\\') {
    if (tlen + 1 >= kPathRoom) return FALSE;
    tempFull[tlen++] = u'\\';
    tempFull[tlen] = 0;
  }

  /* Already in full form: the full path is the path itself. */
  const DWORD f = GetFullPathNameW(path, kPathRoom, full, nullptr);
  if (f != n || !EqualFolded(full, path, n)) return FALSE;
  if (n <= tlen || !EqualFolded(path, tempFull, tlen)) return FALSE;
  if (path[n - 1] == u'\\' || IsDeviceName(path, n)) return FALSE;

  /* No link below the temp folder, on the way or at the end. */
  if (store_PathHasLink(path, tlen)) return FALSE;
  const DWORD a = GetFileAttributesW(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  return TRUE;
}

}  // namespace pdrv
