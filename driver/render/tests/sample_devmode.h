/*
 * sample_devmode.h - test helper: the 5576-byte DEVMODE of the sample
 * model's defaults as the document events hand it to the rendering
 * library (settings block with the public size's extra, a 24-byte
 * trailer) at print quality `dpi`, and the write of items into a
 * DEVMODE or settings block.
 */
#ifndef PDRV_RENDER_TESTS_SAMPLE_DEVMODE_H
#define PDRV_RENDER_TESTS_SAMPLE_DEVMODE_H

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "defaults.h"
#include "driver_context.h"
#include "gdi32.h"
#include "kernel32.h"
#include "item_access.h"
#include "settings_blocks.h"

namespace qvtest {

inline std::vector<BYTE> SampleDevmode(HANDLE printer, SHORT dpi = 600) {
  std::vector<BYTE> dm(pdrv::kDevmodeWithTrailerSize, 0);
  std::vector<BYTE> printerData(pdrv::kPrinterDataBlockSize, 0);
  pdrv::DriverContext *c = pdrv::dctx_Open(printer);
  EXPECT_NE(c, nullptr);
  EXPECT_NE(pdrv::devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), printerData.data(), u"QV Sample"),
            0);
  pdrv::dctx_Close(c);
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  d->dmDriverExtra = WORD(pdrv::kDevmodeWithTrailerSize - pdrv::kPublicDevmodeSize);
  d->dmPrintQuality = dpi;
  const WORD trailer = 24;
  memcpy(dm.data() + pdrv::kDevmodeTrailerOffset, &trailer, 2);
  return dm;
}

/* Writes items of a DEVMODE or settings block, each in its own type. */
inline void SetItems(std::vector<BYTE> *block, std::initializer_list<std::pair<WORD, SHORT>> items) {
  for (auto [id, v] : items) {
    WORD type = 0;
    INT32 size = 0;
    UINT_PTR old = 0;
    auto *d = reinterpret_cast<DEVMODEW *>(block->data());
    pdrv::ddm_GetItem(id, d, nullptr, &type, &size, &old);
    EXPECT_EQ(pdrv::ddm_SetItem(id, d, nullptr, type, size, &v), 0u) << id;
  }
}

/* Starts a document named `name` on a printer DC and hands it the
 * settings block of `dm` as the document events do (DRVESC_SET_SETTINGS,
 * 20485); the job id, each step checked. */
inline int StartDocWithSettings(HDC dc, const char16_t *name, const std::vector<BYTE> &dm) {
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = name;
  const int job = StartDocW(dc, &di);
  EXPECT_GT(job, 0) << GetLastError();
  constexpr int kSetSettings = 20485;
  EXPECT_EQ(ExtEscape(dc, kSetSettings, int(pdrv::kSettingsBlockSize), reinterpret_cast<LPCSTR>(dm.data()), 0,
                      nullptr),
            1);
  return job;
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_SAMPLE_DEVMODE_H */
