/*
 * srmcall - a small client of the status request manager: loads
 * PSTATREQ.DLL by name, as every status program does, opens one printer
 * and runs the calls named on its command line, printing each result.
 *
 *   srmcall PRINTER KIND CALL ARGS... [CALL ARGS...]...
 *
 * KIND is the client kind of the open (a whole number, 0 to 4294967295).
 * Calls:
 *   write ITEM HEX    UpdatePrinterStatusA with the bytes HEX ("05000000")
 *   read ITEM         GetPrinterStatusA (size question, then the read)
 *   readw ITEM        GetPrinterStatusW, likewise
 *   current           GetPrinterStatusW of CurrentStatus, its six words
 *   hold MS           keeps the handle open MS milliseconds (0 to 3600000)
 * The whole command line is checked before the library is loaded.
 *
 * Exit code: 0 when the library loaded and the open and every call
 * answered 0, 1 when any of them failed (the calls run on), 2 for a usage
 * error.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pstatreq.h"
#include "tool_error.h"
#include "windows.h"

namespace {

/* Longest hold (ms): an hour. */
constexpr long long kMaxHoldMs = 3600000;

int Usage() {
  std::fprintf(stderr,
               "usage: srmcall PRINTER KIND CALL ARGS...\n"
               "  calls: write ITEM HEX | read ITEM | readw ITEM | current | hold MS\n"
               "exit code: 0 every call answered 0, 1 a call failed, 2 a usage error\n");
  return tool::kExitUsage;
}

/* One call of the command line, checked. */
struct Planned {
  std::string call;       /* write, read, readw, current, hold */
  std::string item;       /* ITEM                             */
  std::vector<BYTE> data; /* HEX of write                     */
  DWORD ms = 0;           /* MS of hold                       */
};

void PrintHex(const std::vector<BYTE> &v) {
  for (BYTE b : v) {
    std::printf("%02x", b);
  }
  std::printf("\n");
}

/* A wide copy of an ASCII item name. */
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* The calls of argv[3..]; false after printing why. */
bool Plan(int argc, char **argv, std::vector<Planned> *out) {
  for (int i = 3; i < argc; ++i) {
    Planned p;
    p.call = argv[i];
    long long v = 0;
    if (p.call == "write" && i + 2 < argc) {
      p.item = argv[i + 1];
      if (!tool::ParseHex(argv[i + 2], &p.data)) {
        std::fprintf(stderr, "srmcall: write %s: \"%s\" is not hexadecimal data (pairs of digits, as 05000000)\n",
                     argv[i + 1], argv[i + 2]);
        return false;
      }
      i += 2;
    } else if ((p.call == "read" || p.call == "readw") && i + 1 < argc) {
      p.item = argv[++i];
    } else if (p.call == "current") {
    } else if (p.call == "hold" && i + 1 < argc) {
      if (!tool::ParseInteger(argv[i + 1], 0, kMaxHoldMs, &v)) {
        tool::BadNumber("srmcall", "hold MS", argv[i + 1], 0, kMaxHoldMs);
        return false;
      }
      p.ms = static_cast<DWORD>(v);
      ++i;
    } else {
      std::fprintf(stderr, "srmcall: unknown call or missing argument: %s\n", argv[i]);
      Usage();
      return false;
    }
    out->push_back(std::move(p));
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    return Usage();
  }
  long long kind = 0;
  if (!tool::ParseInteger(argv[2], 0, 0xFFFFFFFFLL, &kind)) {
    return tool::BadNumber("srmcall", "KIND", argv[2], 0, 0xFFFFFFFFLL);
  }
  std::vector<Planned> plan;
  if (!Plan(argc, argv, &plan)) {
    return tool::kExitUsage;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0); /* each result as it comes */
  HMODULE m = LoadLibraryW(u"PSTATREQ.DLL");
  if (!m) {
    const DWORD e = GetLastError();
    std::printf("load: error %lu\n", static_cast<unsigned long>(e));
    static const tool::Hint kLoad[] = {
        {ERROR_MOD_NOT_FOUND, "PSTATREQ is not installed in this root; run machine init --from BINDIR"}};
    return tool::Fail("srmcall", "cannot load PSTATREQ.DLL", e, kLoad);
  }
  auto open = reinterpret_cast<PFN_OpenManagerExA>(GetProcAddress(m, "OpenManagerExA"));
  auto close = reinterpret_cast<PFN_CloseManager>(GetProcAddress(m, "CloseManager"));
  auto get = reinterpret_cast<PFN_GetPrinterStatusA>(GetProcAddress(m, "GetPrinterStatusA"));
  auto getW = reinterpret_cast<PFN_GetPrinterStatusW>(GetProcAddress(m, "GetPrinterStatusW"));
  auto update = reinterpret_cast<PFN_UpdatePrinterStatusA>(GetProcAddress(m, "UpdatePrinterStatusA"));
  if (!open || !close || !get || !getW || !update) {
    std::printf("bind: an export is missing\n");
    return tool::Say("srmcall", "PSTATREQ.DLL lacks an export this tool calls");
  }
  ManagerHandle h = nullptr;
  const LONG rc = open(argv[1], nullptr, static_cast<DWORD>(kind), &h);
  std::printf("open %s kind %s: %ld\n", argv[1], argv[2], static_cast<long>(rc));
  if (rc != 0) {
    FreeLibrary(m);
    return tool::kExitFailed;
  }
  int status = tool::kExitOk;
  auto result = [&](LONG r) {
    if (r != 0) {
      status = tool::kExitFailed;
    }
    return static_cast<long>(r);
  };
  for (const Planned &p : plan) {
    if (p.call == "write") {
      std::printf("write %s: %ld\n", p.item.c_str(),
                  result(update(h, p.item.c_str(), const_cast<BYTE *>(p.data.data()), static_cast<DWORD>(p.data.size()))));
    } else if (p.call == "read" || p.call == "readw") {
      const std::u16string w = Wide(p.item);
      auto read = [&](void *buf, DWORD size, DWORD *got) {
        return p.call == "read" ? get(h, p.item.c_str(), buf, size, got) : getW(h, w.c_str(), buf, size, got);
      };
      DWORD need = 0, got = 0;
      read(nullptr, 0, &need);
      std::vector<BYTE> v(need);
      const LONG r = read(v.data(), need, &got);
      v.resize(std::min<size_t>(got, v.size()));
      std::printf("%s %s: %ld ", p.call.c_str(), p.item.c_str(), result(r));
      PrintHex(v);
    } else if (p.call == "current") {
      CurrentStatus cs{};
      DWORD got = 0;
      const LONG r = getW(h, u"CurrentStatus", &cs, sizeof cs, &got);
      std::printf("CurrentStatus: %ld PrinterStatus %08lx %08lx %08lx SpoolerStatus %08lx ClientStatus %08lx "
                  "JobStatus %08lx\n",
                  result(r), static_cast<unsigned long>(cs.printerStatus[0]),
                  static_cast<unsigned long>(cs.printerStatus[1]), static_cast<unsigned long>(cs.printerStatus[2]),
                  static_cast<unsigned long>(cs.spoolerStatus), static_cast<unsigned long>(cs.clientStatus),
                  static_cast<unsigned long>(cs.jobStatus));
    } else if (p.call == "hold") {
      Sleep(p.ms);
    }
  }
  close(h);
  FreeLibrary(m);
  return status;
}
