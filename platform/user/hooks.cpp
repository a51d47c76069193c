/*
 * hooks.cpp - window hooks of this process: WH_MSGFILTER and
 * WH_SYSMSGFILTER (CallMsgFilter, which the modal loops and
 * IsDialogMessage call), WH_GETMESSAGE (GetMessage and PeekMessage).
 *
 * Each kind keeps a chain, newest first.  A hook runs with the chain's
 * code and passes the message on with CallNextHookEx, which calls the next
 * hook of the same kind that applies to the thread (dwThreadId 0 or the
 * caller's); an unhooked hook is skipped.  No lock is held while a hook
 * procedure runs; a hook may hook and unhook meanwhile.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "user32.h"
#include "user_internal.h"

namespace {

struct Hook {
  int kind;          /* WH_*                                      */
  HOOKPROC proc;
  DWORD tid;         /* 0: every thread of the process            */
  uintptr_t id;      /* the HHOOK's value                         */
  bool removed = false;
};

std::mutex g_mu;                            /* guards g_hooks, g_next */
std::vector<std::shared_ptr<Hook>> g_hooks; /* newest first           */
uintptr_t g_next = 0x4000;

bool Supported(int kind) { return kind == WH_MSGFILTER || kind == WH_SYSMSGFILTER || kind == WH_GETMESSAGE; }

/* The hook after `after` (nullptr: the first) of kind for this thread. */
std::shared_ptr<Hook> NextHook(int kind, uintptr_t after) {
  const DWORD tid = GetCurrentThreadId();
  std::lock_guard<std::mutex> lk(g_mu);
  bool passed = after == 0;
  for (const auto &h : g_hooks) {
    if (!passed) {
      passed = h->id == after;
      continue;
    }
    if (h->kind == kind && !h->removed && (h->tid == 0 || h->tid == tid)) return h;
  }
  return nullptr;
}

LRESULT RunChain(int kind, int code, WPARAM wp, LPARAM lp) {
  auto h = NextHook(kind, 0);
  return h ? h->proc(code, wp, lp) : 0;
}

/* The kind of a hook handle, or 0. */
int KindOf(uintptr_t id) {
  std::lock_guard<std::mutex> lk(g_mu);
  for (const auto &h : g_hooks) {
    if (h->id == id) return h->kind;
  }
  return 0;
}

}  // namespace

namespace pl::user {

void RunGetMessageHooks(MSG *m, UINT flags) {
  if (NextHook(WH_GETMESSAGE, 0)) RunChain(WH_GETMESSAGE, HC_ACTION, flags & PM_REMOVE, reinterpret_cast<LPARAM>(m));
}

}  // namespace pl::user

PLAPI HHOOK WINAPI SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE, DWORD tid) {
  if (!Supported(kind)) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  auto h = std::make_shared<Hook>();
  h->kind = kind;
  h->proc = proc;
  h->tid = kind == WH_SYSMSGFILTER ? 0 : tid;
  std::lock_guard<std::mutex> lk(g_mu);
  h->id = g_next += 4;
  g_hooks.insert(g_hooks.begin(), h);
  return reinterpret_cast<HHOOK>(h->id);
}

PLAPI HHOOK WINAPI SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE m, DWORD tid) {
  return SetWindowsHookExW(kind, proc, m, tid);
}

PLAPI BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = std::find_if(g_hooks.begin(), g_hooks.end(),
                         [&](const auto &h) { return h->id == reinterpret_cast<uintptr_t>(hhk); });
  if (it == g_hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  (*it)->removed = true;
  g_hooks.erase(it);
  return TRUE;
}

PLAPI LRESULT WINAPI CallNextHookEx(HHOOK hhk, int code, WPARAM wp, LPARAM lp) {
  const auto id = reinterpret_cast<uintptr_t>(hhk);
  const int kind = KindOf(id);
  if (!kind) return 0;
  auto next = NextHook(kind, id);
  return next ? next->proc(code, wp, lp) : 0;
}

PLAPI BOOL WINAPI CallMsgFilterW(LPMSG m, int code) {
  if (!m) return FALSE;
  if (RunChain(WH_SYSMSGFILTER, code, 0, reinterpret_cast<LPARAM>(m))) return TRUE;
  return RunChain(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(m)) != 0;
}

PLAPI BOOL WINAPI CallMsgFilterA(LPMSG m, int code) { return CallMsgFilterW(m, code); }
