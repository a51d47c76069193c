/*
 * spool_capture.h - test helper: the bytes a job left in the spooler's
 * folder (the printer paused, so the spool file stays), a file's whole
 * contents through the layer, and the driver's temp files left behind.
 */
#ifndef PDRV_RENDER_TESTS_SPOOL_CAPTURE_H
#define PDRV_RENDER_TESTS_SPOOL_CAPTURE_H

#include <string>
#include <vector>

#include "kernel32.h"
#include "winspool.h"

namespace qvtest {

/* The spooler's default spool folder. */
inline std::u16string SpoolFolder() {
  HANDLE server = nullptr;
  OpenPrinterW(nullptr, &server, nullptr);
  WCHAR dir[MAX_PATH] = {};
  DWORD need = 0;
  GetPrinterDataW(server, const_cast<LPWSTR>(SPLREG_DEFAULT_SPOOL_DIRECTORY), nullptr, reinterpret_cast<BYTE *>(dir),
                  sizeof dir, &need);
  ClosePrinter(server);
  return dir;
}

/* A file's bytes; empty when it cannot be read. */
inline std::vector<uint8_t> ReadAll(const std::u16string &path) {
  std::vector<uint8_t> bytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  BYTE buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.insert(bytes.end(), buf, buf + got);
  CloseHandle(f);
  return bytes;
}

/* The driver's page-store temp files ("QVP*.tmp") left in this
 * process's temp folder. */
inline int TempFilesLeft() {
  WCHAR dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((std::u16string(dir) + u"QVP*.tmp").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileW(find, &fd));
  FindClose(find);
  return n;
}

/* The first spool file's bytes. */
inline std::vector<uint8_t> FirstSpoolFile() {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((SpoolFolder() + u"\\*.SPL").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return {};
  FindClose(find);
  return ReadAll(SpoolFolder() + u"\\" + fd.cFileName);
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_SPOOL_CAPTURE_H */
