/*
 * jobscope_client.h - the document monitor's client as its installer
 * registers it, for tests: the key in the 32-bit view of HKLM naming the
 * client's marker file (C:\Drivers\jobscope.ini) and its library
 * (C:\Drivers\ujsapi.dll).  The files themselves are the test's to put
 * there (or leave out).
 */
#ifndef PDRV_TESTSUPPORT_JOBSCOPE_CLIENT_H
#define PDRV_TESTSUPPORT_JOBSCOPE_CLIENT_H

#include <gtest/gtest.h>

#include "windows.h"

namespace qvtest {

inline void RegisterJobscopeClient() {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Trelmar\\Bindwell\\Client\\Jobscope", 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char marker[] = "C:\\Drivers\\jobscope.ini", api[] = "C:\\Drivers\\ujsapi.dll";
  RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(marker), sizeof marker);
  RegSetValueExA(k, "UjsApi", 0, REG_SZ, reinterpret_cast<const BYTE *>(api), sizeof api);
  RegCloseKey(k);
}

}  // namespace qvtest

#endif /* PDRV_TESTSUPPORT_JOBSCOPE_CLIENT_H */
