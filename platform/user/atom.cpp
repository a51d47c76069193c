/*
 * atom.cpp - the two atom tables of the machine root and the functions on
 * them: the global atom table (GlobalAddAtom ...) and the user atom table
 * (class names, registered window messages).  Each is a file of the run
 * directory (run/atoms-global.tbl, run/atoms-user.tbl) mapped by every
 * process, so a name has the same atom in all of them.  String atoms are
 * 0xC000 + slot; integer atoms (1..0xBFFF) are never stored.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "pl/ansi.h"
#include "pl/codepage.h"
#include "pl/inidoc.h"
#include "pl/utf.h"
#include "user_internal.h"

namespace {

/* String atoms: 0xC000 .. 0xFFFF. */
constexpr uint32_t kFirstString = 0xC000;
constexpr uint32_t kSlots = 0x4000;
/* Longest atom name (characters). */
constexpr size_t kNameMax = 255;
/* Format mark ('PLAT'). */
constexpr uint32_t kMagic = 0x54414C50u;

struct Header {
  uint32_t magic; /* kMagic once initialised       */
  uint32_t high;  /* slots ever used               */
  uint32_t pad[14];
};
static_assert(sizeof(Header) == 64, "fixed layout");

struct Slot {
  uint32_t refs;  /* 0 = free                                  */
  uint16_t len;   /* characters of name                        */
  uint16_t pinned; /* never freed (registered messages)        */
  char16_t name[kNameMax];
  uint16_t pad;
};
static_assert(sizeof(Slot) == 520, "fixed layout");

struct TableFile {
  pl::user::SharedFile file; /* the mapping                        */
  Header *hdr = nullptr;     /* its header, null if it failed      */
};

TableFile &Get(pl::user::AtomTable t) {
  static auto *g = new TableFile;
  static auto *u = new TableFile;
  TableFile &f = t == pl::user::AtomTable::Global ? *g : *u;
  static std::once_flag og, ou;
  std::call_once(t == pl::user::AtomTable::Global ? og : ou, [&] {
    const char *name = t == pl::user::AtomTable::Global ? "atoms-global.tbl" : "atoms-user.tbl";
    if (f.file.Open(name, sizeof(Header) + kSlots * sizeof(Slot))) {
      f.hdr = static_cast<Header *>(f.file.Base());
    }
  });
  return f;
}

Slot *Slots(Header *h) { return reinterpret_cast<Slot *>(h + 1); }

/* Lock held: the slots to scan, and a slot's name, kept in bounds (the
 * file is shared). */
uint32_t High(const Header *h) { return std::min(h->high, kSlots); }
std::u16string_view NameOf(const Slot &s) { return std::u16string_view(s.name, std::min<size_t>(s.len, kNameMax)); }

/* "#nnnn" with a value 1..0xBFFF: that integer atom; else 0. */
ATOM IntegerAtom(std::u16string_view name) {
  if (name.size() < 2 || name[0] != u'#') {
    return 0;
  }
  uint32_t v = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9' || v > 0xFFFF) {
      return 0;
    }
    v = v * 10 + (name[i] - u'0');
  }
  return v >= 1 && v < kFirstString ? static_cast<ATOM>(v) : 0;
}

/* Lock held: the slot holding name, or -1. */
int FindLocked(Header *h, std::u16string_view name) {
  Slot *s = Slots(h);
  for (uint32_t i = 0; i < High(h); ++i) {
    if (s[i].refs && pl::IniDoc::NameEquals(NameOf(s[i]), name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

namespace pl::user {

std::u16string NameArg(LPCWSTR s) {
  if (IS_INTRESOURCE(s)) {
    std::string n = "#" + std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)));
    return std::u16string(n.begin(), n.end());
  }
  return std::u16string(pl::U16View(s));
}


ATOM AtomAdd(AtomTable t, std::u16string_view name, bool pin) {
  if (name == u"#0" || name.empty() || name.size() > kNameMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ATOM a = IntegerAtom(name)) {
    return a;
  }
  TableFile &f = Get(t);
  if (!f.hdr) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return 0;
  }
  SharedLock lk(f.file);
  Header *h = f.hdr;
  if (h->magic != kMagic) {
    h->magic = kMagic;
  }
  Slot *s = Slots(h);
  int i = FindLocked(h, name);
  if (i >= 0) {
    if (s[i].refs < 0xFFFFFFFFu) {
      ++s[i].refs;
    }
    s[i].pinned |= pin ? 1 : 0;
    return static_cast<ATOM>(kFirstString + i);
  }
  for (uint32_t k = 0; k < kSlots; ++k) {
    if (s[k].refs == 0) {
      s[k].refs = 1;
      s[k].pinned = pin ? 1 : 0;
      s[k].len = static_cast<uint16_t>(name.size());
      std::memcpy(s[k].name, name.data(), name.size() * sizeof(char16_t));
      h->high = std::max(h->high, k + 1);
      return static_cast<ATOM>(kFirstString + k);
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

ATOM AtomFind(AtomTable t, std::u16string_view name) {
  if (name.empty() || name.size() > kNameMax || name == u"#0") {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ATOM a = IntegerAtom(name)) {
    return a;
  }
  TableFile &f = Get(t);
  if (f.hdr) {
    SharedLock lk(f.file);
    int i = FindLocked(f.hdr, name);
    if (i >= 0) {
      return static_cast<ATOM>(kFirstString + i);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

bool AtomName(AtomTable t, ATOM a, std::u16string *out) {
  if (a == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (a < kFirstString) {
    std::string n = "#" + std::to_string(a);
    *out = std::u16string(n.begin(), n.end());
    return true;
  }
  TableFile &f = Get(t);
  if (f.hdr) {
    SharedLock lk(f.file);
    Slot &s = Slots(f.hdr)[a - kFirstString];
    if (s.refs) {
      *out = std::u16string(NameOf(s));
      return true;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool AtomDelete(AtomTable t, ATOM a) {
  if (a < kFirstString) {
    return a != 0;
  }
  TableFile &f = Get(t);
  if (f.hdr) {
    SharedLock lk(f.file);
    Slot &s = Slots(f.hdr)[a - kFirstString];
    if (s.refs) {
      if (!s.pinned) {
        --s.refs;
      }
      return true;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

}  // namespace pl::user

using pl::user::AtomTable;

namespace {

/* GlobalGetAtomName in the character set of C: the characters copied
 * (truncated with ERROR_INSUFFICIENT_BUFFER), 0 on error. */
template <class C>
UINT AtomNameOut(ATOM atom, C *buf, int size) {
  std::u16string n;
  if (!buf || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!pl::user::AtomName(AtomTable::Global, atom, &n)) {
    return 0;
  }
  std::basic_string<C> s;
  if constexpr (sizeof(C) == 2) {
    s = n;
  } else {
    s = pl::WideToAnsi(n);
  }
  size_t c = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, s.data(), c * sizeof(C));
  buf[c] = 0;
  if (c < s.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  return static_cast<UINT>(c);
}

}  // namespace

PLAPI ATOM WINAPI GlobalAddAtomW(LPCWSTR lpString) {
  return pl::user::AtomAdd(AtomTable::Global, pl::user::NameArg(lpString), false);
}

PLAPI ATOM WINAPI GlobalAddAtomA(LPCSTR lpString) { return GlobalAddAtomW(pl::AnsiNameArg(lpString).c_str()); }

PLAPI ATOM WINAPI GlobalFindAtomW(LPCWSTR lpString) {
  return pl::user::AtomFind(AtomTable::Global, pl::user::NameArg(lpString));
}

PLAPI ATOM WINAPI GlobalFindAtomA(LPCSTR lpString) { return GlobalFindAtomW(pl::AnsiNameArg(lpString).c_str()); }

PLAPI UINT WINAPI GlobalGetAtomNameW(ATOM nAtom, LPWSTR lpBuffer, int nSize) {
  return AtomNameOut(nAtom, lpBuffer, nSize);
}

PLAPI UINT WINAPI GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize) {
  return AtomNameOut(nAtom, lpBuffer, nSize);
}

PLAPI ATOM WINAPI GlobalDeleteAtom(ATOM nAtom) {
  return pl::user::AtomDelete(AtomTable::Global, nAtom) ? 0 : nAtom;
}

PLAPI UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || IS_INTRESOURCE(lpString) || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ATOM a = pl::user::AtomAdd(AtomTable::User, pl::U16View(lpString), true);
  /* Registered messages are string atoms; "#12" would name no message. */
  if (a != 0 && a < 0xC000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return a;
}

PLAPI UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
  if (!lpString || IS_INTRESOURCE(lpString) || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string w = pl::AnsiToWide(lpString);
  return RegisterWindowMessageW(reinterpret_cast<LPCWSTR>(w.c_str()));
}
