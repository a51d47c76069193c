/*
 * monitor_client.h - test helper: the document monitor's client stand-in
 * installed for the machine (its library, marker file and registry key),
 * the printer's stored data with the monitor on (item 8201), and the
 * client's call log.
 */
#ifndef PDRV_RENDER_TESTS_MONITOR_CLIENT_H
#define PDRV_RENDER_TESTS_MONITOR_CLIENT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chunked.h"
#include "defaults.h"
#include "driver_context.h"
#include "item_access.h"
#include "jobscope_client.h"
#include "kernel32.h"
#include "pl/path.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "spool_capture.h"

namespace qvtest {

inline void RegisterMonitorClient() {
  const std::u16string dir = u"C:\\Drivers";
  CreateDirectoryW(dir.c_str(), nullptr);
  std::string host;
  DWORD err = 0;
  ASSERT_TRUE(pl::WindowsToHost(dir + u"\\ujsapi.dll", &host, &err));
  std::filesystem::copy_file(BinFolder() + "/ujsapi.so", host, std::filesystem::copy_options::overwrite_existing);
  HANDLE f = CreateFileW(u"C:\\Drivers\\jobscope.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  RegisterJobscopeClient();
}

inline void StoreMonitorOn(HANDLE printer) {
  std::vector<BYTE> dm(pdrv::kDevmodeWithTrailerSize, 0), data(pdrv::kPrinterDataBlockSize, 0);
  pdrv::DriverContext *c = pdrv::dctx_Open(printer);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(pdrv::devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), data.data(), u"QV Sample"), 0);
  pdrv::dctx_Close(c);
  const DWORD on = 1;
  EXPECT_EQ(pdrv::ddm_SetItem(8201, reinterpret_cast<DEVMODEW *>(dm.data()), data.data(), 1, 4, &on), 0u);
  ASSERT_TRUE(pdrv::store_WriteChunkedKind(printer, data.data(), DWORD(data.size()), pdrv::kKindPrinterData));
}

inline std::string MonitorLog() {
  const std::vector<uint8_t> b = ReadAll(u"C:\\ujsapi.log");
  return std::string(b.begin(), b.end());
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_MONITOR_CLIENT_H */
