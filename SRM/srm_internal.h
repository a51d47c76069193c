/*
 * srm_internal.h - what the modules of the status request manager share:
 * the names of its objects, the item row and its hooks, the handle record
 * (SrmManager), the printer record in memory, and the functions each
 * module offers the others.
 *
 * Modules:
 *   srm_client    the status database client: binding and one wrapper per
 *                 procedure the manager calls
 *   srm_items     the built-in item table, lookups, initial values
 *   srm_open      start-up, shared state, handles, opens and close
 *   srm_printerdb the master and printer databases, the Status Variables
 *                 import, ownership and rename
 *   srm_access    item reads and writes, their hooks, the wide forms and
 *                 the mirroring into the printer's driver data
 *   srm_request   what direct and asynchronous requests share: the verb
 *                 table, the preconditions, the request mutex, the wait
 *                 for RWResult, the item events
 *   srm_direct    direct requests (GetPrinterStatusDirect*,
 *                 SetPrinterStatusDirect*)
 *   srm_async     asynchronous requests, their workers and ReqResult
 *   srm_notify    notification registrations, their threads and the Kill
 *                 exports
 *   srm_dispatch  the printer owner's dispatcher: handed-over requests and
 *                 message registrations, and the owner's liveness
 *   srm_terminate the termination of every client (TerminateManager)
 *   srm_rights    the user's rights from the printer's access list
 */
#ifndef SRM_INTERNAL_H
#define SRM_INTERNAL_H

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"
#include "pstatreq.h"
#include "sdb_build.h"
#include "sdb_types.h"

namespace srm {

/* Names of the suite's objects (the prefix is the database server's). */
inline constexpr const char *kSuiteKey = SDB_BUILD_SUITE_KEY;                  /* under HKLM            */
inline constexpr const char *kDriversKey = SDB_BUILD_SUITE_KEY "\\Printers";   /* drivers' Status Vars  */
inline constexpr const char *kStatusVariables = "Status Variables";           /* subkey of a driver    */
inline constexpr const char *kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr const char *kDriverData = "PrinterDriverData";               /* subkey of a printer   */
inline constexpr const char *kPrinterDriverValue = "Printer Driver";          /* value of a printer    */
inline constexpr const char *kSeedPrefix = "SRM_";                            /* driver data values    */
inline constexpr const char *kMasterDatabase = SDB_BUILD_PREFIX "SRM_DB";     /* and its printers' +n  */
inline constexpr const char *kPrinterDatabaseItem = "PrinterDatabase";        /* master's list item    */
inline constexpr const char *kDbMutexName = SDB_BUILD_PREFIX "SRM:Mutex:DabaBase";
inline constexpr const char *kReqMutexFormat = SDB_BUILD_PREFIX "SRM:ReqMutex:%s";
inline constexpr const char *kWatcherReadyEvent = SDB_BUILD_PREFIX "PWD:INITIALIZED";
inline constexpr const char *kProviderInitFormat = SDB_BUILD_PREFIX ":%s:Nsr:Initialize";
inline constexpr const char *kServerProgram = "PSTATDB.EXE";                  /* under DIRPATH         */
inline constexpr const char *kProviderProgram = "PSTATPRV.EXE";               /* under DIRPATH         */

/* Bound of every wait on the database mutex (a hung holder must not block
 * every open of every process). */
inline constexpr DWORD kDbMutexTimeoutMs = 30000;
/* Bound of the wait for a database the server is still initialising. */
inline constexpr DWORD kInitializedTimeoutMs = 10000;
/* Bound of every wait on a printer's request mutex (it grants Everyone all
 * access: any process could otherwise hang every request of the printer). */
inline constexpr DWORD kReqMutexTimeoutMs = 30000;

struct ItemRow;

/* Hooks of an item row, by role.  Any may be null. */
/* initial: builds the initial value into buf (NULL: only answers its size);
 * answers the size. */
using InitialHook = DWORD (*)(BYTE *buf);
/* event, callback: thread routines of the notification registrations. */
using ThreadHook = DWORD(WINAPI *)(LPVOID);
/* setter: runs instead of a plain write of data[len]; answers the result. */
using SetterHook = LONG (*)(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
/* getter: computes the value into buf[size] (buf NULL: a size question)
 * and sets *len to the value's length; answers the result. */
using GetterHook = LONG (*)(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, DWORD *len);
/* to-wide / to-ANSI: convert src[srcLen] into dst[cap]; *size gets the
 * converted size (also when dst is absent or small: -33); src NULL: -34
 * with size 0. */
using ConvertHook = LONG (*)(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);

struct ItemHooks {
  InitialHook initial = nullptr;  /* builds the initial value               */
  ThreadHook event = nullptr;     /* event and message registrations        */
  ThreadHook callback = nullptr;  /* callback registrations                 */
  SetterHook setter = nullptr;    /* instead of a plain write               */
  GetterHook getter = nullptr;    /* instead of a database read             */
  ConvertHook toWide = nullptr;   /* ANSI value -> wide layout (W reads)    */
  ConvertHook toAnsi = nullptr;   /* wide data -> ANSI layout (W writes)    */
};

/* One item row (built-in rows and registry rows alike). */
struct ItemRow {
  DWORD flags;          /* StatusItemFlags                                  */
  DWORD size;           /* value size; 0 = variable (counted)               */
  DWORD period;         /* refresh period in ms; 0 none                     */
  DWORD reserved;       /* 0                                                */
  const BYTE *initial;  /* initial value (composites: the member list)      */
  DWORD initialLen;     /* its bytes (member list: with its NUL)            */
  ItemHooks hooks;      /* by role                                          */
  const char *name;     /* at most 31 characters                            */
};

/* A row imported from a driver's Status Variables, with its storage. */
struct RegistryRow {
  ItemRow row{};             /* the row; name and initial point below     */
  std::string name;          /* the value name                            */
  std::vector<BYTE> initial; /* the initial value (counted: with length)  */
};

/* One record of the master list, as read from its bytes. */
struct PrinterEntry {
  DWORD index = 0;      /* printer index                        */
  DWORD owner = 0;      /* owner process id; 0 none             */
  std::string printer;  /* printer name (cut at its field)      */
  std::string database; /* database name (cut at its field)     */
  std::string driver;   /* driver name (cut at its field)       */
};

/* A notification registration (srm_notify.h). */
struct NotifyRegistration;

/* Handle flags. */
enum : DWORD {
  kHandleCreatedDatabase = 0x1000,   /* this open created the printer database */
  kHandleOwner = 0x10000,            /* the printer's owner                     */
  kHandleDispatcher = 0x20000,       /* the owner's dispatcher thread runs      */
  kHandleTerminating = 0x80000000u,  /* terminating                             */
};

}  // namespace srm

/* The context of one open (what a ManagerHandle points at). */
struct SrmManager {
  DWORD flags = 0;                                   /* kHandle* bits                   */
  DWORD kind = 0;                                    /* ClientKind                      */
  std::vector<const srm::ItemRow *> rows;            /* merged item table, sorted       */
  std::vector<std::unique_ptr<srm::RegistryRow>> registryRows; /* the imported rows     */
  char user[SRM_USER_NAME_BYTES] = {};               /* user name                       */
  DWORD printerIndex = 0;                            /* from the printer's record       */
  DWORD ownerPid = 0;                                /* from the printer's record       */
  char printer[SRM_PRINTER_NAME_BYTES] = {};         /* printer name                    */
  char database[SRM_DATABASE_NAME_BYTES] = {};       /* "QVSVJPSRM_DB<n>"               */
  std::string driver;                                /* driver name                     */
  ULONG_PTR master = 0;                              /* master database session         */
  ULONG_PTR session = 0;                             /* printer database session        */
  std::vector<srm::NotifyRegistration *> registrations; /* notification registrations */
  std::vector<DWORD> handedOver;                     /* ids handed to the owner         */
  HANDLE dbMutex = nullptr;                          /* "QVSVJPSRM:Mutex:DabaBase"      */
  HANDLE reqMutex = nullptr;                         /* "QVSVJPSRM:ReqMutex:<database>" */
  DWORD lmFunction = 0;                              /* LMFunction read at open         */
  SrmManager *next = nullptr;                        /* next handle of the process      */
};

namespace srm {

/* ---- srm_client: the status database client ---------------------------
 * Every wrapper answers the procedure's result, or the positive RPC status
 * of a call that failed in the runtime; none retries. */
void ClientBind();   /* the process's one binding (load)  */
void ClientUnbind(); /* frees it (unload)                 */
LONG DbCreateDatabase(const char *name, ULONG_PTR *session);
LONG DbOpenDatabase(const char *name, ULONG_PTR *session);
LONG DbCloseDatabase(ULONG_PTR session);
LONG DbGetDatabaseInfo(ULONG_PTR session, SdbDatabaseInfo *info);
LONG DbSetInitialized(ULONG_PTR session);
/* initial NULL: created without a value (size 0 sent). */
LONG DbCreateItem(ULONG_PTR session, const char *item, LONG type, LONG size, LONG expiryMs, const BYTE *initial);
LONG DbWriteItem(ULONG_PTR session, const char *item, const BYTE *data, LONG len);
/* buf NULL: a size question (*needed set to 0 first, size 0 sent). */
LONG DbReadItem(ULONG_PTR session, const char *item, BYTE *buf, LONG size, LONG *needed);
LONG DbWriteItemString(ULONG_PTR session, const char *item, const char *text);
LONG DbGetItemInfo(ULONG_PTR session, const char *item, SdbItemInfo *info);
LONG DbAdviseItem(ULONG_PTR session, const char *item, LONG mask);
LONG DbUnadviseItem(ULONG_PTR session, const char *item);
LONG DbQueryPrinterData(const char *request);
LONG DbSetRegistryValue(const char *subKey, const char *valueName, LONG type, const BYTE *data, LONG len);
/* The whole stored value of item (size question, then the read) into out;
 * answers 0 or the failing call's result. */
LONG DbReadWhole(ULONG_PTR session, const char *item, std::vector<BYTE> *out);

/* ---- srm_items: the item table ----------------------------------------- */
/* The built-in rows in table order; their count is found at load
 * (CountBuiltinRows) from the end row. */
std::span<const ItemRow> BuiltinRows();
size_t CountBuiltinRows();
/* The order of item names (the system's lstrcmpA). */
int CompareItemNames(const char *a, const char *b);
/* The row named name (exact) in h's merged table, or NULL. */
const ItemRow *FindRow(const SrmManager *h, const char *name);
/* The row named name (exact) in rows (sorted), or NULL. */
const ItemRow *FindRowIn(std::span<const ItemRow *const> rows, const char *name);
/* The kind bits of a row (flags & 0x7F). */
inline DWORD RowKind(const ItemRow &r) { return r.flags & SRM_ITEM_KIND_MASK; }
/* The server's StatusValueType of a row whose kind byte (flags & 0xFF) is
 * exactly one kind; -1 for any other row (not created). */
LONG ServerType(DWORD flags);
/* The row's initial value as created in a new database: the initial hook's
 * value when the row has one and its size is 0, else the row's own. */
std::vector<BYTE> RowInitialValue(const ItemRow &r);
/* The items every printer database has without a row. */
struct ExtraItem {
  const char *name; /* item name          */
  LONG type;        /* StatusValueType    */
  DWORD size;       /* created size       */
};
std::span<const ExtraItem> ExtraItems();

/* Initial hooks of the configuration items: the value into buf (NULL:
 * only the size); answers its size (68, 16, 12). */
DWORD InitialBinConfig(BYTE *buf);
DWORD InitialOptConfig(BYTE *buf);
DWORD InitialFontInfo(BYTE *buf);

/* ---- srm_open: start-up, handles (srm2) -------------------------------- */
/* The context of h when h is open in this process (looked up under the
 * critical section, compared by value), else NULL. */
SrmManager *FindManager(ManagerHandle h);
/* The process's critical section (handle list, registration lists). */
void EnterProcessLock();
void LeaveProcessLock();
/* The kind bits this process has opened. */
DWORD ProcessKinds();
/* Open handles of this process. */
DWORD ProcessHandleCount();
/* The shared open-kinds mask, bits of processes that have ended dropped. */
DWORD SharedKinds();
/* One more reference to this library, so a thread can outlive an unload
 * (ended by FreeLibraryAndExitThread); NULL when the library was not
 * loaded by the loader (its objects linked into a program). */
HMODULE AddLibraryRef();
/* Appends h to the process's list of open handles (open step 16). */
void AppendManager(SrmManager *h);
/* Takes h out of the list; false when it was not there. */
bool UnlinkManager(SrmManager *h);
/* name with the "Global\" prefix when the system wants it. */
std::string ObjectName(const char *name);

/* ---- srm_printerdb: printer databases (srm2) --------------------------- */
/* The setter of PrinterName: renames the printer in the master list, the
 * handle and the item; answers 0, -50, or a write's failure. */
LONG RenamePrinter(SrmManager *h, const char *newName);

/* ---- srm_access: reads, writes, hooks ---------------------------------- */
/* The HKLM key of printer under kPrintersKey ("\" of the name -> ",",
 * double-byte characters left alone); with kDriverData when driverData. */
std::string PrinterKeyPath(const char *printer, bool driverData);
/* Mirrors data[len] of row (no length word) into the printer's driver
 * data as "SRM_<name>", only when the stored value differs; silent. */
void MirrorItem(const SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
/* w converted with the ANSI code page, cut at a whole character to at most
 * maxChars characters and maxBytes - 1 bytes (the terminator's room). */
std::string WideToAnsi(LPCWSTR w, size_t maxChars, size_t maxBytes);

/* Records a list value {count, records} holds in len bytes (the smaller
 * of its count and what its bytes carry). */
DWORD ListRecords(const BYTE *v, size_t len, DWORD recordBytes);
/* The counted value of item without its length word (as far as the stored
 * bytes and the length word agree). */
LONG ReadCountedPayload(const SrmManager *h, const char *item, std::vector<BYTE> *payload);
LONG ReadCountedPayload(ULONG_PTR session, const char *item, std::vector<BYTE> *payload);
/* Writes payload as the counted value {length, payload} of item. */
LONG WriteCountedPayload(const SrmManager *h, const char *item, const std::vector<BYTE> &payload);
/* Reads exactly n bytes of a fixed item (zero-filled beyond its value). */
LONG ReadFixed(const SrmManager *h, const char *item, BYTE *buf, DWORD n);
/* The current PrinterName item, within its field (the handle's name when
 * the read fails). */
std::string CurrentPrinterName(const SrmManager *h);
/* The read and the write of an item by its row, as GetPrinterStatusA and
 * UpdatePrinterStatusA do them after their checks. */
LONG ReadRow(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, LPDWORD returned);
LONG WriteRow(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD length);
/* The context and row an export works on: -1 when handle is not open in
 * this process, -19 when item is absent or not in its table, else 0. */
LONG Resolve(ManagerHandle handle, const char *item, SrmManager **h, const ItemRow **row);
/* body(h, row) once item is resolved (Resolve's answer when it is not). */
template <class Body>
LONG WithItem(ManagerHandle handle, LPCSTR item, Body body) {
  SrmManager *h;
  const ItemRow *row;
  if (const LONG rc = Resolve(handle, item, &h, &row); rc != SRM_OK) {
    return rc;
  }
  return body(h, *row);
}
/* An item name of a W export as the A form takes it (31 characters). */
std::string ItemNameA(LPCWSTR item);
/* WithItem for a W export: the item looked up by its first 31
 * characters in ANSI. */
template <class Body>
LONG WithItemW(ManagerHandle handle, LPCWSTR item, Body body) {
  const std::string name = ItemNameA(item);
  return WithItem(handle, item ? name.c_str() : nullptr, body);
}
/* A read of the A side (ReadRow or a direct read). */
using RowReader = LONG (*)(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, LPDWORD returned);
/* The W read by a reader: rows with a to-wide conversion read their whole
 * ANSI value and convert it into buffer (-33 with the wide size when it is
 * absent or small); other rows read as the A side does. */
LONG ReadWide(SrmManager *h, const ItemRow &row, BYTE *buffer, DWORD size, LPDWORD returned, RowReader read);
/* The ANSI value of a W write's data: converted by the row's to-ANSI
 * conversion, else unchanged.  -34 no data, -33 nothing to convert. */
LONG AnsiValueOf(const ItemRow &row, const BYTE *src, DWORD length, std::vector<BYTE> *ansi);
/* The read exports after their byte count is cleared: the item resolved
 * (by its wide name for the W forms), readable (-19), then read by read
 * (the W forms in the wide layout). */
LONG ReadExportA(ManagerHandle handle, LPCSTR item, LPVOID buffer, DWORD size, LPDWORD returned, RowReader read);
LONG ReadExportW(ManagerHandle handle, LPCWSTR item, LPVOID buffer, DWORD size, LPDWORD returned, RowReader read);
/* The W write exports: the item resolved by its wide name, the data
 * converted to ANSI by the row's conversion, then body(h, row, data,
 * length) as the A form runs it (NULL data stays NULL). */
template <class Body>
LONG WriteExportW(ManagerHandle handle, LPCWSTR item, LPCVOID data, DWORD length, Body body) {
  return WithItemW(handle, item, [&](SrmManager *h, const ItemRow &row) -> LONG {
    std::vector<BYTE> ansi;
    if (const LONG c = AnsiValueOf(row, static_cast<const BYTE *>(data), length, &ansi); c != SRM_OK) {
      return c;
    }
    return body(h, row, data ? ansi.data() : nullptr, static_cast<DWORD>(ansi.size()));
  });
}
/* The records of list (PrinterQueue or SpoolerQueue) in session whose
 * user name is userName, case ignored (up to four reads, each under the
 * database mutex; a thread's stop event ends the waits); 0 or the last
 * failure. */
LONG CountMyJobs(ULONG_PTR session, HANDLE dbMutex, const char *userName, const char *list, DWORD *count,
                 HANDLE stop = nullptr);
/* The list PrintingMyJob (PrinterQueue) or SpoolingMyJob (SpoolerQueue)
 * counts. */
const char *MyJobsList(const char *item);

/* ---- srm_request: item events ------------------------------------------ */
/* The name of item's "Updated" (updated) or "Changed" event in database,
 * with "Global\" where the system wants it. */
std::string ItemEventName(const char *database, const char *item, bool updated);
/* The local time of item's last write in session (zeros if never
 * written); 0 or the server's failure. */
LONG ItemLastWrite(ULONG_PTR session, const char *item, SYSTEMTIME *t);
/* Compares two times field by field, year down to millisecond (the day
 * of the week ignored): <0, 0, >0. */
int CompareTimes(const SYSTEMTIME &a, const SYSTEMTIME &b);
/* t plus one millisecond, carried through every field. */
SYSTEMTIME PlusOneMs(const SYSTEMTIME &t);

/* One item event made (manual reset, the suite's security) and the item
 * subscribed in a session for it; unsubscribed and closed by Close or at
 * the end. */
class ItemWatch {
 public:
  ItemWatch() = default;
  ~ItemWatch() { Close(); }
  ItemWatch(const ItemWatch &) = delete;
  ItemWatch &operator=(const ItemWatch &) = delete;
  ItemWatch(ItemWatch &&o) noexcept { *this = std::move(o); }
  ItemWatch &operator=(ItemWatch &&o) noexcept;
  /* Makes item's event ("Updated" or "Changed") and subscribes with mask
   * 1 or 2.  0, or the failure (the last error's code for the event, the
   * server's for the subscription); nothing is left open on a failure. */
  LONG Open(ULONG_PTR session, const char *database, const char *item, bool updated);
  /* Unsubscribes and closes (nothing when not open). */
  void Close();
  HANDLE event() const { return event_; }
  const std::string &item() const { return item_; }

 private:
  ULONG_PTR session_ = 0;  /* the subscribed session   */
  std::string item_;       /* the subscribed item      */
  HANDLE event_ = nullptr; /* the event; NULL: closed  */
};

/* The hooks the item table binds (srm_access). */
LONG SetSendingJobInfo(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
LONG SetPrintingJobInfo(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
LONG SetSetJob(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
LONG SetDeleteJobId(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
LONG SetPort(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
LONG SetPrinterName(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
LONG GetMyJobs(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, DWORD *len);
LONG StringToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG StringToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PortToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PortToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PortExToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PortExToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG JobToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG JobToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PrintingJobToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PrintingJobToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PrintingJob2ToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG PrintingJob2ToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG QueueToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);
LONG QueueToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size);

/* Sets *p to v when p is given. */
inline void Reply(LPDWORD p, DWORD v) {
  if (p) {
    *p = v;
  }
}

/* A named mutex, bounded: 0 when obtained (also abandoned), -38 on a
 * time-out or a failed wait; a thread with a stop event gives up when it
 * is set. */
inline LONG LockMutex(HANDLE mutex, DWORD timeoutMs, HANDLE stop = nullptr) {
  if (stop) {
    const HANDLE both[2] = {stop, mutex};
    const DWORD w = WaitForMultipleObjects(2, both, FALSE, timeoutMs);
    return (w == WAIT_OBJECT_0 + 1 || w == WAIT_ABANDONED_0 + 1) ? SRM_OK : SRM_E_TIMEOUT;
  }
  DWORD w = WaitForSingleObject(mutex, timeoutMs);
  return (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ? SRM_OK : SRM_E_TIMEOUT;
}
/* The database mutex, bounded by kDbMutexTimeoutMs. */
inline LONG LockDb(HANDLE mutex) {
  return LockMutex(mutex, kDbMutexTimeoutMs);
}
inline void UnlockDb(HANDLE mutex) {
  ReleaseMutex(mutex);
}

/* A mutex held for a scope, released on every way out (exceptions
 * included).  rc() is LockMutex's answer; Release ends the hold early.
 * The database mutex is the default, with its bound. */
class MutexHold {
 public:
  explicit MutexHold(HANDLE mutex, DWORD timeoutMs = kDbMutexTimeoutMs, HANDLE stop = nullptr)
      : mutex_(mutex), rc_(LockMutex(mutex, timeoutMs, stop)) {}
  ~MutexHold() { Release(); }
  MutexHold(const MutexHold &) = delete;
  MutexHold &operator=(const MutexHold &) = delete;
  LONG rc() const { return rc_; }
  void Release() {
    if (rc_ == SRM_OK && mutex_) {
      UnlockDb(mutex_);
      rc_ = SRM_E_TIMEOUT;
    }
  }
  /* Takes the mutex again after a Release (bounded); its answer. */
  LONG Take(DWORD timeoutMs) {
    if (rc_ != SRM_OK && mutex_) {
      rc_ = LockMutex(mutex_, timeoutMs);
    }
    return rc_;
  }

 private:
  HANDLE mutex_; /* the mutex                 */
  LONG rc_;      /* 0 while held, -38 not     */
};
using DbMutexHold = MutexHold;

}  // namespace srm

#endif /* SRM_INTERNAL_H */
