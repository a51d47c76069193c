/*
 * srm_async.cpp - asynchronous requests: the Get/SetReqPrinterStatus
 * Event and Msg exports start a direct request on a worker thread and
 * return at once; the worker sets the caller's event or posts its message
 * when the request is done.  Writes leave their result in the printer's
 * list ReqResult under a request id, collected by ResSetPrinterStatus.
 *
 * The caller holds the printer's request mutex until the worker has
 * copied the request (the done event), the worker then takes the same
 * mutex: requests of one printer run one after another in the order
 * their workers obtain it.  ReqResult is read and written only under that
 * mutex.  A process that opened only kinds 0, 7 or 9 cannot run a message
 * read itself: it hands the request to the printer's owner through the
 * item RequestMsg (srm_dispatch).
 *
 * A worker holds a reference to the library while it runs and ends with
 * FreeLibraryAndExitThread, so an unload never pulls its code away.
 */
#include "srm_async.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "srm_dispatch.h"
#include "srm_open.h"
#include "srm_request.h"
#include "user32.h"

namespace srm {
namespace {

/* Stack of the workers the exports start. */
constexpr SIZE_T kWorkerStack = 64 * 1024;
/* How long a write worker waits for the request mutex before it gives
 * up with -38. */
constexpr DWORD kWriteMutexMs = 5000;
/* Bytes of one ReqResult pair. */
constexpr DWORD kPairBytes = sizeof(ReqResultPair);
/* A pair's result while its request runs. */
constexpr LONG kPending = -1;
/* Kind bit of a status watcher in the shared mask. */
constexpr DWORD kWatcherBit = 0x20;

/* What a worker is started with. */
struct WorkerStart {
  RequestMsgRecord rec; /* the request (its handles this process's) */
  std::string text;     /* the request text (writes of kinds 1, 2)  */
  HMODULE libraryRef;   /* the worker's reference to this library   */
};

HANDLE AsHandle(ULONGLONG v) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}
HWND AsWindow(ULONGLONG v) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}
ULONGLONG AsValue(const void *p) {
  return static_cast<ULONGLONG>(reinterpret_cast<uintptr_t>(p));
}

/* The request mutex of a database, opened by name for a worker. */
HANDLE OpenRequestMutex(const char *database) {
  char name[SRM_DATABASE_NAME_BYTES + 64];
  std::snprintf(name, sizeof name, kReqMutexFormat, database);
  return OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ObjectName(name).c_str());
}

/* Completes a request: sets its event or posts its message; false when
 * the post failed (the window is gone, or cannot be reached). */
bool Complete(const RequestMsgRecord &rec) {
  if (rec.flags & SRM_REQ_BY_MESSAGE) {
    return PostMessageW(AsWindow(rec.target), rec.message, 0, 0) != FALSE;
  }
  if (rec.target) {
    SetEvent(AsHandle(rec.target));
  }
  return true;
}

/* The pairs of ReqResult as read (within their bytes). */
struct ResultTable {
  std::vector<ReqResultPair> pairs; /* in list order */
};

/* Reads ReqResult (caller holds the request mutex).  0, or the read's
 * failure; bad_alloc passes up. */
LONG ReadResults(ULONG_PTR session, ResultTable *t) {
  std::vector<BYTE> v;
  const LONG r = ReadCountedPayload(session, kReqResultItem, &v);
  t->pairs.clear();
  if (r != SDB_OK) {
    return r;
  }
  t->pairs = ParseReqResult(v);
  return SRM_OK;
}

LONG WriteResults(ULONG_PTR session, const ResultTable &t) {
  std::vector<BYTE> v(4 + kPairBytes * t.pairs.size());
  pl_put32(v.data(), static_cast<DWORD>(t.pairs.size()));
  for (size_t i = 0; i < t.pairs.size(); ++i) {
    pl_put32(v.data() + 4 + i * kPairBytes, t.pairs[i].requestId);
    pl_put32(v.data() + 8 + i * kPairBytes, static_cast<DWORD>(t.pairs[i].result));
  }
  std::vector<BYTE> block(4 + v.size());
  pl_put32(block.data(), static_cast<DWORD>(v.size()));
  std::copy(v.begin(), v.end(), block.begin() + 4);
  return DbWriteItem(session, kReqResultItem, block.data(), static_cast<LONG>(block.size()));
}

/* Appends {new id, result} (the highest id present + 1; 1 in an empty
 * table).  0 and *id, or the failure. */
LONG AppendResult(ULONG_PTR session, LONG result, DWORD *id) {
  ResultTable t;
  LONG r = ReadResults(session, &t);
  if (r != SRM_OK) {
    return r;
  }
  DWORD highest = 0;
  for (const ReqResultPair &p : t.pairs) {
    highest = std::max(highest, p.requestId);
  }
  *id = highest + 1;
  t.pairs.push_back({*id, result});
  return WriteResults(session, t);
}

/* Drops the pair of id (when present); 0 or the write's failure. */
LONG DropResult(ULONG_PTR session, DWORD id) {
  ResultTable t;
  if (const LONG r = ReadResults(session, &t); r != SRM_OK) {
    return r;
  }
  const auto it =
      std::remove_if(t.pairs.begin(), t.pairs.end(), [&](const ReqResultPair &p) { return p.requestId == id; });
  if (it == t.pairs.end()) {
    return SRM_OK;
  }
  t.pairs.erase(it, t.pairs.end());
  return WriteResults(session, t);
}

/* ReqResult read for a worker, memory tried again every 100 ms (50
 * times); false when it never came or the read failed. */
bool ReadResultsRetrying(ULONG_PTR session, ResultTable *t) {
  for (int i = 0; i < 50; ++i) {
    try {
      return ReadResults(session, t) == SRM_OK;
    } catch (const std::bad_alloc &) {
      Sleep(100);
    }
  }
  return false;
}

/* The road without a monitor for a worker: text to item, then RWResult
 * within 60 s (-38 after). */
LONG WorkerAskThroughItems(const RequestMsgRecord &rec, const char *item, const std::string &text) {
  RwResultWait wait;
  LONG r = wait.Begin(rec.session, rec.database);
  if (r != SRM_OK) {
    return r;
  }
  r = WriteString(rec.session, item, reinterpret_cast<const BYTE *>(text.c_str()), static_cast<DWORD>(text.size() + 1),
                  0);
  if (r != SDB_OK) {
    return r;
  }
  LONG result = SRM_E_TIMEOUT;
  return wait.Wait(kRwResultTimeoutMs, &result) ? result : SRM_E_TIMEOUT;
}

/* Text of a fixed record field, within it. */
std::string Field(const char *p, size_t n) {
  return FieldText(p, n);
}

/* The read worker. */
void ReadWork(const RequestMsgRecord &rec, HANDLE mutex) {
  MutexHold req(mutex, kReqMutexTimeoutMs);
  if (req.rc() == SRM_OK) {
    const std::string item = Field(rec.item, sizeof rec.item);
    if (rec.lmFunction) {
      WriteString(rec.session, kReadRequestItem, reinterpret_cast<const BYTE *>(item.c_str()),
                  static_cast<DWORD>(item.size() + 1), 0);
      const LONG answer =
          DbQueryPrinterData(RequestText(ReadVerb().verb, Field(rec.printer, sizeof rec.printer).c_str()).c_str());
      WriteDwordItem(rec.session, kRwResultItem, static_cast<DWORD>(answer));
    } else {
      WorkerAskThroughItems(rec, kReadRequestItem, item);
    }
  }
  /* A request that timed out still completes: the item is unchanged. */
  Complete(rec);
}

/* The write worker. */
void WriteWork(const RequestMsgRecord &rec, const std::string &text, HANDLE mutex) {
  MutexHold req(mutex, kWriteMutexMs);
  LONG result = SRM_E_TIMEOUT;
  const std::string item = Field(rec.item, sizeof rec.item);
  const std::string wName = item + "W";
  const DirectVerb &v = VerbOfKind(rec.verbKind);
  if (req.rc() == SRM_OK) {
    if (rec.lmFunction) {
      if (rec.verbKind == SRM_VERB_REFRESH) {
        WriteString(rec.session, item.c_str(), reinterpret_cast<const BYTE *>(text.c_str()),
                    static_cast<DWORD>(text.size() + 1), 0);
      } else if (rec.verbKind == SRM_VERB_TUNEBAY) {
        WriteCountedText(rec.session, item.c_str(), reinterpret_cast<const BYTE *>(text.data()),
                         static_cast<DWORD>(text.size()));
      } else {
        WriteString(rec.session, kWriteRequestItem, reinterpret_cast<const BYTE *>(wName.c_str()),
                    static_cast<DWORD>(wName.size() + 1), 0);
      }
      result = DbQueryPrinterData(RequestText(v.verb, Field(rec.printer, sizeof rec.printer).c_str()).c_str());
      WriteDwordItem(rec.session, kRwResultItem, static_cast<DWORD>(result));
    } else {
      result = WorkerAskThroughItems(rec, kWriteRequestItem, rec.verbKind == SRM_VERB_W_ITEM ? wName : item);
    }
  }
  /* ReqResult changes only under the request mutex: a worker that did not
   * get it in 5 s waits for it once more (bounded) to record its -38. */
  MutexHold late(req.rc() == SRM_OK ? nullptr : mutex, kReqMutexTimeoutMs);
  const bool held = req.rc() == SRM_OK || late.rc() == SRM_OK;
  ResultTable t;
  if (!held || !ReadResultsRetrying(rec.session, &t)) {
    Complete(rec);
    return;
  }
  const bool byMessage = (rec.flags & SRM_REQ_BY_MESSAGE) != 0;
  if (byMessage && !IsWindow(AsWindow(rec.target))) {
    DropResult(rec.session, rec.requestId);
    return;
  }
  for (ReqResultPair &p : t.pairs) {
    if (p.requestId == rec.requestId) {
      p.result = result;
    }
  }
  WriteResults(rec.session, t);
  if (!Complete(rec) && byMessage) {
    /* A post that failed counts as a window that is gone. */
    DropResult(rec.session, rec.requestId);
  }
}

/* The worker thread: copies what it was started with, lets the caller
 * go, runs the request and drops its reference to the library. */
DWORD WINAPI WorkerMain(LPVOID p) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart *>(p));
  const RequestMsgRecord rec = start->rec;
  const std::string text = start->text;
  const HMODULE ref = start->libraryRef;
  start.reset();
  const HANDLE mutex = AsHandle(rec.requestMutex);
  SetEvent(AsHandle(rec.doneEvent)); /* the caller closes it: not touched again */
  if (rec.flags & SRM_REQ_READ) {
    ReadWork(rec, mutex);
  } else {
    WriteWork(rec, text, mutex);
  }
  CloseHandle(mutex);
  if (ref) {
    FreeLibraryAndExitThread(ref, 0);
  }
  return 0;
}

/* The item a write of row goes to and its verb kind (RefreshStatus 1,
 * JMValue 2, any other item 0 through its "W" item). */
DWORD AsyncVerbKind(const ItemRow &row) {
  const DWORD kind = WriteVerb(row.name).kind;
  return kind == SRM_VERB_REFRESH || kind == SRM_VERB_TUNEBAY ? kind : SRM_VERB_W_ITEM;
}

/* The writes of an asynchronous write before its worker starts (request
 * mutex held): -50 without bidirectional support for kinds 1 and 2, -19
 * without a "W" item, or the write's failure.  *text the request text. */
LONG WriteForRequest(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD length, DWORD kind, std::string *text) {
  if (kind == SRM_VERB_REFRESH || kind == SRM_VERB_TUNEBAY) {
    if (!BidiOn(h)) {
      return SRM_E_NOT_FOUND;
    }
    *text = FieldText(data, length);
    return kind == SRM_VERB_REFRESH
               ? WriteString(h->session, row.name, data, length, row.size)
               : WriteCountedText(h->session, row.name, reinterpret_cast<const BYTE *>(text->data()),
                                  static_cast<DWORD>(text->size()));
  }
  const std::string wName = std::string(row.name) + "W";
  const ItemRow *w = FindRow(h, wName.c_str());
  if (!w) {
    return SRM_E_ITEM;
  }
  return RowKind(*w) == SRM_ITEM_COUNTED ? WriteCountedPayload(h, w->name, std::vector<BYTE>(data, data + length))
                                         : DbWriteItem(h->session, w->name, data, static_cast<LONG>(length));
}

/* The checks every asynchronous export makes after the item is resolved:
 * the row's flags (-19), for message forms the service (-49), then the
 * request preconditions. */
LONG CheckAsync(SrmManager *h, const ItemRow &row, bool write, bool message) {
  const bool direct = (row.flags & SRM_ITEM_DIRECT) != 0;
  const bool ok = write ? (row.flags & SRM_ITEM_WRITABLE) && (direct || (message && row.hooks.setter))
                        : (row.flags & SRM_ITEM_READABLE) && direct;
  if (!ok) {
    return SRM_E_ITEM;
  }
  if (message && !ServesMessages() && !WatcherPresent()) {
    return SRM_E_NO_SERVICE;
  }
  return CheckRequest(h, row, write, true);
}

/*
 * StartWrite - the body of the write exports once the request mutex is
 * held: the writes, the pair {id, initial} in ReqResult and the worker;
 * a row with a setter (message form only) runs it now, records its
 * result and posts at once.  0 and *id, or the failure.
 */
LONG StartWrite(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD length, DWORD flags, ULONGLONG target,
                UINT message, MutexHold *req, LPDWORD id) {
  if (!(row.flags & SRM_ITEM_DIRECT)) {
    const LONG result = row.hooks.setter(h, row, data, length);
    DWORD newId = 0;
    if (const LONG r = AppendResult(h->session, result, &newId); r != SRM_OK) {
      return r;
    }
    Reply(id, newId);
    req->Release();
    PostMessageW(AsWindow(target), message, 0, 0);
    return SRM_OK;
  }
  const DWORD kind = AsyncVerbKind(row);
  std::string text;
  if (const LONG r = WriteForRequest(h, row, data, length, kind, &text); r != SRM_OK) {
    return r;
  }
  PutAnsiField(h->printer, sizeof h->printer, CurrentPrinterName(h));
  RequestMsgRecord rec = RecordFor(h, row, flags, target, message);
  rec.verbKind = kind;
  DWORD newId = 0;
  const LONG initial = (flags & SRM_REQ_BY_MESSAGE) ? SRM_OK : kPending;
  if (const LONG r = AppendResult(h->session, initial, &newId); r != SRM_OK) {
    return r;
  }
  rec.requestId = newId;
  if (RunWorker(rec, text, kWorkerStack) != SRM_OK) {
    DropResult(h->session, newId);
    return SRM_E_MEMORY;
  }
  Reply(id, newId);
  return SRM_OK;
}

/* The body of the read exports once the request mutex is held. */
LONG StartRead(SrmManager *h, const ItemRow &row, DWORD flags, ULONGLONG target, UINT message, MutexHold *req) {
  PutAnsiField(h->printer, sizeof h->printer, CurrentPrinterName(h));
  const RequestMsgRecord rec = RecordFor(h, row, flags, target, message);
  if ((flags & SRM_REQ_BY_MESSAGE) && !ServesMessages()) {
    return HandOverRequest(h, rec, req);
  }
  return RunWorker(rec, std::string(), kWorkerStack);
}

/* Mutex time-outs: -38 for the message read, -48 for the others. */
LONG MutexTimeoutCode(bool messageRead) {
  return messageRead ? SRM_E_TIMEOUT : SRM_E_PORT;
}

/* The body of both read requests once the item is resolved. */
LONG GetRequest(SrmManager *h, const ItemRow &row, bool message, ULONGLONG target, UINT msg) {
  if (const LONG rc = CheckAsync(h, row, false, message); rc != SRM_OK) {
    return rc;
  }
  MutexHold req(h->reqMutex, kReqMutexTimeoutMs);
  if (req.rc() != SRM_OK) {
    return MutexTimeoutCode(message);
  }
  const DWORD flags = SRM_REQ_READ | (message ? SRM_REQ_BY_MESSAGE : SRM_REQ_BY_EVENT);
  return StartRead(h, row, flags, target, msg, &req);
}

/* The body of both write requests once the item is resolved: the checks,
 * the request mutex, then the worker (message: completed by posting). */
LONG SetRequest(SrmManager *h, const ItemRow &row, LPCVOID data, DWORD length, bool message, ULONGLONG target, UINT msg,
                LPDWORD requestId) {
  if (const LONG rc = CheckAsync(h, row, true, message); rc != SRM_OK) {
    return rc;
  }
  if (!data) {
    return SRM_E_BUFFER;
  }
  MutexHold req(h->reqMutex, kReqMutexTimeoutMs);
  if (req.rc() != SRM_OK) {
    return MutexTimeoutCode(false);
  }
  const DWORD flags = SRM_REQ_WRITE | (message ? SRM_REQ_BY_MESSAGE : SRM_REQ_BY_EVENT);
  return StartWrite(h, row, static_cast<const BYTE *>(data), length, flags, target, msg, &req, requestId);
}

}  // namespace

std::vector<ReqResultPair> ParseReqResult(const std::vector<BYTE> &payload) {
  std::vector<ReqResultPair> out;
  const DWORD n = ListRecords(payload.data(), payload.size(), kPairBytes);
  for (DWORD i = 0; i < n; ++i) {
    const BYTE *p = payload.data() + 4 + i * kPairBytes;
    out.push_back({pl_get32(p), static_cast<LONG>(pl_get32(p + 4))});
  }
  return out;
}

bool ServesMessages() {
  return (ProcessKinds() & kServingKinds) != 0;
}

bool WatcherPresent() {
  return (SharedKinds() & kWatcherBit) != 0;
}

RequestMsgRecord RecordFor(const SrmManager *h, const ItemRow &row, DWORD flags, ULONGLONG target, UINT message) {
  RequestMsgRecord rec{};
  rec.flags = flags;
  rec.target = target;
  rec.message = message;
  PutAnsiField(rec.item, sizeof rec.item, row.name);
  PutAnsiField(rec.database, sizeof rec.database, h->database);
  PutAnsiField(rec.printer, sizeof rec.printer, h->printer);
  rec.lmFunction = h->lmFunction ? 1 : 0;
  rec.session = h->session;
  return rec;
}

LONG RunWorker(RequestMsgRecord rec, const std::string &text, SIZE_T stackBytes) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = OpenRequestMutex(rec.database);
  auto *start = new (std::nothrow) WorkerStart;
  if (!done || !mutex || !start) {
    if (done) {
      CloseHandle(done);
    }
    if (mutex) {
      CloseHandle(mutex);
    }
    delete start;
    return SRM_E_MEMORY;
  }
  rec.doneEvent = AsValue(done);
  rec.requestMutex = AsValue(mutex);
  start->rec = rec;
  start->text = text;
  start->libraryRef = AddLibraryRef();
  HANDLE t = CreateThread(nullptr, stackBytes, WorkerMain, start, 0, nullptr);
  if (!t) {
    if (start->libraryRef) {
      FreeLibrary(start->libraryRef);
    }
    delete start;
    CloseHandle(mutex);
    CloseHandle(done);
    return SRM_E_MEMORY;
  }
  const HANDLE both[2] = {done, t};
  WaitForMultipleObjects(2, both, FALSE, INFINITE);
  CloseHandle(t);
  CloseHandle(done);
  return SRM_OK;
}

}  // namespace srm

/*
 * GetReqPrinterStatusEventA - asks the printer for a fresh value of item
 * on a worker and sets event when it is done (read it then with
 * GetPrinterStatusA).  -1, -19 (unknown, not readable or not
 * direct-capable), -48 (another computer's queue, port not ready, or the
 * request mutex not obtained in 30 s), -50, -256.
 */
PLAPI SrmStatus WINAPI GetReqPrinterStatusEventA(ManagerHandle handle, LPCSTR item, HANDLE event) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    return srm::GetRequest(h, row, false, srm::AsValue(event), 0);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/*
 * GetReqPrinterStatusMsgA - the same, completed by posting message to
 * window; a process that opened only kinds 0, 7 or 9 hands it to the
 * printer's owner, which posts.  -1, -19, -38 (the request mutex, or no
 * free hand-over slot in 5 s), -48, -49 (no watcher, or the printer's
 * owner is gone), -50, -256.
 */
PLAPI SrmStatus WINAPI GetReqPrinterStatusMsgA(ManagerHandle handle, LPCSTR item, HWND window, UINT message) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    return srm::GetRequest(h, row, true, srm::AsValue(window), message);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/*
 * SetReqPrinterStatusEventA - sends data[length] of item to the printer on
 * a worker and sets event when it is done; the result waits in ReqResult
 * under *requestId (ResSetPrinterStatus).  -1, -19, -33, -48, -50 (also no
 * bidirectional support for RefreshStatus and JMValue), -256, server
 * codes; *requestId is 0 unless the answer is 0.
 */
PLAPI SrmStatus WINAPI SetReqPrinterStatusEventA(ManagerHandle handle, LPCSTR item, LPCVOID data, DWORD length,
                                                 HANDLE event, LPDWORD requestId) try {
  srm::Reply(requestId, 0);
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    return srm::SetRequest(h, row, data, length, false, srm::AsValue(event), 0, requestId);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/*
 * SetReqPrinterStatusMsgA - the same, completed by posting message to
 * window, always in this process; a writable row with a setter runs it
 * now and posts at once.  -1, -19, -33, -48, -49 (a process of kinds 0, 7
 * or 9 only, without a watcher), -50, -256, server codes.
 */
PLAPI SrmStatus WINAPI SetReqPrinterStatusMsgA(ManagerHandle handle, LPCSTR item, LPCVOID data, DWORD length,
                                               HWND window, UINT message, LPDWORD requestId) try {
  srm::Reply(requestId, 0);
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    return srm::SetRequest(h, row, data, length, true, srm::AsValue(window), message, requestId);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/*
 * ResSetPrinterStatus - the result of request id: its pair in ReqResult
 * goes to *result and is removed; *result is -19 for an id that is not
 * there.  0, -1, -33, -36 (no place for the result), -38 (the request
 * mutex did not come in 30 s), or the read's failure.
 */
PLAPI SrmStatus WINAPI ResSetPrinterStatus(ManagerHandle handle, DWORD requestId, LONG *result) try {
  SrmManager *h = srm::FindManager(handle);
  if (!h) {
    return SRM_E_HANDLE;
  }
  if (!result) {
    return SRM_E_BUFFER;
  }
  srm::MutexHold req(h->reqMutex, srm::kReqMutexTimeoutMs);
  if (req.rc() != SRM_OK) {
    return SRM_E_TIMEOUT;
  }
  srm::ResultTable t;
  if (const LONG r = srm::ReadResults(h->session, &t); r != SRM_OK) {
    return r;
  }
  auto it =
      std::find_if(t.pairs.begin(), t.pairs.end(), [&](const ReqResultPair &p) { return p.requestId == requestId; });
  if (it == t.pairs.end()) {
    *result = SRM_E_ITEM;
    return SRM_OK;
  }
  *result = it->result;
  t.pairs.erase(it);
  return srm::WriteResults(h->session, t);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* The W forms: the item name converted (31 characters), write data
 * converted to ANSI as the row's conversion says. */
PLAPI SrmStatus WINAPI GetReqPrinterStatusEventW(ManagerHandle handle, LPCWSTR item, HANDLE event) try {
  const std::string name = srm::ItemNameA(item);
  return GetReqPrinterStatusEventA(handle, item ? name.c_str() : nullptr, event);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

PLAPI SrmStatus WINAPI GetReqPrinterStatusMsgW(ManagerHandle handle, LPCWSTR item, HWND window, UINT message) try {
  const std::string name = srm::ItemNameA(item);
  return GetReqPrinterStatusMsgA(handle, item ? name.c_str() : nullptr, window, message);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

PLAPI SrmStatus WINAPI SetReqPrinterStatusEventW(ManagerHandle handle, LPCWSTR item, LPCVOID data, DWORD length,
                                                 HANDLE event, LPDWORD requestId) try {
  srm::Reply(requestId, 0);
  return srm::WriteExportW(handle, item, data, length,
                           [&](SrmManager *h, const srm::ItemRow &row, const BYTE *ansi, DWORD bytes) {
                             return srm::SetRequest(h, row, ansi, bytes, false, srm::AsValue(event), 0, requestId);
                           });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

PLAPI SrmStatus WINAPI SetReqPrinterStatusMsgW(ManagerHandle handle, LPCWSTR item, LPCVOID data, DWORD length,
                                               HWND window, UINT message, LPDWORD requestId) try {
  srm::Reply(requestId, 0);
  return srm::WriteExportW(
      handle, item, data, length, [&](SrmManager *h, const srm::ItemRow &row, const BYTE *ansi, DWORD bytes) {
        return srm::SetRequest(h, row, ansi, bytes, true, srm::AsValue(window), message, requestId);
      });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}
