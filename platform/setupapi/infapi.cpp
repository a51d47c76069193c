/*
 * infapi.cpp - setupapi.dll's INF functions (setupapi.h) over the INF
 * reader (inf.h): SetupOpenInfFile, SetupFindFirstLine and the next-line
 * walks, SetupGetFieldCount and SetupGetStringField.
 *
 * An HINF is an open INF held whole in memory; open ones are kept in one
 * list so that a stale or foreign handle is refused.  An INFCONTEXT names
 * its INF, a section index and a line index.
 */
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "inf.h"
#include "kernel32.h"
#include "pl/ansi.h"
#include "pl/utf.h"
#include "setupapi.h"

namespace {

// An HINF is the address of one of these. The doc is filled before the handle is given out and not
// changed afterwards, so the finders read it without g_lock.
struct OpenInf {
  inf::Doc doc;
};

std::mutex g_lock;           /* guards g_open            */
// The set owns its members: SetupOpenInfFileW releases its unique_ptr into it and
// SetupCloseInfFile takes the pointer back to delete it.
std::set<OpenInf *> g_open;  /* the INFs not closed      */

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

/* The INF of a handle, or nullptr (ERROR_INVALID_HANDLE set). */
OpenInf *Lookup(PVOID h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto *p = static_cast<OpenInf *>(h);
  // The handle is only compared with the set's members and not dereferenced, so a closed or
  // made-up value ends here without its memory being read.
  if (!g_open.count(p)) {
    SetLastError(DWORD(ERROR_INVALID_HANDLE));
    return nullptr;
  }
  // The lock covers just the lookup. The INF lives until SetupCloseInfFile, so a handle must stay
  // open for as long as a call is using it.
  return p;
}

/* The line a context names, or nullptr (ERROR_INVALID_PARAMETER or
 * ERROR_INVALID_HANDLE set). */
const inf::Line *LineOf(const INFCONTEXT *c, const inf::Section **section = nullptr) {
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  OpenInf *f = Lookup(c->Inf);
  if (!f) return nullptr;
  // A context is the caller's memory, so both indexes are checked on each use. The section index
  // must be tested first because the line test indexes sections with it.
  if (c->Section >= f->doc.sections.size() || c->Line >= f->doc.sections[c->Section].lines.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (section) *section = &f->doc.sections[c->Section];
  return &f->doc.sections[c->Section].lines[c->Line];
}

// A colon counts too, so "C:x.inf" is taken as a path and not looked up in the Windows folders.
bool HasSeparator(std::u16string_view name) {
  return name.find_first_of(u"\\/:") != std::u16string_view::npos;
}

/* The Windows path a FileName names: a bare name in %windir%\inf, else
 * in the system folder, else as given. */
std::u16string Locate(std::u16string_view name) {
  if (HasSeparator(name)) return std::u16string(name);
  WCHAR dir[MAX_PATH];
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  // A return of MAX_PATH or more is the size the call wanted, not a length written to dir, so the
  // folder part is then left empty.
  const std::u16string inInf = std::u16string(dir, n < MAX_PATH ? n : 0) + u"\\inf\\" + std::u16string(name);
  if (GetFileAttributesW(inInf.c_str()) != INVALID_FILE_ATTRIBUTES) return inInf;
  n = GetSystemDirectoryW(dir, MAX_PATH);
  const std::u16string inSystem = std::u16string(dir, n < MAX_PATH ? n : 0) + u"\\" + std::u16string(name);
  if (GetFileAttributesW(inSystem.c_str()) != INVALID_FILE_ATTRIBUTES) return inSystem;
  // With the file in neither folder the inf path is returned anyway, and Load's open then reports
  // the error for it.
  return inInf;
}

BOOL FindFirst(HINF h, LPCWSTR section, LPCWSTR key, PINFCONTEXT c) {
  if (!section || !c) return Fail(ERROR_INVALID_PARAMETER);
  OpenInf *f = Lookup(h);
  if (!f) return FALSE;
  for (size_t s = 0; s < f->doc.sections.size(); ++s) {
    const inf::Section &sec = f->doc.sections[s];
    if (!inf::NameEquals(sec.name, pl::U16View(section))) continue;
    for (size_t l = 0; l < sec.lines.size(); ++l) {
      // Without a key each line matches, keyless ones included. With a key, a line that had no '='
      // is passed over before its empty key is compared.
      if (key && !(sec.lines[l].hasKey && inf::NameEquals(sec.lines[l].key, pl::U16View(key)))) continue;
      *c = INFCONTEXT{h, h, UINT(s), UINT(l)};
      return TRUE;
    }
    // The walk stops at the first section of that name, since Parse merges repeated headers into
    // one. A section that exists but has no matching line, or no lines, gives this error and not
    // ERROR_SECTION_NOT_FOUND.
    return Fail(DWORD(ERROR_LINE_NOT_FOUND));
  }
  return Fail(DWORD(ERROR_SECTION_NOT_FOUND));
}

BOOL FindNext(const INFCONTEXT *in, LPCWSTR key, PINFCONTEXT out) {
  const inf::Section *sec = nullptr;
  // LineOf has already set the error for a bad input context; a null out replaces it with
  // ERROR_INVALID_PARAMETER.
  if (!LineOf(in, &sec) || !out) return out ? FALSE : Fail(ERROR_INVALID_PARAMETER);
  // The start is taken from in before out is written, so both may be the same context, as in the
  // usual SetupFindNextLine(&c, &c) loop. On failure out is left as it was.
  for (size_t l = in->Line + 1; l < sec->lines.size(); ++l) {
    if (key && !(sec->lines[l].hasKey && inf::NameEquals(sec->lines[l].key, pl::U16View(key)))) continue;
    *out = *in;
    out->Line = UINT(l);
    return TRUE;
  }
  return Fail(DWORD(ERROR_LINE_NOT_FOUND));
}

/* The text of a field, or nullptr (last error set). */
const std::u16string *FieldOf(const INFCONTEXT *c, DWORD index) {
  const inf::Line *l = LineOf(c);
  if (!l) return nullptr;
  // For a line without a key this is the empty string, not an error.
  if (index == 0) return &l->key;
  // Callers count fields from 1: with three fields, 1 to 3 map to fields[0] to fields[2] and 4 is
  // refused.
  if (index > l->fields.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &l->fields[index - 1];
}

/* Copies `text` with the characters size protocol. */
template <typename Ch>
BOOL Answer(const std::basic_string<Ch> &text, Ch *buf, DWORD size, PDWORD required) {
  // Sizes are in characters of Ch and include the terminating null, so "Printer" needs 8.
  const DWORD need = DWORD(text.size() + 1);
  if (required) *required = need;
  // A null buffer is a size query and succeeds. A short one fails, but *required is already set,
  // so the caller can allocate and repeat the call.
  if (!buf) return TRUE;
  if (size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buf, text.c_str(), need * sizeof(Ch));
  return TRUE;
}

}  // namespace

namespace inf {

// Value returns the first field with its quotes already removed, so the names are compared without
// them, in any case of letters.
bool Win4(const Doc &d) {
  const std::u16string *sig = d.Value(u"Version", u"Signature");
  if (!sig) return false;
  for (const char16_t *known : {u"$Windows NT$", u"$Chicago$", u"$Windows 95$"})
    if (NameEquals(*sig, known)) return true;
  return false;
}

bool Load(std::u16string_view path, Doc *out, DWORD *err, UINT *errLine) {
  *errLine = 0;
  const std::u16string p(path);
  HANDLE f = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    *err = GetLastError();
    return false;
  }
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file; a failed read leaves ok false.
  while ((ok = ReadFile(f, buf, sizeof buf, &got, nullptr)) && got) {
    // Tested before the append, so bytes never grows past the limit. A file of exactly
    // kMaxFileBytes still passes, as it does in Parse.
    if (bytes.size() + got > kMaxFileBytes) {
      ok = false;
      SetLastError(DWORD(ERROR_GENERAL_SYNTAX));
      break;
    }
    bytes.append(buf, got);
  }
  // Saved before CloseHandle, which may change the last error.
  if (!ok) *err = GetLastError();
  CloseHandle(f);
  return ok && Parse(bytes, out, err, errLine);
}

}  // namespace inf

/* Contract: an open INF, or INVALID_HANDLE_VALUE with the error (and the
 * line of a syntax error in *ErrorLine). */
PLAPI HINF WINAPI SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine) {
  if (ErrorLine) *ErrorLine = 0;
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_unique<OpenInf>();
  DWORD err = 0;
  UINT line = 0;
  if (!inf::Load(Locate(pl::U16View(FileName)), &f->doc, &err, &line)) {
    if (ErrorLine) *ErrorLine = line;
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  // The signature is demanded only when INF_STYLE_WIN4 is asked for alone. With INF_STYLE_OLDNT
  // also set, an INF with another signature or none opens.
  if ((InfStyle & INF_STYLE_WIN4) && !(InfStyle & INF_STYLE_OLDNT) && !inf::Win4(f->doc)) {
    SetLastError(DWORD(ERROR_WRONG_INF_STYLE));
    return INVALID_HANDLE_VALUE;
  }
  // A null or empty class skips this test; otherwise an INF without a Class entry is a mismatch
  // too.
  if (InfClass && *InfClass) {
    const std::u16string *cls = f->doc.Value(u"Version", u"Class");
    if (!cls || !inf::NameEquals(*cls, pl::U16View(InfClass))) {
      SetLastError(DWORD(ERROR_CLASS_MISMATCH));
      return INVALID_HANDLE_VALUE;
    }
  }
  std::lock_guard<std::mutex> g(g_lock);
  // Inserted while f still owns the INF, so an insert that throws does not leak it.
  g_open.insert(f.get());
  // Locate's probe of the inf folder can leave a file error behind even when the INF was then
  // found in the system folder.
  SetLastError(0);
  return f.release();
}

PLAPI HINF WINAPI SetupOpenInfFileA(PCSTR FileName, PCSTR InfClass, DWORD InfStyle, PUINT ErrorLine) {
  pl::AnsiArg name(FileName), cls(InfClass);
  return SetupOpenInfFileW(name.c_str(), cls.c_str(), InfStyle, ErrorLine);
}

PLAPI void WINAPI SetupCloseInfFile(HINF InfHandle) {
  // Declared outside the locked block so that the document is destroyed after g_lock is released.
  std::unique_ptr<OpenInf> f;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto *p = static_cast<OpenInf *>(InfHandle);
    // An unknown handle, or one closed before, erases nothing and so deletes nothing.
    if (!g_open.erase(p)) return;
    f.reset(p);
  }
}

PLAPI BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context) {
  return FindFirst(InfHandle, Section, Key, Context);
}

PLAPI BOOL WINAPI SetupFindFirstLineA(HINF InfHandle, PCSTR Section, PCSTR Key, PINFCONTEXT Context) {
  pl::AnsiArg s(Section), k(Key);
  return FindFirst(InfHandle, s.c_str(), k.c_str(), Context);
}

PLAPI BOOL WINAPI SetupFindNextLine(const INFCONTEXT *ContextIn, PINFCONTEXT ContextOut) {
  return FindNext(ContextIn, nullptr, ContextOut);
}

PLAPI BOOL WINAPI SetupFindNextMatchLineW(const INFCONTEXT *ContextIn, PCWSTR Key, PINFCONTEXT ContextOut) {
  return FindNext(ContextIn, Key, ContextOut);
}

PLAPI BOOL WINAPI SetupFindNextMatchLineA(const INFCONTEXT *ContextIn, PCSTR Key, PINFCONTEXT ContextOut) {
  pl::AnsiArg k(Key);
  return FindNext(ContextIn, k.c_str(), ContextOut);
}

// The key is not counted. 0 means either a line without fields or a bad context, and only the
// latter sets the last error.
PLAPI DWORD WINAPI SetupGetFieldCount(const INFCONTEXT *Context) {
  const inf::Line *l = LineOf(Context);
  return l ? DWORD(l->fields.size()) : 0;
}

PLAPI BOOL WINAPI SetupGetStringFieldW(const INFCONTEXT *Context, DWORD FieldIndex, PWSTR ReturnBuffer,
                                       DWORD ReturnBufferSize, PDWORD RequiredSize) {
  const std::u16string *t = FieldOf(Context, FieldIndex);
  return t ? Answer(*t, ReturnBuffer, ReturnBufferSize, RequiredSize) : FALSE;
}

PLAPI BOOL WINAPI SetupGetStringFieldA(const INFCONTEXT *Context, DWORD FieldIndex, PSTR ReturnBuffer,
                                       DWORD ReturnBufferSize, PDWORD RequiredSize) {
  // The size is worked out after the conversion, so it is in bytes of the ANSI text and can differ
  // from what the W form reports.
  const std::u16string *t = FieldOf(Context, FieldIndex);
  return t ? Answer(pl::WideToAnsi(*t), ReturnBuffer, ReturnBufferSize, RequiredSize) : FALSE;
}
