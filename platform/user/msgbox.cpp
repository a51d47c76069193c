/*
 * msgbox.cpp - MessageBoxW over the process's box hook.
 */
#include <mutex>

#include "kernel32.h"
#include "user32.h"

namespace {
/* The installed hook and its context, read together. */
std::mutex g_hookLock;
pl::MessageBoxHook g_hook = nullptr; /* guarded by g_hookLock */
void *g_hookContext = nullptr;       /* guarded by g_hookLock */
}  // namespace

namespace pl {
PL_INTERNAL MessageBoxHook SetMessageBoxHook(MessageBoxHook hook, void *context) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  MessageBoxHook old = g_hook;
  g_hook = hook;
  g_hookContext = context;
  return old;
}
}  // namespace pl

PLAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  pl::MessageBoxHook hook;
  void *context;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    hook = g_hook;
    context = g_hookContext;
  }
  if (!hook) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return hook(hWnd, lpText ? lpText : u"", lpCaption ? lpCaption : u"Error", uType, context);
}
