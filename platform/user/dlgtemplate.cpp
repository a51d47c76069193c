/*
 * dlgtemplate.cpp - the bounded parser of dialog templates (outside
 * input: the templates come from resource files of other deliverables and
 * from callers' memory) and the dialog base units of a font.
 *
 * Layout (little-endian, WORD-aligned inside, each item DWORD-aligned
 * from the template's start):
 *   DLGTEMPLATE    style, exStyle, count, x, y, cx, cy (18 bytes)
 *   DLGTEMPLATEEX  1, 0xFFFF, helpId, exStyle, style, count, x, y, cx, cy
 *   then           menu, class, title (sz_Or_Ord: 0x0000 none, 0xFFFF and
 *                  an ordinal, or a NUL-terminated text) and with
 *                  DS_SETFONT the point size (ex: weight, italic, charset)
 *                  and the face name
 *   items          DLGITEMTEMPLATE: style, exStyle, x, y, cx, cy, WORD id;
 *                  DLGITEMTEMPLATEEX: helpId, exStyle, style, x, y, cx, cy,
 *                  DWORD id; then class, title, a WORD of creation-data
 *                  bytes and those bytes
 * A template of unknown size is read up to 1 MiB.
 */
#include "dlgtemplate.h"

#include "kernel32.h"
#include "pl/le.h"

namespace {

constexpr size_t kUnknownLimit = size_t(1) << 20;

/* A cursor over the template's bytes. */
struct Reader {
  const BYTE *base;
  size_t size;
  size_t at = 0;
  bool ok = true;

  bool Need(size_t n) {
    if (!ok || n > size || at > size - n) ok = false;
    return ok;
  }
  WORD W() {
    if (!Need(2)) return 0;
    const WORD v = pl_get16(base + at);
    at += 2;
    return v;
  }
  DWORD D() {
    if (!Need(4)) return 0;
    const DWORD v = pl_get32(base + at);
    at += 4;
    return v;
  }
  BYTE B() {
    if (!Need(1)) return 0;
    return base[at++];
  }
  void AlignTo(size_t n) {
    const size_t pad = (n - at % n) % n;
    if (Need(pad)) at += pad;
  }
  std::u16string Text() {
    std::u16string s;
    for (;;) {
      const WORD c = W();
      if (!ok || c == 0) return s;
      s.push_back(char16_t(c));
    }
  }
  pl::user::SzOrd Name() {
    pl::user::SzOrd n;
    if (!Need(2)) return n;
    const WORD first = pl_get16(base + at);
    if (first == 0xFFFF) {
      at += 2;
      n.isOrd = true;
      n.ord = W();
    } else {
      n.text = Text();
    }
    return n;
  }
};

}  // namespace

namespace pl::user {

const char16_t *ControlClassOfOrdinal(WORD ord) {
  switch (ord) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
  }
}

bool ParseDialogTemplate(const BYTE *p, size_t size, DlgTemplate *out) {
  *out = DlgTemplate();
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Reader r{p, size == SIZE_MAX ? kUnknownLimit : size};
  DlgTemplate &t = *out;
  WORD count;
  if (r.Need(4) && pl_get16(p) == 1 && pl_get16(p + 2) == 0xFFFF) {
    t.ex = true;
    r.at = 4;
    t.helpId = r.D();
    t.exStyle = r.D();
    t.style = r.D();
  } else {
    t.style = r.D();
    t.exStyle = r.D();
  }
  count = r.W();
  t.x = short(r.W());
  t.y = short(r.W());
  t.cx = short(r.W());
  t.cy = short(r.W());
  t.menu = r.Name();
  t.cls = r.Name();
  t.title = r.Text();
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.points = r.W();
    if (t.ex) {
      t.weight = r.W();
      t.italic = r.B();
      t.charset = r.B();
    }
    t.face = r.Text();
  }
  for (WORD i = 0; r.ok && i < count; ++i) {
    r.AlignTo(4);
    DlgItem it;
    if (t.ex) {
      it.helpId = r.D();
      it.exStyle = r.D();
      it.style = r.D();
    } else {
      it.style = r.D();
      it.exStyle = r.D();
    }
    it.x = short(r.W());
    it.y = short(r.W());
    it.cx = short(r.W());
    it.cy = short(r.W());
    it.id = t.ex ? r.D() : r.W();
    it.cls = r.Name();
    it.title = r.Name();
    const WORD extra = r.W();
    if (extra && r.Need(extra)) {
      /* The creation data begins with its own size (the WORD just read). */
      it.data.resize(size_t(extra) + 2);
      pl_put16(it.data.data(), extra);
      for (WORD k = 0; k < extra; ++k) it.data[2 + k] = p[r.at + k];
      r.at += extra;
    }
    if (r.ok) t.items.push_back(std::move(it));
  }
  if (!r.ok) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

SIZE DialogBaseUnits(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE s{};
  GetTextExtentPoint32W(dc, kAlphabet, 52, &s);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  SIZE u{(s.cx / 26 + 1) / 2, tm.tmHeight};
  if (u.cx <= 0) u.cx = 8;
  if (u.cy <= 0) u.cy = 16;
  return u;
}

}  // namespace pl::user
