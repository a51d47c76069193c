/*
 * pl/store.h - the store of objects shared by every process of a machine
 * root: named and unnamed events, mutexes, semaphores, sections and pipes.
 *
 * The store is one file, run/objects.store, mapped by every layer process
 * of both widths.  Its records have fixed-width fields only, the same size
 * and layout in the 64-bit and 32-bit tree (static_asserted below); the
 * header carries a layout version checked on attach.  One lock word in the
 * header (a futex holding the owner's thread id) guards every record; a
 * thread that finds the lock held by a thread that no longer exists takes
 * it over, so a killed process never blocks the machine.
 *
 * Lifetimes: each process that holds handles (or views) to an object owns
 * one reference record; the object dies when the last reference record
 * goes, by CloseHandle in that process or because the process is found
 * dead (StoreCollectDead, run on every create and open).
 */
#ifndef PL_STORE_H
#define PL_STORE_H

#include <string_view>

#include "pl/object_access.h"
#include "wintypes.h"

namespace pl {

/* Layout version of the store file; a store of another version is refused. */
inline constexpr uint32_t kStoreVersion = 3;
/* Sizes of the tables. */
inline constexpr uint32_t kStoreProcs = 256;     /* attached processes      */
inline constexpr uint32_t kStoreWaiters = 1024;  /* threads waiting at once */
inline constexpr uint32_t kStoreObjects = 4096;  /* objects alive at once   */
inline constexpr uint32_t kStoreRefs = 16384;    /* (object, process) pairs */
inline constexpr uint32_t kStoreSdMax = 256;     /* bytes of a descriptor   */
inline constexpr uint32_t kStoreNameMax = 264;   /* UTF-16 units of a name  */
inline constexpr uint32_t kStorePulses = 8;      /* pulses one wait records */
/* "No record". */
inline constexpr uint32_t kStoreNone = 0xFFFFFFFFu;

/* What a record holds. */
enum class StoreKind : uint32_t {
  Free = 0,
  Event = 1,
  Mutex = 2,
  Semaphore = 3,
  Section = 4,
  PipeName = 5,     /* one per pipe name: limits and descriptor     */
  PipeInstance = 6  /* one per server instance: its socket          */
};
/* Namespaces: kernel objects (case-sensitive, per session) and pipes
 * (case-insensitive, machine-wide). */
enum class StoreNs : uint32_t { Kernel = 0, Pipe = 1 };

/* Record flags. */
inline constexpr uint32_t kObjManualReset = 1; /* event: manual reset       */
inline constexpr uint32_t kObjReadOnly = 2;    /* section: PAGE_READONLY    */
inline constexpr uint32_t kObjAbandoned = 4;   /* mutex: owner died holding */

/* One object.  Fields a kind does not use stay zero. */
struct StoreObj {
  uint32_t kind;      /* StoreKind                                      */
  uint32_t gen;       /* bumped at each reuse of the record             */
  uint32_t ns;        /* StoreNs                                        */
  uint32_t session;   /* session of the name (0 = global)               */
  uint32_t nameLen;   /* UTF-16 units in name; 0 = unnamed              */
  uint32_t refs;      /* processes holding handles or views             */
  uint32_t flags;     /* kObj* flags                                    */
  int32_t count;      /* event: 1 set; semaphore: count; mutex: depth   */
  int32_t max;        /* semaphore: maximum; pipe name: max instances   */
  uint32_t ownerPid;  /* mutex owner's process id (0 = free)            */
  uint32_t ownerTid;  /* mutex owner's thread id                        */
  uint32_t sdLen;     /* bytes used in sd; 0 = no descriptor            */
  uint64_t size;      /* section: bytes                                 */
  uint32_t aux[6];    /* pipe: see pipe.cpp                             */
  uint32_t creatorUid;/* uid of the creating process                    */
  uint32_t waiters[kStoreWaiters / 32]; /* bitmap of registered waits   */
  uint8_t sd[kStoreSdMax];              /* self-relative descriptor     */
  char16_t name[kStoreNameMax];         /* the name, not terminated     */
  uint8_t pad[284];                     /* to a round record size       */
};

/* One waiting thread. */
struct StoreWaiter {
  uint32_t futex;    /* 0 while asleep; 1 = look again                  */
  uint32_t inUse;    /* slot taken                                      */
  uint32_t pid;      /* the waiting thread's process                    */
  uint32_t tid;      /* and thread                                      */
  uint32_t proc;     /* its process slot                                */
  uint32_t npulsed;  /* entries used in pulsed                          */
  uint32_t pulsed[kStorePulses]; /* objects that pulsed this wait       */
  uint32_t pad[6];
};

/* One attached process. */
struct StoreProc {
  uint32_t pid;      /* process id (0 = free slot)                      */
  uint32_t session;  /* logon session                                   */
  uint32_t uid;      /* real uid                                        */
  uint32_t pad[5];
};

/* One process's hold on one object. */
struct StoreRef {
  uint32_t obj;      /* object index (kStoreNone = free)                */
  uint32_t proc;     /* process slot                                    */
  uint32_t gen;      /* the object's gen when taken                     */
  uint32_t pad;
};

static_assert(sizeof(StoreObj) == 1280, "object record");
static_assert(sizeof(StoreWaiter) == 80, "waiter record");
static_assert(sizeof(StoreProc) == 32, "process record");
static_assert(sizeof(StoreRef) == 16, "reference record");
static_assert(offsetof(StoreObj, size) == 48 && offsetof(StoreObj, waiters) == 84, "object layout");

/* Attaches the process (once; later calls answer the first result).  False
 * with a last error when the store cannot be used. */
PL_INTERNAL bool StoreAttach();
/* The store lock (see the file comment).  Every function below that takes
 * or answers a record needs it held. */
PL_INTERNAL void StoreLock();
PL_INTERNAL void StoreUnlock();
struct StoreGuard {
  StoreGuard() { StoreLock(); }
  ~StoreGuard() { StoreUnlock(); }
  StoreGuard(const StoreGuard &) = delete;
  StoreGuard &operator=(const StoreGuard &) = delete;
};

PL_INTERNAL StoreObj *StoreObject(uint32_t idx);
PL_INTERNAL StoreWaiter *StoreWaiterAt(uint32_t idx);
/* This process's slot, and its logon session. */
PL_INTERNAL uint32_t StoreProcSlot();
PL_INTERNAL DWORD ProcessSession();
/* The session of an attached process by id (0xFFFFFFFF: not attached). */
PL_INTERNAL DWORD SessionOfProcess(uint32_t pid);
/* Sets the session of this process (before its first named object; the
 * service stand-in and tests use it).  Children inherit it. */
PL_INTERNAL void SetProcessSession(DWORD session);

/* The record of that name, or kStoreNone. */
PL_INTERNAL uint32_t StoreFind(StoreNs ns, uint32_t session, std::u16string_view name);
/* A fresh zeroed record of kind k (name may be empty), with one reference
 * of this process; kStoreNone (last error ERROR_NOT_ENOUGH_MEMORY) when
 * the store is full. */
PL_INTERNAL uint32_t StoreCreate(StoreKind k, StoreNs ns, uint32_t session, std::u16string_view name);
/* Adds and drops this process's reference to a record.  The last drop in
 * the machine destroys the record (after its kind's destroy hook). */
PL_INTERNAL void StoreAddRef(uint32_t idx);
PL_INTERNAL void StoreRelease(uint32_t idx);
/* Releases everything held by processes that no longer exist. */
PL_INTERNAL void StoreCollectDead();
/* Hook run (lock held) when a record of kind k is destroyed. */
PL_INTERNAL void StoreOnDestroy(StoreKind k, void (*fn)(uint32_t idx, StoreObj *o));

/* Waiters: a slot for the calling thread, and its release (the thread
 * has left every object's bitmap first). */
PL_INTERNAL uint32_t StoreNewWaiter();
PL_INTERNAL void StoreFreeWaiter(uint32_t w);
/* Wakes every wait registered on o. */
PL_INTERNAL void StoreWakeObject(StoreObj *o);
/* Marks mutexes owned by thread tid of process pid (tid 0: any thread of
 * it) abandoned and wakes their waiters. */
PL_INTERNAL void StoreAbandonMutexes(uint32_t pid, uint32_t tid);

/* Named kernel objects (events, mutexes, semaphores, sections).
 * Splits a name into its session and the rest ("Global\" = session 0,
 * "Local\" or none = the caller's); 0 or ERROR_PATH_NOT_FOUND (a backslash
 * after the prefix) or ERROR_FILENAME_EXCED_RANGE (over MAX_PATH). */
PL_INTERNAL DWORD KernelObjectName(std::u16string_view name, uint32_t *session, std::u16string *rest);
/* What a create or open found. */
struct NamedOpen {
  uint32_t idx = kStoreNone; /* the record, with a reference of ours   */
  DWORD granted = 0;         /* rights of the new handle                */
  bool existed = false;      /* the name was there already              */
};
/* Lock held.  Create: a fresh record of kind k (unnamed when name is
 * empty) holding sa's descriptor, granted allAccess; or, for an existing
 * name of that kind, a reference to it when its descriptor grants
 * allAccess.  Open: the existing record if `desired` is granted.  Answer 0
 * or the Windows error (ERROR_INVALID_HANDLE for another kind,
 * ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY). */
PL_INTERNAL DWORD CreateKernelObject(StoreKind k, std::u16string_view name, const SECURITY_ATTRIBUTES *sa,
                                     DWORD allAccess, const AccessMapping &m, NamedOpen *out);
PL_INTERNAL DWORD OpenKernelObject(StoreKind k, std::u16string_view name, DWORD desired, const AccessMapping &m,
                                   NamedOpen *out);

/* Number of waits registered now on the event, mutex or semaphore behind
 * h, in every process (tests and diagnostics). */
PL_INTERNAL size_t WaitersOn(HANDLE h);

/* True while thread tid of process pid exists. */
PL_INTERNAL bool ThreadAlive(uint32_t pid, uint32_t tid);
/* The calling thread's and process's operating-system ids. */
PL_INTERNAL uint32_t CurrentTid();
PL_INTERNAL uint32_t CurrentPid();

}  // namespace pl

#endif /* PL_STORE_H */
