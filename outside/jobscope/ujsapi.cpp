/*
 * ujsapi.cpp - stand-in of the document-monitor client (ujsapi.dll): the
 * 17 Ujs* exports the driver binds.
 *
 * A client context is a small block of ours.  Ids are predictable: the
 * client id "CLIENT01", job ids "JOB0001", "JOB0002", ... counted in the
 * machine root (C:\ujsapi.next), since the driver unloads the client
 * between jobs.  Every call appends a line to C:\ujsapi.log; the records
 * handed to UjsSetUjsDataEx (job part and destination part) and
 * UjsSetUjsData (the older block) are appended byte for byte to
 * C:\ujsapi.rec, each pointer slot written as 0.  The switch file
 * C:\ujsapi.ini holds lines "fail NAME" (the export answers 0) and
 * "long NAME" (UjsCreateClientId / UjsCreateJobId answer a 40-character
 * id).  Calls may come from several threads at once; the files are
 * written under one lock.
 */
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "pl/le.h"
#include "pl/path.h"
#include "windows.h"

namespace {

std::mutex g_mu; /* the files */

std::string Host(const char16_t *win) {
  std::string h;
  DWORD err = 0;
  return pl::WindowsToHost(win, &h, &err) ? h : std::string();
}

void Log(const std::string &line) {
  std::lock_guard<std::mutex> lk(g_mu);
  std::ofstream(Host(u"C:\\ujsapi.log"), std::ios::app) << line << "\n";
}

bool Has(const char *verb, const char *name) {
  std::ifstream in(Host(u"C:\\ujsapi.ini"));
  std::string v, n;
  while (in >> v >> n)
    if (v == verb && n == name) return true;
  return false;
}

/* Logs the call; false when the switch file fails it. */
bool Call(const char *name, const std::string &args = "") {
  Log(std::string(name) + (args.empty() ? "" : " " + args));
  return !Has("fail", name);
}

struct Context {
  unsigned magic = 0x4A534331; /* "JSC1" */
};

unsigned NextJob() {
  std::lock_guard<std::mutex> lk(g_mu);
  unsigned n = 1;
  std::ifstream(Host(u"C:\\ujsapi.next")) >> n;
  std::ofstream(Host(u"C:\\ujsapi.next"), std::ios::trunc) << n + 1;
  return n;
}

void Record(const BYTE *bytes, size_t n, const size_t *pointerSlots, size_t slots) {
  std::string b(reinterpret_cast<const char *>(bytes), n);
  for (size_t i = 0; i < slots; ++i) memset(&b[pointerSlots[i]], 0, 8);
  std::lock_guard<std::mutex> lk(g_mu);
  std::ofstream(Host(u"C:\\ujsapi.rec"), std::ios::app | std::ios::binary) << b;
}

BOOL Id(const char *name, char *buffer, const std::string &id) {
  if (!Call(name) || !buffer) return FALSE;
  const std::string text = Has("long", name) ? std::string(40, 'L') : id;
  memset(buffer, 0, 64);
  memcpy(buffer, text.data(), text.size());
  return TRUE;
}

}  // namespace

extern "C" {

PLAPI void *WINAPI UjsInitializeJobscope(DWORD flag) {
  if (!Call("UjsInitializeJobscope", std::to_string(flag))) return nullptr;
  return new Context;
}

PLAPI BOOL WINAPI UjsUnInitializeJobscope(void *context) {
  const bool ok = Call("UjsUnInitializeJobscope");
  delete static_cast<Context *>(context);
  return ok;
}

PLAPI BOOL WINAPI UjsCreateClientId(void *, char *buffer) { return Id("UjsCreateClientId", buffer, "CLIENT01"); }

PLAPI BOOL WINAPI UjsCreateJobId(void *, char *buffer) {
  char id[16];
  snprintf(id, sizeof id, "JOB%04u", NextJob());
  return Id("UjsCreateJobId", buffer, id);
}

PLAPI BOOL WINAPI UjsSetUjsDataEx(void *, const BYTE *job) {
  if (!Call("UjsSetUjsDataEx")) return FALSE;
  const size_t jobSlot = 600, none = 0;
  Record(job, 608, &jobSlot, 1);
  const BYTE *dest = reinterpret_cast<const BYTE *>(ULONG_PTR(pl_get64(job + 600)));
  Record(dest, 812, &none, 0);
  return TRUE;
}

PLAPI BOOL WINAPI UjsSetUjsData(void *, const BYTE *head) {
  if (!Call("UjsSetUjsData")) return FALSE;
  const size_t slot = 528;
  Record(head, 536 + 660 * size_t(pl_get32(head)), &slot, 1);
  return TRUE;
}

PLAPI BOOL WINAPI UjsExecJobscope(void *) { return Call("UjsExecJobscope"); }

/* Exports the driver binds but does not call. */
#define BOUND_ONLY(name) \
  PLAPI BOOL WINAPI name(void *, void *) { return Call(#name); }
BOUND_ONLY(UjsSetGroupStyle)
BOUND_ONLY(UjsSetJobId)
BOUND_ONLY(UjsSetDestinationCount)
BOUND_ONLY(UjsSetPortName)
BOUND_ONLY(UjsSetFriendlyName)
BOUND_ONLY(UjsSetParamStyle)
BOUND_ONLY(UjsExecJobscopePreferences)
BOUND_ONLY(UjsSetJobDestinations)
BOUND_ONLY(UjsExecJobscopeWithStatus)
BOUND_ONLY(UjsExecJobscopePreferencesWithStatus)
#undef BOUND_ONLY

}  // extern "C"
