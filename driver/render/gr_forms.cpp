/*
 * gr_forms.cpp - the rendering library's own small settings helpers
 * (dmalink.h): description-node accessors, the printer's forms by name
 * and by position, and text and memory helpers.
 *
 * A form copied by position carries its name behind it in a fixed room
 * of 32 units: a longer name is cut to 31 and terminated.
 */
#include <string.h>

#include <vector>

#include "dmalink.h"
#include "kernel32.h"
#include "paper_table.h"
#include "settings_blocks.h"
#include "util.h"

namespace pdrv {

namespace {
/* Room of a copied form's name behind its record (units). */
constexpr DWORD kFormNameUnits = 32;
/* Format version from which ranges and papers carry their extra fields. */
constexpr DWORD kRangeFieldsFormat = 0x200;

DWORD ProcessFormat() {
  SlotGuard g(kSlotDescription);
  return ddd_GetProcessFormatVersion();
}

WORD Tenths(LONG microns) { return WORD((microns + 50) / 100); }
}  // namespace

/* ---- description nodes ---- */

WORD ddd_GetRangeNodeWord(const DddNode *node, WORD *out) {
  if (!node || !out || node->kind != 5) return 1;
  *out = node->w[1];
  return 0;
}

WORD ddd_GetRangeNodeFlag(const DddNode *node, BYTE *out) {
  if (!node || !out || (node->kind != 5 && node->kind != 6)) return 1;
  if (ProcessFormat() < kRangeFieldsFormat) return 1;
  *out = node->b[0];
  return 0;
}

WORD ddd_GetPaperFlags(const DddNode *node) {
  if (!node || node->kind != 10) return 0;
  return node->w[3];
}

WORD ddd_GetPaperRangeEx(const DddNode *node, BYTE *mode, const SHORT **first, const SHORT **second) {
  if (!node || !mode || !first || !second || node->kind != 10) return 1;
  if (ddd_PairFormatVersion(node->file) < kRangeFieldsFormat) return 1;
  *mode = node->b[1];
  *first = &node->lim[3].x1;
  *second = &node->lim[3].x2;
  return 0;
}

/* ---- forms ---- */

int fdb_GetForm(HANDLE printer, const WCHAR *name, FORM_INFO_1W **out) {
  if (!out) return kFormNoMemory;
  *out = nullptr;
  if (!printer || !name) return kFormNoMemory;
  DWORD need = 0;
  if (GetFormW(printer, const_cast<LPWSTR>(name), 1, nullptr, 0, &need)) return kFormNone;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return kFormBeyond;
  auto *block = static_cast<FORM_INFO_1W *>(GlobalAlloc(GPTR, need));
  if (!block) return kFormNoMemory;
  if (!GetFormW(printer, const_cast<LPWSTR>(name), 1, reinterpret_cast<LPBYTE>(block), need, &need)) {
    GlobalFree(block);
    return kFormNone;
  }
  *out = block;
  return kFormOk;
}

int fdb_GetFormByIndex(HANDLE printer, DWORD n, FORM_INFO_1W **out) {
  if (!out) return kFormNoMemory;
  *out = nullptr;
  if (!printer || n == 0) return kFormNoMemory;
  SystemForms forms(printer);
  if (forms.rc == kFormNoMemory) return kFormNoMemory;
  if (!forms.ok() || forms.count == 0) return kFormNone;
  if (n > forms.count) return kFormBeyond;
  auto *block = static_cast<BYTE *>(GlobalAlloc(GPTR, sizeof(FORM_INFO_1W) + kFormNameUnits * sizeof(WCHAR)));
  if (!block) return kFormNoMemory;
  auto *form = reinterpret_cast<FORM_INFO_1W *>(block);
  *form = forms.list[n - 1];
  auto *name = reinterpret_cast<WCHAR *>(block + sizeof(FORM_INFO_1W));
  util_CopyWideTextPadded(name, forms.list[n - 1].pName ? forms.list[n - 1].pName : u"", kFormNameUnits);
  form->pName = name;
  *out = form;
  return kFormOk;
}

int fdb_GetFormSize(HANDLE printer, const WCHAR *name, DWORD index, FormGeometry *out) {
  if (!printer || !out) return kFormNoMemory;
  FORM_INFO_1W *form = nullptr;
  const int rc = name ? fdb_GetForm(printer, name, &form) : fdb_GetFormByIndex(printer, index, &form);
  if (rc != kFormOk) return rc;
  out->width = Tenths(form->Size.cx);
  out->height = Tenths(form->Size.cy);
  out->left = Tenths(form->ImageableArea.left);
  out->top = Tenths(form->ImageableArea.top);
  out->right = Tenths(form->ImageableArea.right);
  out->bottom = Tenths(form->ImageableArea.bottom);
  GlobalFree(form);
  return kFormOk;
}

WORD fdb_FindBuiltinForm(HANDLE printer, const WCHAR *name) {
  if (!printer || !name) return 0;
  SystemForms forms(printer);
  if (!forms.ok()) return 0;
  for (DWORD i = 0; i < forms.count; ++i)
    if (forms.list[i].pName && lstrcmpW(forms.list[i].pName, name) == 0)
      return (forms.list[i].Flags & FORM_BUILTIN) ? WORD(i + 1) : 0;
  return 0;
}

/* ---- text and memory ---- */

void *util_ReallocGlobal(void *block, SIZE_T oldLength, SIZE_T newSize) {
  void *fresh = GlobalAlloc(GPTR, newSize);
  if (!fresh) return nullptr;
  if (block) {
    memcpy(fresh, block, oldLength < newSize ? oldLength : newSize);
    GlobalFree(block);
  }
  return fresh;
}

void util_CopyWideTextPadded(WCHAR *destination, const WCHAR *source, SIZE_T capacity) {
  if (!destination || capacity == 0) return;
  SIZE_T i = 0;
  for (; source && i + 1 < capacity && source[i]; ++i) destination[i] = source[i];
  for (; i < capacity; ++i) destination[i] = 0;
}

namespace {
/* The whole text (length bytes, -1 up to its zero) in the ANSI code page. */
std::vector<WCHAR> Widen(const char *text, int length) {
  const int need = MultiByteToWideChar(GetACP(), 0, text, length, nullptr, 0);
  std::vector<WCHAR> wide(need > 0 ? size_t(need) : 0);
  if (need > 0) MultiByteToWideChar(GetACP(), 0, text, length, wide.data(), need);
  return wide;
}
}  // namespace

int util_AnsiToWideInto(WCHAR *destination, int capacityBytes, int *written, const char *text, int length) {
  int units = 0;
  if (destination && capacityBytes >= 2 && text && length != 0) {
    const std::vector<WCHAR> wide = Widen(text, length);
    units = int(wide.size()) < capacityBytes / 2 ? int(wide.size()) : capacityBytes / 2;
    memcpy(destination, wide.data(), size_t(units) * sizeof(WCHAR));
  }
  if (written) *written = 2 * units;
  return 2 * units;
}

WCHAR *util_AnsiToWideFixed(WCHAR *destination, const char *text, int units) {
  if (!destination || !text) return destination;
  if (units < 1) units = lstrlenA(text) + 1;
  const std::vector<WCHAR> wide = Widen(text, -1);
  const int n = int(wide.size()) < units ? int(wide.size()) : units;
  memcpy(destination, wide.data(), size_t(n) * sizeof(WCHAR));
  destination[units - 1] = 0;
  return destination;
}

void devm_CopyExtensionBlock(BYTE *destination, const BYTE *source) {
  if (destination && source)
    memcpy(destination + kExtensionBlockOffset, source + kExtensionBlockOffset, kExtensionBlockSize);
}

}  // namespace pdrv
