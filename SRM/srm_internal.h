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

/* A notification registration (filled in with the notification exports). */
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

/* The database mutex, bounded: 0 when obtained (also abandoned), -38 on a
 * time-out or a failed wait. */
inline LONG LockDb(HANDLE mutex) {
  DWORD w = WaitForSingleObject(mutex, kDbMutexTimeoutMs);
  return (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ? SRM_OK : SRM_E_TIMEOUT;
}
inline void UnlockDb(HANDLE mutex) { ReleaseMutex(mutex); }

/* The database mutex held for a scope, released on every way out
 * (exceptions included).  rc() is LockDb's answer; Release ends the hold
 * early. */
class DbMutexHold {
 public:
  explicit DbMutexHold(HANDLE mutex) : mutex_(mutex), rc_(LockDb(mutex)) {}
  ~DbMutexHold() { Release(); }
  DbMutexHold(const DbMutexHold &) = delete;
  DbMutexHold &operator=(const DbMutexHold &) = delete;
  LONG rc() const { return rc_; }
  void Release() {
    if (rc_ == SRM_OK && mutex_) {
      UnlockDb(mutex_);
      mutex_ = nullptr;
    }
  }

 private:
  HANDLE mutex_; /* the mutex while held; NULL once released */
  LONG rc_;      /* 0 obtained, -38 not                     */
};

}  // namespace srm

#endif /* SRM_INTERNAL_H */
