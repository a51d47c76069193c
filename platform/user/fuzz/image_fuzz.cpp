/*
 * image_fuzz.cpp - fuzz entry of image files (LoadImage with
 * LR_LOADFROMFILE: .ico and .bmp as side pictures and icons arrive): the
 * input is the file, loaded as an icon at its own size and at 16 x 16 and
 * as a bitmap, each read bounded by the file.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz_root.h"
#include "pl/root.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!pl::test::FuzzMachineRoot()) return 0;
  HANDLE f = CreateFileW(u"C:\\fuzz.img", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD n = 0;
  WriteFile(f, data, DWORD(size), &n, nullptr);
  CloseHandle(f);
  for (int side : {0, 16}) {
    if (HANDLE i = LoadImageW(nullptr, u"C:\\fuzz.img", IMAGE_ICON, side, side, LR_LOADFROMFILE)) {
      DestroyIcon(static_cast<HICON>(i));
    }
  }
  if (HANDLE b = LoadImageW(nullptr, u"C:\\fuzz.img", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) DeleteObject(b);
  return 0;
}
