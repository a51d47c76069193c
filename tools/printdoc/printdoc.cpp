/*
 * printdoc.cpp - the document's parser and its printing (printdoc.h).
 *
 * Every command is drawn on the printer DC and, with a preview folder, on
 * a memory DC of the page at 100 dpi (coordinates, pens and fonts scaled)
 * that is written as page-N.png when the page ends.
 */
#include "printdoc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "pl/gdi.h"
#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"

namespace printdoc {

namespace {

/* ---- parsing ------------------------------------------------------------------- */

enum class Rest { None, Text, OptText, Words, Font };

struct Syntax {
  const char *name;
  int minNumbers, maxNumbers;
  Rest rest;
};

/* What each command takes: its numbers, then the rest of the line. */
const Syntax kSyntax[] = {
    {"doc", 0, 0, Rest::Text},       {"page", 0, 0, Rest::None},      {"font", 1, 1, Rest::Font},
    {"textcolor", 3, 3, Rest::None}, {"bkmode", 0, 0, Rest::Words},   {"text", 2, 2, Rest::Text},
    {"pen", 0, 4, Rest::Words},      {"brush", 0, 5, Rest::Words},    {"line", 4, 4, Rest::None},
    {"rect", 4, 4, Rest::None},      {"ellipse", 4, 4, Rest::None},   {"fill", 7, 7, Rest::None},
    {"image", 4, 4, Rest::Text},     {"clip", 4, 4, Rest::None},      {"unclip", 0, 0, Rest::None},
    {"escape", 1, 1, Rest::OptText}, {"reset", 0, 0, Rest::Words},
};

constexpr long kMaxCoord = 1000000;

bool Number(const std::string &w, long *v) {
  if (w.empty()) return false;
  const bool neg = w[0] == '-';
  const std::string digits = neg ? w.substr(1) : w;
  if (digits.empty() || !isdigit(static_cast<unsigned char>(digits[0]))) return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long u = strtoull(digits.c_str(), &end, 0);
  if (*end || errno || u > static_cast<unsigned long long>(LONG_MAX / 2)) return false;
  *v = neg ? -static_cast<long>(u) : static_cast<long>(u);
  return true;
}

/* The next blank-separated word from `at`; false at the end. */
bool NextWord(const std::string &s, size_t *at, std::string *w) {
  while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\t')) ++*at;
  if (*at >= s.size()) return false;
  const size_t b = *at;
  while (*at < s.size() && s[*at] != ' ' && s[*at] != '\t') ++*at;
  *w = s.substr(b, *at - b);
  return true;
}

std::string Trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

/* Checks the values a command's numbers may have. */
std::string CheckValues(const Command &c) {
  auto colour = [&](size_t from) {
    for (size_t i = from; i < from + 3 && i < c.numbers.size(); ++i)
      if (c.numbers[i] < 0 || c.numbers[i] > 255) return false;
    return true;
  };
  auto coords = [&](size_t n) {
    for (size_t i = 0; i < n && i < c.numbers.size(); ++i)
      if (c.numbers[i] < -kMaxCoord || c.numbers[i] > kMaxCoord) return false;
    return true;
  };
  const std::string &n = c.name;
  if (n == "font" && (c.numbers[0] < 1 || c.numbers[0] > 1000)) return "a font size of 1 to 1000 points";
  if (n == "textcolor" && !colour(0)) return "colours of 0 to 255";
  if ((n == "text" && !coords(2)) || ((n == "line" || n == "rect" || n == "ellipse" || n == "clip" || n == "image") &&
                                      !coords(4))) {
    return "coordinates within a million pixels";
  }
  if (n == "fill" && (!coords(4) || !colour(4))) return "a rectangle and a colour";
  if (n == "bkmode" && (c.words.size() != 1 || (c.words[0] != "opaque" && c.words[0] != "transparent"))) {
    return "opaque or transparent";
  }
  if (n == "pen") {
    const bool none = c.numbers.empty() && c.words.size() == 1 && c.words[0] == "none";
    if (!none && (c.numbers.size() != 4 || !c.words.empty() || c.numbers[0] < 0 || c.numbers[0] > 1000 || !colour(1))) {
      return "none, or WIDTH R G B";
    }
  }
  if (n == "brush") {
    const bool none = c.numbers.empty() && c.words.size() == 1 && c.words[0] == "none";
    const bool solid = c.numbers.size() == 3 && c.words.empty() && colour(0);
    const bool hatch = c.numbers.size() == 4 && c.words.size() == 1 && c.words[0] == "hatch" && c.numbers[0] >= 0 &&
                       c.numbers[0] <= 5 && colour(1);
    if (!none && !solid && !hatch) return "none, R G B, or hatch N R G B";
  }
  if (n == "reset" && c.words.empty()) return "FIELD=VALUE settings";
  if (n == "escape" && (c.numbers[0] < INT_MIN / 2 || c.numbers[0] > INT_MAX / 2)) return "an escape number";
  if ((n == "doc" || n == "image") && c.text.empty()) return n == "doc" ? "a document name" : "a file";
  return "";
}

/* ---- settings ------------------------------------------------------------------- */

/* The DEVMODE fields --set and reset may change (SHORT members). */
SHORT *ShortMember(DEVMODEW *dm, const std::string &name, DWORD *bit) {
  struct {
    const char *name;
    DWORD bit;
    SHORT *at;
  } fields[] = {
      {"orientation", DM_ORIENTATION, &dm->dmOrientation}, {"papersize", DM_PAPERSIZE, &dm->dmPaperSize},
      {"paperlength", DM_PAPERLENGTH, &dm->dmPaperLength}, {"paperwidth", DM_PAPERWIDTH, &dm->dmPaperWidth},
      {"scale", DM_SCALE, &dm->dmScale},                   {"copies", DM_COPIES, &dm->dmCopies},
      {"source", DM_DEFAULTSOURCE, &dm->dmDefaultSource},  {"quality", DM_PRINTQUALITY, &dm->dmPrintQuality},
      {"color", DM_COLOR, &dm->dmColor},                   {"duplex", DM_DUPLEX, &dm->dmDuplex},
      {"yresolution", DM_YRESOLUTION, &dm->dmYResolution}, {"collate", DM_COLLATE, &dm->dmCollate},
  };
  for (auto &f : fields) {
    if (name == f.name) {
      *bit = f.bit;
      return f.at;
    }
  }
  return nullptr;
}

/* Words some fields take for their numbers. */
bool FieldValue(const std::string &field, const std::string &v, long *out) {
  static const struct {
    const char *field, *word;
    long value;
  } kWords[] = {
      {"orientation", "portrait", DMORIENT_PORTRAIT}, {"orientation", "landscape", DMORIENT_LANDSCAPE},
      {"color", "mono", DMCOLOR_MONOCHROME},          {"color", "color", DMCOLOR_COLOR},
      {"duplex", "simplex", 1},                       {"duplex", "vertical", 2},
      {"duplex", "horizontal", 3},                    {"collate", "off", 0},
      {"collate", "on", 1},
  };
  for (const auto &w : kWords) {
    if (field == w.field && v == w.word) {
      *out = w.value;
      return true;
    }
  }
  return Number(v, out) && *out >= SHRT_MIN && *out <= SHRT_MAX;
}

/* Applies field=value settings ("dpi" sets both resolutions) to a
 * DEVMODE; false with the setting that does not parse. */
bool Apply(DEVMODEW *dm, const std::vector<std::string> &settings, std::string *bad) {
  for (const std::string &s : settings) {
    const size_t eq = s.find('=');
    const std::string field = eq == std::string::npos ? s : s.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : s.substr(eq + 1);
    long v = 0;
    DWORD bit = 0;
    const bool dpi = field == "dpi";
    SHORT *at = dpi ? &dm->dmPrintQuality : ShortMember(dm, field, &bit);
    if (!at || !FieldValue(field, value, &v)) {
      *bad = s;
      return false;
    }
    *at = SHORT(v);
    dm->dmFields |= bit;
    if (dpi) {
      dm->dmYResolution = SHORT(v);
      dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
  }
  return true;
}

/* The printer's DEVMODE (from its driver), else a public one. */
std::vector<BYTE> PrinterDevmode(const std::u16string &printer) {
  std::vector<BYTE> dm;
  HANDLE h = nullptr;
  if (OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &h, nullptr)) {
    const LONG size = DocumentPropertiesW(nullptr, h, const_cast<LPWSTR>(printer.c_str()), nullptr, nullptr, 0);
    if (size >= LONG(sizeof(DEVMODEW)) && size < (1 << 20)) {
      dm.resize(size_t(size));
      if (DocumentPropertiesW(nullptr, h, const_cast<LPWSTR>(printer.c_str()),
                              reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, DM_OUT_BUFFER) != IDOK) {
        dm.clear();
      }
    }
    ClosePrinter(h);
  }
  if (dm.empty()) {
    dm.resize(sizeof(DEVMODEW));
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmSpecVersion = 0x401;
    d->dmSize = sizeof(DEVMODEW);
    for (size_t i = 0; i < printer.size() && i < CCHDEVICENAME - 1; ++i) d->dmDeviceName[i] = printer[i];
  }
  return dm;
}

/* ---- drawing --------------------------------------------------------------------- */

/* A DC the commands draw on, with the objects they made for it. */
struct Target {
  HDC dc = nullptr;
  double scale = 1;  /* target pixels per printer pixel */
  int dpi = 0;       /* target pixels per inch          */
  HGDIOBJ font = nullptr, pen = nullptr, brush = nullptr;
  HGDIOBJ oldFont = nullptr, oldPen = nullptr, oldBrush = nullptr;
  int S(long v) const { return int(v * scale + (v >= 0 ? 0.5 : -0.5)); }
  /* Selects a new object of a kind, freeing the one it replaces. */
  bool Select(HGDIOBJ o, HGDIOBJ *current, HGDIOBJ *original) {
    if (!o) return false;
    HGDIOBJ prev = SelectObject(dc, o);
    if (!prev) {
      DeleteObject(o);
      return false;
    }
    if (!*original) *original = prev;
    if (*current) DeleteObject(*current);
    *current = o;
    return true;
  }
  /* Puts the original objects back and frees the made ones. */
  void Release() {
    if (!dc) return;
    if (oldFont) SelectObject(dc, oldFont);
    if (oldPen) SelectObject(dc, oldPen);
    if (oldBrush) SelectObject(dc, oldBrush);
    for (HGDIOBJ o : {font, pen, brush})
      if (o) DeleteObject(o);
    font = pen = brush = oldFont = oldPen = oldBrush = nullptr;
  }
};

/* What draws a command on one target; false when a call failed (its
 * name in *call). */
bool Draw(Target &t, const Command &c, const char **call) {
  const auto &n = c.numbers;
  auto rect = [&](size_t i) { return RECT{t.S(n[i]), t.S(n[i + 1]), t.S(n[i + 2]), t.S(n[i + 3])}; };
  const std::string &k = c.name;
  if (k == "font") {
    *call = "CreateFontW";
    bool bold = false, italic = false, underline = false;
    for (const std::string &w : c.words) {
      bold |= w == "bold";
      italic |= w == "italic";
      underline |= w == "underline";
    }
    const std::u16string face = pl::Utf8ToUtf16(c.text.empty() ? "Arial" : c.text);
    HFONT f = CreateFontW(-MulDiv(int(n[0]), t.dpi, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, 0,
                          DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
    return t.Select(f, &t.font, &t.oldFont);
  }
  if (k == "textcolor") {
    *call = "SetTextColor";
    return SetTextColor(t.dc, RGB(n[0], n[1], n[2])) != CLR_INVALID;
  }
  if (k == "bkmode") {
    *call = "SetBkMode";
    return SetBkMode(t.dc, c.words[0] == "opaque" ? OPAQUE : TRANSPARENT) != 0;
  }
  if (k == "text") {
    *call = "TextOutW";
    const std::u16string s = pl::Utf8ToUtf16(c.text);
    return TextOutW(t.dc, t.S(n[0]), t.S(n[1]), s.c_str(), int(s.size())) != FALSE;
  }
  if (k == "pen") {
    *call = "CreatePen";
    HPEN p = n.empty() ? CreatePen(PS_NULL, 0, 0)
                       : CreatePen(PS_SOLID, n[0] ? std::max(1, t.S(n[0])) : 0, RGB(n[1], n[2], n[3]));
    return t.Select(p, &t.pen, &t.oldPen);
  }
  if (k == "brush") {
    *call = "CreateBrushIndirect";
    LOGBRUSH lb{BS_SOLID, 0, 0};
    if (n.empty()) lb.lbStyle = BS_NULL;
    else if (n.size() == 4) lb = LOGBRUSH{BS_HATCHED, RGB(n[1], n[2], n[3]), ULONG_PTR(n[0])};
    else lb.lbColor = RGB(n[0], n[1], n[2]);
    return t.Select(CreateBrushIndirect(&lb), &t.brush, &t.oldBrush);
  }
  if (k == "line") {
    *call = "LineTo";
    return MoveToEx(t.dc, t.S(n[0]), t.S(n[1]), nullptr) && LineTo(t.dc, t.S(n[2]), t.S(n[3]));
  }
  if (k == "rect" || k == "ellipse") {
    const RECT r = rect(0);
    *call = k == "rect" ? "Rectangle" : "Ellipse";
    return (k == "rect" ? Rectangle : Ellipse)(t.dc, r.left, r.top, r.right, r.bottom) != FALSE;
  }
  if (k == "fill") {
    *call = "FillRect";
    const RECT r = rect(0);
    HBRUSH b = CreateSolidBrush(RGB(n[4], n[5], n[6]));
    const bool ok = b && FillRect(t.dc, &r, b);
    if (b) DeleteObject(b);
    return ok;
  }
  if (k == "image") {
    *call = "LoadImageW";
    const std::u16string path = pl::Utf8ToUtf16(c.text);
    auto bm = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!bm) return false;
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    *call = "StretchBlt";
    HDC mem = CreateCompatibleDC(t.dc);
    HGDIOBJ old = mem ? SelectObject(mem, bm) : nullptr;
    const RECT r = rect(0);
    SetStretchBltMode(t.dc, COLORONCOLOR);
    const bool ok = old && StretchBlt(t.dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0,
                                      info.bmWidth, info.bmHeight, SRCCOPY);
    if (old) SelectObject(mem, old);
    if (mem) DeleteDC(mem);
    DeleteObject(bm);
    return ok;
  }
  if (k == "clip") {
    *call = "IntersectClipRect";
    const RECT r = rect(0);
    return IntersectClipRect(t.dc, r.left, r.top, r.right, r.bottom) != ERROR;
  }
  if (k == "unclip") {
    *call = "SelectClipRgn";
    return SelectClipRgn(t.dc, nullptr) != ERROR;
  }
  return true;
}

/* The page preview: a white memory DC of the page at 100 dpi. */
struct Preview {
  Target t;
  HBITMAP bm = nullptr;
  HGDIOBJ oldBm = nullptr;
  bool Open(HDC printer) {
    const int dpi = GetDeviceCaps(printer, LOGPIXELSY);
    t.dpi = 100;
    t.scale = dpi > 0 ? 100.0 / dpi : 1;
    const int w = std::max(1, int(GetDeviceCaps(printer, HORZRES) * t.scale)),
              h = std::max(1, int(GetDeviceCaps(printer, VERTRES) * t.scale));
    t.dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(w, h, 1, 32, nullptr);
    oldBm = t.dc && bm ? SelectObject(t.dc, bm) : nullptr;
    if (!oldBm) return false;
    PatBlt(t.dc, 0, 0, w, h, WHITENESS);
    return true;
  }
  void Close() {
    t.Release();
    if (oldBm) SelectObject(t.dc, oldBm);
    if (bm) DeleteObject(bm);
    if (t.dc) DeleteDC(t.dc);
    *this = Preview();
  }
};

/* Copies the drawing state the commands set from one preview page to the
 * next: it is the printer DC's state that runs on. */
void Replay(Preview &p, const std::vector<const Command *> &state) {
  const char *call;
  for (const Command *c : state) Draw(p.t, *c, &call);
}

}  // namespace

bool Parse(const std::string &doc, std::vector<Command> *out, std::vector<std::string> *errors) {
  std::istringstream in(doc);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::string s = Trimmed(raw);
    if (s.empty() || s[0] == '#') continue;
    size_t at = 0;
    std::string word;
    NextWord(s, &at, &word);
    const Syntax *syn = nullptr;
    for (const Syntax &x : kSyntax)
      if (word == x.name) syn = &x;
    auto fail = [&](const std::string &why) { errors->push_back("line " + std::to_string(line) + ": " + why); };
    if (!syn) {
      fail("unknown command '" + word + "'");
      continue;
    }
    Command c;
    c.line = line;
    c.name = word;
    /* Numbers (and for pen and brush, words among them). */
    size_t mark = at;
    while (int(c.numbers.size()) < syn->maxNumbers && NextWord(s, &at, &word)) {
      long v;
      if (Number(word, &v)) {
        c.numbers.push_back(v);
        mark = at;
      } else if (syn->rest == Rest::Words && c.numbers.empty()) {
        c.words.push_back(word);
        mark = at;
      } else {
        break;
      }
    }
    at = mark;
    bool ok = int(c.numbers.size()) >= syn->minNumbers;
    switch (syn->rest) {
      case Rest::None:
        ok = ok && !NextWord(s, &at, &word);
        break;
      case Rest::Text:
      case Rest::OptText:
        c.text = Trimmed(s.substr(std::min(at, s.size())));
        ok = ok && (syn->rest == Rest::OptText || !c.text.empty());
        break;
      case Rest::Words:
        while (NextWord(s, &at, &word)) c.words.push_back(word);
        break;
      case Rest::Font: {
        size_t before = at;
        while (NextWord(s, &at, &word) && (word == "bold" || word == "italic" || word == "underline")) {
          c.words.push_back(word);
          before = at;
        }
        c.text = Trimmed(s.substr(std::min(before, s.size())));
        break;
      }
    }
    if (!ok) {
      fail("'" + c.name + "' takes " + std::to_string(syn->minNumbers) +
           (syn->maxNumbers != syn->minNumbers ? " to " + std::to_string(syn->maxNumbers) : "") + " numbers" +
           (syn->rest == Rest::Text ? " and a text" : ""));
      continue;
    }
    const std::string why = CheckValues(c);
    if (!why.empty()) {
      fail("'" + c.name + "' takes " + why);
      continue;
    }
    out->push_back(std::move(c));
  }
  return errors->empty();
}

bool ParseArgs(const std::vector<std::string> &args, Options *opt, std::string *file, std::string *error) {
  file->clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--printer" && hasValue) {
      opt->printer = args[++i];
    } else if (a == "--set" && hasValue) {
      opt->settings.push_back(args[++i]);
    } else if (a == "--preview" && hasValue) {
      opt->preview = args[++i];
    } else if ((a == "-" || a.rfind("--", 0) != 0) && file->empty()) {
      *file = a;
    } else {
      *error = "unexpected argument '" + a + "'";
      return false;
    }
  }
  if (file->empty()) {
    *error = "no document (FILE or -)";
    return false;
  }
  DEVMODEW probe{};
  std::string bad;
  if (!Apply(&probe, opt->settings, &bad)) {
    *error = "bad setting '" + bad + "'";
    return false;
  }
  return true;
}

int Print(const Options &opt, const std::string &doc, std::ostream &out) {
  std::vector<Command> cmds;
  std::vector<std::string> errors;
  if (!Parse(doc, &cmds, &errors)) {
    for (const std::string &e : errors) out << e << "\n";
    return 2;
  }
  for (const Command &c : cmds) {
    if (c.name != "reset") continue;
    DEVMODEW probe{};
    std::string bad;
    if (!Apply(&probe, c.words, &bad)) {
      out << "line " << c.line << ": bad setting '" << bad << "'\n";
      return 2;
    }
  }
  std::u16string printer = pl::Utf8ToUtf16(opt.printer);
  if (printer.empty()) {
    WCHAR name[256];
    DWORD n = 256;
    if (!GetDefaultPrinterW(name, &n)) {
      out << "GetDefaultPrinterW failed (error " << GetLastError() << ")\n";
      return 1;
    }
    printer = name;
  }
  std::vector<BYTE> dm = PrinterDevmode(printer);
  std::string bad;
  Apply(reinterpret_cast<DEVMODEW *>(dm.data()), opt.settings, &bad);

  int failures = 0;
  auto failed = [&](int line, const char *call) {
    ++failures;
    if (line) out << "line " << line << ": ";
    out << call << " failed (error " << GetLastError() << ")\n";
  };
  Target prn;
  prn.dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
  if (!prn.dc) {
    failed(0, "CreateDCW");
    return 1;
  }
  prn.dpi = GetDeviceCaps(prn.dc, LOGPIXELSY);
  std::string name = opt.docName;
  for (const Command &c : cmds)
    if (c.name == "doc") name = c.text;
  const std::u16string wname = pl::Utf8ToUtf16(name);
  DOCINFOW di{sizeof di, wname.c_str(), nullptr, nullptr, 0};
  const int job = StartDocW(prn.dc, &di);
  if (job <= 0) {
    failed(0, "StartDocW");
    DeleteDC(prn.dc);
    return 1;
  }
  out << "job " << job << "\n";
  if (!opt.preview.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(opt.preview, ec);
  }

  bool pageOpen = false;
  int pageNo = 0;
  Preview preview;
  std::vector<const Command *> state; /* the state commands so far (previews) */
  auto endPage = [&](int line) {
    if (!pageOpen) return;
    pageOpen = false;
    if (EndPage(prn.dc) <= 0) failed(line, "EndPage");
    if (preview.t.dc) {
      if (opt.pageDone) {
        BITMAP bm{};
        GetObjectW(preview.bm, sizeof bm, &bm);
        opt.pageDone(pageNo, preview.t.dc, bm.bmWidth, bm.bmHeight);
      }
      const std::string png = opt.preview + "/page-" + std::to_string(pageNo) + ".png";
      if (!pl::SaveDcPng(preview.t.dc, png)) failed(line, ("SaveDcPng " + png).c_str());
      else out << "preview " << png << "\n";
      preview.Close();
    }
  };
  auto startPage = [&](int line) {
    if (pageOpen) return;
    if (StartPage(prn.dc) <= 0) {
      failed(line, "StartPage");
      return;
    }
    pageOpen = true;
    ++pageNo;
    if (!opt.preview.empty()) {
      if (!preview.Open(prn.dc)) failed(line, "preview page");
      else Replay(preview, state);
    }
  };
  for (const Command &c : cmds) {
    if (c.name == "doc") continue;
    if (c.name == "page") {
      endPage(c.line);
      continue;
    }
    if (c.name == "reset") {
      endPage(c.line);
      std::vector<BYTE> next = dm;
      Apply(reinterpret_cast<DEVMODEW *>(next.data()), c.words, &bad);
      if (!ResetDCW(prn.dc, reinterpret_cast<DEVMODEW *>(next.data()))) {
        failed(c.line, "ResetDCW");
      } else {
        dm = next;
        prn.dpi = GetDeviceCaps(prn.dc, LOGPIXELSY);
      }
      continue;
    }
    if (c.name == "escape") {
      const std::string in = c.text;
      char answer[256] = {};
      const int r = ExtEscape(prn.dc, int(c.numbers[0]), int(in.size()), in.data(), int(sizeof answer - 1), answer);
      if (r <= 0) {
        failed(c.line, "ExtEscape");
      } else {
        out << "line " << c.line << ": escape " << c.numbers[0] << " answered " << r;
        if (answer[0]) out << ": " << std::string(answer, strnlen(answer, sizeof answer - 1));
        out << "\n";
      }
      continue;
    }
    const bool stateOnly = c.name == "font" || c.name == "textcolor" || c.name == "bkmode" || c.name == "pen" ||
                           c.name == "brush" || c.name == "clip" || c.name == "unclip";
    if (!stateOnly) startPage(c.line);
    const char *call = "";
    if (!Draw(prn, c, &call)) failed(c.line, call);
    if (preview.t.dc && !Draw(preview.t, c, &call)) failed(c.line, (std::string(call) + " (preview)").c_str());
    if (stateOnly) state.push_back(&c);
  }
  endPage(0);
  if (EndDoc(prn.dc) <= 0) failed(0, "EndDoc");
  prn.Release();
  if (!DeleteDC(prn.dc)) failed(0, "DeleteDC");
  return failures ? 1 : 0;
}

}  // namespace printdoc
