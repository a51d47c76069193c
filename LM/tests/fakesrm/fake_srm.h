/*
 * fake_srm.h - a recording stand-in for the request manager, built as a
 * test module (testmods/fakesrm.so) that the language monitor's unit
 * tests install in the machine root as PSTATREQ.DLL, so the monitor
 * loads and binds it by name exactly as it does the real one.
 *
 * It exports the twelve names the monitor binds.  Every call is recorded
 * with its printer and item; each printer has a table of item values that
 * UpdatePrinterStatusA writes and the reads answer (PrinterName answers
 * the handle's printer unless one is set); a test scripts the results of
 * opens, reads and writes, and fires the events a SetNotificationEventExA
 * registration named.  The test reaches the state through
 * FakeSrm(), bound by GetProcAddress from the same loaded module.
 */
#ifndef LM_TESTS_FAKE_SRM_H
#define LM_TESTS_FAKE_SRM_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pstatreq.h"
#include "windows.h"

/* One call of an export. */
struct FakeSrmCall {
  std::string op;      /* "open", "close", "get", "getw", "update", "register",
                        * "kill"                                                */
  std::string printer; /* the handle's printer (ASCII)                          */
  std::string item;    /* the item (reads and writes)                           */
  std::string bytes;   /* update: the data; open: the user name                 */
  DWORD kind = 0;      /* open: the client kind                                 */
};

struct FakeSrmState {
  std::mutex mu;                            /* guards everything below                          */
  std::vector<FakeSrmCall> calls;           /* every call, in order                             */
  std::map<std::string, std::string> value; /* "printer|item" -> the value a read answers       */
  std::map<std::string, LONG> result;       /* "op|printer|item" ("*" for any printer) -> answer */
  std::map<std::string, LONG> openResult;   /* printer -> the answer of its opens (default 0)   */
  int open = 0;                             /* handles open now                                 */
  std::map<std::string, HANDLE> events;     /* "printer|item" -> the event a registration named */
  std::map<SrmRegistration, std::vector<std::string>> registrations; /* id -> its "printer|item" keys */
  SrmRegistration nextRegistration = 1;
  std::string gateItem;                     /* reads of this item wait at the gate while it is shut */
  HANDLE gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);    /* set: open                  */
  HANDLE atGate = CreateEventW(nullptr, TRUE, FALSE, nullptr); /* set when a read waits there */

  /* The calls of one op (and printer, when given), in order. */
  std::vector<FakeSrmCall> Of(const std::string &op, const std::string &printer = "") {
    std::lock_guard<std::mutex> g(mu);
    std::vector<FakeSrmCall> out;
    for (const FakeSrmCall &c : calls) {
      if (c.op == op && (printer.empty() || c.printer == printer)) out.push_back(c);
    }
    return out;
  }
  /* The items written for a printer, in order. */
  std::vector<std::string> Updated(const std::string &printer) {
    std::vector<std::string> out;
    for (const FakeSrmCall &c : Of("update", printer)) out.push_back(c.item);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu);
    calls.clear();
  }
  void Set(const std::string &printer, const std::string &item, const std::string &bytes) {
    std::lock_guard<std::mutex> g(mu);
    value[printer + "|" + item] = bytes;
  }
  /* Tells the registration on printer's item that it changed; false when
   * none is registered. */
  bool Fire(const std::string &printer, const std::string &item) {
    std::lock_guard<std::mutex> g(mu);
    auto it = events.find(printer + "|" + item);
    return it != events.end() && SetEvent(it->second);
  }
  /* Reads of `item` wait inside the request manager until OpenGate. */
  void ShutGate(const std::string &item) {
    {
      std::lock_guard<std::mutex> g(mu);
      gateItem = item;
    }
    ResetEvent(atGate);
    ResetEvent(gate);
  }
  void OpenGate() { SetEvent(gate); }
  bool WaitAtGate() { return WaitForSingleObject(atGate, INFINITE) == WAIT_OBJECT_0; }
  bool Registered(const std::string &printer, const std::string &item) {
    std::lock_guard<std::mutex> g(mu);
    return events.count(printer + "|" + item) != 0;
  }
  void Answer(const std::string &op, const std::string &printer, const std::string &item, LONG rc) {
    std::lock_guard<std::mutex> g(mu);
    result[op + "|" + printer + "|" + item] = rc;
  }
};

typedef FakeSrmState *(*PFN_FakeSrm)();

#endif /* LM_TESTS_FAKE_SRM_H */
