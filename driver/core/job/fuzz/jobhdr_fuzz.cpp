// Fuzz entry: the job header builder over a description file of any
// bytes.  The input is written as the primary description C:\fuzz\F.DDD
// of the machine root; when the reader opens it, one header of zeroed
// settings is built into a slot of its bound (at most 1 MB) and one set,
// and everything is closed again.  Nothing may crash, hang, read or
// write out of bounds, or leave blocks of the reader behind.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "ddd_file.h"
#include "jobhdr.h"
#include "kernel32.h"
#include "settings_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pdrv;
  CreateDirectoryW(u"C:\\fuzz", nullptr);
  HANDLE f = CreateFileW(u"C:\\fuzz\\F.DDD", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD n = 0;
  WriteFile(f, data, DWORD(size), &n, nullptr);
  CloseHandle(f);
  DddFile primary{}, chained{};
  if (ddd_Open(u"C:\\fuzz\\F.DDD", &primary, &chained) != kDddOk) return 0;
  std::vector<BYTE> settings(kSettingsBlockSize), printerData(kPrinterDataBlockSize);
  const INT32 b = jobhdr_GetBufferSize(&primary, &chained);
  if (b > 4 && b <= (1 << 20)) {
    std::vector<char> slot(size_t(b) - 4);
    JobHeaderContext c{};
    c.settings = settings.data();
    c.printerData = printerData.data();
    c.documentName = u"Fuzz";
    c.writeJobStrings = 1;
    jobhdr_Build(&primary, &chained, &c, slot.data());
    JobHeaderSetInput in{&primary, &chained, settings.data(), printerData.data(), u"Fuzz", nullptr, FALSE,
                         nullptr, 0, nullptr};
    BYTE *set = nullptr;
    DWORD bytes = 0;
    if (jobhdr_BuildSet(&in, &set, &bytes) == 1 && set) GlobalFree(set);
  }
  ddd_ClosePair(&primary, &chained);
  return 0;
}
