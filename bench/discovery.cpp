// The discovery wizard's hot paths.
//
// 1. SnmpBerDecode of a 50-byte GetResponse and of the largest one that
//    fits the session's 2048-byte buffer, against a plain tag-and-length
//    walk of the same bytes.  Goal: at most 3 times the walk.
// 2. The exchange sort of 64 answer slots (worst case: reversed).
// 3. BuildPrinterList for 64 new devices with 500 installed printers on the
//    in-process spooler, against one EnumPrintersA level 2 of those 500
//    printers.  Goal: at most 4 times (the installed printers are read once
//    per build; the counter "snapshots" shows how often).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "list_manager.h"
#include "module_stub.h"
#include "pl/spoolhook.h"
#include "snmp_codec.h"
#include "snmp_session.h"
#include "windows.h"
#include "winspool.h"

namespace {

std::string Tlv(uint8_t tag, const std::string &c) {
  std::string out(1, char(tag));
  if (c.size() < 128) {
    out += char(c.size());
  } else if (c.size() < 256) {
    out += '\x81';
    out += char(c.size());
  } else {
    out += '\x82';
    out += char(c.size() >> 8);
    out += char(c.size());
  }
  return out + c;
}

/* A GetResponse with `n` bindings of sysDescr.0 and a string of `len`. */
std::string Response(int n, size_t len) {
  const std::string oid = Tlv(0x06, "\x2b\x06\x01\x02\x01\x01\x01\x00");
  std::string list;
  for (int i = 0; i < n; ++i) list += Tlv(0x30, oid + Tlv(0x04, std::string(len, 'p')));
  return Tlv(0x30, Tlv(0x02, std::string(1, '\0')) + Tlv(0x04, "public") +
                       Tlv(0xA2, Tlv(0x02, "\x12\x34") + Tlv(0x02, std::string(1, '\0')) +
                                     Tlv(0x02, std::string(1, '\0')) + Tlv(0x30, list)));
}

const std::string kSmall = Response(1, 10);  /* 50 bytes   */
const std::string kLarge = Response(30, 52); /* 1995 bytes: 30 bindings, the most a message holds */

/* The reference: every element's tag and length, nothing checked or kept. */
size_t Walk(const uint8_t *p, size_t n) {
  size_t at = 0, elements = 0;
  while (at + 2 <= n) {
    const uint8_t tag = p[at++];
    size_t len = p[at++];
    if (len & 0x80) {
      const size_t k = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < k && at < n; ++i) len = (len << 8) | p[at++];
    }
    ++elements;
    if (!(tag & 0x20)) at += len; /* constructed: walk into it */
  }
  return elements;
}

void BM_DecodeSmall(benchmark::State &state) {
  auto m = std::make_unique<SnmpMessage>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SnmpBerDecode(m.get(), reinterpret_cast<const uint8_t *>(kSmall.data()), kSmall.size()));
  }
  state.counters["bytes"] = double(kSmall.size());
}
BENCHMARK(BM_DecodeSmall);

void BM_WalkSmall(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(Walk(reinterpret_cast<const uint8_t *>(kSmall.data()), kSmall.size()));
}
BENCHMARK(BM_WalkSmall);

void BM_DecodeLargest(benchmark::State &state) {
  auto m = std::make_unique<SnmpMessage>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SnmpBerDecode(m.get(), reinterpret_cast<const uint8_t *>(kLarge.data()), kLarge.size()));
  }
  state.counters["bytes"] = double(kLarge.size());
}
BENCHMARK(BM_DecodeLargest);

void BM_WalkLargest(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(Walk(reinterpret_cast<const uint8_t *>(kLarge.data()), kLarge.size()));
}
BENCHMARK(BM_WalkLargest);

void BM_SortSixtyFourSlots(benchmark::State &state) {
  std::vector<SnmpAnswer> reversed(64);
  for (int i = 0; i < 64; ++i) {
    std::memset(&reversed[size_t(i)], 0, sizeof(SnmpAnswer));
    std::snprintf(reversed[size_t(i)].source, 256, "127.0.0.%d", 200 - i);
  }
  for (auto _ : state) {
    std::vector<SnmpAnswer> slots = reversed;
    SortSnmpAnswers(slots.data(), 64);
    benchmark::DoNotOptimize(slots.data());
  }
}
BENCHMARK(BM_SortSixtyFourSlots);

/* ---- the printer list over 500 installed printers ---- */

bool g_ready = false;
std::string g_ini;

bool Install500() {
  BYTE dirBuf[1024];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dirBuf, sizeof dirBuf, &need)) return false;
  const std::u16string dir(reinterpret_cast<const WCHAR *>(dirBuf));
  for (const char16_t *f : {u"TSTDRV.DLL", u"TSTDRV.DAT", u"TSTUI.DLL"}) {
    HANDLE h = CreateFileW((dir + u"\\" + f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    const std::string stub = pl::test::ModuleStub(); /* taken as a module */
    WriteFile(h, stub.data(), static_cast<DWORD>(stub.size()), &done, nullptr);
    CloseHandle(h);
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(u"QV Main");
  d.pDriverPath = const_cast<LPWSTR>(u"TSTDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) return false;
  for (int i = 0; i < 500; ++i) {
    std::string name = "Installed printer " + std::to_string(i), share = "SHARE" + std::to_string(i);
    PRINTER_INFO_2A p{};
    p.pPrinterName = name.data();
    p.pShareName = share.data();
    p.pPortName = const_cast<LPSTR>("LPT1:");
    p.pDriverName = const_cast<LPSTR>("QV Main");
    p.pPrintProcessor = const_cast<LPSTR>("winprint");
    p.Attributes = PRINTER_ATTRIBUTE_SHARED;
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    if (!h) return false;
    ClosePrinter(h);
  }
  CreateDirectoryA("C:\\media", nullptr);
  g_ini = "C:\\media\\setup.ini";
  const char text[] =
      "[Setting]\r\nPrinter=M\r\nM=QV\r\n[QV]\r\nPDL=KR,PS_COLOR,FAX\r\nKR=QV Main\r\nPS_COLOR=QV PS\r\nFAX=QV Fax\r\n"
      "PRINTERNAME_NET=Installed printer %s\r\nPRINTERNAME_SHARE=SHARE%d\r\n";
  HANDLE f = CreateFileA(g_ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD done = 0;
  WriteFile(f, text, DWORD(sizeof text - 1), &done, nullptr);
  CloseHandle(f);
  return true;
}

void Prepare() {
  if (g_ready) return;
  pl::bench::UseFreshRoot();
  pl::SpoolerUseInProcess();
  g_ready = Install500();
}

void BM_EnumPrinters500(benchmark::State &state) {
  Prepare();
  if (!g_ready) {
    state.SkipWithError("the 500 printers could not be installed");
    return;
  }
  for (auto _ : state) {
    DWORD need = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    benchmark::DoNotOptimize(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count));
  }
}
BENCHMARK(BM_EnumPrinters500)->Unit(benchmark::kMicrosecond);

void BM_BuildPrinterList64x500(benchmark::State &state) {
  Prepare();
  if (!g_ready) {
    state.SkipWithError("the 500 printers could not be installed");
    return;
  }
  CPrinterListManager m;
  m.LoadModel(g_ini.c_str());
  /* 64 found printers whose names and shares all clash with installed ones
   * at first, so every name test runs against the snapshot. */
  for (int i = 0; i < 64; ++i) {
    SnmpSearchResult &r = m.Search().Results()[i];
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.address, sizeof r.address, "127.0.1.%d", i);
    std::snprintf(r.mac, sizeof r.mac, "008091%06d", i);
  }
  m.Search().SetResultCount(64);
  m.AppendSearchResults(0);
  const int before = m.SnapshotsTaken();
  int builds = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.BuildPrinterList(1, 1, 0, 1, 1));
    ++builds;
  }
  state.counters["devices"] = double(m.GetDeviceCount());
  state.counters["printers"] = double(m.GetPrinterCount());
  state.counters["snapshots_per_build"] = builds ? double(m.SnapshotsTaken() - before) / builds : 0;
}
BENCHMARK(BM_BuildPrinterList64x500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
