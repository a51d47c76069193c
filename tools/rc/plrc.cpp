/*
 * plrc.cpp - the resource compiler: a module's .rc script to the C++
 * source of its resource directory (pl/resdir.h).
 *
 *   plrc [-I DIR]... [-D NAME[=VALUE]]... -o OUT.cpp [-d OUT.d] FILE.rc
 *
 * The .rc syntax understood is the subset the project uses:
 *   preprocessor   #define (object-like), #undef, #include "x" / <x>,
 *                  #ifdef, #ifndef, #if, #elif, #else, #endif, #pragma;
 *                  included headers contribute their directives only, and
 *                  an <x> include not found is passed over (the standard
 *                  style and language names are built in)
 *   LANGUAGE       primary, sub (names or numbers), at top level or as an
 *                  option of one resource
 *   STRINGTABLE    id[,] "text" lines, compiled to blocks of 16 strings
 *   MESSAGETABLE   at top level, like STRINGTABLE:
 *                    MESSAGETABLE [LANGUAGE p, s] BEGIN id[,] "text" ... END
 *                  ids are full 32-bit message ids (event ids with their
 *                  severity bits: 0xC0000064L); the text is stored as
 *                  written (give "\r\n" where the message ends a line, as
 *                  message compilers do), inserts such as %1 unexpanded.
 *                  All blocks of one language make message table 1 of
 *                  that language (RT_MESSAGETABLE, MESSAGE_RESOURCE_DATA
 *                  with UTF-16 entries).  `name MESSAGETABLE "file.bin"`
 *                  takes a compiled table from a file as it is.
 *   DIALOGEX       STYLE, EXSTYLE, CAPTION, FONT, MENU, CLASS and the
 *                  controls CONTROL, PUSHBUTTON, DEFPUSHBUTTON, LTEXT, RTEXT,
 *                  CTEXT, EDITTEXT, COMBOBOX, LISTBOX, GROUPBOX, CHECKBOX,
 *                  AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, ICON, SCROLLBAR
 *                  compiled to DLGTEMPLATEEX
 *   MENU           POPUP "text"[, options] BEGIN ... END, MENUITEM "text",
 *                  id[, options], MENUITEM SEPARATOR; options GRAYED,
 *                  INACTIVE, CHECKED, MENUBARBREAK, MENUBREAK, HELP
 *   ACCELERATORS   key, id[, VIRTKEY | ASCII][, NOINVERT, SHIFT, CONTROL,
 *                  ALT]; key "c", "^C" or a number (VK_F5)
 *   BITMAP, ICON,  from .bmp / .ico / .cur files
 *   CURSOR
 *   RCDATA         inline (numbers: WORD, with L: DWORD; "text": bytes,
 *                  L"text": UTF-16, no NUL added) or from a file; a resource
 *                  of any other type (a number or a name) alike
 *   VERSIONINFO    fixed statements and BLOCK / VALUE, compiled to
 *                  VS_VERSIONINFO
 * Sources are UTF-8; texts are stored as UTF-16.  Errors name the file and
 * line and make plrc exit with status 1, writing nothing.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pl/le.h"
#include "pl/resdir.h"
#include "pl/utf.h"

namespace {

/* A compile error: where and what. */
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/* One token. */
struct Tok {
  enum Kind { Ident, Num, Str, Punct, End } kind = End;
  std::string text;    /* identifier, punctuation, raw string body  */
  std::u16string str;  /* string value, escapes resolved           */
  uint32_t num = 0;    /* number value                              */
  bool isLong = false; /* number had an L suffix                    */
  bool wide = false;   /* L"..." string                             */
  std::string where;   /* "file:line"                               */
};

[[noreturn]] void Fail(const std::string &where, const std::string &what) { throw Error(where + ": " + what); }

bool IEq(const std::string &a, const char *b) {
  size_t n = strlen(b);
  if (a.size() != n) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

/* Built-in names: window, dialog and control styles, languages, version
 * constants, dialog ids (Windows' values). */
const std::map<std::string, uint32_t> &Builtins() {
  static const std::map<std::string, uint32_t> t = {
      {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
      {"WS_CHILDWINDOW", 0x40000000}, {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000},
      {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
      {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000},
      {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},
      {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_SIZEBOX", 0x00040000},
      {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000},
      {"WS_MAXIMIZEBOX", 0x00010000}, {"WS_OVERLAPPEDWINDOW", 0x00CF0000}, {"WS_POPUPWINDOW", 0x80880000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
      {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_MDICHILD", 0x40},
      {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200},
      {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_RIGHT", 0x1000}, {"WS_EX_LEFT", 0}, {"WS_EX_RTLREADING", 0x2000},
      {"WS_EX_LTRREADING", 0}, {"WS_EX_LEFTSCROLLBAR", 0x4000}, {"WS_EX_RIGHTSCROLLBAR", 0},
      {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000},
      {"WS_EX_LAYERED", 0x80000}, {"WS_EX_NOINHERITLAYOUT", 0x100000}, {"WS_EX_LAYOUTRTL", 0x400000},
      {"WS_EX_COMPOSITED", 0x2000000}, {"WS_EX_NOACTIVATE", 0x8000000},
      {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
      {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
      {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
      {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
      {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2}, {"BS_AUTOCHECKBOX", 3},
      {"BS_RADIOBUTTON", 4}, {"BS_3STATE", 5}, {"BS_AUTO3STATE", 6}, {"BS_GROUPBOX", 7},
      {"BS_USERBUTTON", 8}, {"BS_AUTORADIOBUTTON", 9}, {"BS_PUSHBOX", 0xA}, {"BS_OWNERDRAW", 0xB},
      {"BS_TYPEMASK", 0xF}, {"BS_LEFTTEXT", 0x20}, {"BS_RIGHTBUTTON", 0x20}, {"BS_TEXT", 0},
      {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300},
      {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000},
      {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_UPPERCASE", 8},
      {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
      {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
      {"ES_NUMBER", 0x2000},
      {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_ICON", 3}, {"SS_BLACKRECT", 4},
      {"SS_GRAYRECT", 5}, {"SS_WHITERECT", 6}, {"SS_BLACKFRAME", 7}, {"SS_GRAYFRAME", 8},
      {"SS_WHITEFRAME", 9}, {"SS_USERITEM", 0xA}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC},
      {"SS_OWNERDRAW", 0xD}, {"SS_BITMAP", 0xE}, {"SS_ENHMETAFILE", 0xF}, {"SS_ETCHEDHORZ", 0x10},
      {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12}, {"SS_TYPEMASK", 0x1F}, {"SS_REALSIZECONTROL", 0x40},
      {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_RIGHTJUST", 0x400},
      {"SS_REALSIZEIMAGE", 0x800}, {"SS_SUNKEN", 0x1000}, {"SS_EDITCONTROL", 0x2000},
      {"SS_ENDELLIPSIS", 0x4000}, {"SS_PATHELLIPSIS", 0x8000}, {"SS_WORDELLIPSIS", 0xC000},
      {"CBS_SIMPLE", 1}, {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_OWNERDRAWFIXED", 0x10},
      {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80},
      {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400},
      {"CBS_DISABLENOSCROLL", 0x800}, {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000},
      {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"LBS_NOREDRAW", 4}, {"LBS_MULTIPLESEL", 8},
      {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
      {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
      {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
      {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000}, {"LBS_STANDARD", 0x00A00003},
      {"SBS_HORZ", 0}, {"SBS_VERT", 1}, {"SBS_TOPALIGN", 2}, {"SBS_LEFTALIGN", 2}, {"SBS_BOTTOMALIGN", 4},
      {"SBS_RIGHTALIGN", 4}, {"SBS_SIZEBOX", 8}, {"SBS_SIZEGRIP", 0x10},
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6},
      {"IDNO", 7}, {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", 0xFFFFFFFF},
      {"LANG_NEUTRAL", 0}, {"LANG_ENGLISH", 0x09}, {"LANG_JAPANESE", 0x11}, {"SUBLANG_NEUTRAL", 0},
      {"SUBLANG_DEFAULT", 1}, {"SUBLANG_SYS_DEFAULT", 2}, {"SUBLANG_ENGLISH_US", 1},
      {"SUBLANG_JAPANESE_JAPAN", 1},
      {"FW_DONTCARE", 0}, {"FW_NORMAL", 400}, {"FW_BOLD", 700}, {"ANSI_CHARSET", 0},
      {"DEFAULT_CHARSET", 1}, {"SHIFTJIS_CHARSET", 128},
      {"VS_VERSION_INFO", 1}, {"VS_FFI_FILEFLAGSMASK", 0x3F}, {"VS_FF_DEBUG", 1}, {"VS_FF_PRERELEASE", 2},
      {"VS_FF_PATCHED", 4}, {"VS_FF_PRIVATEBUILD", 8}, {"VS_FF_INFOINFERRED", 0x10},
      {"VS_FF_SPECIALBUILD", 0x20}, {"VOS_UNKNOWN", 0}, {"VOS_NT", 0x40000}, {"VOS__WINDOWS32", 4},
      {"VOS_NT_WINDOWS32", 0x40004}, {"VFT_UNKNOWN", 0}, {"VFT_APP", 1}, {"VFT_DLL", 2}, {"VFT_DRV", 3},
      {"VFT_FONT", 4}, {"VFT_STATIC_LIB", 7}, {"VFT2_UNKNOWN", 0}, {"VFT2_DRV_PRINTER", 1},
  };
  return t;
}

/* Resource types by number. */
enum : uint16_t { kRtCursor = 1, kRtBitmap = 2, kRtIcon = 3, kRtMenu = 4, kRtDialog = 5, kRtString = 6, kRtRcdata = 10, kRtMessageTable = 11, kRtAccelerator = 9, kRtGroupCursor = 12, kRtGroupIcon = 14, kRtVersion = 16 };
/* Window styles the compiler sets by itself. */
constexpr uint32_t kChildVisible = 0x50000000; /* WS_CHILD | WS_VISIBLE */
constexpr uint32_t kTabStop = 0x00010000, kGroup = 0x00020000, kBorder = 0x00800000;
constexpr uint32_t kDsSetFont = 0x40, kWsCaption = 0x00C00000;

/* ---- lexing ---------------------------------------------------------- */

/* Replaces comments by blanks, keeping line breaks and strings. */
std::string StripComments(const std::string &s) {
  std::string o;
  o.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '\n') {
        if (s[j] == '\\' && j + 1 < s.size()) {
          j += 2;
          continue;
        }
        if (s[j] == '"') {
          if (j + 1 < s.size() && s[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      j = std::min(j + 1, s.size());
      o.append(s, i, j - i);
      i = j;
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') {
        ++i;
      }
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      e = e == std::string::npos ? s.size() : e + 2;
      for (size_t k = i; k < e; ++k) {
        o += s[k] == '\n' ? '\n' : ' ';
      }
      i = e;
    } else {
      o += s[i++];
    }
  }
  return o;
}

/* Decodes the body of a string literal (between the quotes). */
std::u16string Unescape(const std::string &raw, const std::string &where) {
  std::u16string in = pl::Utf8ToUtf16(raw), out;
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c == u'"' && i + 1 < in.size() && in[i + 1] == u'"') {
      out += u'"';
      ++i;
    } else if (c == u'\\' && i + 1 < in.size()) {
      char16_t e = in[++i];
      switch (e) {
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'a': out += u'\a'; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'v': out += u'\v'; break;
        case u'x': case u'X': {
          uint32_t v = 0;
          int n = 0;
          while (i + 1 < in.size() && n < 4 && isxdigit(in[i + 1] < 128 ? in[i + 1] : 'g')) {
            char h = static_cast<char>(in[++i]);
            v = v * 16 + static_cast<uint32_t>(isdigit(h) ? h - '0' : (tolower(h) - 'a' + 10));
            ++n;
          }
          if (!n) {
            Fail(where, "\\x without hexadecimal digits");
          }
          out += static_cast<char16_t>(v);
          break;
        }
        default:
          if (e >= u'0' && e <= u'7') {
            uint32_t v = e - u'0';
            for (int n = 1; n < 3 && i + 1 < in.size() && in[i + 1] >= u'0' && in[i + 1] <= u'7'; ++n) {
              v = v * 8 + (in[++i] - u'0');
            }
            out += static_cast<char16_t>(v);
          } else {
            out += e; /* \\ \" \' and anything else: the character itself */
          }
      }
    } else {
      out += c;
    }
  }
  return out;
}

/* Splits one line into tokens. */
std::vector<Tok> Lex(const std::string &line, const std::string &where) {
  std::vector<Tok> out;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (isspace(c)) {
      ++i;
      continue;
    }
    Tok t;
    t.where = where;
    bool wide = (c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"';
    if (c == '"' || wide) {
      size_t j = i + (wide ? 2 : 1);
      std::string raw;
      for (;;) {
        if (j >= line.size()) {
          Fail(where, "unterminated string");
        }
        if (line[j] == '\\' && j + 1 < line.size()) {
          raw += line.substr(j, 2);
          j += 2;
        } else if (line[j] == '"') {
          if (j + 1 < line.size() && line[j + 1] == '"') {
            raw += "\"\"";
            j += 2;
          } else {
            break;
          }
        } else {
          raw += line[j++];
        }
      }
      t.kind = Tok::Str;
      t.text = raw;
      t.wide = wide;
      t.str = Unescape(raw, where);
      i = j + 1;
    } else if (isdigit(c)) {
      size_t j = i;
      uint64_t v = 0;
      if (line.compare(i, 2, "0x") == 0 || line.compare(i, 2, "0X") == 0) {
        j += 2;
        size_t start = j;
        while (j < line.size() && isxdigit(static_cast<unsigned char>(line[j]))) {
          char h = line[j++];
          v = v * 16 + static_cast<uint64_t>(isdigit(h) ? h - '0' : (tolower(h) - 'a' + 10));
        }
        if (j == start) {
          Fail(where, "bad number");
        }
      } else {
        while (j < line.size() && isdigit(static_cast<unsigned char>(line[j]))) {
          v = v * 10 + static_cast<uint64_t>(line[j++] - '0');
        }
      }
      while (j < line.size() && strchr("lLuU", line[j])) {
        t.isLong = t.isLong || line[j] == 'l' || line[j] == 'L';
        ++j;
      }
      if (v > 0xFFFFFFFFull) {
        Fail(where, "number out of range");
      }
      t.kind = Tok::Num;
      t.num = static_cast<uint32_t>(v);
      t.text = line.substr(i, j - i);
      i = j;
    } else if (isalpha(c) || c == '_') {
      size_t j = i;
      while (j < line.size() && (isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) {
        ++j;
      }
      t.kind = Tok::Ident;
      t.text = line.substr(i, j - i);
      i = j;
    } else {
      static const char *const two[] = {"<<", ">>", "&&", "||", "==", "!=", "<=", ">="};
      t.kind = Tok::Punct;
      t.text = std::string(1, static_cast<char>(c));
      for (const char *p : two) {
        if (line.compare(i, 2, p) == 0) {
          t.text = p;
        }
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  return out;
}

/* ---- expressions ----------------------------------------------------- */

/* Evaluates C-style integer expressions over a token range.  Identifiers
 * are the built-in names; others fail unless `unknownIsZero` (#if). */
class Expr {
 public:
  Expr(const std::vector<Tok> &t, size_t &pos, bool unknownIsZero) : t_(t), pos_(pos), zero_(unknownIsZero) {}
  uint32_t Full() { return LogicalOr(); }
  /* Without the '|' level: one term of a style list. */
  uint32_t Term() { return Xor(); }

 private:
  const Tok &Peek() const { return t_[pos_]; }
  bool IsP(const char *p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
  uint32_t LogicalOr() {
    uint32_t v = LogicalAnd();
    while (IsP("||")) {
      ++pos_;
      uint32_t r = LogicalAnd();
      v = (v || r) ? 1 : 0;
    }
    return v;
  }
  uint32_t LogicalAnd() {
    uint32_t v = Compare();
    while (IsP("&&")) {
      ++pos_;
      uint32_t r = Compare();
      v = (v && r) ? 1 : 0;
    }
    return v;
  }
  uint32_t Compare() {
    uint32_t v = Or();
    for (;;) {
      if (IsP("==")) { ++pos_; v = v == Or(); }
      else if (IsP("!=")) { ++pos_; v = v != Or(); }
      else if (IsP("<")) { ++pos_; v = static_cast<int32_t>(v) < static_cast<int32_t>(Or()); }
      else if (IsP(">")) { ++pos_; v = static_cast<int32_t>(v) > static_cast<int32_t>(Or()); }
      else if (IsP("<=")) { ++pos_; v = static_cast<int32_t>(v) <= static_cast<int32_t>(Or()); }
      else if (IsP(">=")) { ++pos_; v = static_cast<int32_t>(v) >= static_cast<int32_t>(Or()); }
      else return v;
    }
  }
  uint32_t Or() {
    uint32_t v = Xor();
    while (IsP("|")) {
      ++pos_;
      v |= Xor();
    }
    return v;
  }
  uint32_t Xor() {
    uint32_t v = And();
    while (IsP("^")) {
      ++pos_;
      v ^= And();
    }
    return v;
  }
  uint32_t And() {
    uint32_t v = Shift();
    while (IsP("&")) {
      ++pos_;
      v &= Shift();
    }
    return v;
  }
  uint32_t Shift() {
    uint32_t v = Add();
    for (;;) {
      if (IsP("<<")) { ++pos_; v <<= (Add() & 31); }
      else if (IsP(">>")) { ++pos_; v >>= (Add() & 31); }
      else return v;
    }
  }
  uint32_t Add() {
    uint32_t v = Mul();
    for (;;) {
      if (IsP("+")) { ++pos_; v += Mul(); }
      else if (IsP("-")) { ++pos_; v -= Mul(); }
      else return v;
    }
  }
  uint32_t Mul() {
    uint32_t v = Unary();
    for (;;) {
      if (IsP("*")) { ++pos_; v *= Unary(); }
      else if (IsP("/") || IsP("%")) {
        bool div = IsP("/");
        std::string where = Peek().where;
        ++pos_;
        uint32_t r = Unary();
        if (!r) {
          Fail(where, "division by zero");
        }
        v = div ? v / r : v % r;
      } else return v;
    }
  }
  uint32_t Unary() {
    const Tok &k = Peek();
    if (k.kind == Tok::Punct) {
      if (k.text == "-") { ++pos_; return 0u - Unary(); }
      if (k.text == "+") { ++pos_; return Unary(); }
      if (k.text == "~") { ++pos_; return ~Unary(); }
      if (k.text == "!") { ++pos_; return Unary() ? 0 : 1; }
      if (k.text == "(") {
        ++pos_;
        uint32_t v = LogicalOr();
        if (!IsP(")")) {
          Fail(Peek().where, "')' expected");
        }
        ++pos_;
        return v;
      }
    }
    if (k.kind == Tok::Num) {
      ++pos_;
      return k.num;
    }
    if (k.kind == Tok::Ident) {
      auto it = Builtins().find(k.text);
      if (it != Builtins().end()) {
        ++pos_;
        return it->second;
      }
      if (zero_) {
        ++pos_;
        return 0;
      }
      Fail(k.where, "undefined symbol " + k.text);
    }
    Fail(k.where, k.kind == Tok::End ? "expression expected at end of input" : "expression expected before '" + k.text + "'");
  }

  const std::vector<Tok> &t_;
  size_t &pos_;
  bool zero_;
};

/* ---- preprocessing --------------------------------------------------- */

class Preprocessor {
 public:
  std::vector<std::string> incDirs;            /* -I folders, in order      */
  std::map<std::string, std::vector<Tok>> macros; /* object-like macros     */
  std::vector<Tok> out;                        /* the script's tokens       */
  std::vector<std::string> deps;               /* every file read           */

  void Define(const std::string &name, const std::string &body, const std::string &where) {
    macros[name] = Lex(body, where);
  }

  void Run(const std::string &path, bool script, int depth = 0) {
    if (depth > 32) {
      Fail(path, "#include nested too deeply");
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      Fail(path, "cannot open");
    }
    deps.push_back(path);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      text.erase(0, 3);
    }
    text = StripComments(text);
    std::vector<Cond> conds;
    std::istringstream lines(text);
    std::string line;
    int no = 0;
    while (std::getline(lines, line)) {
      ++no;
      int first = no;
      while (!line.empty() && (line.back() == '\\' || line.back() == '\r')) {
        if (line.back() == '\r') {
          line.pop_back();
          continue;
        }
        line.pop_back();
        std::string next;
        if (!std::getline(lines, next)) {
          break;
        }
        ++no;
        line += next;
      }
      std::string where = path + ":" + std::to_string(first);
      size_t s = line.find_first_not_of(" \t");
      bool active = conds.empty() || conds.back().active;
      if (s != std::string::npos && line[s] == '#') {
        Directive(line.substr(s + 1), where, path, script, depth, conds);
      } else if (active && script) {
        for (Tok &t : Lex(line, where)) {
          Expand(t, 0);
        }
      }
    }
    if (!conds.empty()) {
      Fail(path, "#if without #endif");
    }
  }

 private:
  struct Cond {
    bool active;  /* lines are taken now              */
    bool taken;   /* a branch of this #if was taken   */
    bool outer;   /* the enclosing level is active    */
  };

  void Expand(const Tok &t, int depth) {
    if (t.kind == Tok::Ident && depth < 32) {
      auto it = macros.find(t.text);
      if (it != macros.end()) {
        for (Tok b : it->second) {
          b.where = t.where;
          Expand(b, depth + 1);
        }
        return;
      }
    }
    out.push_back(t);
  }

  /* Expands macros of an #if line, `defined` first; answers its value. */
  uint32_t Condition(const std::vector<Tok> &in, const std::string &where) {
    std::vector<Tok> e;
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i].kind == Tok::Ident && in[i].text == "defined") {
        size_t j = i + 1;
        bool paren = j < in.size() && in[j].text == "(";
        if (paren) {
          ++j;
        }
        if (j >= in.size() || in[j].kind != Tok::Ident) {
          Fail(where, "defined without a name");
        }
        Tok one;
        one.kind = Tok::Num;
        one.num = macros.count(in[j].text) ? 1 : 0;
        one.where = where;
        e.push_back(one);
        i = paren ? j + 1 : j;
        continue;
      }
      std::vector<Tok> saved;
      saved.swap(out);
      Expand(in[i], 0);
      for (auto &x : out) {
        e.push_back(x);
      }
      out.swap(saved);
    }
    Tok end;
    end.where = where;
    e.push_back(end);
    size_t pos = 0;
    uint32_t v = Expr(e, pos, true).Full();
    if (e[pos].kind != Tok::End) {
      Fail(where, "unexpected '" + e[pos].text + "' in #if");
    }
    return v;
  }

  std::string FindInclude(const std::string &name, const std::string &from, bool angle) {
    std::vector<std::string> dirs;
    if (!angle) {
      size_t cut = from.rfind('/');
      dirs.push_back(cut == std::string::npos ? "." : from.substr(0, cut));
    }
    dirs.insert(dirs.end(), incDirs.begin(), incDirs.end());
    for (const auto &d : dirs) {
      std::string p = d + "/" + name;
      if (std::ifstream(p).good()) {
        return p;
      }
    }
    return "";
  }

  void Directive(const std::string &rest, const std::string &where, const std::string &path, bool script, int depth,
                 std::vector<Cond> &conds) {
    std::vector<Tok> t = Lex(rest, where);
    if (t.empty()) {
      return;
    }
    const std::string &d = t[0].text;
    bool active = conds.empty() || conds.back().active;
    auto need = [&](size_t n) {
      if (t.size() < n) {
        Fail(where, "#" + d + " incomplete");
      }
    };
    if (d == "ifdef" || d == "ifndef") {
      need(2);
      bool def = macros.count(t[1].text) > 0;
      bool v = d == "ifdef" ? def : !def;
      conds.push_back({active && v, v, active});
    } else if (d == "if") {
      bool v = active && Condition(std::vector<Tok>(t.begin() + 1, t.end()), where) != 0;
      conds.push_back({active && v, v, active});
    } else if (d == "elif") {
      if (conds.empty()) {
        Fail(where, "#elif without #if");
      }
      Cond &c = conds.back();
      bool v = !c.taken && c.outer && Condition(std::vector<Tok>(t.begin() + 1, t.end()), where) != 0;
      c.active = c.outer && v;
      c.taken = c.taken || v;
    } else if (d == "else") {
      if (conds.empty()) {
        Fail(where, "#else without #if");
      }
      Cond &c = conds.back();
      c.active = c.outer && !c.taken;
      c.taken = true;
    } else if (d == "endif") {
      if (conds.empty()) {
        Fail(where, "#endif without #if");
      }
      conds.pop_back();
    } else if (!active) {
      return;
    } else if (d == "define") {
      need(2);
      size_t at = rest.find(t[1].text, rest.find("define") + 6);
      size_t after = at + t[1].text.size();
      if (after < rest.size() && rest[after] == '(') {
        return; /* function-like macros are not used by scripts */
      }
      macros[t[1].text] = std::vector<Tok>(t.begin() + 2, t.end());
    } else if (d == "undef") {
      need(2);
      macros.erase(t[1].text);
    } else if (d == "include") {
      need(2);
      bool angle = t[1].text == "<";
      std::string name;
      if (angle) {
        size_t a = rest.find('<'), b = rest.find('>', a);
        if (b == std::string::npos) {
          Fail(where, "#include <...> not closed");
        }
        name = rest.substr(a + 1, b - a - 1);
      } else if (t[1].kind == Tok::Str) {
        name = t[1].text;
      } else {
        Fail(where, "#include needs \"file\" or <file>");
      }
      std::string found = FindInclude(name, path, angle);
      if (found.empty()) {
        if (angle) {
          return; /* a system header: its names are built in */
        }
        Fail(where, "cannot find include file " + name);
      }
      auto dot = name.rfind('.');
      std::string ext = dot == std::string::npos ? "" : name.substr(dot);
      bool rcText = script && (IEq(ext, ".rc") || IEq(ext, ".rc2") || IEq(ext, ".dlg"));
      Run(found, rcText, depth + 1);
    } else if (d == "error") {
      Fail(where, "#error" + rest.substr(5));
    }
    /* #pragma, #line and the like change nothing here. */
  }
};

/* ---- resources ------------------------------------------------------- */

/* A type or a name: an id or an upper-case text. */
struct Id {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;
  bool operator<(const Id &o) const {
    if (named != o.named) {
      return named; /* names before ids, as Windows orders them */
    }
    return named ? name < o.name : id < o.id;
  }
  bool operator==(const Id &o) const { return named == o.named && id == o.id && name == o.name; }
};

Id NumId(uint32_t v) {
  Id i;
  i.id = static_cast<uint16_t>(v);
  return i;
}

Id NameId(std::u16string s) {
  Id i;
  i.named = true;
  for (auto &c : s) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    }
  }
  i.name = std::move(s);
  return i;
}

struct Resource {
  Id type, name;
  uint16_t lang = 0;
  std::vector<unsigned char> data;
};

/* Little-endian byte output. */
struct Bytes {
  std::vector<unsigned char> b;
  void U8(uint32_t v) { b.push_back(static_cast<unsigned char>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void Text(const std::u16string &s) {
    for (char16_t c : s) {
      U16(c);
    }
    U16(0);
  }
  void Align(size_t n) {
    while (b.size() % n) {
      U8(0);
    }
  }
  void Put16(size_t at, uint32_t v) { pl_put16(&b[at], static_cast<uint16_t>(v)); }
};

/* sz_Or_Ord of a dialog template: none, an ordinal or a text. */
struct SzOrd {
  enum { None, Ord, Text } kind = None;
  uint16_t ord = 0;
  std::u16string text;
  void Write(Bytes &o) const {
    if (kind == None) {
      o.U16(0);
    } else if (kind == Ord) {
      o.U16(0xFFFF);
      o.U16(ord);
    } else {
      o.Text(text);
    }
  }
};

/* A control keyword: its class and styles. */
struct ControlKind {
  const char *keyword;
  uint16_t classOrd;  /* 0x80 Button .. 0x85 ComboBox; 0: CONTROL     */
  bool hasText;       /* the statement starts with a text             */
  uint32_t always;    /* styles set whatever the statement says       */
  uint32_t ifNone;    /* styles set when no style is given            */
};

const ControlKind kControls[] = {
    {"CONTROL", 0, true, kChildVisible, 0},
    {"PUSHBUTTON", 0x80, true, kChildVisible | kTabStop | 0x0, 0},
    {"DEFPUSHBUTTON", 0x80, true, kChildVisible | kTabStop | 0x1, 0},
    {"CHECKBOX", 0x80, true, kChildVisible | kTabStop | 0x2, 0},
    {"AUTOCHECKBOX", 0x80, true, kChildVisible | kTabStop | 0x3, 0},
    {"RADIOBUTTON", 0x80, true, kChildVisible | kTabStop | 0x4, 0},
    {"AUTORADIOBUTTON", 0x80, true, kChildVisible | kTabStop | 0x9, 0},
    {"GROUPBOX", 0x80, true, kChildVisible | 0x7, 0},
    {"LTEXT", 0x82, true, kChildVisible | kGroup | 0x0, 0},
    {"CTEXT", 0x82, true, kChildVisible | kGroup | 0x1, 0},
    {"RTEXT", 0x82, true, kChildVisible | kGroup | 0x2, 0},
    {"ICON", 0x82, true, kChildVisible | 0x3, 0},
    {"EDITTEXT", 0x81, false, kChildVisible | kTabStop | kBorder, 0},
    {"LISTBOX", 0x83, false, kChildVisible | kBorder, 0x1},
    {"SCROLLBAR", 0x84, false, kChildVisible, 0},
    {"COMBOBOX", 0x85, false, kChildVisible | kTabStop, 0x1},
};

/* Window classes CONTROL statements name that have ordinals. */
const std::pair<const char *, uint16_t> kClassOrds[] = {
    {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85},
};

class Compiler {
 public:
  Compiler(std::vector<Tok> toks, std::string baseDir, std::vector<std::string> incDirs)
      : t_(std::move(toks)), baseDir_(std::move(baseDir)), incDirs_(std::move(incDirs)) {
    Tok end;
    end.where = t_.empty() ? "end of input" : t_.back().where;
    t_.push_back(end);
  }

  std::vector<Resource> res;       /* compiled resources           */
  std::vector<std::string> files;  /* data files read (depfile)    */

  void Run() {
    while (Peek().kind != Tok::End) {
      if (IsKw("LANGUAGE")) {
        ++pos_;
        lang_ = Language();
      } else if (IsKw("STRINGTABLE")) {
        ++pos_;
        StringTable();
      } else if (IsKw("MESSAGETABLE")) {
        ++pos_;
        MessageTable();
      } else {
        Named();
      }
    }
    FlushStrings();
    FlushMessages();
  }

 private:
  const Tok &Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  const Tok &Next() {
    const Tok &k = Peek();
    if (k.kind != Tok::End) {
      ++pos_;
    }
    return k;
  }
  bool IsKw(const char *kw, size_t ahead = 0) const { return Peek(ahead).kind == Tok::Ident && IEq(Peek(ahead).text, kw); }
  bool IsP(const char *p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
  bool Skip(const char *p) {
    if (IsP(p)) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Comma() {
    if (!Skip(",")) {
      Fail(Peek().where, "',' expected" + Found());
    }
  }
  std::string Found() const {
    return Peek().kind == Tok::End ? " at end of input" : " before '" + Peek().text + "'";
  }
  bool IsBegin() const { return IsKw("BEGIN") || IsP("{"); }
  bool IsEnd() const { return IsKw("END") || IsP("}"); }
  void Begin() {
    if (!IsBegin()) {
      Fail(Peek().where, "BEGIN expected" + Found());
    }
    ++pos_;
  }
  bool AtValue() const {
    const Tok &k = Peek();
    return k.kind == Tok::Num || (k.kind == Tok::Punct && (k.text == "(" || k.text == "-" || k.text == "~")) ||
           (k.kind == Tok::Ident && Builtins().count(k.text));
  }
  uint32_t Value() {
    Expr e(t_, pos_, false);
    return e.Full();
  }
  /* A style list: terms joined by '|', "NOT term" clearing bits. */
  uint32_t Style(uint32_t base) {
    uint32_t v = base;
    do {
      bool neg = false;
      if (IsKw("NOT")) {
        ++pos_;
        neg = true;
      }
      Expr e(t_, pos_, false);
      uint32_t x = e.Term();
      v = neg ? (v & ~x) : (v | x);
    } while (Skip("|"));
    return v;
  }
  std::u16string String() {
    if (Peek().kind != Tok::Str) {
      Fail(Peek().where, "string expected" + Found());
    }
    return Next().str;
  }
  uint16_t Language() {
    uint32_t p = Value();
    Comma();
    uint32_t s = Value();
    if (p > 0x3FF || s > 0x3F) {
      Fail(Peek().where, "language out of range");
    }
    return static_cast<uint16_t>((s << 10) | p);
  }
  /* Attributes of old scripts that change nothing. */
  void MemoryFlags() {
    static const char *const kw[] = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE", "DISCARDABLE", "SHARED", "NONSHARED"};
    for (;;) {
      bool any = false;
      for (const char *k : kw) {
        if (IsKw(k)) {
          ++pos_;
          any = true;
        }
      }
      if (!any) {
        return;
      }
    }
  }
  /* Options of one resource before its BEGIN: LANGUAGE, CHARACTERISTICS,
   * VERSION.  Answers the resource's language. */
  uint16_t CommonOption(uint16_t lang, bool *used) {
    *used = true;
    if (IsKw("LANGUAGE")) {
      ++pos_;
      return Language();
    }
    if (IsKw("CHARACTERISTICS") || IsKw("VERSION")) {
      ++pos_;
      Value();
      return lang;
    }
    *used = false;
    return lang;
  }

  /* A resource name or type: an expression, a quoted text or a word. */
  Id NameOrType() {
    const Tok &k = Peek();
    if (k.kind == Tok::Str) {
      ++pos_;
      return NameId(k.str);
    }
    if (k.kind == Tok::Ident && !Builtins().count(k.text)) {
      ++pos_;
      return NameId(pl::Utf8ToUtf16(k.text));
    }
    uint32_t v = Value();
    if (v > 0xFFFF) {
      Fail(k.where, "resource id out of range (above 65535)");
    }
    return NumId(v);
  }

  void Add(Id type, Id name, uint16_t lang, std::vector<unsigned char> data, const std::string &where) {
    for (const auto &r : res) {
      if (r.type == type && r.name == name && r.lang == lang) {
        Fail(where, "resource defined twice");
      }
    }
    res.push_back({std::move(type), std::move(name), lang, std::move(data)});
  }

  std::string FilePath(const Tok &k) {
    if (k.kind != Tok::Str) {
      Fail(k.where, "file name expected");
    }
    std::string n = pl::Utf16ToUtf8(k.str);
    /* File names keep their backslashes as folder separators. */
    std::string raw = k.text;
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\') {
        if (i + 1 < raw.size() && raw[i + 1] == '\\') {
          ++i;
        }
        name += '/';
      } else {
        name += raw[i];
      }
    }
    std::vector<std::string> dirs{baseDir_};
    dirs.insert(dirs.end(), incDirs_.begin(), incDirs_.end());
    for (const auto &d : dirs) {
      std::string p = name.size() && name[0] == '/' ? name : d + "/" + name;
      if (std::ifstream(p).good()) {
        files.push_back(p);
        return p;
      }
    }
    Fail(k.where, "cannot find file " + n);
  }

  std::vector<unsigned char> ReadAll(const std::string &p, const std::string &where) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
      Fail(where, "cannot read " + p);
    }
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  /* ---- STRINGTABLE ---- */
  /* The body of a STRINGTABLE or MESSAGETABLE: its options, then
   * `id[,] "text"` lines up to END, each handed to line(lang, id, text,
   * where). */
  template <class F>
  void IdTextLines(F line) {
    uint16_t lang = lang_;
    MemoryFlags();
    for (bool used = true; used;) {
      lang = CommonOption(lang, &used);
    }
    Begin();
    while (!IsEnd()) {
      if (Peek().kind == Tok::End) {
        Fail(Peek().where, "END expected at end of input");
      }
      std::string where = Peek().where;
      uint32_t id = Value();
      Skip(",");
      std::u16string s = String();
      line(lang, id, std::move(s), where);
    }
    ++pos_;
  }
  void StringTable() {
    IdTextLines([this](uint16_t lang, uint32_t id, std::u16string s, const std::string &where) {
      if (id > 0xFFFF) {
        Fail(where, "string id out of range");
      }
      if (s.size() > 0xFFFF) {
        Fail(where, "string too long");
      }
      auto &block = strings_[{lang, static_cast<uint16_t>((id >> 4) + 1)}];
      if (block.set[id & 15]) {
        Fail(where, "string id " + std::to_string(id) + " defined twice");
      }
      block.set[id & 15] = true;
      block.text[id & 15] = std::move(s);
    });
  }
  struct Block {
    std::array<std::u16string, 16> text;
    std::array<bool, 16> set{};
  };
  void FlushStrings() {
    for (const auto &kv : strings_) {
      Bytes o;
      for (const auto &s : kv.second.text) {
        o.U16(static_cast<uint32_t>(s.size()));
        for (char16_t c : s) {
          o.U16(c);
        }
      }
      Add(NumId(kRtString), NumId(kv.first.second), kv.first.first, o.b, "string table");
    }
  }

  /* ---- MESSAGETABLE ---- */
  void MessageTable() {
    IdTextLines([this](uint16_t lang, uint32_t id, std::u16string s, const std::string &where) {
      /* An entry's length is a WORD covering its 4-byte header, the text
       * and its NUL. */
      if (s.size() > (0xFFFF - 8) / 2) {
        Fail(where, "message too long");
      }
      if (!messages_[lang].emplace(id, std::move(s)).second) {
        Fail(where, "message id " + std::to_string(id) + " defined twice");
      }
    });
  }
  /* Lays out each language's messages as MESSAGE_RESOURCE_DATA: a block
   * count, blocks {low id, high id, offset of the first entry} for each
   * run of consecutive ids, then the entries {WORD length, WORD flags
   * (1: UTF-16), text, NUL, padding to 4 bytes}. */
  void FlushMessages() {
    for (const auto &kv : messages_) {
      std::vector<std::pair<uint32_t, uint32_t>> runs; /* low, high */
      for (const auto &m : kv.second) {
        if (!runs.empty() && runs.back().second != 0xFFFFFFFFu && runs.back().second + 1 == m.first) {
          runs.back().second = m.first;
        } else {
          runs.push_back({m.first, m.first});
        }
      }
      Bytes entries;
      std::vector<uint32_t> offsets;
      uint32_t base = 4 + 12 * static_cast<uint32_t>(runs.size());
      auto it = kv.second.begin();
      for (const auto &r : runs) {
        offsets.push_back(base + static_cast<uint32_t>(entries.b.size()));
        for (uint64_t id = r.first; id <= r.second; ++id, ++it) {
          size_t len = (4 + 2 * (it->second.size() + 1) + 3) & ~size_t(3);
          size_t at = entries.b.size();
          entries.U16(static_cast<uint32_t>(len));
          entries.U16(1);
          entries.Text(it->second);
          while (entries.b.size() - at < len) {
            entries.U8(0);
          }
        }
      }
      Bytes o;
      o.U32(static_cast<uint32_t>(runs.size()));
      for (size_t i = 0; i < runs.size(); ++i) {
        o.U32(runs[i].first);
        o.U32(runs[i].second);
        o.U32(offsets[i]);
      }
      o.b.insert(o.b.end(), entries.b.begin(), entries.b.end());
      Add(NumId(kRtMessageTable), NumId(1), kv.first, o.b, "message table");
    }
  }

  /* ---- named resources ---- */
  void Named() {
    std::string where = Peek().where;
    Id name = NameOrType();
    if (IsKw("DIALOGEX")) {
      ++pos_;
      Dialog(name, where);
    } else if (IsKw("MENU")) {
      ++pos_;
      Menu(name, where);
    } else if (IsKw("ACCELERATORS")) {
      ++pos_;
      Accelerators(name, where);
    } else if (IsKw("CURSOR")) {
      ++pos_;
      MemoryFlags();
      Cursor(name, Next(), where);
    } else if (IsKw("DIALOG") || IsKw("MENUEX") || IsKw("FONT") || IsKw("TEXTINCLUDE")) {
      Fail(Peek().where, "resource type " + Peek().text + " is not supported");
    } else if (IsKw("BITMAP")) {
      ++pos_;
      MemoryFlags();
      const Tok &f = Next();
      std::vector<unsigned char> d = ReadAll(FilePath(f), f.where);
      if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') {
        Fail(f.where, "not a bitmap file");
      }
      d.erase(d.begin(), d.begin() + 14); /* the file header is not kept */
      Add(NumId(kRtBitmap), name, lang_, d, where);
    } else if (IsKw("ICON")) {
      ++pos_;
      MemoryFlags();
      Icon(name, Next(), where);
    } else if (IsKw("VERSIONINFO")) {
      ++pos_;
      Version(name, where);
    } else if (IsKw("MESSAGETABLE")) {
      ++pos_;
      MemoryFlags();
      const Tok &f = Next();
      if (f.kind != Tok::Str) {
        Fail(f.where, "file name of a compiled message table expected");
      }
      Add(NumId(kRtMessageTable), name, lang_, ReadAll(FilePath(f), f.where), where);
    } else {
      Id type = IsKw("RCDATA") ? (++pos_, NumId(kRtRcdata)) : NameOrType();
      Data(type, name, where);
    }
  }

  void Data(const Id &type, const Id &name, const std::string &where) {
    MemoryFlags();
    if (Peek().kind == Tok::Str) {
      const Tok &f = Next();
      Add(type, name, lang_, ReadAll(FilePath(f), f.where), where);
      return;
    }
    uint16_t lang = lang_;
    for (bool used = true; used;) {
      lang = CommonOption(lang, &used);
    }
    Begin();
    Bytes o;
    while (!IsEnd()) {
      if (Peek().kind == Tok::End) {
        Fail(Peek().where, "END expected at end of input");
      }
      if (Peek().kind == Tok::Str) {
        const Tok &s = Next();
        if (s.wide) {
          for (char16_t c : s.str) {
            o.U16(c);
          }
        } else {
          for (unsigned char c : pl::Utf16ToUtf8(s.str)) {
            o.U8(c);
          }
        }
      } else {
        bool isLong = Peek().isLong;
        uint32_t v = Value();
        if (isLong) {
          o.U32(v);
        } else {
          o.U16(v);
        }
      }
      Skip(",");
    }
    ++pos_;
    Add(type, name, lang, o.b, where);
  }

  void Icon(const Id &name, const Tok &f, const std::string &where) {
    std::vector<unsigned char> d = ReadAll(FilePath(f), f.where);
    if (d.size() < 6 || pl_get16(&d[0]) != 0 || pl_get16(&d[2]) != 1) {
      Fail(f.where, "not an icon file");
    }
    uint16_t n = pl_get16(&d[4]);
    if (n == 0 || d.size() < 6u + 16u * n) {
      Fail(f.where, "icon file damaged");
    }
    Bytes group;
    group.U16(0);
    group.U16(1);
    group.U16(n);
    for (uint16_t i = 0; i < n; ++i) {
      const unsigned char *e = &d[6 + 16 * i];
      uint32_t size = pl_get32(e + 8), off = pl_get32(e + 12);
      if (off > d.size() || size > d.size() - off) {
        Fail(f.where, "icon file damaged");
      }
      uint16_t id = ++iconId_;
      Add(NumId(kRtIcon), NumId(id), lang_, std::vector<unsigned char>(d.begin() + off, d.begin() + off + size), where);
      for (int k = 0; k < 8; ++k) {
        group.U8(e[k]); /* width, height, colours, reserved, planes, bit count */
      }
      group.U32(size);
      group.U16(id);
    }
    Add(NumId(kRtGroupIcon), name, lang_, group.b, where);
  }

  /* Options before a resource's BEGIN; answers its language. */
  uint16_t Options() {
    MemoryFlags();
    uint16_t lang = lang_;
    for (bool used = true; used;) {
      lang = CommonOption(lang, &used);
    }
    return lang;
  }

  /* ---- MENU ---- */
  /* One level of items, BEGIN to END, each item's flags with MF_END
   * (0x80) on the level's last. */
  void MenuItems(Bytes &o, int depth) {
    if (depth > 16) {
      Fail(Peek().where, "menus nested too deep");
    }
    Begin();
    size_t last = SIZE_MAX; /* where the last item's flags are */
    while (!IsEnd()) {
      if (Peek().kind == Tok::End) {
        Fail(Peek().where, "END expected" + Found());
      }
      const bool popup = IsKw("POPUP");
      if (!popup && !IsKw("MENUITEM")) {
        Fail(Peek().where, "MENUITEM or POPUP expected" + Found());
      }
      ++pos_;
      last = o.b.size();
      if (!popup && IsKw("SEPARATOR")) {
        ++pos_;
        o.U16(0);
        o.U16(0);
        o.Text(u"");
        continue;
      }
      std::u16string text = String();
      uint32_t id = 0;
      if (!popup) {
        Comma();
        const std::string idAt = Peek().where;
        id = Value();
        if (id > 0xFFFF) {
          Fail(idAt, "menu id out of range (above 65535)");
        }
      }
      uint32_t flags = popup ? 0x10 : 0; /* MF_POPUP */
      static const struct {
        const char *kw;
        uint32_t bit;
      } kOptions[] = {{"GRAYED", 0x1}, {"INACTIVE", 0x2}, {"CHECKED", 0x8}, {"MENUBARBREAK", 0x20},
                      {"MENUBREAK", 0x40}, {"HELP", 0x4000}};
      /* Options, separated by commas or blanks. */
      for (bool more = true; more;) {
        more = Skip(",");
        for (const auto &k : kOptions) {
          if (IsKw(k.kw)) {
            ++pos_;
            flags |= k.bit;
            more = true;
          }
        }
      }
      o.U16(flags);
      if (!popup) o.U16(id);
      o.Text(text);
      if (popup) MenuItems(o, depth + 1);
    }
    const std::string endAt = Next().where; /* END */
    if (last == SIZE_MAX) {
      Fail(endAt, "a menu without items");
    }
    o.Put16(last, pl_get16(&o.b[last]) | 0x80u);
  }

  void Menu(const Id &name, const std::string &where) {
    const uint16_t lang = Options();
    Bytes o;
    o.U16(0); /* version */
    o.U16(0); /* header size */
    MenuItems(o, 0);
    Add(NumId(kRtMenu), name, lang, o.b, where);
  }

  /* ---- ACCELERATORS ---- */
  /* Entries {flags, key, id, 0}: "^C" a control character, "c" the
   * character (with VIRTKEY its upper case), a number or virtual key;
   * flags FVIRTKEY 1, NOINVERT 2, SHIFT 4, CONTROL 8, ALT 16, and 0x80 on
   * the last. */
  void Accelerators(const Id &name, const std::string &where) {
    const uint16_t lang = Options();
    Begin();
    Bytes o;
    size_t last = SIZE_MAX;
    while (!IsEnd()) {
      const Tok &ev = Peek();
      if (ev.kind == Tok::End) {
        Fail(ev.where, "END expected" + Found());
      }
      uint32_t key = 0;
      bool text = false;
      if (ev.kind == Tok::Str) {
        ++pos_;
        text = true;
        const std::u16string &k = ev.str;
        if (k.size() == 2 && k[0] == u'^') {
          key = uint32_t(k[1] >= u'a' && k[1] <= u'z' ? k[1] - 32 : k[1]) - 0x40;
        } else if (k.size() == 1) {
          key = k[0];
        } else {
          Fail(ev.where, "an accelerator's key is one character or ^ and a letter");
        }
      } else {
        key = Value();
      }
      Comma();
      const uint32_t id = Value();
      uint32_t flags = 0;
      while (Skip(",")) {
        if (IsKw("VIRTKEY")) flags |= 0x01;
        else if (IsKw("ASCII")) flags &= ~0x01u;
        else if (IsKw("NOINVERT")) flags |= 0x02;
        else if (IsKw("SHIFT")) flags |= 0x04;
        else if (IsKw("CONTROL")) flags |= 0x08;
        else if (IsKw("ALT")) flags |= 0x10;
        else Fail(Peek().where, "unknown accelerator option" + Found());
        ++pos_;
      }
      if (text && (flags & 0x01) && key >= u'a' && key <= u'z') key -= 32;
      if (key > 0xFFFF || id > 0xFFFF) {
        Fail(ev.where, "accelerator key or id out of range");
      }
      last = o.b.size();
      o.U16(flags);
      o.U16(key);
      o.U16(id);
      o.U16(0);
    }
    const std::string endAt = Next().where;
    if (last == SIZE_MAX) {
      Fail(endAt, "an accelerator table without entries");
    }
    o.Put16(last, pl_get16(&o.b[last]) | 0x80u);
    Add(NumId(kRtAccelerator), name, lang, o.b, where);
  }

  /* A .cur file: each image an RT_CURSOR (its hot spot, then the image),
   * and the group (RT_GROUP_CURSOR: width, twice the height, planes, bit
   * count, bytes, id). */
  void Cursor(const Id &name, const Tok &f, const std::string &where) {
    std::vector<unsigned char> d = ReadAll(FilePath(f), f.where);
    if (d.size() < 6 || pl_get16(&d[0]) != 0 || pl_get16(&d[2]) != 2) {
      Fail(f.where, "not a cursor file");
    }
    const uint16_t n = pl_get16(&d[4]);
    if (n == 0 || d.size() < 6u + 16u * n) {
      Fail(f.where, "cursor file damaged");
    }
    Bytes group;
    group.U16(0);
    group.U16(2);
    group.U16(n);
    for (uint16_t i = 0; i < n; ++i) {
      const unsigned char *e = &d[6 + 16 * i];
      const uint32_t size = pl_get32(e + 8), off = pl_get32(e + 12);
      if (off > d.size() || size > d.size() - off || size < 40) {
        Fail(f.where, "cursor file damaged");
      }
      Bytes image;
      image.U16(pl_get16(e + 4)); /* the hot spot */
      image.U16(pl_get16(e + 6));
      image.b.insert(image.b.end(), d.begin() + off, d.begin() + off + size);
      const uint16_t id = ++iconId_;
      Add(NumId(kRtCursor), NumId(id), lang_, image.b, where);
      const uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
      group.U16(w);
      group.U16(h * 2);
      group.U16(1);
      group.U16(pl_get16(&d[off + 14])); /* the image's bit count */
      group.U32(size + 4);
      group.U16(id);
    }
    Add(NumId(kRtGroupCursor), name, lang_, group.b, where);
  }

  /* ---- DIALOGEX ---- */
  SzOrd TextOrOrd() {
    SzOrd s;
    if (Peek().kind == Tok::Str) {
      s.kind = SzOrd::Text;
      s.text = Next().str;
    } else {
      uint32_t v = Value();
      s.kind = SzOrd::Ord;
      s.ord = static_cast<uint16_t>(v);
    }
    return s;
  }

  void Dialog(const Id &name, const std::string &where) {
    MemoryFlags();
    int32_t r[4];
    for (int i = 0; i < 4; ++i) {
      if (i) {
        Comma();
      }
      r[i] = static_cast<int32_t>(Value());
    }
    uint32_t help = 0;
    if (Skip(",")) {
      help = Value();
    }
    uint16_t lang = lang_;
    uint32_t style = 0x80880000; /* WS_POPUP | WS_BORDER | WS_SYSMENU */
    uint32_t exStyle = 0, weight = 0, italic = 0, charset = 1, points = 0;
    bool caption = false, font = false;
    std::u16string title, face;
    SzOrd menu, cls;
    while (!IsBegin()) {
      bool used;
      lang = CommonOption(lang, &used);
      if (used) {
        continue;
      }
      if (IsKw("STYLE")) {
        ++pos_;
        style = Style(0);
      } else if (IsKw("EXSTYLE")) {
        ++pos_;
        exStyle = Style(0);
      } else if (IsKw("CAPTION")) {
        ++pos_;
        title = String();
        caption = true;
      } else if (IsKw("FONT")) {
        ++pos_;
        points = Value();
        Comma();
        face = String();
        if (Skip(",")) {
          weight = Value();
          if (Skip(",")) {
            italic = Value();
            if (Skip(",")) {
              charset = Value();
            }
          }
        }
        font = true;
      } else if (IsKw("MENU")) {
        ++pos_;
        Id m = NameOrType();
        menu.kind = m.named ? SzOrd::Text : SzOrd::Ord;
        menu.ord = m.id;
        menu.text = m.name;
      } else if (IsKw("CLASS")) {
        ++pos_;
        cls = TextOrOrd();
      } else {
        Fail(Peek().where, "dialog option expected" + Found());
      }
    }
    ++pos_;
    if (caption) {
      style |= kWsCaption;
    }
    if (font) {
      style |= kDsSetFont;
    }
    Bytes items;
    int count = 0;
    while (!IsEnd()) {
      if (Peek().kind == Tok::End) {
        Fail(Peek().where, "END expected at end of input");
      }
      Control(items);
      ++count;
    }
    ++pos_;
    if (count > 0xFFFF) {
      Fail(where, "too many controls");
    }
    Bytes o;
    o.U16(1);      /* dlgVer    */
    o.U16(0xFFFF); /* signature */
    o.U32(help);
    o.U32(exStyle);
    o.U32(style);
    o.U16(static_cast<uint32_t>(count));
    for (int32_t v : r) {
      o.U16(static_cast<uint32_t>(v));
    }
    menu.Write(o);
    cls.Write(o);
    o.Text(title);
    if (style & kDsSetFont) {
      o.U16(points);
      o.U16(weight);
      o.U8(italic);
      o.U8(charset);
      o.Text(face);
    }
    /* Items start on DWORD boundaries of the whole template: the items
     * buffer is aligned within itself and starts aligned here. */
    o.Align(4);
    o.b.insert(o.b.end(), items.b.begin(), items.b.end());
    Add(NumId(kRtDialog), name, lang, o.b, where);
  }

  /* One control line, appended to items (each item 4-aligned; the items
   * buffer starts aligned in the template). */
  void Control(Bytes &items) {
    const Tok &kw = Peek();
    const ControlKind *kind = nullptr;
    for (const auto &c : kControls) {
      if (IsKw(c.keyword)) {
        kind = &c;
      }
    }
    if (!kind) {
      Fail(kw.where, "control statement expected" + Found());
    }
    ++pos_;
    SzOrd text, cls;
    if (kind->hasText) {
      text = TextOrOrd();
      Comma();
    }
    uint32_t id = Value();
    Comma();
    uint32_t style = kind->always;
    int32_t r[4] = {0, 0, 0, 0};
    uint32_t exStyle = 0, help = 0;
    if (kind->classOrd == 0) {
      /* CONTROL text, id, class, style, x, y, cx, cy [, exstyle [, help]] */
      if (Peek().kind == Tok::Str) {
        std::u16string c = Next().str;
        cls.kind = SzOrd::Text;
        cls.text = c;
        for (const auto &o : kClassOrds) {
          if (IEq(pl::Utf16ToUtf8(c), o.first)) {
            cls.kind = SzOrd::Ord;
            cls.ord = o.second;
          }
        }
      } else {
        cls.kind = SzOrd::Ord;
        cls.ord = static_cast<uint16_t>(Value());
      }
      Comma();
      style = Style(style);
      for (int i = 0; i < 4; ++i) {
        Comma();
        r[i] = static_cast<int32_t>(Value());
      }
    } else {
      cls.kind = SzOrd::Ord;
      cls.ord = kind->classOrd;
      bool icon = IEq(kw.text, "ICON");
      for (int i = 0; i < 4; ++i) {
        if (i) {
          if (icon && i == 2 && !IsP(",")) {
            break; /* ICON may leave out width and height */
          }
          Comma();
        }
        r[i] = static_cast<int32_t>(Value());
      }
      if (IsP(",")) {
        ++pos_;
        style = Style(style);
      } else {
        style |= kind->ifNone;
      }
    }
    if (Skip(",")) {
      exStyle = Style(0);
      if (Skip(",")) {
        help = Value();
      }
    }
    items.Align(4);
    items.U32(help);
    items.U32(exStyle);
    items.U32(style);
    for (int32_t v : r) {
      items.U16(static_cast<uint32_t>(v));
    }
    items.U32(id);
    cls.Write(items);
    if (text.kind == SzOrd::None) {
      text.kind = SzOrd::Text; /* controls without a text have an empty one */
    }
    text.Write(items);
    items.U16(0); /* no creation data */
  }

  /* ---- VERSIONINFO ---- */
  struct VNode {
    std::u16string key;
    bool text = false;                /* wType 1 */
    std::vector<unsigned char> value; /* value bytes */
    uint32_t valueLength = 0;         /* wValueLength */
    std::vector<VNode> children;
  };

  void WriteNode(Bytes &o, const VNode &n) {
    size_t start = o.b.size();
    o.U16(0);
    o.U16(n.valueLength);
    o.U16(n.text ? 1 : 0);
    o.Text(n.key);
    o.Align(4);
    o.b.insert(o.b.end(), n.value.begin(), n.value.end());
    for (const auto &c : n.children) {
      o.Align(4);
      WriteNode(o, c);
    }
    if (o.b.size() - start > 0xFFFF) {
      Fail("VERSIONINFO", "block too large");
    }
    o.Put16(start, static_cast<uint32_t>(o.b.size() - start));
  }

  void VersionBlock(VNode &parent) {
    Begin();
    while (!IsEnd()) {
      if (Peek().kind == Tok::End) {
        Fail(Peek().where, "END expected at end of input");
      }
      VNode n;
      if (IsKw("BLOCK")) {
        ++pos_;
        n.key = String();
        n.text = true;
        VersionBlock(n);
      } else if (IsKw("VALUE")) {
        ++pos_;
        n.key = String();
        Bytes v;
        bool anyText = false;
        while (Skip(",")) {
          if (Peek().kind == Tok::Str) {
            std::u16string s = Next().str;
            for (char16_t c : s) {
              v.U16(c);
            }
            anyText = true;
          } else {
            bool isLong = Peek().isLong;
            uint32_t x = Value();
            if (isLong) {
              v.U32(x);
            } else {
              v.U16(x);
            }
          }
        }
        if (anyText) {
          v.U16(0);
          n.text = true;
          n.valueLength = static_cast<uint32_t>(v.b.size() / 2);
        } else {
          n.valueLength = static_cast<uint32_t>(v.b.size());
        }
        n.value = v.b;
      } else {
        Fail(Peek().where, "BLOCK or VALUE expected" + Found());
      }
      parent.children.push_back(std::move(n));
    }
    ++pos_;
  }

  void Version(const Id &name, const std::string &where) {
    uint32_t fv[4] = {}, pv[4] = {};
    uint32_t mask = 0x3F, flags = 0, os = 0x40004, type = 0, sub = 0;
    uint16_t lang = lang_;
    while (!IsBegin()) {
      bool used;
      lang = CommonOption(lang, &used);
      if (used) {
        continue;
      }
      auto four = [&](uint32_t *v) {
        for (int i = 0; i < 4; ++i) {
          if (i && !Skip(",")) {
            break;
          }
          v[i] = Value() & 0xFFFF;
        }
      };
      if (IsKw("FILEVERSION")) { ++pos_; four(fv); }
      else if (IsKw("PRODUCTVERSION")) { ++pos_; four(pv); }
      else if (IsKw("FILEFLAGSMASK")) { ++pos_; mask = Value(); }
      else if (IsKw("FILEFLAGS")) { ++pos_; flags = Value(); }
      else if (IsKw("FILEOS")) { ++pos_; os = Value(); }
      else if (IsKw("FILETYPE")) { ++pos_; type = Value(); }
      else if (IsKw("FILESUBTYPE")) { ++pos_; sub = Value(); }
      else Fail(Peek().where, "VERSIONINFO statement expected" + Found());
    }
    VNode root;
    root.key = u"VS_VERSION_INFO";
    Bytes fixed;
    for (uint32_t v : {0xFEEF04BDu, 0x00010000u, fv[0] << 16 | fv[1], fv[2] << 16 | fv[3], pv[0] << 16 | pv[1],
                       pv[2] << 16 | pv[3], mask, flags, os, type, sub, 0u, 0u}) {
      fixed.U32(v);
    }
    root.value = fixed.b;
    root.valueLength = 52;
    VersionBlock(root);
    Bytes o;
    WriteNode(o, root);
    Add(NumId(kRtVersion), name, lang, o.b, where);
  }

  std::vector<Tok> t_;
  size_t pos_ = 0;
  uint16_t lang_ = 0x0409; /* English (United States) until LANGUAGE says */
  uint16_t iconId_ = 0;
  std::string baseDir_;
  std::vector<std::string> incDirs_;
  std::map<std::pair<uint16_t, uint16_t>, Block> strings_; /* (lang, block) */
  std::map<uint16_t, std::map<uint32_t, std::u16string>> messages_; /* lang -> id -> text */
};

/* Lays the resources out as pl/resdir.h describes. */
std::vector<unsigned char> Directory(std::vector<Resource> res) {
  std::sort(res.begin(), res.end(), [](const Resource &a, const Resource &b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.lang < b.lang;
  });
  Bytes names;
  std::map<std::u16string, uint32_t> nameOff;
  uint32_t namesAt = pl::kResDirHeaderSize + pl::kResDirEntrySize * static_cast<uint32_t>(res.size());
  auto field = [&](const Id &i) -> uint32_t {
    if (!i.named) {
      return i.id;
    }
    auto it = nameOff.find(i.name);
    if (it != nameOff.end()) {
      return it->second;
    }
    uint32_t off = pl::kResDirNamed | (namesAt + static_cast<uint32_t>(names.b.size()));
    names.Text(i.name);
    nameOff[i.name] = off;
    return off;
  };
  std::vector<std::array<uint32_t, 2>> keys;
  for (const auto &r : res) {
    uint32_t t = field(r.type);
    uint32_t n = field(r.name);
    keys.push_back({t, n});
  }
  Bytes o;
  o.U32(pl::kResDirMagic);
  o.U32(pl::kResDirVersion);
  o.U32(0); /* total, below */
  o.U32(static_cast<uint32_t>(res.size()));
  size_t dataAt = namesAt + names.b.size();
  dataAt = (dataAt + 7) & ~size_t(7);
  std::vector<uint32_t> offsets;
  for (const auto &r : res) {
    offsets.push_back(static_cast<uint32_t>(dataAt));
    dataAt = (dataAt + r.data.size() + 7) & ~size_t(7);
  }
  for (size_t i = 0; i < res.size(); ++i) {
    o.U32(keys[i][0]);
    o.U32(keys[i][1]);
    o.U32(res[i].lang);
    o.U32(offsets[i]);
    o.U32(static_cast<uint32_t>(res[i].data.size()));
  }
  o.b.insert(o.b.end(), names.b.begin(), names.b.end());
  for (const auto &r : res) {
    o.Align(8);
    o.b.insert(o.b.end(), r.data.begin(), r.data.end());
  }
  o.Align(8);
  pl_put32(&o.b[8], static_cast<uint32_t>(o.b.size()));
  return o.b;
}

std::string CppSource(const std::vector<unsigned char> &d, const std::string &from) {
  std::string s = "/* Resources of " + from + ", made by plrc: do not edit. */\n";
  s += "extern \"C\" __attribute__((visibility(\"default\"), used, aligned(16), section(\"";
  s += pl::kResDirSection;
  s += "\"))) const unsigned char ";
  s += pl::kResDirSymbol;
  s += "[" + std::to_string(d.size()) + "] = {";
  char buf[16];
  for (size_t i = 0; i < d.size(); ++i) {
    snprintf(buf, sizeof buf, "%s0x%02x,", i % 16 ? " " : "\n  ", d[i]);
    s += buf;
  }
  s += "\n};\n";
  return s;
}

std::string DepEscape(const std::string &p) {
  std::string o;
  for (char c : p) {
    if (c == ' ' || c == '#' || c == '$') {
      o += '\\';
    }
    o += c;
  }
  return o;
}

bool WriteFile(const std::string &path, const std::string &data) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f || !(f << data) || !f.flush()) {
      return false;
    }
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

int Usage() {
  fprintf(stderr, "usage: plrc [-I DIR]... [-D NAME[=VALUE]]... -o OUT.cpp [-d OUT.d] FILE.rc\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  Preprocessor pre;
  std::string out, dep, in;
  std::vector<std::pair<std::string, std::string>> defines;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const std::string &flag) -> std::string {
      if (a.size() > flag.size()) {
        return a.substr(flag.size());
      }
      if (i + 1 >= argc) {
        return "";
      }
      return argv[++i];
    };
    if (a.compare(0, 2, "-I") == 0) {
      pre.incDirs.push_back(value("-I"));
    } else if (a.compare(0, 2, "-D") == 0) {
      std::string d = value("-D");
      size_t eq = d.find('=');
      defines.push_back(eq == std::string::npos ? std::make_pair(d, std::string("1"))
                                                : std::make_pair(d.substr(0, eq), d.substr(eq + 1)));
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "-d" && i + 1 < argc) {
      dep = argv[++i];
    } else if (!a.empty() && a[0] != '-' && in.empty()) {
      in = a;
    } else {
      return Usage();
    }
  }
  if (in.empty() || out.empty()) {
    return Usage();
  }
  try {
    pre.Define("RC_INVOKED", "1", "command line");
    for (const auto &d : defines) {
      pre.Define(d.first, d.second, "command line");
    }
    pre.Run(in, true);
    size_t cut = in.rfind('/');
    Compiler c(std::move(pre.out), cut == std::string::npos ? "." : in.substr(0, cut), pre.incDirs);
    c.Run();
    if (!WriteFile(out, CppSource(Directory(c.res), in))) {
      fprintf(stderr, "plrc: cannot write %s\n", out.c_str());
      return 1;
    }
    if (!dep.empty()) {
      std::string d = DepEscape(out) + ":";
      for (const auto &f : pre.deps) {
        d += " " + DepEscape(f);
      }
      for (const auto &f : c.files) {
        d += " " + DepEscape(f);
      }
      if (!WriteFile(dep, d + "\n")) {
        fprintf(stderr, "plrc: cannot write %s\n", dep.c_str());
        return 1;
      }
    }
  } catch (const Error &e) {
    fprintf(stderr, "plrc: %s\n", e.what());
    return 1;
  }
  return 0;
}
