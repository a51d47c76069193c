// Fuzz entry: the answers the document events parse from outside the
// library, and the error formatter's format.  The first byte chooses:
//   0  the companion's account answer (zero-separated "name=value"
//      strings in at most 1024 bytes) into a PrinterDataBlock
//   1  the rendering library's 768-byte annotation answer into lines
//   2  a format (UTF-16) for devq_FormatError into a small buffer
// Nothing may crash or read or write out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "docevent.h"
#include "queries.h"
#include "records.h"
#include "settings_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pdrv;
  if (size < 1)
    return 0;
  const uint8_t mode = data[0] % 3;
  ++data, --size;
  if (mode == 0) {
    std::vector<BYTE> answer(data, data + size);
    std::vector<BYTE> printerData(kPrinterDataBlockSize);
    const DWORD features[3] = {0x40000000, 0, 0};
    ddi_ApplyAccountAnswer(answer.data(), DWORD(answer.size()), features, printerData.data());
  } else if (mode == 1) {
    BYTE answer[kAnnotationDataSize] = {};
    memcpy(answer, data, size < sizeof answer ? size : sizeof answer);
    ddi_BuildAnnotationLines(answer, u" page");
  } else {
    std::vector<WCHAR> format(size / 2 + 1, 0);
    memcpy(format.data(), data, (size / 2) * 2);
    WCHAR out[16];
    DWORD needed = 0;
    devq_FormatError(nullptr, out, 16, &needed, format.data(),
                     {{DevqArg::kText, u"x", 0}, {DevqArg::kNumber, nullptr, -5}});
    devq_FormatError(nullptr, nullptr, 0, &needed, format.data());
  }
  return 0;
}
