/*
 * printer_level.cpp - loading the PrinterDataBlock and the small
 * printer-level helpers.
 *
 * The stored value is read into a zeroed buffer of at least the block's
 * size.  A block of the current revision is taken as it is (with the
 * calling user's per-user part), one of an older revision is upgraded
 * into the current layout; anything missing, unreadable or that cannot
 * be upgraded is replaced by defaults.  A
 * caller that may not administer the printer never writes its id.
 */
#include "printer_level.h"

#include <string.h>
#include <vector>

#include "chunked.h"
#include "config.h"
#include "ddd_query.h"
#include "defaults.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "log.h"
#include "model.h"
#include "printerdata.h"
#include "pset_upgrade.h"
#include "resfile.h"
#include "settings_blocks.h"
#include "usersetting.h"
#include "userkey.h"
#include "advapi/registry.h"
#include "pl/le.h"
#include "winspool.h"

namespace pdrv {
namespace {

/* Header entry of the description file naming the per-user registry root. */
constexpr WORD kUserRootEntry = 33;
/* Name-table string of the user-mode driver value. */
constexpr WORD kUserModeDriverString = 2;
/* Device feature: the default user text stays empty. */
constexpr DWORD kFeatureEmptyUserText = 0x2000000;
/* Resource string of the default user text. */
constexpr UINT kIdsDefaultUserText = 5052;
/* Room of the default user text, in units (32 characters). */
constexpr int kUserTextRoom = 33;
/* Item 5163: the user settings are applied to a current block. */
constexpr WORD kItemApplyUserSettings = 5163;

INT32 ReadNumber(WORD ddmid, const BYTE *pd, bool *ok) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 v = 0;
  *ok = ddm_GetItem(ddmid, nullptr, pd, &type, &size, &v) == kItemOk;
  return INT32(v);
}

/* A second handle on the printer, opened by its name with full access. */
HANDLE OpenAgain(HANDLE printer, DWORD *error) {
  WCHAR name[MAX_PATH] = {};
  *error = ERROR_INVALID_HANDLE;
  if (!store_GetPrinterName(printer, name, MAX_PATH)) return nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (OpenPrinterW(name, &h, &defaults)) return h;
  *error = GetLastError();
  return nullptr;
}

/* The user text default and the model's registry root. */
struct UserParts {
  BOOL emptyDefault = FALSE;
  WCHAR text[kUserTextRoom] = {};
  WCHAR *root = nullptr;
  explicit UserParts(DriverContext *context) {
    emptyDefault = context && util_HasDeviceFeature(&context->primary, kFeatureEmptyUserText);
    util_LoadResString(kIdsDefaultUserText, text, kUserTextRoom);
    if (context) ddd_ReadHeaderString(&context->primary, kUserRootEntry, 0, &root);
  }
  ~UserParts() { ddd_MemFree(root); }
};

/* Steps 2a-2e: the per-user part, then the current revision taken or an
 * older one upgraded.  `held` is the number of stored bytes read into
 * `buffer` (which is at least a whole block, zero past them). */
bool TakeStored(HANDLE printer, std::vector<BYTE> &buffer, DWORD held, BYTE *out, DriverContext *context) {
  bool ok = false;
  const INT32 version = ReadNumber(8204, buffer.data(), &ok);
  if (!ok) return false;
  DWORD error = 0;
  HANDLE second = OpenAgain(printer, &error);
  const BOOL mayWrite = second != nullptr || error != ERROR_ACCESS_DENIED;
  HANDLE use = second ? second : printer;
  bool applyOk = false;
  const BOOL flag = version == kLayoutVersion && ReadNumber(kItemApplyUserSettings, buffer.data(), &applyOk) == 1;
  UserParts user(context);
  BYTE record[kUsiSize] = {};
  BYTE id[kPrinterIdSize] = {};
  bool done = true;
  if (version > kPrinterDataUserPartVersion) {
    if (!store_GetPrinterId(use, id) && mayWrite) store_EnsurePrinterId(use, id);
    done = user.root && store_LoadUserSettingInfo(use, user.root, record, 0, flag, user.emptyDefault, user.text) &&
           store_ApplyUserSettingInfo(buffer.data(), record, 0);
  } else if (user.root) {
    if (store_GetPrinterId(use, id) && store_ReadUserSettingInfo(use, user.root, record)) {
      done = store_LoadUserSettingInfo(use, user.root, record, 0, flag, user.emptyDefault, user.text) &&
             store_ApplyUserSettingInfo(buffer.data(), record, 0);
    } else if (mayWrite) {
      /* Move the user's settings out of the old block into their record. */
      pl_put16(record, kUsiVersion);
      pl_put16(record + kUsiPartALengthOffset, kUsiPartALength);
      pl_put16(record + kUsiPartBLengthOffset, kUsiPartBLength);
      done = store_ReadUserSettingItems(buffer.data(), record) &&
             store_SaveUserSettingInfo(use, user.root, record, 0);
    }
  }
  if (second) ClosePrinter(second);
  if (!done) return false;
  if (ReadNumber(8203, buffer.data(), &ok) == kLayoutRevision && ok) {
    memcpy(out, buffer.data(), kPrinterDataBlockSize);
    return true;
  }
  /* An older revision: upgraded, reading no more than was stored; a
   * failed upgrade falls back to the defaults. */
  return pset_UpgradePrinterData(buffer.data(), held, out, context) != kUpgradeFailed;
}

}  // namespace

BOOL pset_LoadPrinterData(HANDLE printer, BYTE *printerData, DriverContext *context) {
  if (!printer || !printerData || !context) return FALSE;
  DWORD size = 0;
  store_ReadChunkedKind(printer, kKindPrinterData, nullptr, &size);
  std::vector<BYTE> buffer(size > kPrinterDataBlockSize ? size : kPrinterDataBlockSize, 0);
  DWORD got = DWORD(buffer.size());
  bool done = size != 0 && store_ReadChunkedKind(printer, kKindPrinterData, buffer.data(), &got) &&
              TakeStored(printer, buffer, got, printerData, context);
  if (!done) {
    std::vector<BYTE> scratch(kSettingsBlockSize);
    done = devm_BuildDefaults(context, (DEVMODEW *)scratch.data(), printerData, u"DummyName") != 0;
  }
  if (done && context->special)
    cfg_ApplySpecialSettings((const SpecialSettings *)context->special, nullptr, printerData, 1);
  return done ? TRUE : FALSE;
}

BOOL pset_GetUpgradedPrinterData(HANDLE printer, BYTE *buffer, DWORD *size) {
  if (!size) return FALSE;
  if (!buffer) {
    if (*size != 0) return FALSE;
    *size = kPrinterDataBlockSize;
    return TRUE;
  }
  if (*size < kPrinterDataBlockSize) return FALSE;
  DriverContext *context = dctx_Open(printer);
  if (!context) return FALSE;
  const BOOL r = pset_LoadPrinterData(printer, buffer, context);
  dctx_Close(context);
  return r;
}

BOOL pset_SetUserModeDriverValue(HANDLE printer) {
  DriverContext *context = dctx_Open(printer);
  if (!context) return FALSE;
  WCHAR *name = nullptr;
  BOOL ok = FALSE;
  if (ddd_GetNamedString(&context->primary, kUserModeDriverString, &name) == kDddOk && name) {
    DWORD error = 0;
    HANDLE second = OpenAgain(printer, &error);
    if (second) {
      ok = SetPrinterDataW(second, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ, (LPBYTE)name,
                           DWORD((lstrlenW(name) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
      ClosePrinter(second);
    }
  }
  ddd_MemFree(name);
  dctx_Close(context);
  return ok;
}

BOOL pset_InitializePrinterData(HANDLE printer, BYTE *printerData, DriverContext *context, BOOL store) {
  BOOL r = pset_SetUserModeDriverValue(printer);
  if (!store) return FALSE;
  if (!printerData || !context) return FALSE;
  BYTE saved[kUsiSize] = {}, initial[kUsiSize] = {};
  r = store_ReadUserSettingItems(printerData, saved);
  if (!r) return FALSE;
  UserParts user(context);
  memcpy(initial, saved, kUsiSize);
  r = store_InitUserSettingInfo(user.emptyDefault, user.text, initial) &&
      store_ApplyUserSettingInfo(printerData, initial, 0);
  if (r) r = store_WriteChunkedKind(printer, printerData, kPrinterDataBlockSize, kKindPrinterData);
  const BOOL back = store_ApplyUserSettingInfo(printerData, saved, 0);
  return r && back;
}

int pset_StubQuery(HANDLE) { return 0; }

}  // namespace pdrv
