/*
 * srm_open.cpp - start-up, shared state and handles of the status request
 * manager: loading and unloading, the handle list, OpenManager* and
 * CloseManager.
 *
 * srm2 fills this: until then the handle list is a plain list under one
 * critical section and the opens refuse.
 */
#include "srm_internal.h"

#include <mutex>

namespace {

std::mutex g_listLock;          /* guards g_first           */
SrmManager *g_first = nullptr;  /* open handles, in order   */

}  // namespace

namespace srm {

SrmManager *FindManager(ManagerHandle h) {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (SrmManager *m = g_first; m; m = m->next) {
    if (m == reinterpret_cast<SrmManager *>(h)) {
      return m;
    }
  }
  return nullptr;
}

void AppendManager(SrmManager *h) {
  std::lock_guard<std::mutex> lock(g_listLock);
  SrmManager **at = &g_first;
  while (*at) {
    at = &(*at)->next;
  }
  h->next = nullptr;
  *at = h;
}

bool UnlinkManager(SrmManager *h) {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (SrmManager **at = &g_first; *at; at = &(*at)->next) {
    if (*at == h) {
      *at = h->next;
      h->next = nullptr;
      return true;
    }
  }
  return false;
}

std::string ObjectName(const char *name) { return std::string("Global\\") + name; }

}  // namespace srm

PLAPI BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    srm::ClientBind();
  } else if (reason == DLL_PROCESS_DETACH) {
    srm::ClientUnbind();
  }
  return TRUE;
}

PLAPI SrmStatus WINAPI OpenManagerExA(LPCSTR, LPCSTR, DWORD, ManagerHandle *) { return SRM_E_UNUSABLE; }
PLAPI SrmStatus WINAPI OpenManagerExW(LPCWSTR, LPCWSTR, DWORD, ManagerHandle *) { return SRM_E_UNUSABLE; }
PLAPI SrmStatus WINAPI OpenManagerA(LPCSTR, LPCSTR, ManagerHandle *) { return SRM_E_UNUSABLE; }
PLAPI SrmStatus WINAPI OpenManagerW(LPCWSTR, LPCWSTR, ManagerHandle *) { return SRM_E_UNUSABLE; }
PLAPI SrmStatus WINAPI CloseManager(ManagerHandle) { return SRM_E_HANDLE; }
