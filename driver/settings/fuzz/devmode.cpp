/*
 * devmode.cpp - fuzz entry of the settings an application or a store hands
 * the driver: a DEVMODE through merge, validation and conversion (modes 1
 * and 4) and the upgrade of old layouts; a PrinterData block through its
 * upgrade; the settings transfer file; a stored favorite.
 *
 * Set-up: the sample driver and a printer of it in the layer's spooler
 * (in process), its driver context, its default DEVMODE and printer data.
 * Input: byte 0 picks the road, byte 1 its variant; the rest is the
 * outside bytes.  A DEVMODE is handed over in a block at least as long as
 * its dmSize + dmDriverExtra say (what an application owns), zero-padded;
 * every other input is handed over exactly as long as it is.
 */
#include <string.h>

#include <vector>

#include "conversion.h"
#include "ddd_query.h"
#include "devm_merge.h"
#include "devm_upgrade.h"
#include "driver_context.h"
#include "favorite.h"
#include "fuzz.h"
#include "pl/le.h"
#include "printer_level.h"
#include "pset_upgrade.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "transfer.h"
#include "userkey.h"
#include "validation.h"
#include "windows.h"

using namespace pdrv;

namespace {
qvtest::SamplePrinter *g_printer;  /* the printer, for the process's life */
DriverContext *g_context;          /* its driver context                  */
std::vector<BYTE> g_defaults;      /* its default DEVMODE (mode 4)        */
std::vector<BYTE> g_printerData;   /* its PrinterDataBlock                */
const WCHAR kTransfer[] = u"C:\\fuzz.tfr";

/* The input as an application's DEVMODE: a block covering what it declares. */
std::vector<BYTE> AsDevmode(const uint8_t *data, size_t size) {
  std::vector<BYTE> b(data, data + size);
  if (b.size() < sizeof(DEVMODEW)) b.resize(sizeof(DEVMODEW));
  size_t declared = size_t(pl_get16(&b[offsetof(DEVMODEW, dmSize)])) + pl_get16(&b[offsetof(DEVMODEW, dmDriverExtra)]);
  if (declared > b.size()) b.resize(declared);
  return b;
}

void Merge(const uint8_t *data, size_t size, BYTE variant) {
  std::vector<BYTE> in = AsDevmode(data, size);
  std::vector<BYTE> out = g_defaults, pd = g_printerData;
  out.resize(kSettingsBlockSize);
  devm_Merge(g_context, reinterpret_cast<DEVMODEW *>(out.data()), reinterpret_cast<const DEVMODEW *>(in.data()),
             pd.data(), g_printer->handle(), (variant & 1) ? 16 : 2);
  if (variant & 2) rule_ValidateSettings(g_printer->handle(), g_context, reinterpret_cast<DEVMODEW *>(out.data()),
                                         pd.data());
}

void Convert(const uint8_t *data, size_t size, BYTE variant) {
  std::vector<BYTE> in = AsDevmode(data, size);
  std::vector<BYTE> out(kSettingsBlockSize);
  INT32 n = INT32(out.size());
  devm_ConvertCore(g_printer->name().c_str(), g_context, reinterpret_cast<const DEVMODEW *>(in.data()),
                   reinterpret_cast<DEVMODEW *>(out.data()), &n, (variant & 1) ? 4 : 1);
}

void Favorite(const uint8_t *data, size_t size) {
  WCHAR *root = nullptr;
  if (ddd_ReadHeaderString(&g_context->primary, 33, 0, &root) != kDddOk || !root) {
    ddd_MemFree(root);
    return;
  }
  store_SetUserValue(g_printer->handle(), root, data, DWORD(size), REG_BINARY, u"Favorite\\UserSel01", u"DEVMODE");
  ddd_MemFree(root);
  std::vector<BYTE> current = g_defaults, settings(kSettingsBlockSize);
  current.resize(kSettingsBlockSize);
  WCHAR name[64], comment[64];
  DWORD flag = 0;
  store_ReadFavorite(g_printer->handle(), g_context, current.data(), g_printerData.data(), 1, settings.data(), name,
                     comment, 64, &flag, 32);
}
}  // namespace

extern "C" int PlFuzzSetUp(void) {
  g_printer = new qvtest::SamplePrinter();
  if (!g_printer->ok()) return 1;
  g_context = dctx_Open(g_printer->handle());
  if (!g_context) return 1;
  g_defaults.resize(kSettingsBlockSize);
  INT32 n = INT32(g_defaults.size());
  devm_ConvertCore(g_printer->name().c_str(), g_context, nullptr, reinterpret_cast<DEVMODEW *>(g_defaults.data()), &n,
                   4);
  g_printerData.resize(kPrinterDataBlockSize);
  return pset_LoadPrinterData(g_printer->handle(), g_printerData.data(), g_context) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const BYTE road = data[0] % 6, variant = data[1];
  data += 2;
  size -= 2;
  switch (road) {
    case 0: Merge(data, size, variant); break;
    case 1: Convert(data, size, variant); break;
    case 2: {
      std::vector<BYTE> out(kSettingsBlockSize);
      std::vector<BYTE> stored(data, data + size);
      devm_UpgradeForPrinter(g_printer->handle(), stored.empty() ? nullptr : stored.data(), DWORD(size), out.data());
      break;
    }
    case 3: {
      std::vector<BYTE> out(kPrinterDataBlockSize);
      std::vector<BYTE> block(data, data + size);
      pset_UpgradePrinterData(block.empty() ? nullptr : block.data(), DWORD(size), out.data(), g_context);
      break;
    }
    case 4: {
      if (!pl::test::FuzzPutFile(kTransfer, data, size)) break;
      std::vector<BYTE> ext(kExtensionBlockSize);
      BYTE *fax = nullptr, *tmb = nullptr;
      DWORD tmbLength = 0;
      if (store_ReadTransferFile(kTransfer, (variant & 1) ? &fax : nullptr, ext.data(), (variant & 2) ? &tmb : nullptr,
                                 (variant & 2) ? &tmbLength : nullptr)) {
        if (fax) GlobalFree(fax);
        if (tmb) GlobalFree(tmb);
      }
      break;
    }
    default: Favorite(data, size); break;
  }
  return 0;
}
