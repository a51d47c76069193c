/*
 * spooler_reads.cpp - what the settings model reads of a printer through
 * the spooler: its driver file's directory as the spooler reports it, a
 * companion file named by the description file's name table, the model
 * configuration file, and the system forms.
 *
 * Both driver libraries carry these: the user-interface library over its
 * settings model, the rendering library over its own build of the
 * reader (each links its own dctx_Open).
 */
#include <string.h>

#include "config.h"
#include "ddd_query.h"
#include "driver_context.h"
#include "kernel32.h"
#include "paper_table.h"
#include "printer_level.h"
#include "printerdata.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

WCHAR *dctx_GetModelConfigPath(DriverContext *context) {
  if (!context || !context->primary.isLoaded) return nullptr;
  WCHAR dir[MAX_PATH + 1] = {};
  if (!util_GetDriverDirectory(dir, sizeof dir)) return nullptr;
  WCHAR *chained = nullptr;
  if (ddd_GetChainedName(&context->primary, &chained) != kDddOk) return nullptr;
  WCHAR *path = cfg_BuildModelConfigPath(dir, chained);
  ddd_MemFree(chained);
  return path;
}

WCHAR *pset_GetDriverDirectory(HANDLE printer) {
  BYTE *info = util_GetPrinterDriverInfo(printer, 2);
  if (!info) return nullptr;
  const WCHAR *path = ((const DRIVER_INFO_2W *)info)->pDriverPath;
  WCHAR *out = nullptr;
  const int n = path ? lstrlenW(path) : 0;
  int dll = -1;
  for (int i = 0; i + 4 <= n && dll < 0; ++i) {
    WCHAR part[5] = {path[i], path[i + 1], path[i + 2], path[i + 3], 0};
    CharUpperBuffW(part, 4);
    if (lstrcmpW(part, u".DLL") == 0) dll = i;
  }
  int slash = -1;
  for (int i = 0; i < dll; ++i)
    if (path[i] == u'\\') slash = i;
  if (slash >= 0 && (out = (WCHAR *)GlobalAlloc(GPTR, (slash + 2) * sizeof(WCHAR))) != nullptr)
    memcpy(out, path, (slash + 1) * sizeof(WCHAR));
  GlobalFree(info);
  return out;
}

WCHAR *pset_GetCompanionFilePath(HANDLE printer, WORD n) {
  WCHAR *dir = pset_GetDriverDirectory(printer);
  if (!dir) return nullptr;
  WCHAR *out = nullptr;
  DriverContext *context = dctx_Open(printer);
  WCHAR *name = nullptr;
  if (context && ddd_GetNamedString(&context->primary, n, &name) == kDddOk && name) {
    const int a = lstrlenW(dir), b = lstrlenW(name);
    if ((out = (WCHAR *)GlobalAlloc(GPTR, (a + b + 1) * sizeof(WCHAR))) != nullptr) {
      memcpy(out, dir, a * sizeof(WCHAR));
      memcpy(out + a, name, b * sizeof(WCHAR));
    }
  }
  ddd_MemFree(name);
  if (context) dctx_Close(context);
  GlobalFree(dir);
  return out;
}

SystemForms::SystemForms(HANDLE printer, const DriverContext *context) {
  DWORD needed = 0;
  rc = fdb_EnumSystemFormsOf(printer, context, &list, &needed, &count);
}

SystemForms::~SystemForms() {
  if (list) GlobalFree(list);
}

int fdb_EnumSystemForms(HANDLE printer, FORM_INFO_1W **forms, DWORD *needed, DWORD *count) {
  if (!forms || !needed || !count) return kFormNoMemory;
  *forms = nullptr;
  *needed = 0;
  *count = 0;
  DWORD need = 0, n = 0;
  if (EnumFormsW(printer, 1, nullptr, 0, &need, &n) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return kFormNone;
  auto *buf = (FORM_INFO_1W *)GlobalAlloc(GPTR, need);
  if (!buf) return kFormNoMemory;
  if (!EnumFormsW(printer, 1, (LPBYTE)buf, need, &need, &n)) {
    GlobalFree(buf);
    return kFormNone;
  }
  *forms = buf;
  *needed = need;
  *count = n;
  return kFormOk;
}

int fdb_EnumSystemFormsOf(HANDLE printer, const DriverContext *context, FORM_INFO_1W **forms, DWORD *needed,
                          DWORD *count) {
  const auto *kept = context ? static_cast<const KeptForms *>(context->forms) : nullptr;
  if (!kept || !kept->list) return fdb_EnumSystemForms(printer, forms, needed, count);
  if (!forms || !needed || !count) return kFormNoMemory;
  auto *copy = (FORM_INFO_1W *)GlobalAlloc(GPTR, kept->bytes);
  if (!copy) return kFormNoMemory;
  memcpy(copy, kept->list, kept->bytes);
  /* The names lie in the buffer: they move with it. */
  const BYTE *from = reinterpret_cast<const BYTE *>(kept->list);
  for (DWORD i = 0; i < kept->count; ++i) {
    const BYTE *name = reinterpret_cast<const BYTE *>(kept->list[i].pName);
    if (name >= from && name < from + kept->bytes)
      copy[i].pName = reinterpret_cast<LPWSTR>(reinterpret_cast<BYTE *>(copy) + (name - from));
  }
  *forms = copy;
  *needed = kept->bytes;
  *count = kept->count;
  return kFormOk;
}

BOOL fdb_IsBuiltinForm(HANDLE printer, WORD number) {
  SystemForms forms(printer);
  return forms.ok() && number >= 1 && number <= forms.count &&
         (forms.list[number - 1].Flags & FORM_BUILTIN) != 0;
}

int fdb_CopyFormName(HANDLE printer, WORD number, WCHAR **name) {
  if (!name) return kFormNoMemory;
  *name = nullptr;
  SystemForms forms(printer);
  if (!forms.ok()) return forms.rc == kFormNoMemory ? kFormNoMemory : kFormNone;
  if (number < 1 || number > forms.count) return kFormBeyond;
  const WCHAR *src = forms.list[number - 1].pName;
  if (!src) return kFormNoMemory;
  /* GlobalAlloc'd, as the contract says: callers release it with GlobalFree. */
  const size_t bytes = (size_t(lstrlenW(src)) + 1) * sizeof(WCHAR);
  *name = static_cast<WCHAR *>(GlobalAlloc(GMEM_FIXED, bytes));
  if (*name) memcpy(*name, src, bytes);
  return *name ? kFormOk : kFormNoMemory;
}

WCHAR *fdb_GetFormName(HANDLE printer, WORD number) {
  WCHAR *name = nullptr;
  return fdb_CopyFormName(printer, number, &name) == kFormOk ? name : nullptr;
}

}  // namespace pdrv
