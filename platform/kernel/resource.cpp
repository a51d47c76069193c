/*
 * resource.cpp - finding and loading a module's resources, string tables
 * and the thread's UI language (kernel/resource.h).
 *
 * The resource directory (pl/resdir.h) is read in place: an HRSRC is the
 * address of its entry, an HGLOBAL the address of its data.  Strings live
 * as Windows keeps them: block (id / 16) + 1 of RT_STRING holds 16 counted
 * UTF-16 strings, an empty slot having length 0.
 */
#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/le.h"
#include "pl/module.h"
#include "pl/path.h"
#include "pl/resdir.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace {

thread_local LANGID t_uiLang = 0; /* SetThreadUILanguage; 0 = the profile's */

/* A type or name asked for: an id, or a text (compared without case). */
struct Key {
  bool isId;        /* an id                          */
  WORD id;          /* the id                         */
  std::u16string s; /* the text                       */
};

Key KeyOf(LPCWSTR p) {
  Key k{true, 0, {}};
  if (IS_INTRESOURCE(p)) {
    k.id = LOWORD(p);
    return k;
  }
  std::u16string_view v = pl::U16View(p);
  if (v.size() > 1 && v[0] == u'#') {
    DWORD n = 0;
    bool digits = true;
    for (char16_t c : v.substr(1)) {
      digits = digits && c >= u'0' && c <= u'9';
      n = n * 10 + (c - u'0');
    }
    if (digits && n <= 0xFFFF) {
      k.id = static_cast<WORD>(n);
      return k;
    }
  }
  k.isId = false;
  k.s.assign(v);
  return k;
}

/* A text key of an A function: converted through the ANSI code page. */
struct AKey {
  std::u16string text;
  LPCWSTR p;
  explicit AKey(LPCSTR a) {
    if (IS_INTRESOURCE(a)) {
      p = reinterpret_cast<LPCWSTR>(a);
    } else {
      text = pl::AnsiToWide(a);
      p = text.c_str();
    }
  }
};

/* A view of one module's directory. */
struct Dir {
  const unsigned char *d = nullptr; /* first byte                */
  uint32_t total = 0;               /* total size                */
  uint32_t count = 0;               /* entries                   */

  const unsigned char *Entry(uint32_t i) const { return d + pl::kResDirHeaderSize + i * pl::kResDirEntrySize; }

  bool Matches(uint32_t field, const Key &k) const {
    if (k.isId) {
      return field == k.id;
    }
    if (!(field & pl::kResDirNamed)) {
      return false;
    }
    uint32_t off = field & ~pl::kResDirNamed;
    std::u16string s;
    for (uint32_t o = off; o + 1 < total; o += 2) {
      char16_t c = static_cast<char16_t>(pl_get16(d + o));
      if (!c) {
        break;
      }
      s += c;
    }
    return pl::FileNameEquals(s, k.s);
  }
};

bool OpenDir(HMODULE h, Dir *dir) {
  const unsigned char *d;
  size_t size;
  if (!pl::ModuleResources(h, &d, &size)) {
    return false;
  }
  dir->d = d;
  dir->total = pl_get32(d + 8);
  dir->count = pl_get32(d + 12);
  return true;
}

/* The languages tried, in order, when none is asked for. */
std::vector<LANGID> FallbackLanguages() {
  const pl::MachineProfile &p = pl::Profile();
  std::vector<LANGID> order;
  auto add = [&order](LANGID l) {
    for (LANGID o : order) {
      if (o == l) {
        return;
      }
    }
    order.push_back(l);
  };
  LANGID firsts[] = {t_uiLang, p.uiLangId, p.userLangId};
  for (LANGID l : firsts) {
    if (l) {
      add(l);
    }
  }
  for (LANGID l : firsts) {
    if (l) {
      add(MAKELANGID(PRIMARYLANGID(l), SUBLANG_NEUTRAL));
    }
  }
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT));
  add(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  return order;
}

/* The entry for type/name in lang (LANG_NEUTRAL/SUBLANG_NEUTRAL: chosen by
 * FallbackLanguages, else the first language present). */
HRSRC Find(HMODULE h, LPCWSTR type, LPCWSTR name, WORD lang) {
  Dir dir;
  if (!OpenDir(h, &dir)) {
    return nullptr;
  }
  Key kt = KeyOf(type), kn = KeyOf(name);
  bool typeSeen = false;
  std::vector<uint32_t> langs; /* entries of type/name, in language order */
  for (uint32_t i = 0; i < dir.count; ++i) {
    const unsigned char *e = dir.Entry(i);
    if (!dir.Matches(pl_get32(e), kt)) {
      continue;
    }
    typeSeen = true;
    if (dir.Matches(pl_get32(e + 4), kn)) {
      langs.push_back(i);
    }
  }
  if (langs.empty()) {
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  auto withLang = [&](LANGID l) -> HRSRC {
    for (uint32_t i : langs) {
      if (pl_get32(dir.Entry(i) + 8) == l) {
        return reinterpret_cast<HRSRC>(const_cast<unsigned char *>(dir.Entry(i)));
      }
    }
    return nullptr;
  };
  if (lang != MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) {
    if (HRSRC r = withLang(lang)) {
      return r;
    }
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  for (LANGID l : FallbackLanguages()) {
    if (HRSRC r = withLang(l)) {
      return r;
    }
  }
  return reinterpret_cast<HRSRC>(const_cast<unsigned char *>(dir.Entry(langs.front())));
}

/* The entry hResInfo names in module h, or nullptr (ERROR_INVALID_HANDLE). */
const unsigned char *EntryOf(HMODULE h, HRSRC hResInfo) {
  Dir dir;
  if (!hResInfo || !OpenDir(h, &dir)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const unsigned char *e = reinterpret_cast<const unsigned char *>(hResInfo);
  const unsigned char *first = dir.Entry(0);
  if (e < first || e >= dir.Entry(dir.count) || (e - first) % pl::kResDirEntrySize != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return e;
}

/* The text of string uID: a pointer into the block and its length; false
 * with the Windows error when the block or the string is missing. */
bool FindString(HINSTANCE h, UINT uID, const unsigned char **text, int *len) {
  HRSRC r = FindResourceW(h, MAKEINTRESOURCEW((uID >> 4) + 1), RT_STRING);
  if (!r) {
    return false;
  }
  DWORD size = SizeofResource(h, r);
  const unsigned char *p = static_cast<const unsigned char *>(LockResource(LoadResource(h, r)));
  if (!p) {
    return false;
  }
  const unsigned char *end = p + size;
  for (UINT i = 0; i < (uID & 15); ++i) {
    if (end - p < 2) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;
    }
    size_t n = pl_get16(p);
    p += 2;
    if (static_cast<size_t>(end - p) < n * 2) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;
    }
    p += n * 2;
  }
  if (end - p < 2) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  size_t n = pl_get16(p);
  if (n == 0 || static_cast<size_t>(end - p - 2) < n * 2) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  *text = p + 2;
  *len = static_cast<int>(n);
  return true;
}

}  // namespace

PLAPI HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  if (!lpType || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Find(hModule, lpType, lpName, wLanguage);
}

PLAPI HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return FindResourceExW(hModule, lpType, lpName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

PLAPI HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  if (!lpType || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  AKey t(lpType), n(lpName);
  return Find(hModule, t.p, n.p, wLanguage);
}

PLAPI HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  return FindResourceExA(hModule, lpType, lpName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

PLAPI HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const unsigned char *e = EntryOf(hModule, hResInfo);
  if (!e) {
    return nullptr;
  }
  Dir dir;
  OpenDir(hModule, &dir);
  return const_cast<unsigned char *>(dir.d + pl_get32(e + 12));
}

PLAPI LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

PLAPI DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const unsigned char *e = EntryOf(hModule, hResInfo);
  return e ? pl_get32(e + 16) : 0;
}

PLAPI BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

PLAPI int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const unsigned char *text = nullptr;
  int len = 0;
  bool found = FindString(hInstance, uID, &text, &len);
  if (cchBufferMax == 0) {
    /* The caller asked for a read-only pointer to the text itself. */
    const WCHAR *p = found ? reinterpret_cast<const WCHAR *>(text) : nullptr;
    memcpy(lpBuffer, &p, sizeof p);
    return found ? len : 0;
  }
  if (!found) {
    lpBuffer[0] = 0;
    return 0;
  }
  int n = len < cchBufferMax - 1 ? len : cchBufferMax - 1;
  for (int i = 0; i < n; ++i) {
    lpBuffer[i] = static_cast<WCHAR>(pl_get16(text + 2 * i));
  }
  lpBuffer[n] = 0;
  return n;
}

PLAPI int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const unsigned char *text = nullptr;
  int len = 0;
  if (!FindString(hInstance, uID, &text, &len)) {
    lpBuffer[0] = 0;
    return 0;
  }
  /* Whole characters only: a double-byte character never loses half. */
  std::string out;
  for (int i = 0; i < len; ++i) {
    std::u16string ch(1, static_cast<char16_t>(pl_get16(text + 2 * i)));
    if (ch[0] >= 0xD800 && ch[0] < 0xDC00 && i + 1 < len) {
      ch += static_cast<char16_t>(pl_get16(text + 2 * ++i));
    }
    std::string a = pl::WideToAnsi(ch);
    if (out.size() + a.size() > static_cast<size_t>(cchBufferMax - 1)) {
      break;
    }
    out += a;
  }
  memcpy(lpBuffer, out.data(), out.size());
  lpBuffer[out.size()] = '\0';
  return static_cast<int>(out.size());
}

PLAPI LANGID WINAPI SetThreadUILanguage(LANGID LangId) {
  t_uiLang = LangId;
  return GetThreadUILanguage();
}

PLAPI LANGID WINAPI GetThreadUILanguage(void) { return t_uiLang ? t_uiLang : pl::Profile().uiLangId; }
