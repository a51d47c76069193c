/*
 * pwd.h - the status watcher (PSTATWCH, the service QVSVJPPWD): the
 * records it keeps of the suite's printers, the watch of each printer,
 * the service's shared state, and the functions of its modules.
 *
 *   pwd_service.cpp   the service frame: command line, registration,
 *                     control handling, settings, start-up and stop
 *   pwd_discover.cpp  the suite's printers, port classification, the
 *                     DNET pipe and the LPT redirection thread
 *   pwd_watch.cpp     the printer watch: start, thread, change handling
 *   pwd_table.cpp     the printer table and the end of a watch
 *   pwd_list.cpp      printer list changes: the printer list thread,
 *                     reconciliation by name, the announcements
 *   pwd_ports.cpp     shared ports and monitor duty: the port table,
 *                     the roles, substitute statuses, the monitor's
 *                     verbs and the power queries
 *   pwd_groups.cpp    printer groups: the group watch, its members'
 *                     links and mirror threads, the group's values
 *
 * Every record the watcher writes into a status item (PortItemRecordA,
 * SpoolerQueueEntryA) comes from pstatreq.h; the layouts below are the
 * watcher's own and are asserted.
 */
#ifndef PWD_H
#define PWD_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "pstatreq.h"
#include "windows.h"
#include "winspool.h"

namespace pwd {

/* ---- names ---- */
inline constexpr const char *kServiceName = "QVSVJPPWD";
inline constexpr const char *kDisplayName = "QVSVJP Printer Status Watcher";
inline constexpr const char *kLoadOrderGroup = "QVSVJP Printing Service";
/* "+SpoolerGroup" and the status database service, double-NUL ended. */
inline constexpr char kDependencies[] = "+SpoolerGroup\0QVSVJPSDB\0";
inline constexpr const char *kReadyEvent = "QVSVJPPWD:INITIALIZED";
inline constexpr const char *kStopEvent = "QVSVJPPSP_STOP";
inline constexpr const char *kSharePrnEvent = "QVSVJPPWD:SHARE_PRN";
inline constexpr const char *kChangePortEvent = "QVSVJPPWD:CHANGE_PORT";
inline constexpr const char16_t *kJobEventPrefix = u"Global\\PWDJOBEVENT:";
inline constexpr const char *kSuiteKey = "SOFTWARE\\Orvanex\\Statvane-JP";
inline constexpr const char *kSettingsKey = "SOFTWARE\\Orvanex\\Statvane-JP\\PWD";
inline constexpr const char *kNssKey = "SOFTWARE\\Orvanex\\Statvane-JP\\NSS";
inline constexpr const char *kDriversKey = "SOFTWARE\\Orvanex\\Statvane-JP\\Printers";
inline constexpr const char *kModelMonitorPorts =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV GT4816 Port\\Ports";
inline constexpr const char *kLprPorts = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports";
inline constexpr const char *kStdTcpPorts =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";
inline constexpr const char *kGroupProcessor = "QVSVJPPDD";
inline constexpr const char *kDnetPipe = "\\\\.\\pipe\\DNET";
inline constexpr const char *kProviderProgram = "PSTATPRV.EXE";
inline constexpr const char *kClientName = "QVSVJPPWDNTL";
/* Printer list changes: the group editor's event, the listeners'. */
inline constexpr const char *kChangeGroupEvent = "QVSVJPPUC:ChangeGroupPrinter";
inline constexpr const char *kAddDelEvent = "QVSVJPPWD:ADD_DEL_PRN";
inline constexpr const char *kAddDelTseEvent = "QVSVJPPWD:ADD_DEL_PRN_TSE";
inline constexpr const char16_t *kDelPrnPrefix = u"QVSVJPPWD:DEL_PRN:";
inline constexpr const char *kProviderClass = "QVSVJPPSPWndClass";
inline constexpr const char *kPrinterListClass = "QVSVJPRPWndClass";
inline constexpr UINT kProviderListMsg = WM_USER + 3;     /* 1027 */
inline constexpr UINT kPrinterListMsg = WM_USER + 100;    /* 1124 */
/* The server notification's filter: add, set and delete printer. */
inline constexpr DWORD kListFilter = 0x7;

/* ---- records ---- */

/* One suite driver: its key under the suite's Printers key. */
struct SuiteDriverEntry {
  char key[32];   /* driver key name                               */
  char model[64]; /* the key's PrinterModel value; empty if none    */
};
static_assert(sizeof(SuiteDriverEntry) == 96);

/* One discovered printer, fields in the order other parts expect. */
struct PrinterRecord {
  char printerName[1040]; /* the queue name                             */
  char portName[260];     /* pPortName                                  */
  char shareName[260];    /* share name when shared, else empty         */
  char model[64];         /* the suite driver's model, else driver name */
  char location[260];     /* cut to 256 + "..." from 260 characters     */
  uint32_t ordinary;      /* 1 ordinary, 0 group printer                */
  uint32_t attributes;    /* PRINTER_INFO_2 Attributes                  */
  uint32_t status;        /* PRINTER_INFO_2 Status                      */
  uint32_t jobCount;      /* PRINTER_INFO_2 cJobs                       */
};
static_assert(sizeof(PrinterRecord) == 1900);

/* The item ServerOS: GetVersionExA's platform id, major, minor. */
struct ServerOS {
  uint32_t platformId; /* VER_PLATFORM_*  */
  uint32_t major;      /* major version   */
  uint32_t minor;      /* minor version   */
};
static_assert(sizeof(ServerOS) == 12);
static_assert(sizeof(PortItemRecordA) == 260);
static_assert(sizeof(SpoolerQueueEntryA) == 292);

/* PrinterRecord attribute and status bits the watcher reads. */
enum : uint32_t {
  kAttrShared = 0x8,      /* PRINTER_ATTRIBUTE_SHARED       */
  kAttrNetwork = 0x10,    /* PRINTER_ATTRIBUTE_NETWORK      */
  kAttrOffline = 0x400,   /* PRINTER_ATTRIBUTE_WORK_OFFLINE */
  kAttrBidi = 0x800,      /* PRINTER_ATTRIBUTE_ENABLE_BIDI  */
  kStatusPaused = 0x1,    /* PRINTER_STATUS_PAUSED          */
};
/* Watch flag bits (they start as the attributes). */
enum : uint32_t {
  kFlagShared = 0x8,      /* share name stored               */
  kFlagRemote = 0x10,     /* the port is kind 8              */
  kFlagUnreadable = 0x400, /* settings cannot be read        */
  kFlagBidi = 0x800,      /* bidirectional support enabled   */
};
/* SpoolerStatus bits. */
enum : uint32_t {
  kSpoolPaused = 0x1,     /* the queue is paused             */
  kSpoolJobs = 0x2,       /* at least one unprinted job      */
  kSpoolReady = 0x4,      /* always set by the watcher       */
  kSpoolPortAccess = 0x10, /* port access (port roles)       */
  kSpoolBidi = 0x100,     /* bidirectional support on        */
};
/* Spooler change flags the watch follows. */
enum : uint32_t {
  kChangeFilter = 0xF02,  /* set printer, add/set/delete/write job */
  kChangeJobs = 0x700,    /* add, set, delete job                  */
};

/* One row of the port table: a port name seen, with the device model
 * last taken over from a queue on it.  Rows are never removed. */
struct PortEntry {
  char portName[260]; /* the port; first byte 0 free, 0xFF the end mark  */
  char model[64];     /* the device's model, empty when unknown          */
  uint32_t offFlag;   /* 1: the carrier reported the device off          */
  uint32_t portBits;  /* kPortNoStatus, kPortTcpIp                       */
  int32_t passState;  /* scratch of the role assignment: 0, 1 or -1      */
};
static_assert(sizeof(PortEntry) == 336);
/* The port table's block: its first size and its growth. */
inline constexpr size_t kPortBlock = 2048;
enum : uint32_t {
  kPortNoStatus = 0x1, /* no status path (COM, other network, carrier said) */
  kPortTcpIp = 0x2,    /* a TCP/IP port                                     */
};
/* PortRole: 1 carries the port's device status, 2.. further queues of
 * the device's model, 0 other queues, -1 queues whose LM duty is off. */
enum : int32_t { kRoleOff = -1, kRoleOther = 0, kRoleCarrier = 1 };
/* The monitor's control verbs (GetPrinterDataA value names). */
inline constexpr const char *kVerbWakeUp = "Wake Up";
inline constexpr const char *kVerbStopPolling = "Stop Polling";
inline constexpr const char *kVerbSuspend = "Suspend";
/* PrinterExtStatus bit: the monitor polls. */
inline constexpr DWORD kExtPolling = 0x10;
/* PBT_APMQUERYSUSPEND's deny answer. */
inline constexpr DWORD kBroadcastQueryDeny = 0x424D5144;

/* What classification gives besides the Port value. */
struct PortClass {
  PortItemRecordA port{};  /* the Port item's value       */
  bool statusPath = false; /* the monitor can read status */
  bool tcpip = false;      /* a TCP/IP port               */
};

/* ---- the request manager, bound by name ---- */
struct SrmApi {
  HMODULE module = nullptr;
  PFN_OpenManagerExA open = nullptr;
  PFN_CloseManager close = nullptr;
  PFN_GetPrinterStatusA get = nullptr;
  PFN_UpdatePrinterStatusA update = nullptr;
  PFN_SetNotificationEventExA notify = nullptr;
  PFN_KillNotificationEvent kill = nullptr;
};

/* ---- settings ---- */
struct Settings {
  DWORD allocSize = 512;        /* printer table start and step, bytes */
  DWORD stackSize = 16384;      /* every thread's stack                */
  DWORD wakeUpPeriod = 60000;   /* a watch thread's wait time-out, ms  */
  DWORD redirectPeriod = 30000; /* the redirection thread's period, ms */
};

/* ---- the watch of one ordinary printer ---- */
/* The next watch id (from 1). */
inline uint64_t NextWatchId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}
struct PrinterWatch {
  ManagerHandle handle = nullptr; /* request-manager handle (kind 6)      */
  PrinterRecord record{};         /* names kept current                   */
  uint32_t flags = 0;             /* kFlag* (start: the attributes)       */
  uint32_t paused = 0;            /* bit 0: paused as last written        */
  uint32_t queueLength = 0;       /* rows of the last SpoolerQueue        */
  HANDLE stopEvent = nullptr;     /* set to end the thread                */
  HANDLE startedEvent = nullptr;  /* set by the thread at its start       */
  HANDLE thread = nullptr;        /* the printer watch thread             */
  HANDLE identity = nullptr;      /* a spooler handle that follows renames */
  std::vector<BYTE> acl;          /* last AccessControlList written       */
  bool haveAcl = false;           /* acl holds a copy                     */
  int32_t portRole = 0;           /* PortRole                             */
  SrmRegistration statusReg = 0;  /* "PrinterStatus;"                     */
  SrmRegistration modelReg = 0;   /* the model registration               */
  HANDLE statusEvent = nullptr;   /* event of the status registration     */
  std::vector<BYTE> queue;        /* last SpoolerQueue value written      */
  bool haveQueue = false;         /* queue holds a copy                   */
  uint32_t lmFunction = 0;        /* the LMFunction item                  */
  uint32_t lmFlags = 0;           /* bit 0 LMStatus, bit 1 CompulsivePolling */
  bool group = false;             /* a group printer's watch              */
  /* Groups.  A watch's id stands for it in the handle lists written as
   * items (InitGroupPrinter, the mirror items): unique for the service's
   * life, the same wherever the watch appears. */
  uint64_t id = NextWatchId();
  std::vector<PrinterWatch *> members; /* a group: the members found   */
  std::vector<PrinterWatch *> groups;  /* a member: its groups (nullptr: a free entry) */
  DWORD groupCount = 0;                /* a member: groups that hold it */
  struct Mirror *mirror = nullptr;     /* a member: its mirror thread   */
  SrmRegistration mirrorReg = 0;       /* a member: the 13-item registration */
  /* Ownership at the end: a thread that outlived the stop's bound owns
   * its watch and frees it itself. */
  volatile LONG detached = 0;     /* 1: the thread frees the watch        */
  volatile LONG threadDone = 0;   /* 1: the thread has left               */
};

/* ---- the service's shared state ---- */
struct State {
  SrmApi srm;
  Settings settings;
  ServerOS os{};
  CRITICAL_SECTION lock;           /* the one process-wide lock       */
  bool lockMade = false;
  HANDLE threadsStop = nullptr;    /* stops the two background threads */
  PrinterWatch **table = nullptr;  /* the printer table (8-byte slots) */
  size_t tableSlots = 0;           /* slots the table has room for    */
  DWORD watched = 0;               /* count of watched printers       */
  BYTE *portTable = nullptr;       /* the port table (PortEntry rows) */
  size_t portTableBytes = 0;       /* its size                        */
  char redirect[9][128] = {};      /* LPT1..LPT9: the last DNET answer */
  int32_t lptUse[9] = {};          /* LPT1..LPT9: use counts          */
  std::atomic<bool> suspended{false}; /* power suspend flag (read without the lock) */
  bool lptRunning = false;         /* HALVEXPR or HALVEXPRS runs      */
  std::vector<std::string> tcpPorts; /* TCP/IP port names             */
  std::string suiteDir;            /* DIRPATH (for the DNET check)    */
  DWORD dnetTimeoutMs = 2000;      /* bound of one DNET question      */
};
State &G();

/* The end mark of the printer table. */
inline PrinterWatch *const kEndMark = reinterpret_cast<PrinterWatch *>(~uintptr_t(0));

/* ---- security of the named objects ---- */
/* Local system and Administrators all access, Everyone SYNCHRONIZE. */
SECURITY_ATTRIBUTES *ObjectSecurity();
/* A manual-reset named event with ObjectSecurity, reset right after its
 * creation (a create of an existing event keeps its state). */
HANDLE CreateResetEvent(const char *name);

/* ---- binding, settings, probes (pwd_service.cpp) ---- */
bool pwd_BindRequestManager(SrmApi *api);
void pwd_UnbindRequestManager(SrmApi *api);
Settings pwd_ReadSettings();
/* RPCSS readiness (service name given so tests aim it elsewhere). */
bool pwd_IsRpcReady(const char *service, int n);
/* Network probe: the value written as Network. */
DWORD pwd_ProbeNetwork(const char *rpcService, int n);
/* Opens the local print server, up to tries times, delayMs apart. */
bool pwd_WaitForSpooler(int tries, DWORD delayMs);
/* The service body (given the service stop event). */
void pwd_ServiceBody(HANDLE serviceStop);
/* Hands debug mode over (no status reports). */
void pwd_SetDebug(bool debug);
/* The program's main. */
int pwd_Main(int argc, char **argv);
/* The readiness-service name of the body (tests point it at a test
 * service); "RPCSS" by default. */
void pwd_SetRpcService(const char *name);

/* ---- discovery (pwd_discover.cpp) ---- */
std::vector<SuiteDriverEntry> pwd_ListSuiteDrivers();
/* The driver key that serves driverName, or nullptr. */
const SuiteDriverEntry *pwd_MatchSuiteDriver(const std::vector<SuiteDriverEntry> &drivers, const char *driverName);
bool pwd_IsServerShare(const char *port);
/* The suite's printers; *ok (when given) false when the spooler could
 * not be enumerated (every try failed), which is not "no printers". */
std::vector<PrinterRecord> pwd_DiscoverPrinters(DWORD flags, bool *ok = nullptr);
PortClass pwd_ClassifyPort(const PrinterRecord &record);
std::vector<std::string> pwd_ListTcpIpPorts();
bool pwd_IsModelMonitorPort(const char *port);
std::string pwd_QueryRedirection(int n);
/* The redirection a DNET answer of n bytes names ("" for none). */
std::string pwd_DnetAnswer(const char *bytes, size_t n);
void pwd_ReleaseLptPort(const char *port);
void pwd_FillRedirectionCache();
DWORD WINAPI pwd_RedirectionThread(LPVOID period);
/* One pass of the redirection thread's work after its wait. */
void pwd_RedirectionPass();

/* ---- the watch (pwd_watch.cpp) ---- */
/* A new watch of `record` in table slot `slot`: its request-manager
 * handle opened as `client` (kind 6), `PrinterLocation` and `Port`
 * written, the port's class in *c; null when it could not be made (the
 * slot cleared again). */
PrinterWatch *pwd_NewWatch(size_t slot, const PrinterRecord &record, const char *client, PortClass *c);
/* Frees a watch that did not start and clears its slot; answers false. */
bool pwd_DiscardWatch(size_t slot, PrinterWatch *w);
bool pwd_StartPrinterWatch(size_t slot, const PrinterRecord &record);
DWORD WINAPI pwd_PrinterWatchThread(LPVOID watch);
/* One handling of a change as the watch thread makes it, on a printer
 * handle of the caller's (the lock held; the benchmark's entry). */
bool pwd_HandleChangeOnce(PrinterWatch *w, HANDLE printer, DWORD flags);
/* The group watch thread (pwd_watch.cpp: it shares the watch's change
 * handling). */
DWORD WINAPI pwd_GroupWatchThread(LPVOID watch);
/* A new watch's spooler side: the job list (SpoolerQueue), SpoolerStatus
 * from spool, the access list; false when the access list cannot be read
 * on a printer without the network attribute (the start fails). */
bool pwd_StartSpoolerSide(PrinterWatch *w, DWORD spool);
/* Builds the SpoolerQueue value of jobs (count word + rows) and counts
 * the unprinted jobs listed. */
std::vector<BYTE> pwd_BuildQueue(const JOB_INFO_1W *jobs, DWORD count, DWORD *listed);
/* Helpers over the bound request manager. */
LONG pwd_WriteDword(PrinterWatch *w, const char *item, DWORD v);
LONG pwd_ReadDword(PrinterWatch *w, const char *item, DWORD *v);
LONG pwd_WriteString(PrinterWatch *w, const char *item, const char *text);
/* Test hook: called by a watch thread once it is armed (flags 0) and
 * after each handling of a change notification (outside the lock) with
 * the flags handled. */
inline void (*gHandledHook)(PrinterWatch *w, DWORD flags) = nullptr;
/* Sets a named event that a listener may have created. */
void pwd_SetListenerEvent(const char *name);

/* ---- the printer table (pwd_table.cpp) ---- */
bool pwd_AllocPrinterTable(size_t printers);
/* The first empty slot or the end mark's slot (growing); SIZE_MAX when
 * the table cannot grow. */
size_t pwd_TakeSlot();
/* Ends the watch in slot: under the lock its registrations end, its LPT
 * use is released, its stop event is set and the slot emptied; then,
 * outside the lock, its thread is joined (5000 ms at most).  Called
 * without the lock held. */
void pwd_StopPrinterWatch(size_t slot);
/* The two halves: the first under the lock (answers the watch, or
 * nullptr for an empty slot), the second without it.  A thread still
 * running past the bound is left detached, owning its watch. */
PrinterWatch *pwd_UnlinkWatch(size_t slot);
void pwd_JoinWatch(PrinterWatch *w);
/* Frees an ended watch whose thread has left (its handles, its record). */
void pwd_DeleteWatch(PrinterWatch *w);
/* Live watches in the table (under the lock). */
DWORD pwd_LiveWatches();
/* Bound of a join (tests shorten it). */
inline DWORD gJoinBoundMs = 5000;
/* Every watch of the table, in slot order (under the lock). */
template <class F>
void ForEachWatch(F f) {
  State &g = G();
  for (size_t i = 0; g.table && i < g.tableSlots && g.table[i] != kEndMark; ++i) {
    if (g.table[i]) {
      f(i, g.table[i]);
    }
  }
}
void pwd_FreePrinterTable();
/* Watches left to their threads by a stop. */
LONG pwd_DetachedWatches();

/* ---- shared ports and monitor duty (pwd_ports.cpp) ---- */
/* The port table: 2048 zeroed bytes, the end mark first. */
bool pwd_AllocPortTable();
void pwd_FreePortTable();
/* Row i of the port table. */
PortEntry *pwd_PortRow(size_t i);
/* The row of port (case ignored, free rows skipped), or nullptr. */
PortEntry *pwd_FindPortRow(const char *port);
/* -2 nothing changed (or no handle, or no room), -1 a new row, else the
 * row whose model changed or was handed back. */
int pwd_UpdatePortEntry(PrinterWatch *w);
/* Roles, pass states, SpoolerStatus bit 4 and status registrations. */
void pwd_AssignPortRoles();
/* The LM flags at the start of a watch (then the port entry and roles). */
void pwd_SetUpLmFlags(PrinterWatch *w);
/* which: 0 LMStatus, 1 CompulsivePolling. */
void pwd_ApplyLmFlag(PrinterWatch *w, int which, bool forced);
void pwd_WakePort(PrinterWatch *w, DWORD flags, bool noReport, bool skipCheck);
void pwd_ReportPartnerStatus(PrinterWatch *w);
void pwd_RefreshPartnerStatus(PrinterWatch *w);
void pwd_CarrierStatusChanged(PrinterWatch *w);
/* The row's model cleared when no other watch on the port is active
 * (a watch that ends; the lock held). */
void pwd_ReleasePortModel(PrinterWatch *w);
/* Sends a verb to the printer's monitor; the 4-byte answer (0 when the
 * printer cannot be opened or no monitor answers). */
LONG pwd_SendVerb(const char *printer, const char *verb);
/* The power queries; each takes the lock within gPowerLockMs, else the
 * suspend is denied (and the flag cleared) or the resume's wake-ups are
 * left to the watches' periodic ones. */
DWORD pwd_QuerySuspend();
void pwd_ResumePorts();
inline DWORD gPowerLockMs = 5000;

/* ---- printer groups (pwd_groups.cpp) ---- */
inline constexpr const char *kGroupClientName = "QVSVJPPWD";
/* The group printer's start into slot (the lock held); discovered, when
 * given, is a successful discovery: only a name it does not list (or one
 * the spooler does not know) is dropped from the group's values. */
bool pwd_StartGroupWatch(size_t slot, const PrinterRecord &record, const std::vector<PrinterRecord> *discovered);
/* The end of a group in two halves, as for a watch: under the lock its
 * members are unlinked, its stop event set and its slot emptied; the
 * joins (its thread, the mirror threads that stopped) outside it. */
struct GroupEnd {
  PrinterWatch *group = nullptr;
  std::vector<struct Mirror *> mirrors;
};
GroupEnd pwd_UnlinkGroupWatch(size_t slot);
void pwd_JoinGroupWatch(GroupEnd &end);
void pwd_StopGroupWatch(size_t slot);
/* True when the group must be rebuilt (its values differ from its list). */
bool pwd_GroupChanged(PrinterWatch *group);
/* Linking and unlinking (the lock held); unlinking hands back the mirror
 * threads it stopped, to be joined outside the lock. */
void pwd_LinkGroupMembers(PrinterWatch *group);
void pwd_UnlinkGroupMembers(PrinterWatch *group, std::vector<struct Mirror *> *stopped);
void pwd_JoinMirror(struct Mirror *m);
/* Writes InitGroupPrinter (the members' ids, or no data). */
void pwd_WriteGroupList(PrinterWatch *group);
/* The group editor's event: every changed group rebuilt, new groups
 * started (the lock taken inside); true when a group was added. */
bool pwd_HandleGroupChange();
/* The names of a group's PDD_PrinterNames (a multi-string another
 * program wrote): up to the first empty name, never past n bytes. */
std::vector<std::string> pwd_MultiNames(const char *p, size_t n);
/* The mirror table: the item written for each of the 10 events. */
inline constexpr const char *kMirrorItems =
    "PrinterStatus;SpoolerStatus;JobStatus;PrinterExtStatus;Port;PrinterQueue;PrinterModel;PrinterLocation;"
    "PrinterName;PrinterBinConfig;PrinterOptConfig;PrinterFontInfo;PrinterMemory;";

/* ---- printer list changes (pwd_list.cpp) ---- */
DWORD WINAPI pwd_PrinterListThread(LPVOID);
/* One list notification's handling: discovery (outside the lock), then
 * the table reconciled with it by name under the lock, the ended watches
 * joined outside it.  A failed discovery changes nothing.  Answers
 * whether printers were added or deleted (then announced once). */
bool pwd_HandlePrinterListChange();
void pwd_AnnouncePrintersChanged();
void pwd_SignalPrinterDeleted(const char *printer);
/* Test hook: called by the list thread once armed (0) and after each
 * handling (the notification's flags; kChangeGroupHandled for the group
 * event), outside the lock. */
inline constexpr DWORD kChangeGroupHandled = 0x80000000;
inline void (*gListHook)(DWORD flags) = nullptr;

/* ---- text helpers ---- */
/* Copies text into dst[cap], cut to cap-1 bytes, NUL-terminated. */
void CopyCut(char *dst, size_t cap, const char *text);
bool EqualNoCase(const char *a, const char *b);
/* The name as EqualNoCase compares it (ASCII letters lowered): a key for
 * maps of names. */
std::string FoldCase(const char *name);
/* UTF-16 from ANSI (code page CP_ACP). */
std::u16string Wide(const char *text);
std::string Ansi(const char16_t *text);

}  // namespace pwd

#endif /* PWD_H */
