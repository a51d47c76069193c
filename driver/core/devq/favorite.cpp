/*
 * favorite.cpp - reading a favorite with its settings upgraded
 * (favorite.h).
 *
 * The stored DEVMODE is taken only as far as it was stored and written
 * over the caller's block only when every step of the read succeeded.  A
 * favorite of another model is accepted only when it is one of the
 * presets, which are then made again for the model in use: that is how
 * favorites follow a model change.
 */
#include "favorite.h"

#include <string.h>

#include <string>
#include <vector>

#include "ddd_query.h"
#include "devm_upgrade.h"
#include "devq.h"
#include "item_access.h"
#include "kernel32.h"
#include "settings_blocks.h"
#include "userkey.h"
#include "userstores.h"

namespace pdrv {
namespace {

/* Header entry of the description file naming the per-user registry root. */
constexpr WORD kUserRootEntry = 33;
/* The identification text of a SettingsBlock. */
constexpr WORD kIdentificationItem = 259;

/* The identification text of `block`, bounded by its field; false when
 * it cannot be read. */
bool ReadIdentification(const BYTE *block, std::u16string *out) {
  WORD type = 0;
  INT32 size = 0;
  const WCHAR *text = nullptr;
  if (ddm_GetItem(kIdentificationItem, (const DEVMODEW *)block, nullptr, &type, &size, &text) != kItemOk || !text)
    return false;
  out->clear();
  for (INT32 i = 0; i < size / 2 && text[i]; ++i) out->push_back(text[i]);
  return true;
}

/* The stored DEVMODE of favorite n upgraded into `settings`; when it is
 * of another model, the presets made again (see the header). */
bool ReadSettings(HANDLE printer, DriverContext *context, const WCHAR *root, const BYTE *current, int n,
                  BYTE *settings, DWORD capacity) {
  const std::u16string subkey = FavoriteKey(n);
  BYTE *stored = nullptr;
  DWORD size = 0;
  if (store_QueryUserValue(printer, root, &stored, &size, subkey.c_str(), u"DEVMODE") != kUserValueRead || !stored)
    return false;
  std::vector<BYTE> upgraded(kSettingsBlockSize, 0);
  const int r = devm_UpgradeForPrinter(printer, stored, size, upgraded.data());
  GlobalFree(stored);
  if (r == kUpgradeFailed) return false;
  std::u16string mine, theirs;
  if (!ReadIdentification(current, &mine) || !ReadIdentification(upgraded.data(), &theirs)) return false;
  if (mine != theirs) {
    DWORD flag = 1;
    if (!store_ReadFavoriteTexts(printer, root, n, nullptr, nullptr, 0, &flag) || flag != 0) return false;
    std::vector<WORD> list(capacity ? capacity : 1, 0);
    if (!store_AddPresetFavorites(printer, context, mine.c_str(), list.data(), capacity)) return false;
  }
  /* The caller's block is written only once every step succeeded. */
  memcpy(settings, upgraded.data(), kSettingsBlockSize);
  return true;
}

}  // namespace

BOOL store_ReadFavorite(HANDLE printer, DriverContext *context, const BYTE *current, const BYTE * /*printerData*/,
                        int n, BYTE *settings, WCHAR *name, WCHAR *comment, DWORD units, DWORD *flag,
                        DWORD capacity) {
  if (!printer || !context || n < 1 || (settings && !current) || ((name || comment) && units == 0)) return FALSE;
  WCHAR *root = nullptr;
  if (ddd_ReadHeaderString(&context->primary, kUserRootEntry, 0, &root) != kDddOk || !root) {
    ddd_MemFree(root);
    return FALSE;
  }
  bool ok = !settings || ReadSettings(printer, context, root, current, n, settings, capacity);
  if (ok && (name || comment || flag)) ok = store_ReadFavoriteTexts(printer, root, n, name, comment, units, flag);
  ddd_MemFree(root);
  return ok ? TRUE : FALSE;
}

}  // namespace pdrv
