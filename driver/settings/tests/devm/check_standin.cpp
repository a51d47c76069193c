// Stand-in for the value check of the settings defaults, which another
// module of the tree provides; it answers the checks these tests reach
// (the DEVMODE header and a few public fields) as that module does, and
// goes once the defaults land.
#include "devm_sync.h"
#include "devm_items.h"

namespace pdrv {

int devm_CheckItemValue(DriverContext *context, WORD ddmid, DEVMODEW *devmode, BYTE *printerData, int operation) {
  (void)context;
  devm::Read r;
  if (!devm::Get(ddmid, devmode, printerData, &r)) return 0;
  const INT32 v = r.Int();
  switch (ddmid) {
    case 2: return operation != kCheckOptions || v == 1025;
    case 4: return operation != kCheckOptions || v == 220 || v == 212 || v == 1576;
    case 5: return operation != kCheckOptions || v == 1356 || v == 5356;
    case 258: return operation != kCheckOptions || v == 8592;
    case 259: return 1;
    case 7: return v == 1 || v == 2;
    case 11: return v > 0;
    case 12: return operation == kCheckOptions ? v >= 1 && v <= 999 : v > 0;
    case 15: return v == 1 || v == 2;
    case 16: return v >= 1 && v <= 3;
    case 17: return v >= 1 && v <= 4;
    case 18: return v == 0 || v == 1;
    default: return 1;
  }
}

}  // namespace pdrv
