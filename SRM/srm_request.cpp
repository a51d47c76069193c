/*
 * srm_request.cpp - what direct and asynchronous requests share: the verb
 * table, the preconditions, the request text and its sending, the writes
 * of the request items, the item events with their subscriptions, and
 * the wait for RWResult that cannot lose a pulse.
 *
 * The verb table is constant: one row per item with a verb of its own,
 * one row for every other written item (through its "W" item) and one for
 * every read.
 */
#include "srm_request.h"

#include <algorithm>
#include <cstring>

#include "sdb_names.h"
#include "srm_open.h"
#include "srm_rights.h"

namespace srm {
namespace {

/* Suffixes of the item events the request manager waits on. */
constexpr const char *kUpdated = "Updated";
constexpr const char *kChanged = "Changed";
/* Reads of SpoolerStatus while the port is busy, and the pause between. */
constexpr int kPortReadyReads = 3;
constexpr DWORD kPortReadyPauseMs = 20;

/* The verb table: item, verb kind, verb, what is written, where the
 * result comes from, whether bidirectional support is needed. */
constexpr DirectVerb kVerbs[] = {
    {"RefreshStatus", SRM_VERB_REFRESH, "Refresh:", Written::kString, ResultFrom::kServer, true},
    {"JMValue", SRM_VERB_TUNEBAY, "Tunebay:", Written::kCountedText, ResultFrom::kRwResult, true},
    {"TunebayUstatusStart", SRM_VERB_USTART, "TunebayUstatusStart:", Written::kDword, ResultFrom::kRwResult, true},
    {"TunebayUstatusRead", SRM_VERB_UREAD, "TunebayUstatusRead:", Written::kCountedText, ResultFrom::kRwResult,
     true},
    {"TunebayUstatusEnd", SRM_VERB_UEND, "TunebayUstatusEnd:", Written::kDword, ResultFrom::kRwResult, true},
    {"JMValue2", SRM_VERB_TUNEBAY2, "Tunebay2:", Written::kCountedText, ResultFrom::kRwResult, true},
    {"TunebayUstatusStart_MC", SRM_VERB_USTART_MC, "TunebayUstatusStart_MachineCheck:", Written::kDword,
     ResultFrom::kRwResult, true},
    {"TunebayUstatusStart_Send", SRM_VERB_USTART_SEND, "TunebayUstatusStart_Send:", Written::kDword,
     ResultFrom::kRwResult, true},
};
/* Any other written item, and every read. */
constexpr DirectVerb kWVerb{nullptr, SRM_VERB_W_ITEM, "WriteRequest:", Written::kWItem, ResultFrom::kServer, false};
constexpr DirectVerb kReadVerb{nullptr, SRM_VERB_READ, "ReadRequest:", Written::kItemName, ResultFrom::kServer,
                               false};

}  // namespace

const DirectVerb &WriteVerb(const char *item) {
  for (const DirectVerb &v : kVerbs) {
    if (item && std::strcmp(item, v.item) == 0) {
      return v;
    }
  }
  return kWVerb;
}

const DirectVerb &ReadVerb() { return kReadVerb; }

const DirectVerb &VerbOfKind(DWORD kind) {
  for (const DirectVerb &v : kVerbs) {
    if (v.kind == kind) {
      return v;
    }
  }
  return kWVerb;
}

/* ---- preconditions ------------------------------------------------------ */

LONG ReadDwordItem(ULONG_PTR session, const char *item, DWORD *v) {
  BYTE b[4] = {};
  LONG got = 0;
  *v = 0;
  const LONG r = DbReadItem(session, item, b, sizeof b, &got);
  if (r == SDB_OK) {
    *v = pl_get32(b);
  }
  return r;
}

LONG WriteDwordItem(ULONG_PTR session, const char *item, DWORD v) {
  BYTE b[4];
  pl_put32(b, v);
  return DbWriteItem(session, item, b, sizeof b);
}

bool MonitorServes(const SrmManager *h) {
  DWORD lm = 0, ext = 0;
  if (ReadDwordItem(h->session, kLmFunctionItem, &lm) == SDB_OK && lm != 0) {
    return true;
  }
  return ReadDwordItem(h->session, kPrinterExtStatusItem, &ext) == SDB_OK && (ext & kExtMonitorServes);
}

DWORD PortKindOf(const SrmManager *h) {
  BYTE port[sizeof(PortItemRecordA)];
  return ReadFixed(h, kPortItemName, port, sizeof port) == SDB_OK ? SrmPortKind(port) : 0;
}

bool PortReady(const SrmManager *h) {
  for (int i = 0; i < kPortReadyReads; ++i) {
    if (i > 0) {
      Sleep(kPortReadyPauseMs);
    }
    DWORD st = 0;
    if (ReadDwordItem(h->session, kSpoolerStatusItem, &st) != SDB_OK) {
      return false;
    }
    if (st & kSpoolerPortReady) {
      return true;
    }
    if (!(st & kSpoolerBidi)) {
      return false; /* not busy, just not ready */
    }
  }
  return false;
}

bool BidiOn(const SrmManager *h) {
  DWORD st = 0;
  return ReadDwordItem(h->session, kSpoolerStatusItem, &st) == SDB_OK && (st & kSpoolerBidi);
}

LONG CheckRequest(SrmManager *h, const ItemRow &row, bool write, bool portReady) {
  if (!MonitorServes(h)) {
    return SRM_E_NOT_FOUND;
  }
  if (PortKindOf(h) == kPortKindRemote) {
    return SRM_E_PORT;
  }
  DWORD need = SRM_RIGHT_PRINT;
  if (write) {
    need = (row.flags & SRM_ITEM_NO_ADMIN) ? 0u : static_cast<DWORD>(SRM_RIGHT_ADMIN);
  }
  if (need && (UserRights(h) & need) != need) {
    return SRM_E_RIGHTS;
  }
  if (portReady && !PortReady(h)) {
    return SRM_E_PORT;
  }
  return SRM_OK;
}

/* ---- the request -------------------------------------------------------- */

std::string RequestText(const char *verb, const char *printer) { return std::string(verb) + printer; }

LONG SendVerb(SrmManager *h, const char *verb) {
  const std::string name = CurrentPrinterName(h);
  PutAnsiField(h->printer, sizeof h->printer, name);
  return DbQueryPrinterData(RequestText(verb, h->printer).c_str());
}

LONG WriteString(ULONG_PTR session, const char *item, const BYTE *data, DWORD len, DWORD rowSize) {
  const size_t n = strnlen(reinterpret_cast<const char *>(data), len);
  std::vector<BYTE> text(data, data + std::min<size_t>(n, rowSize ? rowSize - 1 : n));
  text.push_back(0);
  return DbWriteItem(session, item, text.data(), static_cast<LONG>(text.size()));
}

LONG WriteCountedText(ULONG_PTR session, const char *item, const BYTE *data, DWORD len) {
  while (len > 0 && data[len - 1] == 0) {
    --len;
  }
  std::vector<BYTE> block(4 + len);
  pl_put32(block.data(), len);
  std::copy(data, data + len, block.begin() + 4);
  return DbWriteItem(session, item, block.data(), static_cast<LONG>(block.size()));
}

void ClearSecret(ULONG_PTR session) {
  const BYTE empty[4] = {0, 0, 0, 0}; /* a counted value of no bytes */
  DbWriteItem(session, kSecretItem, empty, sizeof empty);
}

/* ---- item events -------------------------------------------------------- */

std::string ItemEventName(const char *database, const char *item, bool updated) {
  return ObjectName(sdb::ItemEventName(SDB_BUILD_PREFIX, database, item, updated ? kUpdated : kChanged).c_str());
}

LONG ItemLastWrite(ULONG_PTR session, const char *item, SYSTEMTIME *t) {
  SdbItemInfo info{};
  const LONG r = DbGetItemInfo(session, item, &info);
  *t = r == SDB_OK ? info.lastWrite : SYSTEMTIME{};
  return r;
}

int CompareTimes(const SYSTEMTIME &a, const SYSTEMTIME &b) {
  const WORD SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear,   &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                      &SYSTEMTIME::wHour,   &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                      &SYSTEMTIME::wMilliseconds};
  for (const auto f : fields) {
    if (a.*f != b.*f) {
      return a.*f < b.*f ? -1 : 1;
    }
  }
  return 0;
}

SYSTEMTIME PlusOneMs(const SYSTEMTIME &t) {
  FILETIME ft{};
  SYSTEMTIME out = t;
  if (!SystemTimeToFileTime(&t, &ft)) {
    /* Never written (all zeros): one millisecond above it still sorts
     * below every real time. */
    out.wMilliseconds = static_cast<WORD>(out.wMilliseconds + 1);
    return out;
  }
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  u.QuadPart += 10000; /* 1 ms in 100 ns */
  ft.dwLowDateTime = u.LowPart;
  ft.dwHighDateTime = u.HighPart;
  FileTimeToSystemTime(&ft, &out);
  return out;
}

ItemWatch &ItemWatch::operator=(ItemWatch &&o) noexcept {
  if (this != &o) {
    Close();
    session_ = o.session_;
    item_ = std::move(o.item_);
    event_ = o.event_;
    o.event_ = nullptr;
  }
  return *this;
}

LONG ItemWatch::Open(ULONG_PTR session, const char *database, const char *item, bool updated) {
  Close();
  const std::string name = ItemEventName(database, item, updated);
  HANDLE e = CreateEventA(ObjectSecurity(), TRUE, FALSE, name.c_str());
  if (!e) { /* made by another with less access for us: what it grants */
    e = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
  }
  if (!e) {
    e = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  }
  if (!e) {
    const DWORD err = GetLastError();
    return err ? static_cast<LONG>(err) : SRM_E_MEMORY;
  }
  const LONG r = DbAdviseItem(session, item, updated ? SDB_EVENT_UPDATED : SDB_EVENT_CHANGED);
  if (r != SDB_OK) {
    CloseHandle(e);
    return r;
  }
  session_ = session;
  item_ = item;
  event_ = e;
  return SRM_OK;
}

void ItemWatch::Close() {
  if (event_) {
    DbUnadviseItem(session_, item_.c_str());
    CloseHandle(event_);
    event_ = nullptr;
  }
}

/* ---- the wait for RWResult --------------------------------------------- */

RwResultWait::~RwResultWait() = default;

LONG RwResultWait::Begin(ULONG_PTR session, const char *database) {
  const LONG r = watch_.Open(session, database, kRwResultItem, true);
  if (r != SRM_OK) {
    return r;
  }
  session_ = session;
  ItemLastWrite(session, kRwResultItem, &before_);
  ReadDwordItem(session, kRwResultItem, &beforeValue_);
  return SRM_OK;
}

bool RwResultWait::Wait(DWORD timeoutMs, LONG *result) {
  *result = SRM_E_TIMEOUT;
  const ULONGLONG start = GetTickCount64();
  bool written = false;
  for (;;) {
    const ULONGLONG spent = GetTickCount64() - start;
    if (spent >= timeoutMs) {
      break;
    }
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(kRwResultSliceMs, timeoutMs - spent));
    if (WaitForSingleObject(watch_.event(), slice) == WAIT_OBJECT_0) {
      written = true;
      break;
    }
    /* A pulse while nobody waited leaves the write time behind (or, for
     * a write within the same millisecond, another value). */
    SYSTEMTIME now{};
    DWORD value = 0;
    if ((ItemLastWrite(session_, kRwResultItem, &now) == SDB_OK && CompareTimes(now, before_) != 0) ||
        (ReadDwordItem(session_, kRwResultItem, &value) == SDB_OK && value != beforeValue_)) {
      written = true;
      break;
    }
  }
  if (written) {
    DWORD v = 0;
    const LONG r = ReadDwordItem(session_, kRwResultItem, &v);
    *result = r == SDB_OK ? static_cast<LONG>(v) : r;
  }
  return written;
}

}  // namespace srm
