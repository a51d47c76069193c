/*
 * log.cpp - the driver's trace (log.h).
 */
#include "log.h"

#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "config.h"
#include "fields.h"
#include "kernel32.h"
#include "pl/le.h"
#include "pathcheck.h"
#include "settings_items.h"
#include "util.h"

namespace pdrv {

std::atomic<uint64_t> detail::g_logState{0};

namespace {

using detail::g_logState;
inline constexpr uint64_t kLoadedBit = detail::kLogLoaded;

/* The log's own guard: settings, filter, path, file, open count, writes. */
std::recursive_mutex g_lock;
WORD g_filter[kLogMaxFilter];   /* item filter, file order, no repeats  */
int g_filterCount = 0;          /* entries of g_filter                   */
std::u16string g_dirSetting;    /* "LogDir" as read, "" for the default  */
std::u16string g_filePath;      /* trace file path, built once           */
bool g_pathBuilt = false;       /* g_filePath is final                   */
HANDLE g_file = INVALID_HANDLE_VALUE; /* open trace file                 */
int g_openCount = 0;            /* extra holders of g_file               */

inline constexpr DWORD kConfigPathBytes = 522; /* block of log_GetConfigPath */
inline constexpr DWORD kProfileRoom = 261;     /* profile-string buffer      */
inline constexpr size_t kMaxFlagsText = 10;    /* longest "Log" value        */
inline constexpr int kHyphens = 69;            /* item-dump rule             */

/* The items whose values are never shown. */
constexpr WORD kSecretItems[] = {436, 1813, 1818, 1858, 1865, 5130, 5159, 5160, 5161, 5175, 5181, 5182, 5185};

DWORD FlagsNow() {
  uint64_t s = g_logState.load(std::memory_order_acquire);
  if (!(s & kLoadedBit)) {
    log_LoadSettings();
    s = g_logState.load(std::memory_order_acquire);
  }
  return DWORD(s);
}

bool On(DWORD flags, DWORD bit) { return (flags & kLogOn) && (flags & bit); }

/* "mm-dd-yyyy hh:mm:ss P[pid] T[tid] " into `out` (64 units). */
int Stamp(WCHAR *out) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return swprintf(out, 64, u"%02u-%02u-%04u %02u:%02u:%02u P[%08x] T[%08x] ", t.wMonth, t.wDay, t.wYear, t.wHour,
                  t.wMinute, t.wSecond, GetCurrentProcessId(), GetCurrentThreadId());
}

/* The trace folder: the setting, else %ProgramData%\DEBUG_LOG\WIN2000. */
std::u16string TraceDir() {
  if (!g_dirSetting.empty()) {
    std::u16string d = g_dirSetting;
    while (!d.empty() && d.back() == u'\\') d.pop_back();
    return d;
  }
  WCHAR base[MAX_PATH + 1] = {};
  const DWORD n = GetEnvironmentVariableW(u"ProgramData", base, MAX_PATH + 1);
  std::u16string d = (n > 0 && n <= MAX_PATH) ? std::u16string(base, n) : std::u16string(u"C:\\ProgramData");
  while (!d.empty() && d.back() == u'\\') d.pop_back();
  return d + u"\\DEBUG_LOG\\WIN2000";
}

/* Builds the file path once; the folders are created as needed.  Empty
 * when the folder is not an absolute drive path or cannot be made. */
const std::u16string &BuildFilePath() {
  if (g_pathBuilt) return g_filePath;
  const std::u16string dir = TraceDir();
  g_filePath.clear();
  const bool absolute = dir.size() >= 3 && dir[1] == u':' && dir[2] == u'\\';
  if (absolute && dir.find(u"\\..") == std::u16string::npos) {
    bool ok = true;
    for (size_t i = 3; ok && i <= dir.size(); ++i)
      if (i == dir.size() || dir[i] == u'\\') ok = log_EnsureDirectory(dir.substr(0, i).c_str());
    if (ok) g_filePath = dir + kHostProfile.traceFileName;
  }
  g_pathBuilt = true;
  return g_filePath;
}

/* Opens the trace file: no link as any folder or as the file. */
HANDLE OpenTraceFile(const std::u16string &path) {
  if (path.empty() || path.size() > MAX_PATH || store_PathHasLink(path.c_str(), 3)) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

/* Formats into `out` (kLogFormatRoom units); -1 when it does not fit or
 * reaches 514 units. */
int FormatBounded(WCHAR *out, const WCHAR *format, va_list ap) {
  if (!format) return -1;
  const int n = vswprintf(out, kLogFormatRoom, format, ap);
  if (n < 0 || n > kLogMaxLine) return -1;
  return n;
}

/* Holds the file open across one dump. */
class DumpHold {
 public:
  DumpHold() { opened_ = log_Open() != 0; }
  ~DumpHold() {
    if (opened_) log_CloseFile();
  }

 private:
  bool opened_; /* log_Open took a hold */
};

}  // namespace

BOOL log_IsSecretItem(WORD ddmid) {
  for (WORD s : kSecretItems)
    if (s == ddmid) return TRUE;
  return FALSE;
}

WCHAR *log_GetConfigPath() {
  WCHAR *p = static_cast<WCHAR *>(GlobalAlloc(GPTR, kConfigPathBytes));
  if (!p) return nullptr;
  if (!util_GetDriverDirectory(p, kConfigPathBytes) || !util_WcsNCat(p, kConfigPathBytes / 2, u"pdrv.cfg")) {
    GlobalFree(p);
    return nullptr;
  }
  return p;
}

BOOL log_LoadSettings() {
  WCHAR *path = log_GetConfigPath();
  if (!path) return FALSE;
  WCHAR text[kProfileRoom] = {};
  GetPrivateProfileStringW(u"LOG", u"Log", u"0", text, kProfileRoom, path);
  WCHAR dir[kProfileRoom] = {};
  GetPrivateProfileStringW(u"LOG", u"LogDir", u"", dir, kProfileRoom, path);
  DWORD flags = 0;
  const size_t len = util_WcsNLen(text, kProfileRoom);
  const bool parsed = len > 0 && len <= kMaxFlagsText && util_ParseNumber(text, &flags);
  if (!parsed) flags = 0;
  WORD filter[kLogMaxFilter];
  int count = 0;
  if (parsed) {
    if (WCHAR *lines = cfg_ReadSection(path, u"LOG")) {
      static const WCHAR kKey[] = u"LOGOUT.DDMID=";
      int seen = 0;
      int line = 1;
      for (;;) {
        WCHAR *value = nullptr;
        const int at = cfg_FindNthKey(line, FALSE, lines, kKey, &value);
        if (at == 0) break;
        line = at + 1;
        if (++seen > kLogMaxFilter) {
          GlobalFree(value);
          break;
        }
        DWORD v = 0;
        if (util_ParseNumber(value, &v)) {
          const WORD id = WORD(v);
          bool dup = false;
          for (int i = 0; i < count; ++i) dup = dup || filter[i] == id;
          if (!dup) filter[count++] = id;
        }
        GlobalFree(value);
      }
      GlobalFree(lines);
    }
  }
  GlobalFree(path);
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  memcpy(g_filter, filter, sizeof(WORD) * size_t(count));
  g_filterCount = count;
  if (!g_pathBuilt) g_dirSetting = dir;
  const bool entryExitOn = (flags & kLogOn) && (flags & kLogEntryExit);
  g_logState.store(kLoadedBit | (entryExitOn ? 0 : detail::kLogEntryExitOff) | flags, std::memory_order_release);
  return parsed;
}

int log_Initialize() {
  log_LoadSettings();
  return 1;
}

BOOL log_IsEnabled() { return FlagsNow() & kLogOn; }

DWORD log_Flags() { return FlagsNow(); }

BOOL log_EnsureDirectory(const WCHAR *path) {
  if (!path) return FALSE;
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(path, &fd);
  if (f != INVALID_HANDLE_VALUE) {
    FindClose(f);
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  return CreateDirectoryW(path, nullptr);
}

int log_Open() {
  const DWORD flags = FlagsNow();
  if (!(flags & kLogOn) || (flags & kLogDebugger)) return 1;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (g_file != INVALID_HANDLE_VALUE) {
    ++g_openCount;
    return 1;
  }
  g_file = OpenTraceFile(BuildFilePath());
  return g_file != INVALID_HANDLE_VALUE;
}

void log_CloseFile() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (g_openCount > 0) {
    --g_openCount;
  } else if (g_file != INVALID_HANDLE_VALUE) {
    CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
  }
}

void log_Reset() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = INVALID_HANDLE_VALUE;
  g_openCount = 0;
  g_filterCount = 0;
  g_filePath.clear();
  g_dirSetting.clear();
  g_pathBuilt = false;
  g_logState.store(0, std::memory_order_release);
}

int log_WriteLine(const WCHAR *text) {
  if (!text) return 0;
  const size_t len = util_WcsNLen(text, kLogMaxLine + 1);
  if (len > size_t(kLogMaxLine)) return 0;
  const DWORD flags = FlagsNow();
  if (flags & kLogDebugger) {
    WCHAR line[kLogMaxLine + 3];
    memcpy(line, text, len * sizeof(WCHAR));
    line[len] = u'\r';
    line[len + 1] = u'\n';
    line[len + 2] = 0;
    OutputDebugStringW(line);
    return 1;
  }
  char bytes[kLogMaxLine + 3];
  int n = len ? WideCharToMultiByte(CP_ACP, 0, text, int(len), bytes, kLogMaxLine, nullptr, nullptr) : 0;
  if (n <= 0 && len) return 0;
  bytes[n++] = '\r';
  bytes[n++] = '\n';
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  const bool held = g_file != INVALID_HANDLE_VALUE;
  if (!held) {
    g_file = OpenTraceFile(BuildFilePath());
    if (g_file == INVALID_HANDLE_VALUE) return 0;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(g_file, bytes, DWORD(n), &written, nullptr) && written == DWORD(n);
  if (!held) {
    CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
  }
  return ok ? 1 : 0;
}

int log_Printf(const WCHAR *format, ...) {
  WCHAR line[kLogFormatRoom];
  va_list ap;
  va_start(ap, format);
  const int n = FormatBounded(line, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  if (!log_IsEnabled()) return 1;
  return log_WriteLine(line);
}

int detail::log_EnterLine(const WCHAR *name) {
  const DWORD flags = FlagsNow();
  if (!On(flags, kLogEntryExit)) return 1;
  if (!name) return 0;
  WCHAR line[kLogFormatRoom];
  int n = Stamp(line);
  const size_t nameLen = util_WcsNLen(name, kLogFormatRoom);
  if (n < 0 || size_t(n) + 5 + nameLen > size_t(kLogMaxLine)) return 0;
  memcpy(line + n, u"IN <<", 5 * sizeof(WCHAR));
  memcpy(line + n + 5, name, nameLen * sizeof(WCHAR));
  line[n + 5 + nameLen] = 0;
  return log_WriteLine(line);
}

int detail::log_LeaveLine(const WCHAR *format, ...) {
  // Tracing off costs the one flag read: nothing is formatted.
  const DWORD flags = FlagsNow();
  if (!On(flags, kLogEntryExit)) return 1;
  WCHAR text[kLogFormatRoom];
  va_list ap;
  va_start(ap, format);
  const int t = FormatBounded(text, format, ap);
  va_end(ap);
  if (t < 0) return 0;
  WCHAR line[kLogFormatRoom * 2];
  const int n = Stamp(line);
  if (n < 0 || n + 5 + t + 2 > kLogMaxLine) return 0;
  memcpy(line + n, u"OUT>>", 5 * sizeof(WCHAR));
  memcpy(line + n + 5, text, size_t(t) * sizeof(WCHAR));
  line[n + 5 + t] = u'\r';
  line[n + 5 + t + 1] = u'\n';
  line[n + 5 + t + 2] = 0;
  return log_WriteLine(line);
}

/* ---- dumps ---- */

int log_DumpPublicDevmode(const WCHAR *title, const DEVMODEW *dm) {
  if (!On(FlagsNow(), kLogDevmode)) return 1;
  DumpHold hold;
  log_WriteLine(title ? title : u"\r\n<PublicDevmode>");
  if (!dm) {
    log_WriteLine(u"lpdevmode = NULL");
    return 0;
  }
  WCHAR name[CCHDEVICENAME + 1] = {}, form[CCHFORMNAME + 1] = {};
  memcpy(name, dm->dmDeviceName, sizeof dm->dmDeviceName);
  memcpy(form, dm->dmFormName, sizeof dm->dmFormName);
  log_Printf(u"dmDeviceName       =%s", name);
  const struct {
    const WCHAR *format;
    long value;
  } rows[] = {
      {u"dmSpecVersion      =%d", dm->dmSpecVersion},  {u"dmDriverVersion    =%d", dm->dmDriverVersion},
      {u"dmSize             =%d", dm->dmSize},         {u"dmDriverExtra      =%d", dm->dmDriverExtra},
      {u"dmFields           =%X", long(dm->dmFields)}, {u"dmOrientation      =%d", dm->dmOrientation},
      {u"dmPaperSize        =%d", dm->dmPaperSize},    {u"dmPaperLength      =%d", dm->dmPaperLength},
      {u"dmPaperWidth       =%d", dm->dmPaperWidth},   {u"dmScale            =%d", dm->dmScale},
      {u"dmCopies           =%d", dm->dmCopies},       {u"dmDefaultSource    =%d", dm->dmDefaultSource},
      {u"dmPrintQuality     =%d", dm->dmPrintQuality}, {u"dmColor            =%d", dm->dmColor},
      {u"dmDuplex           =%d", dm->dmDuplex},       {u"dmYResolution      =%d", dm->dmYResolution},
      {u"dmTTOption         =%d", dm->dmTTOption},     {u"dmCollate          =%d", dm->dmCollate},
      {nullptr, 0}, /* dmFormName, a text */
      {u"dmLogPixels        =%d", dm->dmLogPixels},       {u"dmBitsPerPel       =%d", long(dm->dmBitsPerPel)},
      {u"dmPelsWidth        =%d", long(dm->dmPelsWidth)}, {u"dmPelsHeight       =%d", long(dm->dmPelsHeight)},
      {u"dmDisplayFlags     =%d", long(dm->dmDisplayFlags)}, {u"dmDisplayFrequency =%d", long(dm->dmDisplayFrequency)},
      {u"dmICMMethod        =%d", long(dm->dmICMMethod)}, {u"dmICMIntent        =%d", long(dm->dmICMIntent)},
      {u"dmMediaType        =%d", long(dm->dmMediaType)}, {u"dmDitherType       =%d", long(dm->dmDitherType)},
      {u"dmReserved1        =%d", long(dm->dmReserved1)}, {u"dmReserved2        =%d", long(dm->dmReserved2)},
      {u"dmPanningWidth     =%d", long(dm->dmPanningWidth)}, {u"dmPanningHeight    =%d", long(dm->dmPanningHeight)},
  };
  for (const auto &r : rows) {
    if (r.format) log_Printf(r.format, int(r.value));
    else log_Printf(u"dmFormName         =%s", form);
  }
  return 1;
}

namespace {

/* One settings item as text for the dumps: `numeric` receives the item's
 * number, or `text` (64 units) its text; "***" for a secret.  Answers the
 * shown type, 0 when the item cannot be read. */
WORD ItemText(WORD ddmid, const DEVMODEW *dm, const BYTE *printerData, INT32 *numeric, WCHAR *text, size_t units) {
  WORD type = 0, location = 0;
  INT32 size = 0;
  BYTE value[8] = {};
  if (ddmid == 0 || dma_GetValue(ddmid, dm, printerData, &type, &size, value, &location) != kItemOk) return 0;
  text[0] = 0;
  *numeric = 0;
  if (type == kTypeText) {
    ULONG_PTR offset = 0;
    memcpy(&offset, value, sizeof offset);
    const BYTE *src = rec_ItemAddress(location, offset, dm, printerData);
    if (!src) return 0;
    const DWORD n = rec_TextUnits(src, DWORD(size > 0 ? size / 2 : 0) < units - 1 ? DWORD(size / 2) : DWORD(units - 1));
    for (DWORD i = 0; i < n; ++i) text[i] = pl_get16(src + 2 * i);
    text[n] = 0;
  } else if (size == 1) {
    *numeric = value[0];
  } else if (size == 2) {
    *numeric = type == kTypeInt16 ? INT32(SHORT(pl_get16(value))) : INT32(pl_get16(value));
  } else {
    *numeric = INT32(pl_get32(value));
  }
  return type;
}

}  // namespace

int log_DumpPrivateDevmode(const WCHAR *title, const DEVMODEW *dm, WORD ddmid) {
  if (!On(FlagsNow(), kLogDevmode)) return 1;
  DumpHold hold;
  log_WriteLine(title ? title : u"\r\n<PrivateDevmode>");
  if (!dm) {
    log_WriteLine(u"lpdevmode = NULL");
    return 0;
  }
  INT32 n = 0;
  WCHAR text[kLogMaxLine];
  const WORD type = ItemText(ddmid, dm, nullptr, &n, text, 400);
  if (!type) return 0;
  if (log_IsSecretItem(ddmid)) return log_Printf(u"FunctionID:%d(0x%X)       = ***", ddmid, ddmid);
  if (type == kTypeText) return log_Printf(u"FunctionID:%d(0x%X)       = %s", ddmid, ddmid, text);
  return log_Printf(u"FunctionID:%d(0x%X)       = %d", ddmid, ddmid, n);
}

int log_DumpDevmodeFields(const WCHAR *title, const DEVMODEW *dm) {
  if (!On(FlagsNow(), kLogFields)) return 1;
  static const struct {
    DWORD bit;
    const WCHAR *name;
  } kBits[] = {
      {0x1, u"dmOrientation"},      {0x2, u"dmPaperSize"},       {0x4, u"dmPaperLength"},
      {0x8, u"dmPaperWidth"},       {0x10, u"dmScale"},          {0x20, u"dmPosition"},
      {0x40, u"dmNup"},             {0x100, u"dmCopies"},        {0x200, u"dmDefaultSource"},
      {0x400, u"dmPrintQuality"},   {0x800, u"dmColor"},         {0x1000, u"dmDuplex"},
      {0x2000, u"dmYResolution"},   {0x4000, u"dmTTOption"},     {0x8000, u"dmCollate"},
      {0x10000, u"dmFormName"},     {0x20000, u"dmLogPixels"},   {0x40000, u"dmBitsPerPel"},
      {0x80000, u"dmPelsWidth"},    {0x100000, u"dmPelsheight"}, {0x200000, u"dmDisplayFlags"},
      {0x400000, u"dmDisplayFrequen"}, {0x800000, u"dmICMMetHod"}, {0x1000000, u"dmICMintent"},
      {0x2000000, u"dmMediaType"},  {0x4000000, u"dmDitherType"}, {0x8000000, u"dmPanningWidth"},
      {0x10000000, u"dmPanningHeight"},
  };
  static_assert(sizeof kBits / sizeof kBits[0] == 28, "28 bits");
  DumpHold hold;
  log_WriteLine(title ? title : u"\r\n<dmFields>");
  if (!dm) {
    log_WriteLine(u"lpDevmode = NULL");
    return 0;
  }
  for (const auto &b : kBits) log_Printf(u"%s = %s", b.name, (dm->dmFields & b.bit) ? u"ON" : u"OFF");
  return 1;
}

int log_DumpItem(WORD ddmid, const DEVMODEW *dm, const BYTE *printerData) {
  INT32 n = 0;
  WCHAR text[kLogMaxLine];
  const WORD type = ItemText(ddmid, dm, printerData, &n, text, 400);
  if (!type) return 0;
  if (log_IsSecretItem(ddmid)) return log_Printf(u"[0x%04x] = [***]", ddmid);
  switch (type) {
    case kTypeFlag:
    case kTypeLogFontField:
    case kTypeInt16:
    case kTypeInt32: return log_Printf(u"[0x%04x] = [%d]", ddmid, n);
    case kTypeUInt16: return log_Printf(u"[0x%04x] = [0x%02x]", ddmid, n);
    case kTypeUInt32: return log_Printf(u"[0x%04x] = [0x%04x]", ddmid, n);
    case kTypeText: return log_Printf(u"[0x%04x] = [%s]", ddmid, text);
    case kTypeByte: return log_Printf(u"[0x%04x] = [0x%x]", ddmid, n);
    default: return log_WriteLine(u"???");
  }
}

int log_DumpItems(DWORD category, const WCHAR *title, const DEVMODEW *dm, const BYTE *printerData) {
  const DWORD flags = FlagsNow();
  if ((!dm && !printerData) || !(flags & kLogOn)) return 1;
  WORD filter[kLogMaxFilter];
  int count = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    count = g_filterCount;
    memcpy(filter, g_filter, sizeof(WORD) * size_t(count));
  }
  if (!(flags & (kLogPublicItems | kLogPrivateItems)) && count == 0) return 1;
  if ((flags & kLogCategories) && !(flags & kLogCategories & category)) return 1;
  DumpHold hold;
  WCHAR rule[kHyphens + 1];
  for (int i = 0; i < kHyphens; ++i) rule[i] = u'-';
  rule[kHyphens] = 0;
  if (title) log_WriteLine(title);
  log_WriteLine(rule);
  if (flags & kLogPublicItems)
    for (WORD id = 1; id <= 25; ++id) log_DumpItem(id, dm, printerData);
  if (flags & kLogPrivateItems)
    for (WORD id = 257; id <= 471; ++id) log_DumpItem(id, dm, printerData);
  for (int i = 0; i < count; ++i) log_DumpItem(filter[i], dm, printerData);
  log_WriteLine(rule);
  return 1;
}

}  // namespace pdrv
