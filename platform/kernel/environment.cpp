/*
 * environment.cpp - the process's Windows environment, the temporary
 * folder, the command line and the start-up information
 * (kernel/sysinfo.h, pl/environment.h).
 *
 * The environment is built on first use: the machine's defaults (from the
 * machine root, the profile and the process's user), then every host
 * variable PL_ENV_NAME=value as NAME (a parent or a test set it).  It lives
 * in this process only; ChildHostEnvironment hands it to a child.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel32.h"
#include "pl/answer.h"
#include "pl/codepage.h"
#include "pl/environment.h"
#include "pl/identity.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

extern char **environ;

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},
    {"read", (void *)&::read, nullptr},
    {"close", (void *)&::close, nullptr},
    {"mkdir", (void *)&::mkdir, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[1].current)
#define osClose ((int (*)(int))g_sys[2].current)
#define osMkdir ((int (*)(const char *, mode_t))g_sys[3].current)

constexpr bool kProcess64 = sizeof(void *) == 8; /* the build's width */

/* One variable. */
struct Var {
  std::u16string name;  /* as first set (case kept)   */
  std::u16string value;
};

std::mutex g_lock;         /* guards the two below          */
bool g_built = false;      /* g_vars holds the environment  */
std::vector<Var> g_vars;   /* the environment, in set order */

std::vector<Var>::iterator FindLocked(std::u16string_view name) {
  for (auto it = g_vars.begin(); it != g_vars.end(); ++it) {
    if (pl::FileNameEquals(it->name, name)) {
      return it;
    }
  }
  return g_vars.end();
}

void SetLocked(std::u16string_view name, std::u16string_view value) {
  auto it = FindLocked(name);
  if (it != g_vars.end()) {
    it->value = std::u16string(value);
  } else {
    g_vars.push_back({std::u16string(name), std::u16string(value)});
  }
}

/* Creates the host folders of a Windows folder path where missing (mode
 * 0700: a user's own folders); true when it exists afterwards. */
bool MakeFolders(std::u16string_view winPath) {
  std::u16string full;
  DWORD err;
  if (!pl::FullWindowsPath(winPath, &full, &err)) {
    return false;
  }
  /* Walk the path one component at a time, so that each step is matched
   * without regard to case before the next is made. */
  for (size_t pos = 3; pos <= full.size(); ++pos) {
    if (pos != full.size() && full[pos] != u'\\') {
      continue;
    }
    std::string host;
    if (!pl::WindowsToHost(std::u16string_view(full).substr(0, pos), &host, &err)) {
      return false;
    }
    if (osMkdir(host.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
  }
  return true;
}

/* The defaults of this machine for this process. */
void BuildDefaultsLocked() {
  const pl::MachineProfile &p = pl::Profile();
  const std::u16string computer = pl::Utf8ToUtf16(p.computerName);
  const bool system = pl::ProcessIsSystem();
  const std::u16string user = system ? u"SYSTEM" : pl::Utf8ToUtf16(pl::ProcessUserName());
  const std::u16string profile =
      system ? u"C:\\Windows\\System32\\config\\systemprofile" : u"C:\\Users\\" + (user.empty() ? u"Default" : user);
  /* The user's temporary folder, made on first use like a logon makes it;
   * the Windows one when it cannot be made (or for the system account). */
  std::u16string temp = u"C:\\Windows\\Temp";
  if (!system && MakeFolders(profile + u"\\AppData\\Local\\Temp")) {
    temp = profile + u"\\AppData\\Local\\Temp";
  }
  const bool wow64 = !kProcess64 && p.system64;
  const bool system64 = kProcess64 || p.system64;
  const std::u16string pf = wow64 ? u"C:\\Program Files (x86)" : u"C:\\Program Files";
  const struct {
    const char16_t *name;
    std::u16string value;
    bool present;
  } defaults[] = {
      {u"ALLUSERSPROFILE", u"C:\\ProgramData", true},
      {u"APPDATA", profile + u"\\AppData\\Roaming", true},
      {u"CommonProgramFiles", pf + u"\\Common Files", true},
      {u"CommonProgramFiles(x86)", u"C:\\Program Files (x86)\\Common Files", system64},
      {u"CommonProgramW6432", u"C:\\Program Files\\Common Files", system64},
      {u"COMPUTERNAME", computer, true},
      {u"LOCALAPPDATA", profile + u"\\AppData\\Local", true},
      {u"OS", u"Windows_NT", true},
      {u"Path", u"C:\\Windows\\System32;C:\\Windows;C:\\Windows\\System32\\Wbem", true},
      {u"PATHEXT", u".COM;.EXE;.BAT;.CMD", true},
      {u"PROCESSOR_ARCHITECTURE", kProcess64 ? u"AMD64" : u"x86", true},
      {u"PROCESSOR_ARCHITEW6432", u"AMD64", wow64},
      {u"ProgramData", u"C:\\ProgramData", true},
      {u"ProgramFiles", pf, true},
      {u"ProgramFiles(x86)", u"C:\\Program Files (x86)", system64},
      {u"ProgramW6432", u"C:\\Program Files", system64},
      {u"SystemDrive", u"C:", true},
      {u"SystemRoot", u"C:\\Windows", true},
      {u"TEMP", temp, true},
      {u"TMP", temp, true},
      {u"USERDOMAIN", computer, true},
      {u"USERNAME", user, true},
      {u"USERPROFILE", profile, true},
      {u"windir", u"C:\\Windows", true},
  };
  for (const auto &d : defaults) {
    if (d.present) {
      SetLocked(d.name, d.value);
    }
  }
}

void EnsureBuiltLocked() {
  if (g_built) {
    return;
  }
  g_built = true;
  g_vars.clear();
  BuildDefaultsLocked();
  const std::string prefix = pl::kEnvPrefix;
  for (char **e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.substr(0, prefix.size()) != prefix) {
      continue;
    }
    entry.remove_prefix(prefix.size());
    /* The first "=" after the name's first character ends the name. */
    size_t eq = entry.find('=', 1);
    if (eq == std::string_view::npos || eq == 0) {
      continue;
    }
    SetLocked(pl::Utf8ToUtf16(entry.substr(0, eq)), pl::Utf8ToUtf16(entry.substr(eq + 1)));
  }
}

bool LookUp(std::u16string_view name, std::u16string *value) {
  std::lock_guard<std::mutex> lk(g_lock);
  EnsureBuiltLocked();
  auto it = FindLocked(name);
  if (it == g_vars.end()) {
    return false;
  }
  *value = it->value;
  return true;
}

bool ValidName(std::u16string_view name) { return !name.empty() && name.find(u'=', 1) == std::u16string_view::npos; }

/* The expansion of every %NAME% in src. */
std::u16string Expand(std::u16string_view src) {
  std::u16string out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] != u'%') {
      out += src[i++];
      continue;
    }
    size_t close = src.find(u'%', i + 1);
    if (close == std::u16string_view::npos) {
      out.append(src.substr(i));
      break;
    }
    std::u16string value;
    if (close > i + 1 && LookUp(src.substr(i + 1, close - i - 1), &value)) {
      out += value;
      i = close + 1;
    } else {
      /* Not a variable: its text stays; the closing "%" may open the next. */
      out.append(src.substr(i, close - i));
      i = close;
    }
  }
  return out;
}

/* The temporary folder in its full form with a trailing backslash. */
std::u16string TempPath() {
  for (const char16_t *name : {u"TMP", u"TEMP"}) {
    std::u16string v, full;
    DWORD err;
    if (LookUp(name, &v) && !v.empty() && pl::FullWindowsPath(v, &full, &err)) {
      if (full.back() != u'\\') {
        full += u'\\';
      }
      return full;
    }
  }
  return u"C:\\Windows\\Temp\\";
}

/* One argument quoted so that the Windows command-line rules give it back. */
void AppendQuoted(std::u16string *out, std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    out->append(arg);
    return;
  }
  *out += u'"';
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out->append(backslashes * 2 + 1, u'\\');
    } else {
      out->append(backslashes, u'\\');
    }
    backslashes = 0;
    *out += c;
  }
  out->append(backslashes * 2, u'\\');
  *out += u'"';
}

/* The command line from /proc/self/cmdline. */
std::u16string BuildCommandLine() {
  /* A child of CreateProcess gets its command line exactly as given. */
  if (const char *given = getenv("PL_COMMAND_LINE")) {
    return pl::Utf8ToUtf16(given);
  }
  std::string raw;
  int fd = osOpen("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = osRead(fd, buf, sizeof buf)) > 0) {
      raw.append(buf, static_cast<size_t>(n));
    }
    osClose(fd);
  }
  std::u16string line;
  size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    size_t end = raw.find('\0', pos);
    if (end == std::string::npos) {
      end = raw.size();
    }
    std::string arg = raw.substr(pos, end - pos);
    pos = end + 1;
    std::u16string w = pl::Utf8ToUtf16(arg);
    if (first) {
      /* The program by its Windows name when it lies in the machine. */
      std::u16string win = pl::HostToWindows(arg);
      if (!win.empty()) {
        w = win;
      }
    } else {
      line += u' ';
    }
    AppendQuoted(&line, w);
    first = false;
  }
  return line;
}

template <class C>
LPVOID NewBlock(const std::basic_string<C> &text) {
  void *p = HeapAlloc(GetProcessHeap(), 0, (text.size() + 1) * sizeof(C));
  if (p) {
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(C));
  }
  return p;
}

/* NAME=VALUE\0 ... \0 of the whole environment. */
std::u16string BlockText() {
  std::lock_guard<std::mutex> lk(g_lock);
  EnsureBuiltLocked();
  std::u16string block;
  for (const Var &v : g_vars) {
    block += v.name + u"=" + v.value;
    block += u'\0';
  }
  block += u'\0';
  return block;
}

}  // namespace

namespace pl {

bool EnvironmentValue(std::u16string_view name, std::u16string *value) { return LookUp(name, value); }

std::vector<std::string> ChildHostEnvironment(const WCHAR *block) {
  std::vector<std::string> out;
  const std::string prefix = kEnvPrefix;
  for (char **e = environ; e && *e; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix) {
      out.emplace_back(*e);
    }
  }
  std::u16string own;
  if (!block) {
    own = BlockText();
    block = own.c_str();
  }
  for (const WCHAR *p = block; *p; p += U16Len(p) + 1) {
    out.push_back(prefix + Utf16ToUtf8(U16View(p)));
  }
  return out;
}

void ResetEnvironment() {
  std::lock_guard<std::mutex> lk(g_lock);
  g_built = false;
  g_vars.clear();
}

}  // namespace pl

PLAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  std::u16string value;
  if (!lpName || !LookUp(pl::U16View(lpName), &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (value.empty() && lpBuffer && nSize > 0) {
    lpBuffer[0] = 0;
  }
  SetLastError(NO_ERROR);
  return pl::AnswerText<char16_t>(value, lpBuffer, nSize);
}

PLAPI DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  std::u16string value;
  if (!lpName || !LookUp(pl::AnsiToWide(lpName), &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  SetLastError(NO_ERROR);
  return pl::AnswerText<char>(pl::WideToAnsi(value), lpBuffer, nSize);
}

PLAPI BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  std::u16string_view name = pl::U16View(lpName);
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(g_lock);
  EnsureBuiltLocked();
  if (lpValue) {
    SetLocked(name, pl::U16View(lpValue));
  } else {
    auto it = FindLocked(name);
    if (it != g_vars.end()) {
      g_vars.erase(it);
    }
  }
  return TRUE;
}

PLAPI BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = pl::AnsiToWide(lpName);
  std::u16string value = pl::AnsiToWide(lpValue);
  return SetEnvironmentVariableW(name.c_str(), lpValue ? value.c_str() : nullptr);
}

PLAPI DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out = Expand(pl::U16View(lpSrc));
  pl::AnswerText<char16_t>(out, lpDst, nSize);
  return static_cast<DWORD>(out.size() + 1);
}

PLAPI DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out = pl::WideToAnsi(Expand(pl::AnsiToWide(lpSrc)));
  pl::AnswerText<char>(out, lpDst, nSize);
  return static_cast<DWORD>(out.size() + 1);
}

PLAPI LPWCH WINAPI GetEnvironmentStringsW(void) { return static_cast<LPWCH>(NewBlock(BlockText())); }

PLAPI LPCH WINAPI GetEnvironmentStrings(void) { return static_cast<LPCH>(NewBlock(pl::WideToAnsi(BlockText()))); }

PLAPI BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv) { return HeapFree(GetProcessHeap(), 0, penv); }

PLAPI BOOL WINAPI FreeEnvironmentStringsA(LPCH penv) { return HeapFree(GetProcessHeap(), 0, penv); }

PLAPI DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return pl::AnswerText<char16_t>(TempPath(), lpBuffer, nBufferLength);
}

PLAPI DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  return pl::AnswerText<char>(pl::WideToAnsi(TempPath()), lpBuffer, nBufferLength);
}

PLAPI LPWSTR WINAPI GetCommandLineW(void) {
  static std::u16string line = BuildCommandLine();
  return line.data();
}

PLAPI LPSTR WINAPI GetCommandLineA(void) {
  static std::string line = pl::WideToAnsi(pl::U16View(GetCommandLineW()));
  return line.data();
}

PLAPI void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (lpStartupInfo) {
    *lpStartupInfo = STARTUPINFOW{};
    lpStartupInfo->cb = sizeof(STARTUPINFOW);
  }
}

PLAPI void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
  if (lpStartupInfo) {
    *lpStartupInfo = STARTUPINFOA{};
    lpStartupInfo->cb = sizeof(STARTUPINFOA);
  }
}
