/*
 * printer_events.cpp - the printer-level work of the user-interface
 * library (queries.h): the printer id, the refresh of the printer's
 * stored values, and the model's papers as printer forms.
 */
#include <string.h>

#include "advapi32.h"
#include "ddd_file.h"
#include "ddd_query.h"
#include "devq.h"
#include "fax.h"
#include "handover.h"
#include "kernel32.h"
#include "model.h"
#include "paper_table.h"
#include "papername.h"
#include "printer_level.h"
#include "queries.h"
#include "settings_blocks.h"
#include "userkey.h"
#include "winspool.h"

namespace pdrv {
namespace {

constexpr WORD kPaperKind = 10;                /* the description's paper nodes   */
constexpr WORD kUserSizePaper = 256;           /* the user-size paper, no form    */
constexpr DWORD kJobOwnerFeature = 0xFFFF002B; /* the companion job-owner component */

/* The custom paper number (1-20) of a user-defined paper id, 0 for
 * another paper. */
int CustomPaperNumber(WORD id) {
  if (id >= 262 && id <= 266)
    return id - 261;
  if (id >= 287 && id <= 301)
    return id - 281;
  return 0;
}

}  // namespace

void ddi_EnsurePrinterId(HANDLE printer) {
  BYTE id[16];
  if (!store_GetPrinterId(printer, id) && store_MakePrinterId(printer, id))
    store_SetPrinterId(printer, id);
}

BOOL ddi_AddForm(HANDLE printer, const DddNode *paper, const WCHAR *name, bool userDefined) {
  if (!paper || !name)
    return FALSE;
  FORM_INFO_1W form{};
  form.Flags = FORM_PRINTER;
  form.pName = const_cast<LPWSTR>(name);
  if (userDefined) {
    form.Size = {210000, 297000};
  } else {
    SHORT x = 0, y = 0;
    ddd_GetPaperMinSize(paper, &x, &y);
    form.Size = {LONG(x) * 100, LONG(y) * 100};
  }
  DddLimits m{};
  ddd_GetPaperMargins(paper, &m);
  form.ImageableArea = {LONG(m.x1) * 100, LONG(m.y2) * 100, form.Size.cx - LONG(m.x2) * 100,
                        form.Size.cy - LONG(m.y1) * 100};
  return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form));
}

int ddi_AddMissingForms(HANDLE printer, DriverContext *context) {
  if (!printer || !context)
    return 0;
  int result = 1;
  for (WORD position = 1; position != 0; ++position) {
    DddNode *node = nullptr;
    if (ddd_ReadNodeByIndex(1, &context->primary, &context->chained, kPaperKind, position, &node) != kDddOk || !node)
      break;
    const WORD id = node->id;
    if (id != kUserSizePaper && !fdb_IsBuiltinForm(printer, id)) {
      const int custom = CustomPaperNumber(id);
      WCHAR name[64] = {};
      if (custom) {
        util_FormatCustomPaperName(nullptr, custom, name, 64);
      } else if (const WCHAR *t = ddd_GetNodeText(node)) {
        lstrcpynW(name, t, 64);
      }
      DWORD needed = 0;
      if (name[0] && !GetFormW(printer, name, 1, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER &&
          !ddi_AddForm(printer, node, name, custom != 0))
        result = 0;
    }
    dctx_FreeNode(node);
  }
  return result;
}

bool upg_RefreshPrinterValues(HANDLE printer, DriverContext *context) {
  BYTE *printerData = static_cast<BYTE *>(GlobalAlloc(GPTR, kPrinterDataBlockSize));
  BYTE *ext = static_cast<BYTE *>(GlobalAlloc(GPTR, kExtensionBlockSize));
  bool ok = printerData && ext && pset_LoadPrinterData(printer, printerData, context) &&
            pset_InitializePrinterData(printer, printerData, context, 1);
  if (ok) {
    const std::u16string root = store_GetRootText(context, 0);
    BYTE *fax = nullptr, *tmb = nullptr;
    DWORD tmbLength = 0;
    if (!store_LoadTransferData(printer, root.c_str(), nullptr, 2, &fax, ext, &tmb, &tmbLength,
                                &store_GetDefaultExtension))
      store_GetDefaultExtension(printer, ext);
    WORD count = 0;
    if (fax)
      memcpy(&count, fax + kFaxCountOffset, 2);
    if (count > kFaxMaxDestinations) { /* not a list the store can have written: not kept */
      GlobalFree(fax);
      fax = nullptr;
    }
    const DWORD faxBytes = fax ? fax_ListBytes(count) : 0;
    ok = store_SaveTransferData(printer, root.c_str(), nullptr, 2, fax, WORD(faxBytes), ext, tmb, tmbLength);
    if (fax)
      GlobalFree(fax);
    if (tmb)
      GlobalFree(tmb);
  }
  if (ok) {
    const DWORD owner = util_HasDeviceFeature(&context->primary, kJobOwnerFeature) ? 1 : 0;
    ok = SetPrinterDataW(printer, const_cast<LPWSTR>(u"SupportJobOwnerTool"), REG_DWORD,
                         reinterpret_cast<LPBYTE>(const_cast<DWORD *>(&owner)), 4) == ERROR_SUCCESS;
  }
  if (ok)
    util_EnsureFontSubTable(printer, context);
  if (printerData)
    GlobalFree(printerData);
  if (ext)
    GlobalFree(ext);
  return ok;
}

}  // namespace pdrv
