/*
 * discover.cpp - the discovery wizard's network refresh from the command
 * line: loads a set-up ini's model into the list manager, runs its
 * network search (Refresh with flags 0x80, 0x01 and 0x10: the device list
 * cleared, the network searched, ports named by address) and prints each
 * device record.
 *
 *   discover SETUPINI
 *
 * SETUPINI is a Windows path of the machine root.  Exit code 0, or 2 for
 * bad usage.
 */
#include <stdio.h>

#include <string>

#include "classify.h"
#include "list_manager.h"
#include "wow64.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: discover SETUPINI\n");
    return 2;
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
