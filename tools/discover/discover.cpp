/*
 * discover.cpp - the discovery wizard's network refresh from the command
 * line: loads a set-up ini's model into the list manager, runs its
 * network search (Refresh with flags 0x80, 0x01 and 0x10: the device list
 * cleared, the network searched, ports named by address) and prints each
 * device record.
 *
 *   discover SETUPINI
 *
 * SETUPINI is a Windows path of the machine root, of a file that must
 * exist.  Exit code 0 done, 1 the set-up ini is not there, 2 a usage
 * error.
 */
#include <stdio.h>

#include <string>

#include "classify.h"
#include "list_manager.h"
#include "tool_error.h"
#include "wow64.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: discover SETUPINI\nexit code: 0 done, 1 no such set-up ini, 2 a usage error\n");
    return tool::kExitUsage;
  }
  const DWORD attributes = GetFileAttributesA(argv[1]);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return tool::Fail("discover", std::string("cannot read the set-up ini ") + argv[1],
                      attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
  }
  OSVERSIONINFOEXA v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v));
  CPrinterListManager m;
  printf("Windows %u.%u, OsVersionCode %d, a %d-bit process%s\n", unsigned(v.dwMajorVersion),
         unsigned(v.dwMinorVersion), m.OsVersionCode(), int(sizeof(void *) * 8),
         setupcommon::IsWow64() ? " under WOW64" : "");
  m.LoadModel(argv[1]);
  printf("model \"%s\", OID_PRINTER %s\n", m.ModelSection().c_str(), m.ModelInfo().OidPrinter);
  fflush(stdout); /* route.exe, started by the search, writes to the same output */
  const int n = m.Refresh(kRefreshClear | kRefreshNetwork | kRefreshPortNaming);
  printf("%d device record(s):\n", n);
  for (const PrinterDeviceRecord &d : m.Devices()) {
    printf("  \"%s\"  address %s  MAC %s  port %s  answer flags 0x%08X  to install %u\n", d.DisplayName, d.Address,
           d.HardwareAddress[0] ? d.HardwareAddress : "-", d.PortName, unsigned(d.AnswerFlags), unsigned(d.ToInstall));
  }
  return 0;
}
