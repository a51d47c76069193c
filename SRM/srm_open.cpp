/*
 * srm_open.cpp - the life of the request manager in a process and of each
 * ManagerHandle: what loading checks and prepares, the state shared by
 * every process that loads the library, the handle list, the opens
 * (OpenManagerEx*, OpenManager*), the start of the status provider for
 * interactive clients, CloseManager and unloading.
 *
 * Shared state: a named section holding SrmSharedState and, per kind bit,
 * the number of processes that hold that bit; a process that unloads
 * drops its count of each of its bits and clears a bit only when no other
 * process holds it any more.  A process that dies cannot drop its bits:
 * each process also claims a slot of the section naming it and its bits,
 * and keeps a named event of its own open while it has the library
 * loaded; a reader of the mask drops the bits of every slot whose event is
 * gone (its process has ended).
 *
 * Every wait on the database mutex is bounded (kDbMutexTimeoutMs): a hung
 * holder makes the open answer -38 instead of blocking every client of
 * every process.
 */
#include "srm_open.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "sdb_names.h"
#include "srm_dispatch.h"
#include "srm_notify.h"
#include "srm_printerdb.h"
#include "srm_terminate.h"
#include "windows.h"

namespace {

/* The named section of the shared state (with "Global\" where the
 * system wants it). */
constexpr const char *kSharedSectionName = SDB_BUILD_PREFIX "SRM:SharedState";
/* Number of kind bits (kinds 1 to 11). */
constexpr int kKindBits = 11;
/* Initial size of the private heap. */
constexpr SIZE_T kHeapInitialBytes = 0x8000;
/* Longest DIRPATH read at load, and at the provider's start. */
constexpr DWORD kDirPathLoadBytes = 1040;
constexpr DWORD kDirPathStartBytes = 520;
/* The provider's window class and how long an open waits for it. */
constexpr const char16_t *kProviderWindowClass = u"QVSVJPPSPWndClass";
constexpr DWORD kProviderWaitMs = 500;
constexpr DWORD kProviderLongWaitMs = 10000;
/* The window station of interactive sessions. */
constexpr const char16_t *kInteractiveStation = u"WinSta0";
/* The user name of services, compared without regard to case. */
constexpr const char *kSystemUser = "SYSTEM";
/* Longest user name kept: given, or taken from the logon. */
constexpr size_t kGivenUserChars = 63;
constexpr size_t kLogonUserChars = 31;

/* Processes the shared block names with their bits; one that finds no
 * free slot still counts, but its bits outlive it if it dies. */
constexpr int kProcessSlots = 128;
/* The event a process keeps open while it has the library loaded (pid,
 * nonce): gone with the process. */
constexpr const char *kProcessEventFormat = SDB_BUILD_PREFIX "SRM:Process:%lu:%08lx";

/* One process of the shared block. */
struct ProcessSlot {
  uint64_t owner;  /* pid << 32 | nonce; 0 free                 */
  DWORD bits;      /* the kind bits the process holds           */
  DWORD reserved;  /* 0                                         */
};

/* The shared block: the 8-byte state every process reads, the count of
 * processes holding each kind bit, then the processes with their bits. */
struct SharedBlock {
  SrmSharedState state;               /* attached processes, open-kinds mask */
  LONG holders[kKindBits];            /* per bit 1 << i: processes holding it */
  DWORD reserved;                     /* 0: the slots start 8-byte aligned   */
  ProcessSlot slots[kProcessSlots];   /* processes and their bits            */
};
static_assert(offsetof(SharedBlock, slots) % 8 == 0, "slots are 8-byte aligned");

/* Programs that may open kinds 0, 7, 8, 9, 10 before the watcher is
 * ready (main module file names, compared without regard to case). */
constexpr const char *kEarlyPrograms[] = {"PAUXAN.EXE", "PAUXA9.EXE", "PAUXBN.EXE", "PAUXCN.EXE", "PAUXC9.EXE"};

/* Per-process state. */
struct ProcessState {
  bool attached = false;          /* the load went through              */
  CRITICAL_SECTION cs;            /* handle list, registrations, security */
  SrmManager *first = nullptr;    /* open handles, in order of opening  */
  DWORD handleCount = 0;          /* number of open handles             */
  std::atomic<DWORD> kinds{0};    /* kind bits opened by this process   */
  std::atomic<DWORD> held{0};     /* bits it counts in the shared mask  */
  size_t builtinRows = 0;         /* built-in rows counted at load      */
  HANDLE heap = nullptr;          /* the library's private heap         */
  bool serverInstalled = false;   /* PSTATDB.EXE exists under DIRPATH   */
  bool terminalServices = false;  /* named objects get "Global\"        */
  std::string dirPath;            /* DIRPATH as read at load            */
  HANDLE section = nullptr;       /* the shared block's section         */
  SharedBlock *shared = nullptr;  /* its view                           */
  bool securityMade = false;      /* the attributes below exist         */
  SECURITY_ATTRIBUTES sa{};       /* suite's object security            */
  BYTE *sd = nullptr;             /* its self-relative descriptor       */
  HINSTANCE self = nullptr;       /* this library (NULL: linked in)     */
  uint64_t slotOwner = 0;         /* pid << 32 | nonce of this process  */
  HANDLE alive = nullptr;         /* the event that shows it runs       */
  int slot = -1;                  /* its slot in the shared block       */
};
ProcessState g;

/* The critical section as a scope. */
struct Locked {
  Locked() { EnterCriticalSection(&g.cs); }
  ~Locked() { LeaveCriticalSection(&g.cs); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
};

std::atomic_ref<DWORD> SharedMask() { return std::atomic_ref<DWORD>(g.shared->state.openKinds); }


/* Reads DIRPATH (at most maxBytes bytes, terminator included). */
bool ReadDirPath(DWORD maxBytes, std::string *out) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, srm::kSuiteKey, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return false;
  }
  std::string buf(maxBytes, '\0');
  DWORD type = 0, n = maxBytes;
  LONG rc = RegQueryValueExA(k, "DIRPATH", nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &n);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  buf.resize(strnlen(buf.data(), n));
  *out = buf;
  return true;
}

/* True when the file exists and opens for reading (shared read). */
bool FileReadable(const std::string &path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(f);
  return true;
}

/* Windows after 5.0 always; 5.0 when ProductSuite names Terminal Server. */
bool TerminalServicesWanted() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) {
    return true;
  }
  if (v.dwMajorVersion != 5 || v.dwMinorVersion != 0) {
    return v.dwMajorVersion > 5;
  }
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_READ, &k) !=
      ERROR_SUCCESS) {
    return false;
  }
  char buf[1024] = {};
  DWORD type = 0, n = sizeof buf - 2;
  bool ts = false;
  if (RegQueryValueExA(k, "ProductSuite", nullptr, &type, reinterpret_cast<BYTE *>(buf), &n) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    for (const char *p = buf; *p && p < buf + n; p += std::strlen(p) + 1) {
      ts = ts || std::strcmp(p, "Terminal Server") == 0;
    }
  }
  RegCloseKey(k);
  return ts;
}

/* Maps the shared block (created zero-filled by the first process). */
bool MapShared() {
  g.section = CreateFileMappingA(INVALID_HANDLE_VALUE, srm::ObjectSecurity(), PAGE_READWRITE, 0, sizeof(SharedBlock),
                                 srm::ObjectName(kSharedSectionName).c_str());
  if (!g.section) {
    return false;
  }
  g.shared = static_cast<SharedBlock *>(MapViewOfFile(g.section, FILE_MAP_WRITE, 0, 0, sizeof(SharedBlock)));
  if (!g.shared) {
    CloseHandle(g.section);
    g.section = nullptr;
    return false;
  }
  return true;
}

void UnmapShared() {
  if (g.shared) {
    UnmapViewOfFile(g.shared);
    g.shared = nullptr;
  }
  if (g.section) {
    CloseHandle(g.section);
    g.section = nullptr;
  }
}

/* Drops one process's hold of each of bits; a bit no process holds any
 * more leaves the shared mask.  A process that takes the bit at the same
 * time sets it again after its count went up, and the re-check below sets
 * it back when that count arrived before the clear. */
void ReleaseBits(DWORD bits) {
  for (int i = 0; i < kKindBits; ++i) {
    const DWORD bit = 1u << i;
    if (!(bits & bit)) {
      continue;
    }
    std::atomic_ref<LONG> holders(g.shared->holders[i]);
    if (holders.fetch_sub(1) == 1) {
      SharedMask().fetch_and(~bit);
      if (holders.load() > 0) {
        SharedMask().fetch_or(bit);
      }
    }
  }
}

std::atomic_ref<uint64_t> SlotOwner(int i) { return std::atomic_ref<uint64_t>(g.shared->slots[i].owner); }
std::atomic_ref<DWORD> SlotBits(int i) { return std::atomic_ref<DWORD>(g.shared->slots[i].bits); }

/* Name of the liveness event of a slot's owner. */
std::string ProcessEventName(uint64_t owner) {
  char name[96];
  std::snprintf(name, sizeof name, kProcessEventFormat, static_cast<unsigned long>(owner >> 32),
                static_cast<unsigned long>(owner & 0xFFFFFFFFu));
  return srm::ObjectName(name);
}

/* True while the process of a slot runs: its liveness event exists. */
bool SlotProcessAlive(uint64_t owner) {
  HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, ProcessEventName(owner).c_str());
  if (e) {
    CloseHandle(e);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED; /* it exists */
}

/* Makes this process's liveness event and its slot owner value. */
void MakeLiveness() {
  const uint64_t pid = GetCurrentProcessId();
  DWORD nonce = static_cast<DWORD>(GetTickCount64() ^ (reinterpret_cast<uintptr_t>(&g) >> 4));
  nonce ^= GetCurrentThreadId() * 2654435761u;
  g.slotOwner = (pid << 32) | (nonce ? nonce : 1);
  g.alive = CreateEventA(srm::ObjectSecurity(), TRUE, FALSE, ProcessEventName(g.slotOwner).c_str());
}

/* Claims a slot for this process (once); -1 when none is free. */
int ClaimSlot() {
  if (g.slot >= 0 || !g.alive) {
    return g.slot;
  }
  for (int i = 0; i < kProcessSlots; ++i) {
    uint64_t expected = 0;
    if (SlotOwner(i).compare_exchange_strong(expected, g.slotOwner)) {
      SlotBits(i).store(0);
      g.slot = i;
      break;
    }
  }
  return g.slot;
}

/* Drops the bits of every slot whose process has ended. */
void PruneDeadSlots() {
  for (int i = 0; i < kProcessSlots; ++i) {
    uint64_t owner = SlotOwner(i).load();
    if (owner == 0 || owner == g.slotOwner || SlotProcessAlive(owner)) {
      continue;
    }
    const DWORD bits = SlotBits(i).load();
    if (SlotOwner(i).compare_exchange_strong(owner, 0)) {
      ReleaseBits(bits); /* only the pruner that freed the slot drops them */
    }
  }
}

/* Drops this process's hold of its kind bits and frees its slot. */
void DropKindBits() {
  g.kinds.store(0);
  ReleaseBits(g.held.exchange(0));
  if (g.slot >= 0) {
    SlotBits(g.slot).store(0);
    SlotOwner(g.slot).store(0);
    g.slot = -1;
  }
  if (g.alive) {
    CloseHandle(g.alive);
    g.alive = nullptr;
  }
}

/* The suite's object security: group Everyone, no owner, one ACE giving
 * GENERIC_ALL to Everyone; made once (caller holds the critical section). */
void MakeSecurity() {
  if (g.securityMade) {
    return;
  }
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    return;
  }
  const DWORD aclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone);
  std::vector<BYTE> acl(aclBytes);
  SECURITY_DESCRIPTOR abs{};
  bool ok = InitializeAcl(reinterpret_cast<PACL>(acl.data()), aclBytes, ACL_REVISION) &&
            AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, GENERIC_ALL, everyone) &&
            InitializeSecurityDescriptor(&abs, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorGroup(&abs, everyone, FALSE) &&
            SetSecurityDescriptorDacl(&abs, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
  DWORD len = 0;
  if (ok) {
    MakeSelfRelativeSD(&abs, nullptr, &len);
    g.sd = len ? static_cast<BYTE *>(HeapAlloc(g.heap, HEAP_ZERO_MEMORY, len)) : nullptr;
    ok = g.sd && MakeSelfRelativeSD(&abs, g.sd, &len);
  }
  FreeSid(everyone);
  if (!ok) {
    if (g.sd) {
      HeapFree(g.heap, 0, g.sd);
      g.sd = nullptr;
    }
    return;
  }
  g.sa.nLength = sizeof g.sa;
  g.sa.lpSecurityDescriptor = g.sd;
  g.sa.bInheritHandle = FALSE;
  g.securityMade = true;
}


/* The context, zero-filled, from the private heap. */
SrmManager *NewContext() {
  void *mem = HeapAlloc(g.heap, HEAP_ZERO_MEMORY, sizeof(SrmManager));
  return mem ? new (mem) SrmManager() : nullptr;
}

void FreeContext(SrmManager *h) {
  h->~SrmManager();
  HeapFree(g.heap, 0, h);
}

/* Closes the sessions and mutex handles of h and frees it: what a failed
 * open undoes (mutexHeld: the database mutex is released first) and what
 * CloseManager ends. */
void DiscardOpen(SrmManager *h, bool mutexHeld) {
  if (h->session) {
    srm::DbCloseDatabase(h->session);
  }
  if (h->master) {
    srm::DbCloseDatabase(h->master);
  }
  if (h->dbMutex) {
    if (mutexHeld) {
      srm::UnlockDb(h->dbMutex);
    }
    CloseHandle(h->dbMutex);
  }
  if (h->reqMutex) {
    CloseHandle(h->reqMutex);
  }
  FreeContext(h);
}

/* Starts the status provider for an interactive client (open step 17):
 * 0 when it runs, was started, or is not wanted here; -16 when it could
 * not be started. */
LONG StartProvider(const SrmManager *h) {
  char user[256] = {};
  DWORD n = sizeof user;
  if (GetUserNameA(user, &n) && lstrcmpiA(user, kSystemUser) == 0) {
    return SRM_OK;
  }
  WCHAR station[64] = {};
  DWORD need = 0;
  if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_NAME, station, sizeof station - sizeof(WCHAR),
                                 &need) ||
      std::u16string_view(station) != kInteractiveStation) {
    return SRM_OK;
  }
  if (FindWindowW(kProviderWindowClass, nullptr)) {
    return SRM_OK;
  }
  char eventName[SRM_DATABASE_NAME_BYTES + 64];
  std::snprintf(eventName, sizeof eventName, srm::kProviderInitFormat, h->database);
  HANDLE ready = CreateEventA(srm::ObjectSecurity(), TRUE, FALSE, eventName);
  if (!ready) {
    return SRM_E_UNUSABLE;
  }
  /* The folder comes from the registry: a double quote in it would end
   * the quoted program name and let the rest of the value become
   * arguments, so such a value is refused.  The quoted path is also the
   * application name, so no shorter prefix of it is ever run. */
  std::string dir;
  if (!ReadDirPath(kDirPathStartBytes, &dir) || dir.find('"') != std::string::npos) {
    CloseHandle(ready);
    return SRM_E_UNUSABLE;
  }
  const std::string app = dir + srm::kProviderProgram;
  std::string cmd = "\"" + app + "\" /S";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                      &pi)) {
    CloseHandle(ready);
    return SRM_E_UNUSABLE;
  }
  WaitForSingleObject(ready, h->kind == SRM_KIND_WAIT_PROVIDER ? kProviderLongWaitMs : kProviderWaitMs);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  return SRM_OK;
}

/* Open steps 12: the handle's user name. */
void TakeUserName(SrmManager *h, LPCSTR user) {
  std::string name;
  if (user && *user) {
    name = srm::CutAnsi(user, kGivenUserChars, sizeof h->user);
  } else {
    char logon[256] = {};
    DWORD n = sizeof logon;
    if (GetUserNameA(logon, &n)) {
      name = srm::CutAnsi(logon, kLogonUserChars, sizeof h->user);
    }
  }
  std::memcpy(h->user, name.data(), name.size());
}


/* The watcher's ready event is the watcher's: it is only opened, for
 * waiting (a missing event means not ready), never created here, so no
 * other process can hold or set it in the watcher's place. */
bool WatcherReady() {
  HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, srm::ObjectName(srm::kWatcherReadyEvent).c_str());
  if (!e) {
    return false;
  }
  bool set = WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
  CloseHandle(e);
  return set;
}

/* Creates, or opens for synchronisation, a named mutex. */
HANDLE NamedMutex(const std::string &name) {
  HANDLE m = CreateMutexA(srm::ObjectSecurity(), FALSE, name.c_str());
  return m ? m : OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
}

/* Writes one DWORD item of h's printer database. */
LONG WriteDword(const SrmManager *h, const char *item, DWORD v) {
  BYTE b[4];
  pl_put32(b, v);
  return srm::DbWriteItem(h->session, item, b, sizeof b);
}

}  // namespace

namespace srm {

std::string CutAnsi(const char *s, size_t maxChars, size_t maxBytes) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; s[i] && chars < maxChars;) {
    size_t n = (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && s[i + 1]) ? 2 : 1;
    if (out.size() + n > maxBytes - 1) {
      break;
    }
    out.append(s + i, n);
    i += n;
    ++chars;
  }
  return out;
}

std::string FieldText(const void *p, size_t n) {
  const char *s = static_cast<const char *>(p);
  return std::string(s, strnlen(s, n));
}

void PutAnsiField(void *p, size_t n, const std::string &s) {
  const std::string cut = CutAnsi(s.c_str(), SIZE_MAX, n);
  std::memset(p, 0, n);
  std::memcpy(p, cut.data(), cut.size());
}

bool IsEarlyProgram() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) {
    return false;
  }
  const char *base = path;
  for (const char *p = path; *p; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/') {
      base = p + 1;
    }
  }
  for (const char *name : kEarlyPrograms) {
    if (lstrcmpiA(base, name) == 0) {
      return true;
    }
  }
  return false;
}

bool NeedsWatcher(DWORD kind) {
  return kind == SRM_KIND_GENERIC || kind == SRM_KIND_7 || kind == SRM_KIND_TOOL || kind == SRM_KIND_9 ||
         kind == SRM_KIND_10;
}


DWORD KindBit(DWORD kind) {
  if (kind == SRM_KIND_12) {
    kind = SRM_KIND_POLLING;
  }
  return (kind >= 1 && kind <= 11) ? 1u << (kind - 1) : 0;
}

void AddKindBits(DWORD bits) {
  g.kinds.fetch_or(bits);
  AddSharedBits(bits);
}

void AddSharedBits(DWORD bits) {
  const DWORD before = g.held.fetch_or(bits);
  for (int i = 0; i < kKindBits; ++i) {
    const DWORD bit = 1u << i;
    if ((bits & bit) && !(before & bit)) {
      std::atomic_ref<LONG>(g.shared->holders[i]).fetch_add(1);
    }
  }
  SharedMask().fetch_or(bits);
  const int slot = bits ? ClaimSlot() : -1;
  if (slot >= 0) {
    SlotBits(slot).fetch_or(bits);
  }
}

DWORD SharedKinds() {
  if (!g.shared) {
    return 0;
  }
  PruneDeadSlots();
  return SharedMask().load();
}

DWORD ProcessKinds() { return g.kinds.load(); }

DWORD ProcessHandleCount() {
  Locked lock;
  return g.handleCount;
}

void EnterProcessLock() { EnterCriticalSection(&g.cs); }
void LeaveProcessLock() { LeaveCriticalSection(&g.cs); }

HMODULE AddLibraryRef() {
  if (!g.self) {
    return nullptr;
  }
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g.self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    return nullptr;
  }
  /* By its file name, which finds it among the loaded modules; no attach
   * (this may run while the library's own detach does). */
  const WCHAR *base = path;
  for (DWORD i = 0; i < n; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') {
      base = path + i + 1;
    }
  }
  return LoadLibraryExW(base, nullptr, DONT_RESOLVE_DLL_REFERENCES);
}

LPSECURITY_ATTRIBUTES ObjectSecurity() {
  Locked lock;
  MakeSecurity();
  return g.securityMade ? &g.sa : nullptr;
}

bool WaitDatabaseInitialized(const char *database) {
  /* The server, a service, names it without a prefix in its own session:
   * from a user's session it is reached by its "Global\" name. */
  const std::string name = ObjectName(sdb::InitializedEventName(database).c_str());
  HANDLE e = CreateEventA(ObjectSecurity(), TRUE, FALSE, name.c_str());
  if (!e) {
    return false;
  }
  bool set = WaitForSingleObject(e, kInitializedTimeoutMs) == WAIT_OBJECT_0;
  CloseHandle(e);
  return set;
}

SrmManager *FindManager(ManagerHandle h) {
  if (!g.attached || !h) {
    return nullptr;
  }
  Locked lock;
  for (SrmManager *m = g.first; m; m = m->next) {
    if (m == h) {
      return m;
    }
  }
  return nullptr;
}

bool OwnerHandleOpen(const char *database) {
  Locked lock;
  for (SrmManager *m = g.first; m; m = m->next) {
    if ((m->flags & kHandleOwner) && std::strcmp(m->database, database) == 0) {
      return true;
    }
  }
  return false;
}

void AppendManager(SrmManager *h) {
  Locked lock;
  SrmManager **at = &g.first;
  while (*at) {
    at = &(*at)->next;
  }
  h->next = nullptr;
  *at = h;
  ++g.handleCount;
}

bool UnlinkManager(SrmManager *h) {
  Locked lock;
  for (SrmManager **at = &g.first; *at; at = &(*at)->next) {
    if (*at == h) {
      *at = h->next;
      h->next = nullptr;
      return true;
    }
  }
  return false;
}

std::string ObjectName(const char *name) {
  return g.terminalServices ? std::string("Global\\") + name : std::string(name);
}

}  // namespace srm

/* Frees what the load made: the attach count, the shared block, the
 * security, the heap and the critical section (each where it exists). */
static void ReleaseLoad() {
  if (g.alive) {
    CloseHandle(g.alive);
    g.alive = nullptr;
  }
  if (g.shared) {
    std::atomic_ref<DWORD>(g.shared->state.attachedProcesses).fetch_sub(1);
  }
  UnmapShared();
  if (g.sd) {
    HeapFree(g.heap, 0, g.sd);
    g.sd = nullptr;
  }
  g.securityMade = false;
  if (g.heap) {
    HeapDestroy(g.heap);
    g.heap = nullptr;
  }
  DeleteCriticalSection(&g.cs);
}

/* Process attach: the load steps; FALSE fails the load (the loader then
 * calls the detach, which finds nothing to undo). */
static BOOL Attach(HINSTANCE self) {
  g.self = self;
  g.builtinRows = srm::CountBuiltinRows();
  g.terminalServices = TerminalServicesWanted();
  InitializeCriticalSection(&g.cs);
  DisableThreadLibraryCalls(self);
  g.heap = HeapCreate(0, kHeapInitialBytes, 0);
  /* The section is a named object every user's processes must reach:
   * it gets the suite's security, which lives on the heap. */
  if (!g.heap || !MapShared()) {
    ReleaseLoad();
    return FALSE;
  }
  std::atomic_ref<DWORD>(g.shared->state.attachedProcesses).fetch_add(1);
  MakeLiveness();
  if (!ReadDirPath(kDirPathLoadBytes, &g.dirPath)) {
    ReleaseLoad();
    return FALSE;
  }
  g.serverInstalled = FileReadable(g.dirPath + srm::kServerProgram);
  srm::ClientBind();
  g.attached = true;
  return TRUE;
}

/* Process detach: every handle closed, this process's kind bits dropped,
 * everything of the load freed. */
static void Detach() {
  if (!g.attached) {
    return;
  }
  while (SrmManager *h = g.first) {
    if (CloseManager(h) != SRM_OK) {
      break; /* not in the list any more: nothing else to close */
    }
  }
  DropKindBits();
  ReleaseLoad();
  /* A registration thread left running past its bound may still call the
   * server; the binding stays until the library's image goes. */
  if (srm::DetachedThreads() == 0) {
    srm::ClientUnbind();
  }
  g.attached = false;
  g.first = nullptr;
  g.handleCount = 0;
}

PLAPI BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    return Attach(self);
  }
  if (reason == DLL_PROCESS_DETACH) {
    Detach();
  }
  return TRUE;
}

/*
 * OpenManagerExA - opens printer for this process as ClientKind kind.
 * Takes the printer name, a user name (NULL or empty: the logon user's),
 * the kind (0 to 12) and where to write the handle.  Answers 0 and the
 * handle; -16 when the suite is not usable for this open (no server
 * program, no printer name, watcher not ready, unregistered printer for
 * kinds that may not register, server unreachable, provider not started,
 * no place for the handle); -19 for a kind above 12; -33 when memory or
 * the printer's driver is missing; -38 when the database mutex did not
 * come within kDbMutexTimeoutMs; -80 for kind 1 on a driver that is not
 * the suite's.  The handle is written only on success.
 */
PLAPI SrmStatus WINAPI OpenManagerExA(LPCSTR printer, LPCSTR user, DWORD kind, ManagerHandle *out) {
  if (!g.attached || !g.serverInstalled) {
    return SRM_E_UNUSABLE;
  }
  if (kind == SRM_KIND_MONITOR && printer && !srm::KindOneAllowed(printer)) {
    return SRM_E_NOT_SUITE;
  }
  if (kind > SRM_KIND_MAX) {
    return SRM_E_ITEM;
  }
  if (!printer || !*printer) {
    return SRM_E_UNUSABLE;
  }
  srm::AddKindBits(srm::KindBit(kind));
  SrmManager *h = NewContext();
  if (!h) {
    return SRM_E_MEMORY;
  }
  h->kind = kind;
  const std::string name = srm::CutAnsi(printer, SIZE_MAX, sizeof h->printer);
  std::memcpy(h->printer, name.data(), name.size());
  srm::ObjectSecurity();
  if (srm::NeedsWatcher(kind) && !WatcherReady() && !srm::IsEarlyProgram()) {
    FreeContext(h);
    return SRM_E_UNUSABLE;
  }
  h->dbMutex = NamedMutex(srm::ObjectName(srm::kDbMutexName));
  if (!h->dbMutex) {
    FreeContext(h);
    return SRM_E_UNUSABLE;
  }
  if (srm::LockDb(h->dbMutex) != SRM_OK) {
    DiscardOpen(h, false);
    return SRM_E_TIMEOUT;
  }
  if (srm::RegisterPrinter(h) != SRM_OK) {
    DiscardOpen(h, true);
    return SRM_E_UNUSABLE;
  }
  if (srm::BuildItemTable(h) != SRM_OK) {
    srm::GiveUpOwnershipLocked(h);
    DiscardOpen(h, true);
    return SRM_E_MEMORY;
  }
  if (srm::OpenPrinterDatabase(h) != SRM_OK) {
    srm::GiveUpOwnershipLocked(h);
    DiscardOpen(h, true);
    return SRM_E_UNUSABLE;
  }
  TakeUserName(h, user);
  char reqName[SRM_DATABASE_NAME_BYTES + 64];
  std::snprintf(reqName, sizeof reqName, srm::kReqMutexFormat, h->database);
  h->reqMutex = NamedMutex(srm::ObjectName(reqName));
  if (!h->reqMutex) {
    srm::GiveUpOwnershipLocked(h);
    DiscardOpen(h, true);
    return SRM_E_UNUSABLE;
  }
  BYTE lm[4] = {};
  LONG needed = 0;
  if (srm::DbReadItem(h->session, "LMFunction", lm, sizeof lm, &needed) == 0) {
    h->lmFunction = pl_get32(lm);
  }
  if ((h->flags & srm::kHandleOwner) && srm::StartDispatcher(h) != SRM_OK) {
    srm::GiveUpOwnershipLocked(h);
    DiscardOpen(h, true);
    return SRM_E_MEMORY;
  }
  srm::AppendManager(h);
  if (kind == SRM_KIND_POLLING) {
    WriteDword(h, "CompulsivePolling", 1);
  }
  srm::UnlockDb(h->dbMutex);
  if (!out) {
    CloseManager(h);
    return SRM_E_UNUSABLE;
  }
  if (kind == SRM_KIND_GENERIC || kind == SRM_KIND_7 || kind == SRM_KIND_TOOL || kind == SRM_KIND_WAIT_PROVIDER) {
    if (StartProvider(h) != SRM_OK) {
      CloseManager(h);
      return SRM_E_UNUSABLE;
    }
  }
  *out = h;
  return SRM_OK;
}

/*
 * OpenManagerExW - OpenManagerExA with wide names: the printer name
 * becomes at most 1040 bytes, the user name at most 64 bytes of the ANSI
 * code page (cut at a whole character).
 */
PLAPI SrmStatus WINAPI OpenManagerExW(LPCWSTR printer, LPCWSTR user, DWORD kind, ManagerHandle *out) {
  const std::string p = printer ? srm::WideToAnsi(printer, SIZE_MAX, SRM_PRINTER_NAME_BYTES) : std::string();
  const std::string u = user ? srm::WideToAnsi(user, SIZE_MAX, SRM_USER_NAME_BYTES) : std::string();
  return OpenManagerExA(printer ? p.c_str() : nullptr, user ? u.c_str() : nullptr, kind, out);
}

PLAPI SrmStatus WINAPI OpenManagerA(LPCSTR printer, LPCSTR user, ManagerHandle *out) {
  return OpenManagerExA(printer, user, SRM_KIND_GENERIC, out);
}

PLAPI SrmStatus WINAPI OpenManagerW(LPCWSTR printer, LPCWSTR user, ManagerHandle *out) {
  return OpenManagerExW(printer, user, SRM_KIND_GENERIC, out);
}

/*
 * CloseManager - closes a handle of this process: a handle marked
 * terminating first waits (at most 60 s) for the printer's other clients
 * and this process's other handles to go; then it is taken out of the
 * list, its registrations end (their threads are given 12 s each), the
 * ids it handed to the owner are cancelled, it gives up the printer's
 * ownership when it held it (skipped when the database mutex does not
 * come in time), its sessions are closed and it is freed.  Answers 0, or
 * -1 when h is not open in this process (nothing is touched then).
 */
PLAPI SrmStatus WINAPI CloseManager(ManagerHandle handle) {
  SrmManager *h = srm::FindManager(handle);
  if (!h) {
    return SRM_E_HANDLE;
  }
  srm::WaitForOtherClients(h);
  if (!srm::UnlinkManager(h)) {
    return SRM_E_HANDLE;
  }
  srm::EndRegistrations(h);
  if (h->flags & srm::kHandleOwner) {
    srm::GiveUpOwnership(h);
  }
  {
    Locked lock;
    --g.handleCount;
  }
  DiscardOpen(h, false);
  return SRM_OK;
}
