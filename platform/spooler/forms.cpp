/*
 * forms.cpp - the spooler's forms: the system's built-in forms, in
 * paper-id order (form n of the list is the paper of DEVMODE dmPaperSize
 * n: Letter 1, A4 9, ...), and the forms added, kept in the Forms key.
 * Sizes in 0.001 mm; the printable area of a built-in form is the sheet.
 */
#include "forms.h"

#include <algorithm>
#include <cstring>

#include "core_state.h"
#include "regutil.h"

namespace spool {

namespace {

/* One built-in form: name, width, height. */
struct BuiltinForm {
  const char16_t *name; /* form name (paper id = place + 1) */
  LONG cx;              /* width, 0.001 mm                  */
  LONG cy;              /* height, 0.001 mm                 */
};

constexpr BuiltinForm kBuiltins[] = {
    {u"Letter", 215900, 279400},                  /* 1  */
    {u"Letter Small", 215900, 279400},            /* 2  */
    {u"Tabloid", 279400, 431800},                 /* 3  */
    {u"Ledger", 431800, 279400},                  /* 4  */
    {u"Legal", 215900, 355600},                   /* 5  */
    {u"Statement", 139700, 215900},               /* 6  */
    {u"Executive", 184150, 266700},               /* 7  */
    {u"A3", 297000, 420000},                      /* 8  */
    {u"A4", 210000, 297000},                      /* 9  */
    {u"A4 Small", 210000, 297000},                /* 10 */
    {u"A5", 148000, 210000},                      /* 11 */
    {u"B4 (JIS)", 257000, 364000},                /* 12 */
    {u"B5 (JIS)", 182000, 257000},                /* 13 */
    {u"Folio", 215900, 330200},                   /* 14 */
    {u"Quarto", 215000, 275000},                  /* 15 */
    {u"10x14", 254000, 355600},                   /* 16 */
    {u"11x17", 279400, 431800},                   /* 17 */
    {u"Note", 215900, 279400},                    /* 18 */
    {u"Envelope #9", 98425, 225425},              /* 19 */
    {u"Envelope #10", 104775, 241300},            /* 20 */
    {u"Envelope #11", 114300, 263525},            /* 21 */
    {u"Envelope #12", 120650, 279400},            /* 22 */
    {u"Envelope #14", 127000, 292100},            /* 23 */
    {u"C size sheet", 431800, 558800},            /* 24 */
    {u"D size sheet", 558800, 863600},            /* 25 */
    {u"E size sheet", 863600, 1117600},           /* 26 */
    {u"Envelope DL", 110000, 220000},             /* 27 */
    {u"Envelope C5", 162000, 229000},             /* 28 */
    {u"Envelope C3", 324000, 458000},             /* 29 */
    {u"Envelope C4", 229000, 324000},             /* 30 */
    {u"Envelope C6", 114000, 162000},             /* 31 */
    {u"Envelope C65", 114000, 229000},            /* 32 */
    {u"Envelope B4", 250000, 353000},             /* 33 */
    {u"Envelope B5", 176000, 250000},             /* 34 */
    {u"Envelope B6", 176000, 125000},             /* 35 */
    {u"Envelope", 110000, 230000},                /* 36 */
    {u"Envelope Monarch", 98425, 190500},         /* 37 */
    {u"6 3/4 Envelope", 92075, 165100},           /* 38 */
    {u"US Std Fanfold", 377825, 279400},          /* 39 */
    {u"German Std Fanfold", 215900, 304800},      /* 40 */
    {u"German Legal Fanfold", 215900, 330200},    /* 41 */
};

}  // namespace

std::vector<FormRecord> BuiltinForms() {
  std::vector<FormRecord> out;
  for (const BuiltinForm &b : kBuiltins) {
    FormRecord f;
    f.flags = 1; /* FORM_BUILTIN */
    f.name = b.name;
    f.cx = b.cx;
    f.cy = b.cy;
    f.area = RECTL{0, 0, b.cx, b.cy};
    out.push_back(f);
  }
  return out;
}

void LoadForms(State &s) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, kFormsKey, false, KEY_READ) != ERROR_SUCCESS) {
    return;
  }
  for (const std::u16string &name : k.ValueNames()) {
    std::vector<BYTE> v = k.Binary(name.c_str());
    if (v.size() < 24) {
      LogSkipped(u"form " + name);
      continue;
    }
    FormRecord f;
    LONG n[6];
    std::memcpy(n, v.data(), sizeof n);
    f.name = name;
    f.cx = n[0];
    f.cy = n[1];
    f.area = RECTL{n[2], n[3], n[4], n[5]};
    f.flags = v.size() >= 32 ? static_cast<DWORD>(v[28] | (v[29] << 8)) : FORM_USER;
    s.userForms.push_back(f);
  }
}

namespace {

/* Writes an added form as its Forms value: sizes, area, index, flags. */
void StoreForm(const FormRecord &f, DWORD index) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, kFormsKey, true) != ERROR_SUCCESS) {
    return;
  }
  LONG n[8] = {f.cx, f.cy, f.area.left, f.area.top, f.area.right, f.area.bottom, static_cast<LONG>(index),
               static_cast<LONG>(f.flags)};
  std::vector<BYTE> v(sizeof n);
  std::memcpy(v.data(), n, sizeof n);
  k.SetBinary(f.name.c_str(), v);
}

/* ERROR_INVALID_FORM_NAME or _SIZE for a form that cannot be kept. */
DWORD CheckForm(const FormRecord &f) {
  if (f.name.empty() || f.name.size() >= 32) {
    return ERROR_INVALID_FORM_NAME;
  }
  if (f.cx <= 0 || f.cy <= 0 || f.area.left < 0 || f.area.top < 0 || f.area.right > f.cx || f.area.bottom > f.cy ||
      f.area.left >= f.area.right || f.area.top >= f.area.bottom) {
    return ERROR_INVALID_FORM_SIZE;
  }
  return ERROR_SUCCESS;
}

/* True for the name of a built-in form (without case). */
bool IsBuiltinForm(const std::u16string &name) {
  for (const FormRecord &f : BuiltinForms()) {
    if (NameEquals(f.name, name)) {
      return true;
    }
  }
  return false;
}

/* Whether h may change or delete form `name`: a live handle with
 * administer rights, and not a built-in form. */
DWORD CheckFormChange(State &s, const HandleRef &h, const std::u16string &name) {
  if (DWORD e = CheckHandle(s, h, false)) {
    return e;
  }
  if (DWORD e = NeedAdminister(h)) {
    return e;
  }
  return IsBuiltinForm(name) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

}  // namespace

DWORD EnumForms(const HandleRef &h, std::vector<FormRecord> *out) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckHandle(s, h, false)) {
    return e;
  }
  *out = BuiltinForms();
  out->insert(out->end(), s.userForms.begin(), s.userForms.end());
  return ERROR_SUCCESS;
}

DWORD GetForm(const HandleRef &h, const std::u16string &name, FormRecord *out) {
  std::vector<FormRecord> all;
  if (DWORD e = EnumForms(h, &all)) {
    return e;
  }
  for (const FormRecord &f : all) {
    if (NameEquals(f.name, name)) {
      *out = f;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FORM_NAME;
}

DWORD AddForm(const HandleRef &h, const FormRecord &in) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckHandle(s, h, false)) {
    return e;
  }
  if (DWORD e = NeedAdminister(h)) {
    return e;
  }
  if (DWORD e = CheckForm(in)) {
    return e;
  }
  if (IsBuiltinForm(in.name) ||
      std::any_of(s.userForms.begin(), s.userForms.end(), [&](const FormRecord &f) { return NameEquals(f.name, in.name); })) {
    return ERROR_FILE_EXISTS;
  }
  FormRecord f = in;
  f.flags = in.flags == FORM_PRINTER ? FORM_PRINTER : FORM_USER;
  s.userForms.push_back(f);
  StoreForm(f, static_cast<DWORD>(BuiltinForms().size() + s.userForms.size()));
  return ERROR_SUCCESS;
}

DWORD SetForm(const HandleRef &h, const std::u16string &name, const FormRecord &in) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckFormChange(s, h, name)) {
    return e;
  }
  FormRecord next = in;
  next.name = name;
  if (DWORD e = CheckForm(next)) {
    return e;
  }
  for (size_t i = 0; i < s.userForms.size(); ++i) {
    if (NameEquals(s.userForms[i].name, name)) {
      next.name = s.userForms[i].name;
      next.flags = s.userForms[i].flags;
      s.userForms[i] = next;
      StoreForm(next, static_cast<DWORD>(BuiltinForms().size() + i + 1));
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FORM_NAME;
}

DWORD DeleteForm(const HandleRef &h, const std::u16string &name) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckFormChange(s, h, name)) {
    return e;
  }
  for (auto it = s.userForms.begin(); it != s.userForms.end(); ++it) {
    if (NameEquals(it->name, name)) {
      RegKey k;
      if (k.Open(HKEY_LOCAL_MACHINE, kFormsKey, false) == ERROR_SUCCESS) {
        RegDeleteValueW(k.get(), it->name.c_str());
      }
      s.userForms.erase(it);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FORM_NAME;
}

}  // namespace spool
