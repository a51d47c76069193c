/*
 * pending.cpp - renames and deletes recorded for the next restart
 * (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT; see pl/path.h).
 *
 * Each operation is two entries as the PendingFileRenameOperations value
 * holds them: "\??\" + source, then "" (a delete) or ["!"] "\??\" + target.
 * Without a hook they are appended to <root>/pending-renames.txt, one entry
 * a line in UTF-8, under a machine-wide lock so that two processes never
 * interleave the halves of their operations.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "kernel32.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)static_cast<int (*)(const char *, int, ...)>(&::open), nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osClose ((int (*)(int))g_sys[1].current)

/* File name of the default store, relative to the root. */
const char kStoreName[] = "pending-renames.txt";

std::atomic<pl::PendingRenameFn> g_hook{nullptr}; /* the registry's store, if set */

/* Appends the two entries to the root's file; answers a Windows error. */
DWORD AppendToFile(const std::u16string &from, const std::u16string &to) {
  pl::RootLock lock(pl::LockRegion::Ini, pl::LockKeyOf(kStoreName));
  std::string path = pl::RootPath(kStoreName);
  int fd = osOpen(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return pl::ErrnoToError(errno);
  }
  DWORD err = pl::WriteAll(fd, pl::Utf16ToUtf8(from) + "\n" + pl::Utf16ToUtf8(to) + "\n");
  osClose(fd);
  return err;
}

}  // namespace

namespace pl {

DWORD RecordPendingRename(std::u16string_view from, std::u16string_view to, bool replace) {
  if (from.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  std::u16string a = u"\\??\\" + std::u16string(from);
  std::u16string b = to.empty() ? std::u16string() : (replace ? u"!" : u"") + (u"\\??\\" + std::u16string(to));
  PendingRenameFn fn = g_hook.load();
  return fn ? fn(a, b) : AppendToFile(a, b);
}

void SetPendingRenameHook(PendingRenameFn fn) { g_hook.store(fn); }

std::vector<std::u16string> PendingRenamesFromFile() {
  std::vector<std::u16string> out;
  std::ifstream f(RootPath(kStoreName), std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    out.push_back(Utf8ToUtf16(line));
  }
  return out;
}

}  // namespace pl
