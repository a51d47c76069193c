/*
 * ini.cpp - the profile-string functions (kernel/profile.h) over
 * pl::IniDoc.
 *
 * Every call reads the file afresh (nothing is cached, so the flush form
 * has nothing to do).  A write reads, changes and rewrites the file under
 * the machine-wide lock of its host path (pl::RootLock), writing a
 * temporary file in the same folder, flushing it and renaming it over the
 * old one.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "kernel32.h"
#include "kernel/profile.h"
#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/inidoc.h"
#include "pl/path.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)static_cast<int (*)(const char *, int, ...)>(&::open), nullptr},
    {"read", (void *)&::read, nullptr},
    {"close", (void *)&::close, nullptr},
    {"rename", (void *)&::rename, nullptr},
    {"unlink", (void *)&::unlink, nullptr},
    {"stat", (void *)&::stat, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[1].current)
#define osClose ((int (*)(int))g_sys[2].current)
#define osRename ((int (*)(const char *, const char *))g_sys[3].current)
#define osUnlink ((int (*)(const char *))g_sys[4].current)
#define osStat ((int (*)(const char *, struct stat *))g_sys[5].current)

/* How a file's text is stored. */
enum class Encoding {
  Ansi,    /* the profile's ANSI code page (also every new file) */
  Utf16Le, /* UTF-16LE after FF FE                                */
  Utf8Bom  /* UTF-8 after EF BB BF                                */
};

/* Largest ini file read (larger ones are refused, not cut). */
constexpr size_t kMaxIniBytes = 16u << 20;

std::atomic<unsigned> g_tempCounter{0}; /* names temporary files apart */

/* An ini file loaded for one call. */
struct IniFile {
  std::string host;                    /* host path                     */
  bool exists = false;                 /* the file was there            */
  Encoding encoding = Encoding::Ansi;  /* how it is stored              */
  pl::IniDoc doc;                      /* its contents                  */
};

/* The Windows path of a profile file name (see kernel/profile.h). */
std::u16string IniPath(std::u16string_view name) {
  if (name.empty()) {
    return u"C:\\Windows\\win.ini";
  }
  if (name.find_first_of(u"\\/:") == std::u16string_view::npos) {
    return u"C:\\Windows\\" + std::u16string(name);
  }
  return std::u16string(name);
}

/* Loads name; false with the Windows error in *err for a bad name or an
 * unreadable file (a missing file loads empty, exists false). */
bool Load(std::u16string_view name, IniFile *f, DWORD *err) {
  if (!pl::WindowsToHost(IniPath(name), &f->host, err)) {
    return false;
  }
  int fd = osOpen(f->host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *err = pl::MissingPathError(f->host);
      return true;
    }
    *err = pl::ErrnoToError(errno);
    return false;
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    ssize_t n = osRead(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      *err = pl::ErrnoToError(errno);
      osClose(fd);
      return false;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxIniBytes) {
      *err = ERROR_NOT_ENOUGH_MEMORY;
      osClose(fd);
      return false;
    }
  }
  osClose(fd);
  f->exists = true;
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF && static_cast<BYTE>(bytes[1]) == 0xFE) {
    f->encoding = Encoding::Utf16Le;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8));
    }
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    f->encoding = Encoding::Utf8Bom;
    text = pl::Utf8ToUtf16(std::string_view(bytes).substr(3));
  } else {
    text = pl::AnsiToWide(std::string_view(bytes));
  }
  f->doc.Parse(text);
  *err = ERROR_SUCCESS;
  return true;
}

std::string Encode(const std::u16string &text, Encoding e) {
  switch (e) {
    case Encoding::Utf16Le: {
      std::string out = "\xFF\xFE";
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return out;
    }
    case Encoding::Utf8Bom:
      return "\xEF\xBB\xBF" + pl::Utf16ToUtf8(text);
    case Encoding::Ansi:
    default:
      return pl::WideToAnsi(text);
  }
}

/* Replaces the file with f's contents; answers a Windows error. */
DWORD Save(const IniFile &f) {
  struct stat st;
  mode_t mode = 0666;
  if (f.exists && osStat(f.host.c_str(), &st) == 0) {
    if ((st.st_mode & 0222) == 0) {
      return ERROR_ACCESS_DENIED; /* a read-only file stays as it is */
    }
    mode = st.st_mode & 0777;
  }
  std::string tmp = f.host + ".~" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
  int fd = osOpen(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : pl::ErrnoToError(errno);
  }
  DWORD err = pl::WriteAll(fd, Encode(f.doc.Serialize(), f.encoding));
  osClose(fd);
  if (err == ERROR_SUCCESS && osRename(tmp.c_str(), f.host.c_str()) != 0) {
    err = pl::ErrnoToError(errno);
  }
  if (err != ERROR_SUCCESS) {
    osUnlink(tmp.c_str());
  }
  return err;
}

/* Lines that are no entries: blank lines and comments. */
bool IsComment(const pl::IniDoc::Entry &e) { return e.key.empty() ? !e.hasValue : e.key[0] == u';'; }

std::u16string Unquote(const std::u16string &v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

/* What a read answers: one text, or a list of names. */
struct Answer {
  bool list = false;                /* the double-NUL list form */
  std::u16string text;              /* the text form            */
  std::vector<std::u16string> items;/* the list form            */
};

/* Copies an answer with the Windows truncation rules; C is char or
 * char16_t, conv turns a wide text into C's form. */
template <class C, class Conv>
DWORD Put(const Answer &a, C *buf, DWORD size, Conv conv) {
  if (!buf || size == 0) {
    return 0;
  }
  if (!a.list) {
    std::basic_string<C> t = conv(a.text);
    DWORD n = static_cast<DWORD>(std::min<size_t>(t.size(), size - 1));
    t.copy(buf, n);
    buf[n] = 0;
    return n;
  }
  std::basic_string<C> all;
  for (const auto &i : a.items) {
    all += conv(i);
    all += C(0);
  }
  if (all.size() + 1 <= size) {
    all.copy(buf, all.size());
    buf[all.size()] = 0;
    /* An empty list still ends in two NULs where there is room. */
    if (all.empty() && size >= 2) {
      buf[1] = 0;
    }
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  all.copy(buf, size - 2);
  buf[size - 2] = 0;
  buf[size - 1] = 0;
  return size - 2;
}

std::u16string AsWide(const std::u16string &s) { return s; }
std::string AsAnsi(const std::u16string &s) { return pl::WideToAnsi(s); }

/* GetPrivateProfileString's answer; section or key nullptr for the lists. */
Answer ReadString(const std::u16string *section, const std::u16string *key, std::u16string_view def,
                  std::u16string_view file) {
  IniFile f;
  DWORD err;
  Answer a;
  if (!Load(file, &f, &err)) {
    SetLastError(err);
  } else if (err != ERROR_SUCCESS) {
    SetLastError(err); /* missing file: the default, with this error */
  }
  if (!section) {
    a.list = true;
    for (const auto &s : f.doc.sections) {
      if (!(s.name.empty() && &s == &f.doc.sections.front())) {
        a.items.push_back(s.name);
      }
    }
    return a;
  }
  const pl::IniDoc::Section *s = f.doc.FindSection(*section);
  if (!key) {
    a.list = true;
    if (s) {
      for (const auto &e : s->entries) {
        if (!IsComment(e)) {
          a.items.push_back(e.key);
        }
      }
    }
    return a;
  }
  const std::u16string *v = f.doc.Find(*section, *key);
  if (v) {
    a.text = Unquote(*v);
    return a;
  }
  a.text = std::u16string(def);
  while (!a.text.empty() && (a.text.back() == u' ' || a.text.back() == u'\t')) {
    a.text.pop_back();
  }
  return a;
}

Answer ReadSection(const std::u16string &section, std::u16string_view file) {
  IniFile f;
  DWORD err;
  Answer a;
  a.list = true;
  if (!Load(file, &f, &err) || err != ERROR_SUCCESS) {
    SetLastError(err);
  }
  if (const pl::IniDoc::Section *s = f.doc.FindSection(section)) {
    for (const auto &e : s->entries) {
      if (!IsComment(e)) {
        a.items.push_back(e.hasValue ? e.key + u"=" + e.value : e.key);
      }
    }
  }
  return a;
}

UINT ParseInt(const std::u16string &v, INT def) {
  size_t i = 0;
  while (i < v.size() && (v[i] == u' ' || v[i] == u'\t')) {
    ++i;
  }
  if (i == v.size()) {
    return static_cast<UINT>(def);
  }
  bool neg = false;
  if (v[i] == u'-' || v[i] == u'+') {
    neg = v[i] == u'-';
    ++i;
  }
  uint32_t n = 0;
  while (i < v.size() && v[i] >= u'0' && v[i] <= u'9') {
    n = n * 10 + static_cast<uint32_t>(v[i] - u'0');
    ++i;
  }
  return neg ? static_cast<UINT>(0u - n) : n;
}

UINT ReadInt(const std::u16string &section, const std::u16string &key, INT def, std::u16string_view file) {
  Answer a = ReadString(&section, &key, u"", file);
  return a.text.empty() ? static_cast<UINT>(def) : ParseInt(a.text, def);
}

/* The kinds of change a write makes. */
enum class Change { SetKey, RemoveKey, RemoveSection, ReplaceSection };

BOOL Write(Change what, const std::u16string &section, const std::u16string &key, const std::u16string &value,
           const std::vector<std::u16string> &lines, std::u16string_view file) {
  std::string host;
  DWORD err;
  if (!pl::WindowsToHost(IniPath(file), &host, &err)) {
    SetLastError(err);
    return FALSE;
  }
  pl::RootLock lock(pl::LockRegion::Ini, pl::LockKeyOf(host));
  IniFile f;
  if (!Load(file, &f, &err)) {
    SetLastError(err);
    return FALSE;
  }
  bool changed = true;
  switch (what) {
    case Change::SetKey:
      f.doc.Set(section, key, value);
      break;
    case Change::RemoveKey:
      changed = f.doc.RemoveKey(section, key);
      break;
    case Change::RemoveSection:
      changed = f.doc.RemoveSection(section);
      break;
    case Change::ReplaceSection: {
      pl::IniDoc::Section *s = f.doc.FindSection(section);
      if (!s) {
        f.doc.sections.push_back({section, {}});
        s = &f.doc.sections.back();
      }
      s->entries.clear();
      pl::IniDoc parsed;
      std::u16string text;
      for (const auto &l : lines) {
        text += l + u"\n";
      }
      parsed.Parse(text);
      for (const auto &ps : parsed.sections) {
        s->entries.insert(s->entries.end(), ps.entries.begin(), ps.entries.end());
      }
      break;
    }
  }
  if (!changed) {
    return TRUE; /* nothing to delete: nothing written, no file made */
  }
  err = Save(f);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

BOOL WriteString(const WCHAR *section, const WCHAR *key, const WCHAR *value, std::u16string_view file) {
  if (!section && !key && !value) {
    return FALSE; /* the flush form: nothing is cached */
  }
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string s(pl::U16View(section)), k(pl::U16View(key)), v(pl::U16View(value));
  Change what = !key ? Change::RemoveSection : !value ? Change::RemoveKey : Change::SetKey;
  return Write(what, s, k, v, {}, file);
}

/* The lines of a double-NUL list. */
template <class C>
std::vector<std::basic_string<C>> SplitList(const C *p) {
  std::vector<std::basic_string<C>> out;
  while (p && *p) {
    std::basic_string<C> line(p);
    p += line.size() + 1;
    out.push_back(std::move(line));
  }
  return out;
}

/* A texts of the A entry points, NULL kept apart from "". */
struct WideArg {
  explicit WideArg(LPCSTR s) : present(s != nullptr), text(pl::AnsiToWide(s)) {}
  const WCHAR *get() const { return present ? text.c_str() : nullptr; }
  bool present;        /* the caller passed a text */
  std::u16string text; /* its wide form            */
};

}  // namespace

/* ---- Reading ------------------------------------------------------------ */

PLAPI DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                            LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  std::u16string s(pl::U16View(lpAppName)), k(pl::U16View(lpKeyName));
  SetLastError(ERROR_SUCCESS);
  Answer a = ReadString(lpAppName ? &s : nullptr, lpKeyName ? &k : nullptr, pl::U16View(lpDefault),
                        pl::U16View(lpFileName));
  return Put(a, lpReturnedString, nSize, AsWide);
}

PLAPI DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                            LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  WideArg s(lpAppName), k(lpKeyName);
  SetLastError(ERROR_SUCCESS);
  Answer a = ReadString(s.present ? &s.text : nullptr, k.present ? &k.text : nullptr, pl::AnsiToWide(lpDefault),
                        pl::AnsiToWide(lpFileName));
  return Put(a, lpReturnedString, nSize, AsAnsi);
}

PLAPI UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) {
    return static_cast<UINT>(nDefault);
  }
  return ReadInt(std::u16string(pl::U16View(lpAppName)), std::u16string(pl::U16View(lpKeyName)), nDefault,
                 pl::U16View(lpFileName));
}

PLAPI UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName) {
    return static_cast<UINT>(nDefault);
  }
  return ReadInt(pl::AnsiToWide(lpAppName), pl::AnsiToWide(lpKeyName), nDefault, pl::AnsiToWide(lpFileName));
}

PLAPI DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                             LPCWSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Put(ReadSection(std::u16string(pl::U16View(lpAppName)), pl::U16View(lpFileName)), lpReturnedString, nSize,
             AsWide);
}

PLAPI DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                             LPCSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Put(ReadSection(pl::AnsiToWide(lpAppName), pl::AnsiToWide(lpFileName)), lpReturnedString, nSize, AsAnsi);
}

PLAPI DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

PLAPI DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

/* ---- Writing ------------------------------------------------------------ */

PLAPI BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                             LPCWSTR lpFileName) {
  return WriteString(lpAppName, lpKeyName, lpString, pl::U16View(lpFileName));
}

PLAPI BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                             LPCSTR lpFileName) {
  WideArg s(lpAppName), k(lpKeyName), v(lpString);
  return WriteString(s.get(), k.get(), v.get(), pl::AnsiToWide(lpFileName));
}

PLAPI BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string s(pl::U16View(lpAppName));
  if (!lpString) {
    return Write(Change::RemoveSection, s, u"", u"", {}, pl::U16View(lpFileName));
  }
  return Write(Change::ReplaceSection, s, u"", u"", SplitList(lpString), pl::U16View(lpFileName));
}

PLAPI BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string s = pl::AnsiToWide(lpAppName);
  std::u16string file = pl::AnsiToWide(lpFileName);
  if (!lpString) {
    return Write(Change::RemoveSection, s, u"", u"", {}, file);
  }
  std::vector<std::u16string> lines;
  for (const auto &l : SplitList(lpString)) {
    lines.push_back(pl::AnsiToWide(std::string_view(l)));
  }
  return Write(Change::ReplaceSection, s, u"", u"", lines, file);
}

/* ---- win.ini ------------------------------------------------------------ */

PLAPI DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                     LPWSTR lpReturnedString, DWORD nSize) {
  return GetPrivateProfileStringW(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, u"win.ini");
}

PLAPI DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                     DWORD nSize) {
  return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, "win.ini");
}

PLAPI BOOL WINAPI WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
  return WritePrivateProfileStringW(lpAppName, lpKeyName, lpString, u"win.ini");
}

PLAPI BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return WritePrivateProfileStringA(lpAppName, lpKeyName, lpString, "win.ini");
}

PLAPI UINT WINAPI GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntW(lpAppName, lpKeyName, nDefault, u"win.ini");
}

PLAPI UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntA(lpAppName, lpKeyName, nDefault, "win.ini");
}
