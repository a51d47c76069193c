/*
 * service_frame.h - the status database service as the service control
 * manager sees it: its status, the control handler, the service main, the
 * event-log source, and the program's version.  One frame per process,
 * around the service object (sdb_service.h).
 */
#ifndef SDB_SERVICE_FRAME_H
#define SDB_SERVICE_FRAME_H

#include <string>

#include "advapi/service.h"
#include "sdb_service.h"

namespace sdb {

/* Ids of the program's message table (language 1041). */
enum : DWORD {
  kMsgInstalled = 0x00000001,       /* "%1 service registered"      */
  kMsgRemoved = 0x00000003,         /* "%1 service removed"         */
  kMsgStarted = 0x00000005,         /* "service started"            */
  kMsgStopped = 0x00000006,         /* "service stopped"            */
  kMsgDebug = 0x4000000A,           /* "debug: %1"                  */
  kMsgNotInstalled = 0xC0000002,    /* "%1 service not registered"  */
  kMsgNotRemoved = 0xC0000004,      /* "%1 service not removed"     */
  kMsgNoHandler = 0xC0000007,       /* "no control handler"         */
  kMsgInitFailed = 0xC0000008,      /* "initialisation failed"      */
  kMsgUnsupported = 0xC0000009,     /* "unsupported request"        */
  kMsgRpcException = 0xC000000B,    /* "RPC exception (%1)"         */
  kMsgRpcBlocked = 0xC000000C,      /* "RPC blocked"                */
};

class ServiceFrame {
 public:
  explicit ServiceFrame(SdbService &service);
  /* Deregisters the event source. */
  ~ServiceFrame();

  /* Connects to the service control manager and returns when the service
   * has stopped; answers the service's Win32 exit code (or the
   * dispatcher's error). */
  DWORD Dispatch();

  /* Writes event id (type EVENTLOG_*), the service name as its string,
   * registering the source on first use.  False when it could not. */
  bool Report(WORD type, DWORD id);

  /* The program's file version (major, minor, build, revision); false
   * when its version resource cannot be read. */
  static bool ReadVersion(WORD out[4]);

  const SERVICE_STATUS &Status() const { return status_; }

 private:
  static void WINAPI ServiceMain(DWORD argc, LPSTR *argv);
  static void WINAPI Handler(DWORD control);
  /* Sets the state and reports the whole status. */
  void SetState(DWORD state);

  static ServiceFrame *current_;        /* the process's one frame        */
  SdbService &service_;                 /* the service body               */
  std::string name_;                    /* the service name               */
  SERVICE_STATUS status_{};             /* what the manager is told       */
  SERVICE_STATUS_HANDLE statusHandle_ = nullptr; /* from the handler registration */
  HANDLE eventSource_ = nullptr;        /* registered at the first report */
};

}  // namespace sdb

#endif /* SDB_SERVICE_FRAME_H */
