/*
 * setup_ini_entry.cpp - one set-up ini's text through the model's reading
 * (LoadModel, ReadModelInfo) and through the three name formats it
 * carries: a printer found on the network, one added by hand, a share.
 */
#include <cstring>

#include "fuzz_entries.h"
#include "list_manager.h"
#include "pl/root.h"
#include "pl/spoolhook.h"

int SetupIniFuzzEntry(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    pl::InitMachineRoot(pl::MachineRoot(), nullptr);
    pl::SpoolerUseInProcess();
    return true;
  }();
  (void)ready;
  const char *path = "C:\\fuzz-setup.ini";
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD done = 0;
  WriteFile(f, data, DWORD(size), &done, nullptr);
  CloseHandle(f);
  CPrinterListManager m;
  m.LoadModel(path);
  SnmpSearchResult &r = m.Search().Results()[0];
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.address, "127.0.0.1");
  std::strcpy(r.mac, "0080910A0B0C");
  m.Search().SetResultCount(1);
  m.AppendSearchResults(0);
  PrinterDeviceRecord d{};
  d.PortKind = kPortTcpIp;
  m.AddManualDevice(d);
  (void)m.NextShareName();
  return 0;
}
