/*
 * uiscript.cpp - the UI script (pl/uiscript.h): entries set by a test or
 * read from the file PL_UI_SCRIPT names, matching, answers, and the
 * record of every answer (in the process and in <root>/ui.log).
 *
 * ui.log lines: pid, kind, caption, text, answer, source (matched,
 * UNMATCHED, leave, hook, terminal, nobody), separated by tabs, with tabs
 * and line breaks of the texts written as \t and \n; a test's
 * acknowledgement is "pid ACK n".
 */
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "kernel32.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "pl/utf.h"
#include "user32.h"

namespace {

struct Script {
  std::mutex mu;                  /* guards all below                         */
  bool loaded = false;            /* the file (if any) was read               */
  bool set = false;               /* a script is set (test or file)           */
  std::vector<pl::UiEntry> entries;
  std::vector<int> used;          /* uses of each entry                       */
  std::vector<pl::UiRecord> records;
};

Script &S() {
  static auto *s = new Script;
  return *s;
}

const char *KindName(pl::UiKind k) {
  switch (k) {
    case pl::UiKind::Box: return "box";
    case pl::UiKind::Dialog: return "dialog";
    case pl::UiKind::Sheet: return "sheet";
    case pl::UiKind::Open: return "open";
    case pl::UiKind::Save: return "save";
    case pl::UiKind::Folder: return "folder";
    case pl::UiKind::Menu: return "menu";
    case pl::UiKind::Shell: return "shell";
  }
  return "?";
}

/* Escapes a text for one field of a log line. */
std::string Field(std::u16string_view s) {
  std::string out;
  for (char c : pl::Utf16ToUtf8(s)) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string AnswerText(const pl::UiAnswer &a) {
  switch (a.act) {
    case pl::UiAnswer::Act::Button: return "button " + std::to_string(a.value);
    case pl::UiAnswer::Act::Menu: return "menu " + std::to_string(a.value);
    case pl::UiAnswer::Act::Path: return "path " + Field(a.path);
    case pl::UiAnswer::Act::Leave: return "leave";
    case pl::UiAnswer::Act::Cancel: return "cancel";
  }
  return "?";
}

void Log(pl::UiKind kind, std::u16string_view caption, std::u16string_view text, const pl::UiAnswer &a,
         const char *source) {
  pl::AppendToRootFile("ui.log", std::to_string(GetCurrentProcessId()) + "\t" + KindName(kind) + "\t" +
                                     Field(caption) + "\t" + Field(text) + "\t" + AnswerText(a) + "\t" + source +
                                     "\n");
}

/* Lock held: reads PL_UI_SCRIPT's file once. */
void LoadFile() {
  if (S().loaded) return;
  S().loaded = true;
  const char *path = getenv("PL_UI_SCRIPT");
  if (!path || !*path || S().set) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string err;
  std::vector<pl::UiEntry> e;
  if (!in || !pl::ParseUiScript(text.str(), &e, &err)) {
    fprintf(stderr, "UI script %s: %s\n", path, in ? err.c_str() : "cannot be read");
  }
  S().entries = std::move(e);
  S().used.assign(S().entries.size(), 0);
  S().set = true;
}

bool UnderTestMain() {
  const char *v = getenv("PL_UNDER_TEST");
  return v && *v && *v != '0';
}

/* Matches pattern p (with '*') against t from positions i and j. */
bool Match(std::u16string_view p, std::u16string_view t) {
  size_t i = 0, j = 0, star = std::u16string_view::npos, mark = 0;
  while (j < t.size()) {
    if (i < p.size() && p[i] == u'*') {
      star = i++;
      mark = j;
    } else if (i < p.size() && p[i] == t[j]) {
      ++i;
      ++j;
    } else if (star != std::u16string_view::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == u'*') ++i;
  return i == p.size();
}

bool ParseButton(std::string_view w, int *v) {
  static const struct {
    const char *name;
    int id;
  } names[] = {{"OK", IDOK},       {"CANCEL", IDCANCEL}, {"ABORT", IDABORT}, {"RETRY", IDRETRY},
               {"IGNORE", IDIGNORE}, {"YES", IDYES},       {"NO", IDNO},       {"CLOSE", 8},
               {"HELP", 9}};
  for (const auto &n : names) {
    if (w == n.name) {
      *v = n.id;
      return true;
    }
  }
  char *end = nullptr;
  const std::string s(w);
  const long x = strtol(s.c_str(), &end, 0);
  if (s.empty() || *end) return false;
  *v = int(x);
  return true;
}

}  // namespace

namespace pl {

bool UiPatternMatches(std::u16string_view pattern, std::u16string_view text) { return Match(pattern, text); }

bool ParseUiScript(std::string_view text, std::vector<UiEntry> *out, std::string *err) {
  out->clear();
  int lineNo = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string_view> f;
    for (size_t s = 0;;) {
      size_t tab = line.find('\t', s);
      f.push_back(line.substr(s, tab == std::string_view::npos ? std::string_view::npos : tab - s));
      if (tab == std::string_view::npos) break;
      s = tab + 1;
    }
    auto bad = [&](const char *what) {
      *err = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (f.size() < 4 || f.size() > 5) return bad("KIND, CAPTION, TEXT, ANSWER [, COUNT] expected");
    UiEntry e;
    static const std::pair<const char *, UiKind> kinds[] = {
        {"box", UiKind::Box},   {"dialog", UiKind::Dialog}, {"sheet", UiKind::Sheet}, {"open", UiKind::Open},
        {"save", UiKind::Save}, {"folder", UiKind::Folder}, {"menu", UiKind::Menu},
        {"shell", UiKind::Shell}};
    bool kindOk = false;
    for (const auto &k : kinds) {
      if (f[0] == k.first) {
        e.kind = k.second;
        kindOk = true;
      }
    }
    if (!kindOk) return bad("unknown kind");
    e.caption = Utf8ToUtf16(f[1]);
    e.text = Utf8ToUtf16(f[2]);
    std::string_view a = f[3];
    const size_t sp = a.find(' ');
    std::string_view verb = a.substr(0, sp), arg = sp == std::string_view::npos ? "" : a.substr(sp + 1);
    if (verb == "button") {
      e.answer.act = UiAnswer::Act::Button;
      if (!ParseButton(arg, &e.answer.value)) return bad("button needs an id or a name");
    } else if (verb == "menu") {
      e.answer.act = UiAnswer::Act::Menu;
      if (!ParseButton(arg, &e.answer.value)) return bad("menu needs an id");
    } else if (verb == "path") {
      e.answer.act = UiAnswer::Act::Path;
      e.answer.path = Utf8ToUtf16(arg);
    } else if (verb == "cancel" && arg.empty()) {
      e.answer.act = UiAnswer::Act::Cancel;
    } else if (verb == "leave" && arg.empty()) {
      e.answer.act = UiAnswer::Act::Leave;
    } else {
      return bad("unknown answer");
    }
    if (f.size() == 5) {
      if (f[4] == "*") {
        e.count = 0;
      } else if (!ParseButton(f[4], &e.count) || e.count < 1) {
        return bad("count must be a number above 0 or *");
      }
    }
    out->push_back(std::move(e));
  }
  return true;
}

void SetUiScript(std::vector<UiEntry> entries) {
  std::lock_guard<std::mutex> lk(S().mu);
  S().loaded = true;
  S().set = true;
  S().entries = std::move(entries);
  S().used.assign(S().entries.size(), 0);
}

void ClearUiScript() {
  std::lock_guard<std::mutex> lk(S().mu);
  S().loaded = true;
  S().set = false;
  S().entries.clear();
  S().used.clear();
}

bool UnderUiScript() {
  std::lock_guard<std::mutex> lk(S().mu);
  LoadFile();
  return S().set || UnderTestMain();
}

namespace {

/* Lock held: the first entry that answers, used once more; false for none. */
bool Take(UiKind kind, std::u16string_view caption, std::u16string_view text, UiAnswer *a) {
  LoadFile();
  for (size_t i = 0; i < S().entries.size(); ++i) {
    const UiEntry &e = S().entries[i];
    if (e.kind != kind || (e.count && S().used[i] >= e.count)) continue;
    if (!Match(e.caption, caption) || !Match(e.text, text)) continue;
    ++S().used[i];
    *a = e.answer;
    return true;
  }
  return false;
}

}  // namespace

bool FindUiAnswer(UiKind kind, std::u16string_view caption, std::u16string_view text, UiAnswer *out) {
  UiAnswer a;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (!Take(kind, caption, text, &a)) return false;
    S().records.push_back(UiRecord{kind, std::u16string(caption), std::u16string(text), a, true});
  }
  Log(kind, caption, text, a, "matched");
  *out = a;
  return true;
}

UiAnswer AnswerUi(UiKind kind, std::u16string_view caption, std::u16string_view text) {
  UiAnswer a;
  bool matched = false;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    matched = Take(kind, caption, text, &a);
    S().records.push_back(UiRecord{kind, std::u16string(caption), std::u16string(text), a, matched});
  }
  Log(kind, caption, text, a, !matched ? "UNMATCHED" : a.act == UiAnswer::Act::Leave ? "leave" : "matched");
  if (!matched) {
    fprintf(stderr, "UI script: no entry answers %s \"%s\" (\"%s\"): cancelled\n", KindName(kind),
            Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
  }
  return a;
}

void RecordUi(UiKind kind, std::u16string_view caption, std::u16string_view text, const UiAnswer &a,
              const char *source) {
  {
    std::lock_guard<std::mutex> lk(S().mu);
    S().records.push_back(UiRecord{kind, std::u16string(caption), std::u16string(text), a, true});
  }
  Log(kind, caption, text, a, source);
}

std::vector<UiRecord> UiRecords() {
  std::lock_guard<std::mutex> lk(S().mu);
  return S().records;
}

void AcknowledgeUnmatchedUi() {
  /* Every unmatched answer in the log so far, any process's. */
  std::ifstream in(RootPath("ui.log"));
  long unmatched = 0, acked = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 10 && line.compare(line.size() - 10, 10, "\tUNMATCHED") == 0) ++unmatched;
    const size_t ack = line.find("\tACK\t");
    if (ack != std::string::npos) acked += atol(line.c_str() + ack + 5);
  }
  if (unmatched > acked) {
    AppendToRootFile("ui.log", std::to_string(GetCurrentProcessId()) + "\tACK\t" + std::to_string(unmatched - acked) + "\n");
  }
}

}  // namespace pl
