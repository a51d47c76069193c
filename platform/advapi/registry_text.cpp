/*
 * registry_text.cpp - the .reg text form ("Windows Registry Editor
 * Version 5.00") of keys and values, and keys named by their full path.
 *
 * Values are written as Windows' editor writes them: "text" for a REG_SZ
 * that is one terminated text, dword:%08x for a 4-byte REG_DWORD, hex: for
 * REG_BINARY and hex(N): for every other type or shape (so a REG_SZ without
 * terminator round-trips as hex(1):), long hex lines continued with "\".
 * Lines end with CR LF; reading takes LF alone as well.
 */
#include <algorithm>
#include <cstdio>

#include "pl/le.h"
#include "pl/registry.h"
#include "pl/utf.h"
#include "registry_internal.h"

namespace pl {

namespace {

/* The predefined roots by their long and short names. */
struct RootName {
  const char16_t *longName;  /* as exported                     */
  const char16_t *shortName; /* accepted as well                */
  HKEY key;                  /* the predefined handle           */
};
const RootName kRoots[] = {
    {u"HKEY_LOCAL_MACHINE", u"HKLM", HKEY_LOCAL_MACHINE}, {u"HKEY_CURRENT_USER", u"HKCU", HKEY_CURRENT_USER},
    {u"HKEY_CLASSES_ROOT", u"HKCR", HKEY_CLASSES_ROOT},   {u"HKEY_USERS", u"HKU", HKEY_USERS},
    {u"HKEY_CURRENT_CONFIG", u"HKCC", HKEY_CURRENT_CONFIG},
};

constexpr const char16_t *kHeader = u"Windows Registry Editor Version 5.00";
/* Column after which hex data continues on the next line. */
constexpr size_t kWrapColumn = 76;
/* Longest line an import takes (hex data continued over several lines
 * counts as one), in characters: 16 Mi. */
constexpr size_t kMaxLine = size_t(16) << 20;

/* Splits "ROOT\rest" into the root's handle and long name and rest. */
bool SplitRoot(std::u16string_view path, HKEY *root, std::u16string *longName, std::u16string_view *rest) {
  size_t cut = path.find(u'\\');
  std::u16string first = reg::FoldName(path.substr(0, cut));
  for (const auto &r : kRoots) {
    if (first == r.longName || first == r.shortName) {
      *root = r.key;
      *longName = r.longName;
      *rest = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
      while (!rest->empty() && rest->back() == u'\\') {
        rest->remove_suffix(1);
      }
      return true;
    }
  }
  return false;
}

std::u16string Quote(std::u16string_view s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    if (c == u'\\' || c == u'"') {
      out += u'\\';
    }
    out += c;
  }
  return out + u"\"";
}

/* A REG_SZ that can be written as "text": one terminator, at the end. */
bool PlainText(std::string_view data, std::u16string *text) {
  if (data.size() < 2 || data.size() % 2) {
    return false;
  }
  std::u16string t = reg::BytesToWide(data);
  if (t.back() != 0) {
    return false;
  }
  t.pop_back();
  for (char16_t c : t) {
    if (c == 0 || c == u'\r' || c == u'\n') {
      return false;
    }
  }
  *text = std::move(t);
  return true;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

/* Reads a quoted text at s[*pos] (which is '"'); false if unterminated. */
bool Unquote(std::u16string_view s, size_t *pos, std::u16string *out) {
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size()) {
      out->push_back(s[++i]);
    } else if (s[i] == u'"') {
      *pos = i + 1;
      return true;
    } else {
      out->push_back(s[i]);
    }
  }
  return false;
}


/* Lines of a .reg text with their numbers, blanks trimmed, hex data
 * continued with "\" at the end of a line joined into one. */
std::vector<std::pair<size_t, std::u16string>> Lines(std::u16string_view text) {
  std::vector<std::pair<size_t, std::u16string>> out;
  std::u16string pending; /* a hex value continued so far */
  size_t pendingStart = 0, number = 0, pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) {
      end = text.size();
    }
    std::u16string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t')) {
      line.remove_prefix(1);
    }
    if (pending.empty()) {
      pendingStart = number;
    }
    const bool hexValue = !pending.empty() || line.find(u"=hex") != std::u16string_view::npos;
    if (hexValue && !line.empty() && line.back() == u'\\') {
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    out.emplace_back(pendingStart, pending + std::u16string(line));
    pending.clear();
  }
  if (!pending.empty()) {
    out.emplace_back(pendingStart, pending);
  }
  return out;
}

/* Appends key's section: its "[name]" line, its values and a blank
 * line; fills *subs with its subkeys' names. */
LONG ExportSection(HKEY key, const std::u16string &name, std::u16string *out, std::vector<std::u16string> *subs) {
  std::vector<reg::ValueRow> values;
  std::vector<reg::SubkeyRow> keys;
  LONG rc = reg::ListValues(key, &values);
  if (rc == ERROR_SUCCESS) {
    rc = reg::ListKeys(key, &keys);
  }
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  *out += u"[" + name + u"]\r\n";
  for (const auto &v : values) {
    *out += RegFormatValue(v.name, v.type, v.data) + u"\r\n";
  }
  *out += u"\r\n";
  subs->clear();
  for (auto &k : keys) {
    subs->push_back(std::move(k.name));
  }
  return ERROR_SUCCESS;
}

/* key and everything below it, depth first in enumeration order, with an
 * explicit stack: however deep a hive file's tree (one written before the
 * depth limit, or by another program), the walk needs no more stack than
 * one key's, and each key costs one lookup below its parent. */
LONG ExportTree(HKEY top, const std::u16string &topName, std::u16string *out) {
  /* One key on the way down: its handle, its full name, its subkeys and
   * the next of them to visit. */
  struct Frame {
    HKEY key;
    std::u16string name;
    std::vector<std::u16string> subs;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({top, topName, {}, 0});
  LONG rc = ExportSection(top, topName, out, &stack.back().subs);
  while (rc == ERROR_SUCCESS && !stack.empty()) {
    Frame &f = stack.back();
    if (f.next == f.subs.size()) {
      if (f.key != top) {
        RegCloseKey(f.key);
      }
      stack.pop_back();
      continue;
    }
    const std::u16string &sub = f.subs[f.next++];
    HKEY child;
    if ((rc = RegOpenKeyExW(f.key, sub.c_str(), 0, KEY_READ, &child)) != ERROR_SUCCESS) {
      break;
    }
    Frame next{child, f.name + u"\\" + sub, {}, 0};
    rc = ExportSection(child, next.name, out, &next.subs);
    stack.push_back(std::move(next)); /* f is not used after this */
  }
  for (const Frame &f : stack) {
    if (f.key != top) {
      RegCloseKey(f.key);
    }
  }
  return rc;
}

/* A key's name as an error message shows it: whole up to 120
 * characters, else its start and its end around "...". */
std::u16string Shown(std::u16string_view path) {
  constexpr size_t kWhole = 120, kHead = 60, kTail = 50;
  if (path.size() <= kWhole) {
    return std::u16string(path);
  }
  return std::u16string(path.substr(0, kHead)) + u"..." + std::u16string(path.substr(path.size() - kTail));
}

/* Why creating the key at rest (below its root) was refused, for the
 * limits a user can see in the file: ": <reason>", or "". */
std::string WhyRefused(std::u16string_view rest, LONG rc) {
  if (rc != ERROR_INVALID_PARAMETER) {
    return "";
  }
  size_t depth = rest.empty() ? 0 : 1, run = 0, longest = 0;
  for (char16_t c : rest) {
    if (c == u'\\') {
      ++depth;
      run = 0;
    } else {
      longest = std::max(longest, ++run);
    }
  }
  if (longest > reg::kMaxKeyName) {
    return ": a key name is longer than " + std::to_string(reg::kMaxKeyName) + " characters";
  }
  if (depth > reg::kMaxKeyDepth) {
    return ": the key is " + std::to_string(depth) + " levels deep, more than " + std::to_string(reg::kMaxKeyDepth);
  }
  return "";
}

}  // namespace

LONG RegOpenPath(std::u16string_view path, REGSAM samDesired, bool create, HKEY *out) {
  HKEY root;
  std::u16string longName;
  std::u16string_view rest;
  if (!SplitRoot(path, &root, &longName, &rest)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::u16string sub(rest);
  if (create) {
    return RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, samDesired, nullptr, out, nullptr);
  }
  return RegOpenKeyExW(root, sub.c_str(), 0, samDesired, out);
}

std::u16string RegFormatValue(std::u16string_view name, DWORD type, std::string_view data) {
  std::u16string line = name.empty() ? u"@=" : Quote(name) + u"=";
  std::u16string text;
  if (type == REG_SZ && PlainText(data, &text)) {
    return line + Quote(text);
  }
  char buf[32];
  if (type == REG_DWORD && data.size() == 4) {
    snprintf(buf, sizeof buf, "dword:%08x", pl_get32(data.data()));
    return line + Utf8ToUtf16(buf);
  }
  if (type == REG_BINARY) {
    line += u"hex:";
  } else {
    snprintf(buf, sizeof buf, "hex(%x):", type);
    line += Utf8ToUtf16(buf);
  }
  size_t column = line.size();
  for (size_t i = 0; i < data.size(); ++i) {
    snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
    line += Utf8ToUtf16(buf);
    column += 2;
    if (i + 1 < data.size()) {
      line += u',';
      ++column;
      if (column >= kWrapColumn) {
        line += u"\\\r\n  ";
        column = 2;
      }
    }
  }
  return line;
}

bool RegParseData(std::u16string_view s, DWORD *type, std::string *data) {
  data->clear();
  if (!s.empty() && s[0] == u'"') {
    size_t pos = 0;
    std::u16string text;
    if (!Unquote(s, &pos, &text) || pos != s.size()) {
      return false;
    }
    *type = REG_SZ;
    *data = reg::WideToBytes(text + u'\0');
    return true;
  }
  if (s.substr(0, 6) == u"dword:") {
    std::u16string_view digits = s.substr(6);
    if (digits.empty() || digits.size() > 8) {
      return false;
    }
    uint32_t v = 0;
    for (char16_t c : digits) {
      int d = HexDigit(c);
      if (d < 0) {
        return false;
      }
      v = v * 16 + static_cast<uint32_t>(d);
    }
    *type = REG_DWORD;
    data->resize(4);
    pl_put32(data->data(), v);
    return true;
  }
  std::u16string_view hex;
  if (s.substr(0, 4) == u"hex:") {
    *type = REG_BINARY;
    hex = s.substr(4);
  } else if (s.substr(0, 4) == u"hex(") {
    size_t close = s.find(u"):", 4);
    if (close == std::u16string_view::npos || close == 4 || close > 12) {
      return false;
    }
    uint32_t t = 0;
    for (char16_t c : s.substr(4, close - 4)) {
      int d = HexDigit(c);
      if (d < 0) {
        return false;
      }
      t = t * 16 + static_cast<uint32_t>(d);
    }
    *type = t;
    hex = s.substr(close + 2);
  } else {
    return false;
  }
  /* Pairs of digits separated by commas (blanks tolerated). */
  int hi = -1;
  for (char16_t c : hex) {
    if (c == u',' || c == u' ' || c == u'\t') {
      if (hi >= 0) {
        return false; /* a lone digit */
      }
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) {
      return false;
    }
    if (hi < 0) {
      hi = d;
    } else {
      data->push_back(static_cast<char>(hi * 16 + d));
      hi = -1;
    }
  }
  return hi < 0;
}

LONG RegExportText(std::u16string_view path, std::u16string *text) {
  HKEY root;
  std::u16string longName;
  std::u16string_view rest;
  if (!SplitRoot(path, &root, &longName, &rest)) {
    return ERROR_INVALID_PARAMETER;
  }
  HKEY key;
  LONG rc = RegOpenPath(path, KEY_READ, false, &key);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  *text = std::u16string(kHeader) + u"\r\n\r\n";
  rc = ExportTree(key, rest.empty() ? longName : longName + u"\\" + std::u16string(rest), text);
  RegCloseKey(key);
  return rc;
}

std::u16string RegDecodeFile(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
  }
  size_t skip = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  return Utf8ToUtf16(bytes.substr(skip));
}

LONG RegImportText(std::u16string_view text, std::string *err) {
  std::u16string section; /* the key of the lines being applied */
  auto fail = [&](size_t line, const std::string &why, LONG rc) {
    *err = "line " + std::to_string(line) + (section.empty() ? "" : " [" + Utf16ToUtf8(Shown(section)) + "]") +
           ": " + why;
    return rc;
  };
  if (!text.empty() && text[0] == 0xFEFF) {
    text.remove_prefix(1);
  }
  auto lines = Lines(text);
  size_t i = 0;
  while (i < lines.size() && lines[i].second.empty()) {
    ++i;
  }
  if (i == lines.size() || lines[i].second != kHeader) {
    return fail(i < lines.size() ? lines[i].first : 1, "not a registry file (no version line)", ERROR_BAD_FORMAT);
  }
  HKEY key = nullptr;
  bool skipping = false; /* values of a deleted key are ignored */
  LONG rc = ERROR_SUCCESS;
  for (++i; i < lines.size() && rc == ERROR_SUCCESS; ++i) {
    const auto &[number, line] = lines[i];
    if (line.size() > kMaxLine) {
      rc = fail(number, "the line is longer than " + std::to_string(kMaxLine >> 20) + " Mi characters",
                ERROR_BAD_FORMAT);
      break;
    }
    if (line.empty() || line[0] == u';') {
      continue;
    }
    if (line[0] == u'[') {
      if (key) {
        RegCloseKey(key);
        key = nullptr;
      }
      section.clear();
      if (line.back() != u']') {
        rc = fail(number, "key line without ']'", ERROR_BAD_FORMAT);
        break;
      }
      std::u16string_view path = std::u16string_view(line).substr(1, line.size() - 2);
      skipping = !path.empty() && path[0] == u'-';
      section = skipping ? path.substr(1) : path;
      HKEY root;
      std::u16string longName;
      std::u16string_view rest;
      if (!SplitRoot(section, &root, &longName, &rest)) {
        rc = fail(number, "unknown root key", ERROR_INVALID_PARAMETER);
        break;
      }
      if (skipping) {
        if (rest.empty()) {
          rc = fail(number, "a root key cannot be deleted", ERROR_INVALID_PARAMETER);
          break;
        }
        LONG d = RegDeleteTreeW(root, std::u16string(rest).c_str());
        if (d != ERROR_SUCCESS && d != ERROR_FILE_NOT_FOUND) {
          rc = fail(number, "deleting the key failed", d);
        }
        continue;
      }
      LONG o = RegOpenPath(section, KEY_ALL_ACCESS, true, &key);
      if (o != ERROR_SUCCESS) {
        key = nullptr;
        rc = fail(number, "cannot create the key" + WhyRefused(rest, o), o);
      }
      continue;
    }
    if (skipping) {
      continue;
    }
    if (!key) {
      rc = fail(number, "value outside a key", ERROR_BAD_FORMAT);
      break;
    }
    std::u16string name;
    size_t pos;
    if (line[0] == u'@') {
      pos = 1;
    } else if (line[0] == u'"') {
      pos = 0;
      if (!Unquote(line, &pos, &name)) {
        rc = fail(number, "unterminated value name", ERROR_BAD_FORMAT);
        break;
      }
    } else {
      rc = fail(number, "not a key, value or comment", ERROR_BAD_FORMAT);
      break;
    }
    if (pos >= line.size() || line[pos] != u'=') {
      rc = fail(number, "no '=' after the value name", ERROR_BAD_FORMAT);
      break;
    }
    if (name.size() > reg::kMaxValueName) {
      rc = fail(number, "the value name is longer than " + std::to_string(reg::kMaxValueName) + " characters",
                ERROR_INVALID_PARAMETER);
      break;
    }
    std::u16string_view data = std::u16string_view(line).substr(pos + 1);
    if (data == u"-") {
      LONG d = RegDeleteValueW(key, name.c_str());
      if (d != ERROR_SUCCESS && d != ERROR_FILE_NOT_FOUND) {
        rc = fail(number, "deleting the value failed", d);
      }
      continue;
    }
    DWORD type;
    std::string bytes;
    if (!RegParseData(data, &type, &bytes)) {
      rc = fail(number, "bad value data", ERROR_BAD_FORMAT);
      break;
    }
    LONG s = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
    if (s != ERROR_SUCCESS) {
      rc = fail(number, "writing the value failed", s);
    }
  }
  if (key) {
    RegCloseKey(key);
  }
  return rc;
}

}  // namespace pl
