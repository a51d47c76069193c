/*
 * restart.cpp - `machine restart`: what a boot does with the renames and
 * deletions recorded for the next restart, and nothing else.
 *
 *   machine restart
 *
 * Carries out, in order, the pairs of HKLM\SYSTEM\CurrentControlSet\
 * Control\Session Manager PendingFileRenameOperations and of the root's
 * pending-renames.txt (MoveFileEx's record before the registry library
 * is loaded): "\??\SOURCE" with "" deletes SOURCE, with "\??\TARGET"
 * renames it (replacing TARGET when it begins with '!'); then, under a 9x
 * profile, the [rename] section of C:\Windows\WININIT.INI ("TARGET=SOURCE",
 * TARGET "NUL" deletes SOURCE), which is renamed WININIT.BAK.  The records
 * are cleared.  Only paths of a drive of the root that stay inside the
 * machine root are acted on: any other entry (a device or UNC path, a
 * path that leaves the root through "..", a link or a drive mapped
 * elsewhere) is dropped, and each one dropped or failed is printed and
 * appended to <root>/restart.log.  Exit code 0 (also when entries were
 * dropped: a boot goes on), 1 when the records cannot be read or cleared.
 */
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
constexpr const char *kTool = "machine";
const WCHAR kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const WCHAR kPendingValue[] = u"PendingFileRenameOperations";

void Log(const std::string &line) {
  printf("restart: %s\n", line.c_str());
  std::ofstream(pl::RootPath("restart.log"), std::ios::app) << line << "\n";
}

/* The Windows path of an entry ("\??\C:\x" -> "C:\x"); "" when it is no
 * drive path. */
std::u16string DrivePath(std::u16string p) {
  if (p.rfind(u"\\??\\", 0) == 0) p = p.substr(4);
  const bool drive = p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) &&
                     p[1] == u':' && p[2] == u'\\';
  return drive ? p : std::u16string();
}

/* True when the Windows path names a place inside the machine root. */
bool InsideRoot(const std::u16string &win) {
  if (win.empty()) return false;
  for (size_t at = 0; (at = win.find(u"..", at)) != std::u16string::npos; ++at) {
    const bool start = at == 0 || win[at - 1] == u'\\', end = at + 2 == win.size() || win[at + 2] == u'\\';
    if (start && end) return false;
  }
  std::string host;
  DWORD err = 0;
  if (!pl::WindowsToHost(win, &host, &err)) return false;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(pl::MachineRoot(), ec);
  const fs::path real = fs::weakly_canonical(host, ec);
  if (ec) return false;
  const std::string r = root.string() + "/", h = real.string();
  return h.rfind(r, 0) == 0;
}

/* One operation: delete `from` (to empty) or rename it to `to`. */
void Carry(const std::u16string &fromEntry, const std::u16string &toEntry) {
  const std::u16string from = DrivePath(fromEntry);
  const bool replace = !toEntry.empty() && toEntry[0] == u'!';
  const std::u16string to = toEntry.empty() ? std::u16string() : DrivePath(replace ? toEntry.substr(1) : toEntry);
  const std::string what = pl::Utf16ToUtf8(fromEntry) + (toEntry.empty() ? " (delete)" : " -> " + pl::Utf16ToUtf8(toEntry));
  if (!InsideRoot(from) || (!toEntry.empty() && !InsideRoot(to))) {
    Log("dropped " + what + ": not a path inside the machine root");
    return;
  }
  BOOL ok;
  if (toEntry.empty()) {
    ok = DeleteFileW(from.c_str()) || RemoveDirectoryW(from.c_str());
  } else {
    ok = MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0);
  }
  if (!ok) Log("failed " + what + ": error " + std::to_string(GetLastError()));
}

/* The registry's pairs, then the file's; false when they cannot be read. */
bool Pending(std::vector<std::u16string> *out) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &k) == ERROR_SUCCESS) {
    DWORD type = 0, cb = 0;
    if (RegQueryValueExW(k, kPendingValue, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
      std::u16string buf(cb / 2 + 1, u'\0');
      if (RegQueryValueExW(k, kPendingValue, nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &cb) !=
          ERROR_SUCCESS) {
        RegCloseKey(k);
        return false;
      }
      buf.resize(cb / 2);
      /* Pairs of strings, each ended by a NUL; an empty second one is a delete. */
      size_t at = 0;
      while (at < buf.size()) {
        const size_t end = buf.find(u'\0', at);
        if (end == std::u16string::npos) break;
        out->push_back(buf.substr(at, end - at));
        at = end + 1;
        if (out->size() % 2 == 1 && out->back().empty()) {
          out->pop_back(); /* the list's final NUL */
          break;
        }
      }
    }
    RegCloseKey(k);
  }
  for (const std::u16string &e : pl::PendingRenamesFromFile()) out->push_back(e);
  if (out->size() % 2) out->pop_back();
  return true;
}

bool ClearPending() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
    const LONG r = RegDeleteValueW(k, kPendingValue);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return false;
  }
  std::error_code ec;
  fs::remove(pl::RootPath("pending-renames.txt"), ec);
  return true;
}

/* WININIT.INI's [rename] lines, carried out; the file becomes WININIT.BAK. */
void RunWininit() {
  const WCHAR ini[] = u"C:\\Windows\\WININIT.INI";
  if (GetFileAttributesW(ini) == INVALID_FILE_ATTRIBUTES) return;
  std::u16string buf(32768, u'\0');
  const DWORD n = GetPrivateProfileSectionW(u"rename", buf.data(), DWORD(buf.size()), ini);
  buf.resize(n);
  for (size_t at = 0; at < buf.size();) {
    const size_t end = buf.find(u'\0', at);
    const std::u16string line = buf.substr(at, end - at);
    at = end == std::u16string::npos ? buf.size() : end + 1;
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    const std::u16string target = line.substr(0, eq), source = line.substr(eq + 1);
    const bool nul = target == u"NUL" || target == u"nul";
    Carry(source, nul ? std::u16string() : u"!" + target);
  }
  MoveFileExW(ini, u"C:\\Windows\\WININIT.BAK", MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int RestartCommand(const std::vector<std::string> &args) {
  if (args.size() != 1) {
    fprintf(stderr, "usage: machine restart\n");
    return tool::kExitUsage;
  }
  std::vector<std::u16string> entries;
  if (!Pending(&entries)) return tool::Say(kTool, "cannot read the pending renames");
  for (size_t i = 0; i + 1 < entries.size(); i += 2) Carry(entries[i], entries[i + 1]);
  if (pl::Profile().platformId == 1) RunWininit();
  if (!ClearPending()) return tool::Say(kTool, "cannot clear the pending renames");
  printf("restart: %zu pending operations carried out or dropped\n", entries.size() / 2);
  return tool::kExitOk;
}
