/*
 * jobmon.cpp - job notification (jobmon.h): the client's binding, the
 * request of one destination, and the record handed to the client.
 */
#include "jobmon.h"

#include <string.h>

#include <mutex>
#include <string>

#include "advapi32.h"
#include "fax.h"
#include "ddd_query.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "pl/le.h"
#include "printerdata.h"
#include "resfile.h"
#include "rule_checks.h"
#include "textconv.h"
#include "util.h"
#include "value_helpers.h"
#include "winspool.h"

namespace pdrv {
namespace {

constexpr const char *kClientKey = "SOFTWARE\\Trelmar\\Bindwell\\Client\\Jobscope";
constexpr DWORD kClientPathBytes = 128; /* "UjsApi" at most */

/* The client's exports in binding order; the first 14 are required. */
enum ClientFn {
  kSetGroupStyle, kCreateJobId, kSetJobId, kUnInitialize, kInitialize, kSetDestinationCount, kSetPortName,
  kSetFriendlyName, kSetParamStyle, kCreateClientId, kExec, kExecPreferences, kSetJobDestinations, kSetData,
  kExecWithStatus, kExecPreferencesWithStatus, kSetDataEx, kClientFnCount
};
constexpr int kRequired = 14;
constexpr const char *kClientNames[kClientFnCount] = {
    "UjsSetGroupStyle",      "UjsCreateJobId",     "UjsSetJobId",          "UjsUnInitializeJobscope",
    "UjsInitializeJobscope", "UjsSetDestinationCount", "UjsSetPortName",   "UjsSetFriendlyName",
    "UjsSetParamStyle",      "UjsCreateClientId",  "UjsExecJobscope",      "UjsExecJobscopePreferences",
    "UjsSetJobDestinations", "UjsSetUjsData",      "UjsExecJobscopeWithStatus",
    "UjsExecJobscopePreferencesWithStatus", "UjsSetUjsDataEx"};

using InitFn = void *(WINAPI *)(DWORD flag);
using CtxFn = BOOL(WINAPI *)(void *context);
using IdFn = BOOL(WINAPI *)(void *context, char *buffer);
using DataFn = BOOL(WINAPI *)(void *context, void *record);

/* The process-wide binding. */
struct Client {
  std::mutex mu;                     /* binding, count and table          */
  HMODULE module = nullptr;          /* the client, while bound           */
  int refs = 0;                      /* references held                   */
  FARPROC fn[kClientFnCount] = {};   /* bound exports                     */
  bool hasEx = false;                /* UjsSetUjsDataEx is there          */
};
Client &TheClient() {
  static Client c;
  return c;
}

/* The client library's path from the registry; false when there is none. */
bool FindClient(std::string *path) {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!GetVersionExA(&vi) || (vi.dwPlatformId != VER_PLATFORM_WIN32_NT && vi.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS))
    return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClientKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return false;
  char marker[MAX_PATH] = {}, api[kClientPathBytes + 1] = {};
  DWORD type = 0, size = MAX_PATH - 1;
  bool ok = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(marker), &size) == ERROR_SUCCESS &&
            type == REG_SZ;
  OFSTRUCT of;
  ok = ok && OpenFile(marker, &of, OF_EXIST) != HFILE_ERROR;
  size = kClientPathBytes;
  ok = ok && RegQueryValueExA(key, "UjsApi", nullptr, &type, reinterpret_cast<BYTE *>(api), &size) == ERROR_SUCCESS &&
       type == REG_SZ;
  RegCloseKey(key);
  if (!ok) return false;
  path->assign(api, strnlen(api, kClientPathBytes));
  return !path->empty();
}

/* Binds the client (lock held): 0, or -996 / -1 on failure. */
int Bind(Client &c) {
  std::string path;
  if (!FindClient(&path)) return -1;
  HMODULE m = LoadLibraryA(path.c_str());
  if (!m) return -1;
  for (int i = 0; i < kClientFnCount; ++i) {
    c.fn[i] = GetProcAddress(m, kClientNames[i]);
    if (!c.fn[i] && i < kRequired) {
      FreeLibrary(m);
      memset(c.fn, 0, sizeof c.fn);
      return kJmBindMissingExport;
    }
  }
  c.module = m;
  c.hasEx = c.fn[kSetDataEx] != nullptr;
  return 0;
}

void Unbind(Client &c) {
  if (c.module) FreeLibrary(c.module);
  c.module = nullptr;
  memset(c.fn, 0, sizeof c.fn);
  c.hasEx = false;
}

/* Takes a reference, binding first when none is held; false (with
 * *error) when the client cannot be bound. */
bool Acquire(int *error) {
  Client &c = TheClient();
  std::lock_guard<std::mutex> lk(c.mu);
  if (c.refs == 0) {
    const int rc = Bind(c);
    if (rc) {
      if (error) *error = rc;
      return false;
    }
  }
  ++c.refs;
  return true;
}

void Release() {
  Client &c = TheClient();
  std::lock_guard<std::mutex> lk(c.mu);
  if (c.refs > 0 && --c.refs == 0) Unbind(c);
}

/* A bound export (a reference must be held by the caller). */
FARPROC Fn(ClientFn f, bool *hasEx = nullptr) {
  Client &c = TheClient();
  std::lock_guard<std::mutex> lk(c.mu);
  if (hasEx) *hasEx = c.hasEx;
  return c.refs > 0 ? c.fn[f] : nullptr;
}

/* ---- texts ---- */

/* A UTF-16 text in the system code page ("" for null); false on failure. */
bool Ansi(const WCHAR *text, std::string *out) { return util_WideToAnsiString(text, out); }

/* The first `limit` bytes of `a` without splitting a double-byte character. */
size_t CutAt(const std::string &a, size_t limit) {
  size_t n = 0;
  while (n < a.size()) {
    const size_t w = IsDBCSLeadByte(BYTE(a[n])) && n + 1 < a.size() ? 2 : 1;
    if (n + w > limit) break;
    n += w;
  }
  return n;
}

/* Resource string `id` in the system code page. */
std::string ResText(HMODULE resources, UINT id) {
  WCHAR buf[256] = {};
  if (resources) LoadStringW(resources, id, buf, 256);
  else util_LoadResString(id, buf, 256);
  std::string s;
  Ansi(buf, &s);
  return s;
}

/* A resource format with one integer: its first "%d" replaced by `n`,
 * "%%" by "%"; anything else is copied as it stands. */
std::string FormatOne(const std::string &format, int n) {
  std::string out;
  bool done = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 'd' && !done) {
        out += std::to_string(n);
        done = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

/* Copies a checked text into a zeroed field. */
void Put(char *field, const char *text) { memcpy(field, text, strlen(text)); }

/* ---- items ---- */

bool Number(const JobMonitorContext *c, WORD ddmid, UINT32 *out) {
  return ddm_ReadItemNumber(ddmid, reinterpret_cast<const DEVMODEW *>(c->settings), c->printerData, out);
}
bool Text(const JobMonitorContext *c, WORD ddmid, std::u16string *out) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  out->clear();
  if (ddm_GetItem(ddmid, reinterpret_cast<const DEVMODEW *>(c->settings), c->printerData, &type, &size, &value) !=
          kItemOk ||
      type != kTypeText)
    return false;
  const WCHAR *t = reinterpret_cast<const WCHAR *>(static_cast<ULONG_PTR>(value));
  for (INT32 i = 0; t && i * 2 + 1 < size && t[i]; ++i) *out += t[i];
  return true;
}
/* The model's value text of an item's current value (cut at its first CR). */
bool ValueText(const JobMonitorContext *c, WORD ddmid, std::string *out) {
  out->clear();
  if (!c->driverContext) return false;
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  if (ddm_GetItem(ddmid, reinterpret_cast<const DEVMODEW *>(c->settings), c->printerData, &type, &size, &value) !=
      kItemOk)
    return false;
  WCHAR *text = nullptr;
  const void *v = type == kTypeText ? reinterpret_cast<const void *>(static_cast<ULONG_PTR>(value)) : &value;
  if (ddd_GetValueText(&c->driverContext->primary, &c->driverContext->chained, ddmid, v, &text) != kDddOk || !text)
    return false;
  std::u16string t = text;
  ddd_MemFree(text);
  const size_t cr = t.find(u'\r');
  if (cr != std::u16string::npos) t.resize(cr);
  return Ansi(t.c_str(), out);
}

/* The box text: the value text of item 435, string 5144, item 435's text. */
std::string BoxText(const JobMonitorContext *c) {
  std::string name, box;
  std::u16string t;
  ValueText(c, 435, &name);
  Text(c, 435, &t);
  Ansi(t.c_str(), &box);
  const std::string s = name + ResText(c->resourceModule, 5144) + box;
  return s.substr(0, CutAt(s, kJnDestinationLimit - 1));
}

}  // namespace

/* ---- binding ---- */

void *jobmon_InitializeEx(DWORD flag, int *error) {
  if (error) *error = 0;
  if (!Acquire(error)) return nullptr;
  auto init = reinterpret_cast<InitFn>(Fn(kInitialize));
  void *ctx = init ? init(flag) : nullptr;
  if (!ctx) Release();
  return ctx;
}

void *jobmon_Initialize(DWORD flag) { return jobmon_InitializeEx(flag, nullptr); }

BOOL jobmon_Uninitialize(void *clientContext) {
  auto un = reinterpret_cast<CtxFn>(Fn(kUnInitialize));
  if (!un) return FALSE;
  const BOOL r = un(clientContext);
  Release();
  return r;
}

BOOL jobmon_IsAvailable() {
  void *ctx = jobmon_Initialize(0);
  if (!ctx) return FALSE;
  jobmon_Uninitialize(ctx);
  return TRUE;
}

BOOL jobmon_SetJobData(void *clientContext, const BYTE *jobPart) {
  bool hasEx = false;
  FARPROC ex = Fn(kSetDataEx, &hasEx);
  if (hasEx && ex) return reinterpret_cast<DataFn>(ex)(clientContext, const_cast<BYTE *>(jobPart));
  auto old = reinterpret_cast<DataFn>(Fn(kSetData));
  if (!old) return FALSE;
  /* The older layout: one block of count x 660 + 536 bytes. */
  const DWORD count = pl_get32(jobPart + 4);
  if (count == 0 || count > 0xFFFF) return FALSE;
  const size_t bytes = size_t(count) * kJnOldDestSize + kJnOldHeadSize;
  BYTE *block = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes));
  if (!block) return FALSE;
  pl_put32(block + 0, count);
  pl_put32(block + 4, pl_get32(jobPart + 8) == 3 ? 2 : 0);
  pl_put32(block + 8, pl_get32(jobPart + 12));
  memcpy(block + offsetof(JobNotificationOldHead, port), jobPart + kJnJobPortOffset, kJnPortBytes);
  memcpy(block + offsetof(JobNotificationOldHead, printer), jobPart + kJnJobPrinterOffset, kJnPrinterBytes);
  pl_put64(block + offsetof(JobNotificationOldHead, destination), UINT64(ULONG_PTR(block + kJnOldHeadSize)));
  const BYTE *dests = reinterpret_cast<const BYTE *>(ULONG_PTR(pl_get64(jobPart + kJnJobPointerOffset)));
  for (DWORD i = 0; i < count; ++i) {
    const BYTE *d = dests + size_t(i) * kJnDestSize;
    BYTE *o = block + kJnOldHeadSize + size_t(i) * kJnOldDestSize;
    pl_put32(o, kJnOldDestSize);
    pl_put32(o + 4, pl_get32(d + 4) == 6 ? 1 : 0);
    pl_put32(o + 8, pl_get32(d + 8));
    memcpy(o + 12, d + 12, kJnOldDestSize - 12); /* port, id, document, fax name and number */
  }
  const BOOL r = old(clientContext, block);
  GlobalFree(block);
  return r;
}

/* ---- one announcement ---- */

int jobmon_CreateJob(void **clientContext, char slot[64], const JobNotifyRequest *r) {
  if (!clientContext || !slot || !r) return kJmMissing;
  *clientContext = nullptr;
  const char *texts[] = {r->portName, r->documentName, r->destinationText, r->printerName,
                         r->owner,    r->faxName,      r->faxNumber};
  const DWORD limits[] = {kJnPortLimit, kJnDocumentLimit, kJnDestinationLimit, kJnPrinterLimit,
                          kJnOwnerLimit, kJnFaxLimit, kJnFaxLimit};
  for (const char *t : texts)
    if (!t) return kJmMissing;
  for (size_t i = 0; i < 7; ++i)
    if (strnlen(texts[i], limits[i]) >= limits[i]) return kJmTooLong;
  if (r->kind > 1) return kJmUnknownKind;
  void *ctx = jobmon_Initialize(0);
  if (!ctx) return kJmClientFailed;
  auto fail = [&](int code) {
    jobmon_Uninitialize(ctx);
    return code;
  };
  char client[64] = {}, job[64] = {};
  auto clientId = reinterpret_cast<IdFn>(Fn(kCreateClientId));
  auto jobId = reinterpret_cast<IdFn>(Fn(kCreateJobId));
  if (!clientId || !jobId || !clientId(ctx, client) || strnlen(client, 64) >= 64 || !jobId(ctx, job) ||
      strnlen(job, 64) >= 64)
    return fail(kJmClientFailed);
  const std::string id = std::string(client) + "." + job;
  if (id.size() >= 48) return fail(kJmTooLong);
  memset(slot, 0, 64);
  memcpy(slot, id.data(), id.size());
  /* The record: destination part, then job part. */
  JobNotificationDest dest{};
  JobNotificationJob part{};
  {
    SlotGuard guard(kSlotTime);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const UINT64 ticks = (UINT64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const UINT64 unix = (ticks - 116444736000000000ull) / 10000000ull;
    dest.time = DWORD(unix);
    if (r->jobKind == 5) {
      SYSTEMTIME now;
      GetLocalTime(&now);
      const INT32 second = now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
      INT32 delay = (INT32(r->hour) * 60 + r->minute) * 60 - second;
      if (delay <= 0) delay += 86400;
      dest.delay = DWORD(delay);
    }
  }
  dest.size = kJnDestSize;
  dest.jobKind = r->jobKind;
  Put(dest.port, r->portName);
  Put(dest.jobId, id.c_str());
  Put(dest.document, r->documentName);
  if (r->kind == 1) {
    Put(dest.faxName, r->faxName);
    Put(dest.faxNumber, r->faxNumber);
  } else {
    dest.flag = r->flag;
    Put(dest.destination, r->destinationText);
  }
  part.size = kJnJobSize;
  part.destinations = 1;
  part.word3 = 3;
  part.word4 = 11;
  Put(part.port, r->portName);
  Put(part.printer, r->printerName);
  Put(part.owner, r->owner);
  part.destination = UINT64(ULONG_PTR(&dest));
  if (!jobmon_SetJobData(ctx, reinterpret_cast<const BYTE *>(&part))) return fail(kJmClientFailed);
  *clientContext = ctx;
  return kJmOk;
}

int jobmon_Finish(void *clientContext) {
  if (!clientContext) return kJmMissing;
  auto exec = reinterpret_cast<CtxFn>(Fn(kExec));
  const BOOL ran = exec && exec(clientContext);
  const BOOL un = jobmon_Uninitialize(clientContext);
  return ran && un ? kJmOk : kJmClientFailed;
}

BOOL jobmon_FormatFaxDestination(HMODULE resources, const BYTE *list, WORD index, WORD count, char name[32],
                                 char number[32]) {
  BYTE d[kFaxDestinationSize];
  if (!list || !fax_CopyDestination(list, index, d)) return FALSE;
  memset(name, 0, 32);
  memset(number, 0, 32);
  /* The name: at most 30 bytes; with several destinations the count of
   * the others at byte 20 (19 before a double-byte character there). */
  std::u16string wname;
  for (DWORD i = 0; i < 40 && pl_get16(d + 262 + 2 * i); ++i) wname += WCHAR(pl_get16(d + 262 + 2 * i));
  std::string a;
  if (!Ansi(wname.c_str(), &a)) return FALSE;
  std::string n = a.substr(0, CutAt(a, 30));
  if (count > 1) {
    const std::string suffix = FormatOne(ResText(resources, n.size() < 25 ? 5140 : 5139), int(count - 1));
    if (n.size() >= 20) n.resize(CutAt(n, 20));
    n += suffix;
  }
  /* The number: string 5143 first for a number given as a text. */
  std::u16string wnumber;
  for (DWORD i = 0; i < 128 && pl_get16(d + 2 + 2 * i); ++i) wnumber += WCHAR(pl_get16(d + 2 + 2 * i));
  std::string num;
  if (!Ansi(wnumber.c_str(), &num)) return FALSE;
  if (pl_get16(d) == 1) num = ResText(resources, 5143) + num;
  num.resize(CutAt(num, 31));
  if (count > 1) {
    if (num.size() >= 29) {
      num.resize(CutAt(num, 25));
      num += ResText(resources, 5141);
    } else {
      num += ResText(resources, 5142);
    }
  }
  if (n.size() >= kJnFaxLimit || num.size() >= kJnFaxLimit) return FALSE;
  memcpy(name, n.data(), n.size());
  memcpy(number, num.data(), num.size());
  return TRUE;
}

void *jobmon_StartJob(const JobMonitorContext *c, char slot[64]) {
  if (!c || !slot || !c->settings) return nullptr;
  /* 1. Port and printer names. */
  std::string port, printer, owner, document, destination, faxName, faxNumber;
  BYTE *info = (!c->portName || !c->printerName) && c->printer ? util_GetPrinterInfo(c->printer, 2) : nullptr;
  const PRINTER_INFO_2W *pi = reinterpret_cast<const PRINTER_INFO_2W *>(info);
  const bool names = Ansi(c->portName ? c->portName : (pi ? pi->pPortName : nullptr), &port) &&
                     Ansi(c->printerName ? c->printerName : (pi ? pi->pPrinterName : nullptr), &printer);
  if (info) GlobalFree(info);
  if (!names) return nullptr;
  /* 2. The owner. */
  UINT32 kind = 0;
  Number(c, 5127, &kind);
  std::u16string ownerText;
  if (kind == 1 || kind == 4) {
    Text(c, 5121, &ownerText);
  } else if (kind == 5 || kind == 6) {
    Text(c, 5150, &ownerText);
  } else if (c->owner) {
    ownerText = c->owner;
  } else {
    WCHAR user[260] = {};
    util_GetUserName(user, 260);
    ownerText = user;
  }
  if (!Ansi(ownerText.c_str(), &owner)) return nullptr;
  /* 3. The document. */
  if (!Ansi(c->documentName, &document)) return nullptr;
  JobNotifyRequest r{};
  UINT32 v381 = 0;
  Number(c, 381, &v381);
  if (c->fax && v381 != 1) {
    /* 4. A fax destination. */
    UINT32 v1800 = 0;
    Number(c, 1800, &v1800);
    r.kind = 1;
    r.jobKind = v1800 == 1 ? 6 : 1;
    char n[32], m[32];
    if (!jobmon_FormatFaxDestination(c->resourceModule, c->faxList, c->destinationIndex, c->destinationCount, n, m))
      return nullptr;
    faxName = n;
    faxNumber = m;
  } else {
    /* 5. A print job. */
    UINT32 v336 = 0, v334 = 0, v320 = 0;
    Number(c, 336, &v336);
    Number(c, 334, &v334);
    Number(c, 320, &v320);
    r.kind = 0;
    r.flag = v320 != 0 ? 1 : 0;
    if (v336 == 1) {
      r.jobKind = 8;
      std::u16string t;
      Text(c, 338, &t);
      if (!Ansi(t.c_str(), &destination)) return nullptr;
    } else {
      r.jobKind = v334 == 1 ? 3 : v334 == 2 ? 4 : v334 == 3 ? 9 : v334 == 4 ? 5 : 0;
      if (r.jobKind == 9) {
        destination = BoxText(c);
      } else {
        ValueText(c, 266, &destination);
      }
      if (r.jobKind == 5) {
        UINT32 h = 0, m = 0;
        Number(c, 451, &h);
        Number(c, 452, &m);
        r.hour = BYTE(h);
        r.minute = BYTE(m);
      }
    }
  }
  r.portName = port.c_str();
  r.printerName = printer.c_str();
  r.owner = owner.c_str();
  r.documentName = document.c_str();
  r.destinationText = destination.c_str();
  r.faxName = faxName.c_str();
  r.faxNumber = faxNumber.c_str();
  void *ctx = nullptr;
  return jobmon_CreateJob(&ctx, slot, &r) == kJmOk ? ctx : nullptr;
}

const RuleLinkServices *jobmon_EngineLinkServices() {
  static const RuleLinkServices services = [] {
    RuleLinkServices s{};
    s.isJobMonitorAvailable = [] { return jobmon_IsAvailable() ? 1 : 0; };
    return s;
  }();
  return &services;
}

/* ---- tests ---- */

int jobmon_ClientRefsForTest() {
  Client &c = TheClient();
  std::lock_guard<std::mutex> lk(c.mu);
  return c.refs;
}

void jobmon_ResetClientForTest() {
  Client &c = TheClient();
  std::lock_guard<std::mutex> lk(c.mu);
  Unbind(c);
  c.refs = 0;
}

}  // namespace pdrv
