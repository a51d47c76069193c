/*
 * driver_open.cpp - opening the driver context of a printer: its
 * description pair (the driver's data file), the model's Special1
 * customisation and DME defaults from the model configuration file.
 *
 * This is the part of the driver context that needs the spooler and the
 * driver utilities (driver directory, configuration files, locale), so
 * it lives in the settings library of the user-interface library; the
 * rendering library's build opens its pair with dctx_OpenFile.
 */
#include "config.h"
#include "ddd_query.h"
#include "dme.h"
#include "driver_context.h"
#include "kernel32.h"
#include "printerdata.h"
#include "resfile.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

namespace {

/* The driver utilities' answers for the fixed default overrides. */
int LocalePaperSystem() { return util_GetLocalePaperSystem(TRUE); }
const DddDefaultOps kDefaultOps = {LocalePaperSystem, util_GetLocalePaperSeries, util_GetLocale8K16KSwitch,
                                   util_GetUiLanguageId, util_TestFeatureBit};

/* Releases what dctx_Open loaded into the context. */
void ReleaseParts(DriverContext *c) {
  cfg_FreeSpecialSettings((SpecialSettings *)c->special);
  dme_Free((DmeDefaults *)c->dme);
  c->special = nullptr;
  c->dme = nullptr;
}

/* One row of the DEVMODE field table: the DM_ bit and its masks for the
 * Windows columns 257, 258, 513, 514. */
struct FieldRow {
  DWORD bit;      /* DM_ bit                     */
  BYTE masks[4];  /* per version column          */
};
constexpr FieldRow kFieldRows[] = {
    {DM_ORIENTATION, {3, 3, 3, 3}}, {DM_PAPERSIZE, {3, 3, 3, 3}},    {DM_SCALE, {3, 3, 3, 3}},
    {DM_COPIES, {3, 3, 3, 3}},      {DM_DEFAULTSOURCE, {3, 3, 3, 3}}, {DM_PRINTQUALITY, {3, 3, 3, 3}},
    {DM_COLOR, {3, 3, 3, 3}},       {DM_DUPLEX, {3, 3, 3, 3}},        {DM_YRESOLUTION, {3, 3, 3, 3}},
    {DM_TTOPTION, {3, 3, 3, 3}},    {DM_COLLATE, {3, 3, 3, 3}},       {DM_FORMNAME, {0, 0, 3, 3}},
    {DM_ICMMETHOD, {7, 7, 7, 7}},   {DM_ICMINTENT, {7, 7, 7, 7}},     {DM_MEDIATYPE, {7, 7, 7, 7}},
    {DM_DITHERTYPE, {7, 7, 7, 7}},
};

}  // namespace

int dctx_GetDevmodeFields(DriverContext *context, DWORD *fields, DWORD selector) {
  if (!fields) return 0;
  *fields = 0;
  WORD code = 0;
  if (util_GetWindowsVersionCode(&code) != 1) return 0;
  int column = code == 257 ? 0 : code == 258 ? 1 : code == 513 ? 2 : code == 514 ? 3 : -1;
  if (column < 0) return 0;
  DWORD modern = 0;
  int m = util_IsModernWindows(&modern);
  if (m < 0) return 0;
  WORD byte7 = dctx_GetHeaderByte7(context);
  const bool extended = m == 1 && byte7 != 0 && byte7 != 0xFFFF;
  for (const FieldRow &r : kFieldRows) {
    const BYTE mask = r.masks[column];
    if (!(mask & selector)) continue;
    if ((mask & 4) && !extended) continue;
    *fields |= r.bit;
  }
  return 1;
}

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

DriverContext *dctx_Open(HANDLE printer) {
  if (!printer) return nullptr;
  ddd_SetDefaultOps(&kDefaultOps);
  auto *info = (DRIVER_INFO_2W *)util_GetPrinterDriverInfo(printer, 2);
  if (!info) return nullptr;
  DriverContext *c = info->pDataFile && info->pDataFile[0] ? dctx_OpenFile(info->pDataFile, printer) : nullptr;
  GlobalFree(info);
  if (!c) return nullptr;
  c->releaseParts = ReleaseParts;
  WCHAR *config = dctx_GetModelConfigPath(c);
  int error = 0;
  WCHAR *model = dctx_GetModelName(c, &error);
  if (config && model) {
    c->special = cfg_LoadSpecialSettings(model, config);
  }
  if (config) c->dme = dme_Load(config, 1);
  ddd_MemFree(model);
  GlobalFree(config);
  return c;
}

}  // namespace pdrv
