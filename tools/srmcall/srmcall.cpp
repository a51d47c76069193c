/*
 * srmcall - a small client of the status request manager: loads
 * PSTATREQ.DLL by name, as every status program does, opens one printer
 * and runs the calls named on its command line, printing each result.
 *
 *   srmcall PRINTER KIND CALL ARGS... [CALL ARGS...]...
 *
 * Calls:
 *   write ITEM HEX    UpdatePrinterStatusA with the bytes HEX ("05000000")
 *   read ITEM         GetPrinterStatusA (size question, then the read)
 *   readw ITEM        GetPrinterStatusW, likewise
 *   current           GetPrinterStatusW of CurrentStatus, its six words
 *   hold MS           keeps the handle open MS milliseconds
 * The exit code is 0 when the library loaded and the open and every call
 * ran (whatever they answered), 1 when the load or the open failed, 2 for
 * a usage error.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pstatreq.h"
#include "windows.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: srmcall PRINTER KIND CALL ARGS...\n"
               "  calls: write ITEM HEX | read ITEM | readw ITEM | current | hold MS\n");
  return 2;
}

/* Bytes of a hexadecimal text; false when it is not one. */
bool FromHex(const char *hex, std::vector<BYTE> *out) {
  const size_t n = std::strlen(hex);
  if (n % 2) {
    return false;
  }
  out->clear();
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char *end = nullptr;
    out->push_back(static_cast<BYTE>(std::strtoul(pair, &end, 16)));
    if (*end) {
      return false;
    }
  }
  return true;
}

void PrintHex(const std::vector<BYTE> &v) {
  for (BYTE b : v) {
    std::printf("%02x", b);
  }
  std::printf("\n");
}

/* A wide copy of an ASCII item name. */
std::u16string Wide(const char *s) { return std::u16string(s, s + std::strlen(s)); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    return Usage();
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0); /* each result as it comes */
  HMODULE m = LoadLibraryW(u"PSTATREQ.DLL");
  if (!m) {
    std::printf("load: error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  auto open = reinterpret_cast<PFN_OpenManagerExA>(GetProcAddress(m, "OpenManagerExA"));
  auto close = reinterpret_cast<PFN_CloseManager>(GetProcAddress(m, "CloseManager"));
  auto get = reinterpret_cast<PFN_GetPrinterStatusA>(GetProcAddress(m, "GetPrinterStatusA"));
  auto getW = reinterpret_cast<PFN_GetPrinterStatusW>(GetProcAddress(m, "GetPrinterStatusW"));
  auto update = reinterpret_cast<PFN_UpdatePrinterStatusA>(GetProcAddress(m, "UpdatePrinterStatusA"));
  if (!open || !close || !get || !getW || !update) {
    std::printf("bind: an export is missing\n");
    return 1;
  }
  ManagerHandle h = nullptr;
  const LONG rc = open(argv[1], nullptr, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), &h);
  std::printf("open %s kind %s: %ld\n", argv[1], argv[2], static_cast<long>(rc));
  if (rc != 0) {
    return 1;
  }
  int status = 0;
  for (int i = 3; i < argc && status == 0; ++i) {
    const std::string call = argv[i];
    if (call == "write" && i + 2 < argc) {
      std::vector<BYTE> data;
      if (!FromHex(argv[i + 2], &data)) {
        status = Usage();
        break;
      }
      std::printf("write %s: %ld\n", argv[i + 1],
                  static_cast<long>(update(h, argv[i + 1], data.data(), static_cast<DWORD>(data.size()))));
      i += 2;
    } else if ((call == "read" || call == "readw") && i + 1 < argc) {
      const std::u16string w = Wide(argv[i + 1]);
      auto read = [&](void *buf, DWORD size, DWORD *got) {
        return call == "read" ? get(h, argv[i + 1], buf, size, got) : getW(h, w.c_str(), buf, size, got);
      };
      DWORD need = 0, got = 0;
      read(nullptr, 0, &need);
      std::vector<BYTE> v(need);
      const LONG r = read(v.data(), need, &got);
      v.resize(got);
      std::printf("%s %s: %ld ", call.c_str(), argv[i + 1], static_cast<long>(r));
      PrintHex(v);
      ++i;
    } else if (call == "current") {
      CurrentStatus cs{};
      DWORD got = 0;
      const LONG r = getW(h, u"CurrentStatus", &cs, sizeof cs, &got);
      std::printf("CurrentStatus: %ld PrinterStatus %08lx %08lx %08lx SpoolerStatus %08lx ClientStatus %08lx "
                  "JobStatus %08lx\n",
                  static_cast<long>(r), static_cast<unsigned long>(cs.printerStatus[0]),
                  static_cast<unsigned long>(cs.printerStatus[1]), static_cast<unsigned long>(cs.printerStatus[2]),
                  static_cast<unsigned long>(cs.spoolerStatus), static_cast<unsigned long>(cs.clientStatus),
                  static_cast<unsigned long>(cs.jobStatus));
    } else if (call == "hold" && i + 1 < argc) {
      Sleep(static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 10)));
      ++i;
    } else {
      status = Usage();
    }
  }
  close(h);
  FreeLibrary(m);
  return status;
}
