/*
 * msgbox.cpp - MessageBoxW over the message-box hook.
 */
#include <mutex>

#include "kernel/base.h"
#include "pl/msgbox.h"
#include "user/msgbox.h"
#include "winerror.h"

namespace {

std::mutex g_lock;            /* guards g_hook                  */
pl::MessageBoxHook g_hook;    /* the installed hook, or empty   */

}  // namespace

namespace pl {

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lk(g_lock);
  MessageBoxHook old = std::move(g_hook);
  g_hook = std::move(hook);
  return old;
}

}  // namespace pl

PLAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  pl::MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    hook = g_hook;
  }
  if (!hook) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return hook(hWnd, lpText ? lpText : u"", lpCaption ? lpCaption : u"Error", uType);
}
