/*
 * images.cpp - fuzz entry of image files (LoadImage with
 * LR_LOADFROMFILE: .ico and .bmp as side pictures and icons arrive): the
 * input is the file, loaded as an icon at its own size and at 16 x 16 and
 * as a bitmap, each read bounded by the file.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!pl::test::FuzzPutFile(u"C:\\fuzz.img", data, size)) return 0;
  for (int side : {0, 16}) {
    if (HANDLE i = LoadImageW(nullptr, u"C:\\fuzz.img", IMAGE_ICON, side, side, LR_LOADFROMFILE)) {
      DestroyIcon(static_cast<HICON>(i));
    }
  }
  if (HANDLE b = LoadImageW(nullptr, u"C:\\fuzz.img", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) DeleteObject(b);
  return 0;
}
