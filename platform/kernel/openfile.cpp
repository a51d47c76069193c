/*
 * openfile.cpp - OpenFile, the 16-bit file call, as far as callers use it
 * here: OF_EXIST, the test whether a file exists and can be opened.
 *
 * It is built on the layer's own file calls (GetFullPathNameA,
 * CreateFileA), so paths, sharing and access follow their rules.
 */
#include <string.h>

#include "kernel32.h"
#include "kernel/file.h"

namespace {

/* The full path of `name` into `out` (MAX_PATH): a name with a folder or
 * a drive as GetFullPathNameA makes it; a bare name the first of the
 * current, system and Windows folders that holds it (else the current
 * folder's form, which then fails to open). */
bool FullPath(const char *name, char *out) {
  const DWORD n = GetFullPathNameA(name, MAX_PATH, out, nullptr);
  if (!n || n >= MAX_PATH) return false;
  const bool bare = !strchr(name, '\\') && !strchr(name, '/') && !strchr(name, ':');
  if (!bare || GetFileAttributesA(out) != INVALID_FILE_ATTRIBUTES) return true;
  for (int k = 0; k < 2; ++k) {
    char dir[MAX_PATH];
    const UINT d = k == 0 ? GetSystemDirectoryA(dir, MAX_PATH) : GetWindowsDirectoryA(dir, MAX_PATH);
    if (d == 0 || d + 1 + strlen(name) >= MAX_PATH) continue;
    char candidate[MAX_PATH];
    memcpy(candidate, dir, d);
    candidate[d] = '\\';
    strcpy(candidate + d + 1, name);
    if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES) {
      strcpy(out, candidate);
      return true;
    }
  }
  return true;
}

HFILE Fail(LPOFSTRUCT of, DWORD error) {
  if (of) of->nErrCode = WORD(error);
  SetLastError(error);
  return HFILE_ERROR;
}

}  // namespace

PLAPI HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
  if (!lpReOpenBuff || !lpFileName || !*lpFileName) return Fail(lpReOpenBuff, ERROR_INVALID_PARAMETER);
  memset(lpReOpenBuff, 0, sizeof *lpReOpenBuff);
  lpReOpenBuff->cBytes = sizeof *lpReOpenBuff;
  if ((uStyle & ~UINT(OF_EXIST)) != 0 || !(uStyle & OF_EXIST)) return Fail(lpReOpenBuff, ERROR_INVALID_PARAMETER);
  char path[MAX_PATH];
  if (!FullPath(lpFileName, path)) return Fail(lpReOpenBuff, ERROR_PATH_NOT_FOUND);
  const size_t keep = strnlen(path, OFS_MAXPATHNAME - 1);
  memcpy(lpReOpenBuff->szPathName, path, keep);
  lpReOpenBuff->szPathName[keep] = 0;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(lpReOpenBuff, ERROR_ACCESS_DENIED);
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Fail(lpReOpenBuff, GetLastError());
  CloseHandle(f);
  lpReOpenBuff->fFixedDisk = 1;
  SetLastError(ERROR_SUCCESS);
  return 1;
}
