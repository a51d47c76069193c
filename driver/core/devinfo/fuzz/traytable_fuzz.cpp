// Fuzz entry: the printer's tray table ("LM_InputTray" as the language
// monitor answers it) of any bytes: every tray key of every row the
// table claims, and one beyond, is read.  Nothing may be read outside
// the bytes given.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "devinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pdrv;
  /* A copy of exactly `size` bytes, so a read past them is caught. */
  std::vector<BYTE> table(data, data + size);
  const BYTE *t = table.empty() ? nullptr : table.data();
  const DWORD rows = devq_TrayTableRows(t, DWORD(size));
  const struct {
    const WCHAR *key;
    int kind;
  } keys[] = {{u"NumberOfInputTray", kDevqInteger},
              {u"InputTrayIndex", kDevqInteger},
              {u"InputTrayMediaDirection", kDevqInteger},
              {u"InputTrayMediaDimFeedDirChosen", kDevqInteger},
              {u"InputTrayMediaDimXFeedDirChosen", kDevqInteger},
              {u"InputTrayMediaType", kDevqText},
              {u"InputTrayIndex", kDevqText}};
  for (DWORD r = 0; r <= rows && r < 0x10000; ++r) {
    for (const auto &k : keys) {
      WCHAR out[kDevqTextUnits];
      devq_TrayTableValue(t, DWORD(size), k.kind, k.key, WORD(r), out);
    }
  }
  return 0;
}
