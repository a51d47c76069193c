/*
 * dib.cpp - fuzz entry of packed DIBs (what description files and
 * resources hand to CreateDIBitmap and SetDIBits): the checked header
 * decides, and a DIB that passes is read into bitmaps of three depths,
 * drawn with StretchDIBits and read back with GetDIBits, never beyond
 * the input.
 */
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "fuzz.h"
#include "pl/gdi.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  /* The first byte chooses the colour use, the rest is the DIB. */
  if (size < 1) return 0;
  const UINT usage = (data[0] & 1) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  std::vector<uint8_t> dib(data + 1, data + size); /* exactly the input: overreads show */
  pl::DibInfo info;
  if (!pl::CheckDib(dib.data(), dib.size(), true, usage, &info)) return 0;
  if (info.width > 4096 || info.height > 4096) return 0;
  const auto *bmi = reinterpret_cast<const BITMAPINFO *>(dib.data());
  const uint8_t *bits = dib.data() + info.bitsOffset;
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  for (UINT depth : {1u, 8u, 32u}) {
    HBITMAP bm = CreateBitmap(info.width, info.height, 1, depth, nullptr);
    SetDIBits(mem, bm, 0, UINT(info.height), bits, bmi, usage);
    HGDIOBJ old = SelectObject(mem, bm);
    StretchDIBits(mem, 0, 0, info.width / 2 + 1, info.height / 2 + 1, 0, 0, info.width, info.height, bits, bmi, usage,
                  SRCCOPY);
    SelectObject(mem, old);
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD c[256];
    } out{};
    out.h.biSize = sizeof out.h;
    out.h.biWidth = info.width;
    out.h.biHeight = info.height;
    out.h.biPlanes = 1;
    out.h.biBitCount = 32;
    std::vector<uint8_t> back(size_t(info.width) * 4 * size_t(info.height));
    GetDIBits(mem, bm, 0, UINT(info.height), back.data(), reinterpret_cast<BITMAPINFO *>(&out), DIB_RGB_COLORS);
    DeleteObject(bm);
  }
  HBITMAP ddb = CreateDIBitmap(screen, &bmi->bmiHeader, CBM_INIT, bits, bmi, usage);
  if (ddb) DeleteObject(ddb);
  DeleteDC(mem);
  DeleteDC(screen);
  return 0;
}
