/*
 * eventlog.cpp - event sources and ReportEvent (advapi/eventlog.h).
 *
 * An event source is an object of the handle table holding its name; a
 * report checks its arguments, turns them into a record (texts as UTF-8,
 * the SID as text, the time of the process's clock in UTC) and appends it
 * to the Application log through pl/eventlog.h.
 */
#include <memory>
#include <string>
#include <vector>

#include "advapi32.h"
#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/eventlog.h"
#include "pl/handles.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace {

/* The log every source writes to. */
constexpr const char *kApplicationLog = "Application";

/* An open event source. */
class EventSource : public pl::KObject {
 public:
  explicit EventSource(std::string name) : name(std::move(name)) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  const std::string name; /* source name, UTF-8 */
};

std::shared_ptr<EventSource> SourceOf(HANDLE h) {
  auto o = std::dynamic_pointer_cast<EventSource>(pl::HandleObject(h));
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return o;
}

/* True when server names this machine: NULL, empty, or the computer name
 * with or without its leading backslashes. */
bool IsLocalServer(const std::u16string *server) {
  if (!server || server->empty()) {
    return true;
  }
  std::u16string_view s(*server);
  if (s.substr(0, 2) == u"\\\\") {
    s.remove_prefix(2);
  }
  std::u16string local = pl::Utf8ToUtf16(pl::Profile().computerName);
  if (s.size() != local.size()) {
    return false;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t a = s[i], b = local[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) {
      return false;
    }
  }
  return true;
}

HANDLE Register(const std::u16string *server, const std::u16string *source) {
  if (!IsLocalServer(server)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (!source || source->empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pl::NewHandle(std::make_shared<EventSource>(pl::Utf16ToUtf8(*source)));
}

/* "YYYY-MM-DDTHH:MM:SSZ" of the clock now. */
std::string UtcNow() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond);
  return buf;
}

/* The report of ReportEventA/W once the strings are UTF-8. */
BOOL Report(HANDLE h, WORD type, WORD category, DWORD id, PSID sid, std::vector<std::string> strings, DWORD dataSize,
            const void *data) {
  auto src = SourceOf(h);
  if (!src) {
    return FALSE;
  }
  switch (type) {
    case EVENTLOG_SUCCESS:
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_INFORMATION_TYPE:
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (dataSize && !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pl::EventRecord rec;
  if (sid) {
    LPWSTR text = nullptr;
    if (!IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    rec.sid = pl::Utf16ToUtf8(pl::U16View(text));
    LocalFree(text);
  }
  rec.timeWritten = UtcNow();
  rec.source = src->name;
  rec.eventId = id;
  rec.type = type;
  rec.category = category;
  rec.computer = pl::Profile().computerName;
  rec.strings = std::move(strings);
  const uint8_t *d = static_cast<const uint8_t *>(data);
  rec.data.assign(d, d + dataSize);
  DWORD err = pl::AppendEventRecord(kApplicationLog, &rec);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

/* ReportEventA/W: the strings checked and made UTF-8 (an A string from
 * the ANSI code page). */
template <class C>
BOOL ReportT(HANDLE h, WORD type, WORD category, DWORD id, PSID sid, WORD count, DWORD dataSize, const C **strings,
             const void *data) {
  if (count && !strings) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> texts;
  for (WORD i = 0; i < count; ++i) {
    if (!strings[i]) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if constexpr (sizeof(C) == 1) {
      texts.push_back(pl::Utf16ToUtf8(pl::AnsiToWide(strings[i])));
    } else {
      texts.push_back(pl::Utf16ToUtf8(pl::U16View(strings[i])));
    }
  }
  return Report(h, type, category, id, sid, std::move(texts), dataSize, data);
}

}  // namespace

PLAPI HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  std::u16string server, source;
  if (lpUNCServerName) server = pl::U16View(lpUNCServerName);
  if (lpSourceName) source = pl::U16View(lpSourceName);
  return Register(lpUNCServerName ? &server : nullptr, lpSourceName ? &source : nullptr);
}

PLAPI HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  std::u16string server, source;
  if (lpUNCServerName) server = pl::AnsiToWide(lpUNCServerName);
  if (lpSourceName) source = pl::AnsiToWide(lpSourceName);
  return Register(lpUNCServerName ? &server : nullptr, lpSourceName ? &source : nullptr);
}

PLAPI BOOL WINAPI DeregisterEventSource(HANDLE hEventLog) {
  if (!SourceOf(hEventLog)) {
    return FALSE;
  }
  return pl::CloseHandleEntry(hEventLog) ? TRUE : FALSE;
}

PLAPI BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                               WORD wNumStrings, DWORD dwDataSize, LPCWSTR *lpStrings, LPVOID lpRawData) {
  return ReportT(hEventLog, wType, wCategory, dwEventID, lpUserSid, wNumStrings, dwDataSize, lpStrings, lpRawData);
}

PLAPI BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                               WORD wNumStrings, DWORD dwDataSize, LPCSTR *lpStrings, LPVOID lpRawData) {
  return ReportT(hEventLog, wType, wCategory, dwEventID, lpUserSid, wNumStrings, dwDataSize, lpStrings, lpRawData);
}
