/*
 * base.cpp - last error and the common handle table of the kernel library.
 *
 * The table is a vector of slots guarded by one mutex; a handle is
 * (slot index + 1) * 4.  Freed slots are reused lowest first, as Windows
 * reuses handle values.
 */
#include <mutex>
#include <vector>

#include "kernel32.h"
#include "pl/handles.h"

namespace {

thread_local DWORD t_lastError = 0; /* this thread's GetLastError value */

/* Most handles a process may hold at once. */
constexpr size_t kMaxHandles = 1u << 20;

std::mutex g_tableLock;                            /* guards g_table     */
std::vector<std::shared_ptr<pl::KObject>> g_table; /* slot -> object     */
size_t g_open = 0;                                 /* slots in use       */

bool SlotOf(HANDLE h, size_t *slot) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == 0 || (v & 3) != 0) {
    return false;
  }
  *slot = v / 4 - 1;
  return true;
}

}  // namespace

PLAPI DWORD WINAPI GetLastError(void) { return t_lastError; }

PLAPI void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

namespace pl {

KObject::~KObject() = default;

HANDLE NewHandle(std::shared_ptr<KObject> obj) {
  std::lock_guard<std::mutex> lk(g_tableLock);
  size_t slot = 0;
  while (slot < g_table.size() && g_table[slot]) {
    ++slot;
  }
  if (slot == g_table.size()) {
    if (g_table.size() >= kMaxHandles) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    g_table.emplace_back();
  }
  g_table[slot] = std::move(obj);
  ++g_open;
  return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

std::shared_ptr<KObject> HandleObject(HANDLE h) {
  size_t slot;
  std::lock_guard<std::mutex> lk(g_tableLock);
  if (!SlotOf(h, &slot) || slot >= g_table.size() || !g_table[slot]) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return g_table[slot];
}

bool CloseHandleEntry(HANDLE h) {
  std::shared_ptr<KObject> obj;
  {
    size_t slot;
    std::lock_guard<std::mutex> lk(g_tableLock);
    if (!SlotOf(h, &slot) || slot >= g_table.size() || !g_table[slot]) {
      return false;
    }
    obj = std::move(g_table[slot]);
    g_table[slot].reset();
    --g_open;
  }
  /* Outside the lock: closing may block briefly or open other handles. */
  obj->OnHandleClosed();
  return true;
}

size_t OpenHandleCount() {
  std::lock_guard<std::mutex> lk(g_tableLock);
  return g_open;
}

}  // namespace pl

PLAPI BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!pl::CloseHandleEntry(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

PLAPI int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) {
    return -1;
  }
  const int64_t p = int64_t(nNumber) * nNumerator;
  const int64_t d = nDenominator;
  /* Round half away from zero, as Windows does. */
  const bool negative = (p < 0) != (d < 0);
  const int64_t ap = p < 0 ? -p : p, ad = d < 0 ? -d : d;
  int64_t q = (ap + ad / 2) / ad;
  if (negative) {
    q = -q;
  }
  if (q > INT32_MAX || q < INT32_MIN) {
    return -1;
  }
  return static_cast<int>(q);
}
