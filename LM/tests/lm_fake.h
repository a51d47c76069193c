/*
 * lm_fake.h - the unit tests' port monitor and the monitor under test.
 *
 * FakePortMonitor is a port monitor in this process whose answers a test
 * scripts: how many bytes each write takes and with which error, the
 * device-ID answers, the replies a read brings, failed opens; it records
 * every call (with the virtual time it came at) and the bytes each open
 * carried.  A gate holds ReadPort and GetPrinterDataFromPort calls inside
 * it until the test opens it.
 *
 * LmUnit starts the monitor's code (linked in) with a MONITORINIT over its
 * own registry key and gives it the spooler core in this process holding
 * a paused printer of the supported driver, whose jobs stay queued for
 * the monitor's GetJob, SetJob and EnumJobs.
 */
#ifndef LM_TESTS_LM_FAKE_H
#define LM_TESTS_LM_FAKE_H

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakesrm/fake_srm.h"
#include "lm.h"
#include "lm_fixture.h"

namespace lmtest {

/* Waits (real time, bounded at 20 s) until `done` holds: for what a
 * printer watcher does on its own thread, which answers no handshake. */
bool Eventually(const std::function<bool()> &done);
/* Thread body: holds the port-status writers' mutex from the set of
 * events[0] until events[1] is set (events: HANDLE[2]). */
DWORD WINAPI HoldWritersMutex(LPVOID events);

/* One scripted write: take at most `take` bytes; a nonzero `error` makes
 * the call FALSE with that error (and the count taken). */
struct FakeWrite {
  DWORD take;  /* bytes taken at most            */
  DWORD error; /* 0: TRUE; else FALSE with this  */
};

class FakePortMonitor {
 public:
  FakePortMonitor();
  ~FakePortMonitor();

  /* ---- the script ---- */
  void QueueWrites(const std::vector<FakeWrite> &w);
  /* Writes beyond the script take this many bytes (default: all). */
  void SetDefaultTake(DWORD take);
  /* The device ID answer ("" answers no bytes). */
  void SetDeviceId(const std::string &id);
  /* The next n device-ID requests fail with error. */
  void FailDeviceIds(int n, DWORD error = ERROR_GEN_FAILURE);
  /* Bytes the next reads bring. */
  void AddReplies(const std::string &bytes);
  /* Bytes the next reads bring, one piece per read (before AddReplies'). */
  void AddReplyPieces(const std::vector<std::string> &pieces);
  /* Once a write carries `trigger`, the next reads bring `pieces`, one
   * piece per read (a printer answering a query). */
  void AnswerWrite(const std::string &trigger, const std::vector<std::string> &pieces);
  /* The next n reads fail with error, reporting 0 bytes. */
  void FailReads(int n, DWORD error);
  /* Every read fails with error (0: no longer). */
  void FailAllReads(DWORD error);
  /* The next n opens (StartDocPort) fail with error. */
  void FailOpens(int n, DWORD error = ERROR_GEN_FAILURE);
  /* OpenPort fails with error (0: succeeds). */
  void FailOpenPort(DWORD error);
  /* While closed, ReadPort and GetPrinterDataFromPort wait inside. */
  void CloseGate();
  void OpenGate();
  /* Waits (real time, bounded) until a call is waiting at the gate. */
  bool WaitAtGate(DWORD ms = 10000);

  /* ---- what happened ---- */
  std::vector<std::string> Calls();      /* "openport USB001", "start 7 1", "write 100", "id", "read", "end", ... */
  std::vector<uint64_t> CallTimes();     /* virtual time of each call */
  std::vector<std::string> Sessions();   /* bytes taken per open, in order */
  std::string AllBytes();                /* every byte taken */
  COMMTIMEOUTS LastTimeouts();           /* the last SetPortTimeOuts */
  int Count(const std::string &prefix);  /* calls beginning with prefix */

  MONITOR2 table{};       /* its entry points */
  HANDLE instance = this; /* its instance handle */

  /* Called by the entry points. */
  void Note(const std::string &call);
  std::mutex mu;                 /* guards everything below */
  std::deque<FakeWrite> writes;  /* scripted writes */
  DWORD defaultTake = 0xFFFFFFFF;
  std::string deviceId;          /* the device ID answer */
  int idFailures = 0;            /* device-ID requests still to fail */
  DWORD idError = 0;
  std::string replies;           /* bytes for reads */
  std::deque<std::string> pieces; /* bytes for reads, one piece each */
  std::vector<std::pair<std::string, std::vector<std::string>>> answers; /* AnswerWrite's */
  int readFailures = 0;          /* reads still to fail */
  DWORD readError = 0;
  DWORD alwaysReadError = 0;
  int openFailures = 0;          /* StartDocPorts still to fail */
  DWORD openError = 0;
  DWORD openPortError = 0;
  HANDLE gate = nullptr;         /* manual-reset event: set = open */
  HANDLE atGate = nullptr;       /* set when a call waits at the gate */
  std::vector<std::string> calls;
  std::vector<uint64_t> times;
  std::vector<std::string> sessions;
  bool open = false;             /* between StartDocPort and EndDocPort */
  std::string all;
  COMMTIMEOUTS timeouts{};
};

/* The monitor's code over the fake, with the spooler in this process. */
class LmUnit : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /* OpenPortEx of `port` for `printer` over the fake. */
  HANDLE Open(const char16_t *port = u"USB001", const char16_t *printer = kPrinter);
  /* The same over another port monitor. */
  HANDLE OpenOn(LPMONITOR2 pm, HANDLE instance, const char16_t *port, const char16_t *printer = kPrinter);
  /* StartDocPort at level 1 for `job` (a job of the paused printer). */
  BOOL Start(HANDLE h, DWORD job, const char16_t *doc = u"unit doc");
  /* WritePort of `data`; its result, count and last error. */
  struct Wrote {
    BOOL ok;
    DWORD written;
    DWORD error;
  };
  Wrote Write(HANDLE h, const std::string &data);
  /* Writes data as the spooler does: the rest again after each partial
   * answer, at most `calls` calls; the bytes accepted. */
  size_t WriteAll(HANDLE h, const std::string &data, int calls = 100);
  /* A job of the paused printer: queued whole, or left spooling. */
  DWORD SubmitJob(const char16_t *doc = u"unit doc", bool spooling = false);
  /* The spooler's status of a job (0xFFFFFFFF when it is gone). */
  DWORD JobStatus(DWORD job);
  static LmPortContext *Ctx(HANDLE h) { return static_cast<LmPortContext *>(h); }
  /* Waits until every thread the port runs now has ended (no bound: a
   * thread that does not end is the fault the test shows, by its time
   * limit). */
  static void JoinPortThreads(LmPortContext *ctx);
  /* ClosePort of `port`, returning once the port's threads have ended
   * (the virtual clock would let ClosePort's bounded wait for them pass
   * at once). */
  void Close(HANDLE port);
  /* Waits until the port's status thread (worker or job watcher) has
   * ended on its own (no bound, as above). */
  static void WaitStatusThread(LmPortContext *ctx) { WaitForSingleObject(ctx->statusStoppedEvent, INFINITE); }
  /* The recording request manager installed as PSTATREQ.DLL and loaded
   * by its path (the monitor's load by name finds that module, and the
   * test's hold keeps its record past the monitor's unloads),
   * with the supported driver made a suite driver: every node the
   * monitor creates from now on binds it. */
  FakeSrmState *UseFakeSrm();
  /* Another printer of the supported driver, on the printer's port
   * (paused). */
  void AddSamePrinter(const char16_t *name);
  /* The printer's bidirectional support on or off (SetPrinter level 2). */
  void SetBidi(const char16_t *name, bool on);
  /* The port's item value as bytes ("" without one). */
  static std::string Item(HANDLE h, const char *name);

  FakePortMonitor fake;           /* the port monitor underneath */
  LPMONITOR2 lm = nullptr;        /* the monitor's table */
  HANDLE monitor = nullptr;       /* its monitor handle */
  HKEY key = nullptr;             /* its own key */
  MONITORINIT init{};             /* what it was started with */
  HANDLE printer = nullptr;       /* the paused printer, for job calls */
  std::vector<HANDLE> spooling;   /* printer handles of jobs left spooling */
  HMODULE fakeSrm = nullptr;      /* the test's own load of the fake request manager */
  LONG statusThreadsOff = 1;      /* the job flow's tests poll themselves; the tests of the
                                   * status threads clear it before SetUp */
  std::u16string printerPort = u"LPT1:"; /* the spooler's port of the printers (LmPort: USB001,
                                          * the port it opens, so the printers share it) */
};

/* LmUnit with one USB port open over the fake and the clock driven. */
class LmPort : public LmUnit {
 protected:
  void SetUp() override;
  void TearDown() override;
  /* The monitor started again on the Windows version major.minor (the
   * profile's); answers its monitor handle for Shutdown. */
  HANDLE OnWindows(const char *major, const char *minor);
  /* The fake's first open, as the printer received it. */
  std::string Session();
  static const BYTE *B(const std::string &s) { return reinterpret_cast<const BYTE *>(s.data()); }
  HANDLE h = nullptr;           /* the port (USB001) */
  LmPortContext *ctx = nullptr; /* its context       */
  AutoClock clock;              /* waits do not wait */
};

/* LmPort with the recording request manager: the port's printer is the
 * supported model and the queue's client node is bound. */
class LmBound : public LmPort {
 protected:
  void SetUp() override;
  FakeSrmState *srm = nullptr;   /* the request manager's record */
  LmPrinterNode *node = nullptr; /* the queue's client           */
};

}  // namespace lmtest

#endif /* LM_TESTS_LM_FAKE_H */
