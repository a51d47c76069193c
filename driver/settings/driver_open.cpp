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

}  // namespace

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
