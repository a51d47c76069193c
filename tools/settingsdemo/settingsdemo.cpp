// settingsdemo - the settings model on a printer of the sample model, for
// the demo: adds the sample driver (its files already in the driver
// folder, as `machine init` leaves them) and a printer of it ("QV
// Sample", reused when it exists), fills the printer's settings with the
// model's defaults, shows the public fields, merges an application's
// DEVMODE asking for Letter and two copies and shows every item the merge
// changed.
//
//   settingsdemo          the demo step
//   settingsdemo --help   this text; no other argument is taken
//
// Exit code: 0 the merge succeeded, 1 a step failed, 2 a usage error.
#include <stdio.h>
#include <string.h>

#include <string>

#include "conversion.h"
#include "defaults.h"
#include "devm_merge.h"
#include "driver_context.h"
#include "item_access.h"
#include "item_table.h"
#include "pl/le.h"
#include "pl/spoolhook.h"
#include "sample_files.h"
#include "settings_blocks.h"
#include "tool_error.h"
#include "tool_sample.h"
#include "util.h"
#include "windows.h"
#include "winspool.h"

using namespace pdrv;

namespace {

/* The item's value as text: a number, or a text in quotes. */
std::string Shown(WORD ddmid, const DEVMODEW *dm, const BYTE *pd) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  if (ddm_GetItem(ddmid, dm, pd, &type, &size, &value) != kItemOk) return "?";
  if (type == kTypeText) {
    /* A text of the packed blocks may start at an odd address. */
    const BYTE *t = (const BYTE *)(ULONG_PTR)value;
    std::string s = "\"";
    for (INT32 i = 0; i * 2 < size && pl_get16(t + 2 * i); ++i) {
      const WCHAR c = pl_get16(t + 2 * i);
      s += c < 0x80 ? char(c) : '?';
    }
    return s + "\"";
  }
  if (type == kTypeLogFont) return "(font)";
  return std::to_string(ddm_ValueToInt(type, &value));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("usage: settingsdemo | settingsdemo --help\n"
           "exit code: 0 the merge succeeded, 1 a step failed, 2 a usage error\n");
    return tool::kExitOk;
  }
  if (argc != 1) {
    fprintf(stderr, "usage: settingsdemo | settingsdemo --help (no other argument)\n");
    return tool::kExitUsage;
  }
  // The demo's printer lives in this process's own spooler: the step runs
  // before the spooler service's.
  pl::SpoolerUseInProcess();
  HANDLE printer = tool::SamplePrinter("settingsdemo", u"QV Sample");
  if (!printer) {
    return tool::kExitFailed;
  }
  // The driver code works from the installed driver's folder.
  WCHAR dir[MAX_PATH];
  DWORD need = 0;
  if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, (LPBYTE)dir, sizeof dir, &need)) {
    const std::u16string module = std::u16string(dir) + u"\\3\\" + qvsample::kConfigFileName;
    HMODULE m = LoadLibraryExW(module.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m) util_SetModuleHandle(m);
  }
  DriverContext *context = dctx_Open(printer);
  if (!context) {
    ClosePrinter(printer);
    return tool::Say("settingsdemo", "no driver context for the printer");
  }
  static SettingsBlock out, before;
  static PrinterDataBlock pd;
  DEVMODEW *o = &out.dm.pub;
  devm_BuildDefaults(context, o, pd.bytes, u"QV Sample");
  // What the spooler stores for a new printer: the conversion core's
  // driver default (CDM_DRIVER_DEFAULT), the first 1576 bytes of the block.
  static SettingsBlock converted;
  INT32 size = kPrivateDevmodeSize;
  const int mode4 = devm_ConvertCore(u"QV Sample", context, nullptr, &converted.dm.pub, &size, kConvertDefaultMode);
  printf("default DEVMODE of \"QV Sample\" (driver default: %d, %d bytes, %s the built defaults; public fields as items):\n",
         mode4, int(size), memcmp(&converted, &out, kPrivateDevmodeSize) == 0 ? "equal to" : "unlike");
  o = &converted.dm.pub;
  for (WORD id = 1; id <= 25; ++id) printf("  item %3u = %s\n", id, Shown(id, o, pd.bytes).c_str());
  o = &out.dm.pub;
  before = out;

  DEVMODEW in{};
  in.dmSpecVersion = 1025;
  in.dmSize = sizeof in;
  in.dmFields = DM_PAPERSIZE | DM_COPIES;
  in.dmPaperSize = 1; /* DMPAPER_LETTER */
  in.dmCopies = 2;
  const int merged = devm_MergeWithLog(context, o, &in, pd.bytes, printer, kOpCheck);
  printf("merged an application DEVMODE asking for Letter and 2 copies: %d\n", merged);
  for (int r = 0; r < kSettingItemRangeCount; ++r) {
    const SettingItemRange &range = kSettingItemTable[r];
    if (range.location == kLocPrinterData) continue;
    for (const SettingItemDesc *d = range.items; d->ddmid; ++d) {
      const std::string was = Shown(d->ddmid, &before.dm.pub, pd.bytes), now = Shown(d->ddmid, o, pd.bytes);
      if (was != now) printf("  item %4u: %s -> %s\n", d->ddmid, was.c_str(), now.c_str());
    }
  }
  dctx_Close(context);
  ClosePrinter(printer);
  if (merged != TRUE) {
    return tool::Say("settingsdemo", "the merge failed");
  }
  return tool::kExitOk;
}
