/*
 * eventlog.cpp - `machine eventlog`: the records of a machine root's
 * Application log, one line each.
 *
 *   machine eventlog
 *
 * A line is "NUMBER TIME SOURCE TYPE: MESSAGE".  The message is the
 * record's event id formatted with the message table of its source's
 * EventMessageFile (HKLM\SYSTEM\CurrentControlSet\Services\EventLog\
 * Application\SOURCE; a REG_EXPAND_SZ, possibly several files separated by
 * ';'), the insertion strings standing for %1, %2, ...; an insert without
 * its string stays as written.  Without a file, or without the id in it,
 * the line falls back to "event ID: STRING; STRING".  Line breaks of a
 * message become blanks.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/eventlog.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"

namespace {

/* Highest insert number FormatMessage knows (%1 .. %99). */
constexpr size_t kMaxInserts = 99;
/* Root of the sources' keys. */
constexpr const char16_t *kSourcesKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

const char *TypeName(WORD t) {
  switch (t) {
    case EVENTLOG_SUCCESS: return "success";
    case EVENTLOG_ERROR_TYPE: return "error";
    case EVENTLOG_WARNING_TYPE: return "warning";
    case EVENTLOG_INFORMATION_TYPE: return "information";
    case EVENTLOG_AUDIT_SUCCESS: return "audit success";
    case EVENTLOG_AUDIT_FAILURE: return "audit failure";
    default: return "unknown";
  }
}

/* The message files of source, expanded; none when it has no key. */
std::vector<std::u16string> MessageFiles(const std::string &source) {
  std::vector<std::u16string> files;
  std::u16string path = std::u16string(kSourcesKey) + pl::Utf8ToUtf16(source);
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return files;
  }
  DWORD type = 0, size = 0;
  std::u16string value;
  if (RegQueryValueExW(key, u"EventMessageFile", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2) {
    value.resize(size / 2);
    if (RegQueryValueExW(key, u"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &size) !=
        ERROR_SUCCESS) {
      value.clear();
    }
    value.resize(pl::U16Len(value.c_str()));
  }
  RegCloseKey(key);
  size_t start = 0;
  while (start <= value.size() && !value.empty()) {
    size_t end = value.find(u';', start);
    std::u16string one = value.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (!one.empty()) {
      DWORD n = ExpandEnvironmentStringsW(one.c_str(), nullptr, 0);
      std::u16string expanded(n, u'\0');
      if (n && ExpandEnvironmentStringsW(one.c_str(), expanded.data(), n) == n) {
        expanded.resize(n - 1);
        files.push_back(expanded);
      }
    }
    if (end == std::u16string::npos) {
      break;
    }
    start = end + 1;
  }
  return files;
}

/* The record's message from one of its source's files, or empty. */
std::u16string Formatted(const pl::EventRecord &r) {
  std::vector<std::u16string> strings, missing;
  for (const auto &s : r.strings) {
    strings.push_back(pl::Utf8ToUtf16(s));
  }
  /* Every insert FormatMessage may ask for points at a text: a string of
   * the record, else the insert itself. */
  std::vector<DWORD_PTR> args(kMaxInserts);
  for (size_t i = 0; i < kMaxInserts; ++i) {
    missing.push_back(u"%" + pl::Utf8ToUtf16(std::to_string(i + 1)));
  }
  for (size_t i = 0; i < kMaxInserts; ++i) {
    args[i] = reinterpret_cast<DWORD_PTR>(i < strings.size() ? strings[i].c_str() : missing[i].c_str());
  }
  for (const auto &file : MessageFiles(r.source)) {
    HMODULE h = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!h) {
      continue;
    }
    LPWSTR text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             h, r.eventId, 0, reinterpret_cast<LPWSTR>(&text), 0,
                             reinterpret_cast<va_list *>(args.data()));
    std::u16string out = n && text ? std::u16string(text, n) : u"";
    if (text) {
      LocalFree(text);
    }
    FreeLibrary(h);
    while (!out.empty() && (out.back() == u' ' || out.back() == u'\r' || out.back() == u'\n')) {
      out.pop_back();
    }
    if (!out.empty()) {
      return out;
    }
  }
  return u"";
}

/* The fallback: the id (decimal below 0x10000, else hexadecimal) and the
 * strings. */
std::string Fallback(const pl::EventRecord &r) {
  char id[32];
  snprintf(id, sizeof id, r.eventId < 0x10000 ? "%u" : "0x%08X", static_cast<unsigned>(r.eventId));
  std::string o = std::string("event ") + id + ":";
  for (size_t i = 0; i < r.strings.size(); ++i) {
    o += (i ? "; " : " ") + r.strings[i];
  }
  return o;
}

}  // namespace

int EventLogCommand(const std::vector<std::string> &args) {
  if (args.size() != 1) {
    fprintf(stderr, "usage: machine eventlog\nexit code: 0 done, 1 the log cannot be read, 2 a usage error\n");
    return tool::kExitUsage;
  }
  std::vector<pl::EventRecord> records;
  DWORD err = 0;
  if (!pl::ReadEventLog("Application", &records, &err)) {
    return tool::Fail("machine eventlog", "cannot read the log", err);
  }
  for (const auto &r : records) {
    std::u16string m = Formatted(r);
    std::string text = m.empty() ? Fallback(r) : pl::Utf16ToUtf8(m);
    for (char &c : text) {
      if (c == '\r' || c == '\n') {
        c = ' ';
      }
    }
    printf("%u %s %s %s: %s\n", static_cast<unsigned>(r.record), r.timeWritten.c_str(), r.source.c_str(),
           TypeName(r.type), text.c_str());
  }
  return 0;
}
