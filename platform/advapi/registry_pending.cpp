/*
 * registry_pending.cpp - delayed renames recorded as Windows records them
 * (PendingFileRenameOperations of the Session Manager key).
 */
#include "pl/path.h"
#include "pl/registry.h"
#include "registry_internal.h"

namespace pl {

namespace {

/* Key and value of the pending operations. */
constexpr const char16_t *kSessionManager = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char16_t *kPendingValue = u"PendingFileRenameOperations";

/* The "\??\" form of a full path ("" stays "", and a form already made,
 * with or without the "!" of a replacing rename, stays as it is). */
std::u16string NtForm(std::u16string_view path) {
  if (path.empty() || path.substr(0, 4) == u"\\??\\" || path.substr(0, 5) == u"!\\??\\") {
    return std::u16string(path);
  }
  return u"\\??\\" + std::u16string(path);
}

/* The kernel's MoveFileEx records delayed renames here once this library
 * is loaded (without it, in the machine root's file). */
DWORD RecordInRegistry(const std::u16string &from, const std::u16string &to) {
  return static_cast<DWORD>(AppendPendingRename(from, to));
}
const bool g_pendingHooked = (SetPendingRenameHook(&RecordInRegistry), true);

}  // namespace

LONG AppendPendingRename(std::u16string_view from, std::u16string_view to) {
  if (from.empty() || from.find(u'\0') != std::u16string_view::npos || to.find(u'\0') != std::u16string_view::npos) {
    return ERROR_INVALID_PARAMETER;
  }
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  std::shared_ptr<reg::KeyObject> obj = reg::KeyOf(key, &rc);
  const reg::Source *s = obj ? reg::LiveSource(*obj, &rc) : nullptr;
  if (s) {
    const std::u16string add = NtForm(from) + u'\0' + NtForm(to) + u'\0';
    rc = s->hive->UpdateValue(s->id, kPendingValue, [&](const reg::ValueRow *old, DWORD *type, std::string *data) {
      /* Old data: pairs, each string ended, then one more NUL.  Drop that
       * last NUL, append the pair, end the list again. */
      std::u16string text = old ? reg::BytesToWide(old->data) : std::u16string();
      if (!text.empty() && text.back() == u'\0') {
        text.pop_back();
      }
      if (!text.empty() && text.back() != u'\0') {
        text.push_back(u'\0'); /* a malformed last string is ended, not lost */
      }
      text += add;
      text.push_back(u'\0');
      *type = REG_MULTI_SZ;
      *data = reg::WideToBytes(text);
    });
  }
  RegCloseKey(key);
  return rc;
}

}  // namespace pl
