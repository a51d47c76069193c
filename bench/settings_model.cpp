// Settings model benchmarks on real files of the sample model:
//  - ddd_Open + ddd_ClosePair of the sample pair against reading both
//    files whole with ReadFile (goal: within 1.5x);
//  - ddd_ReadString of an inverted string against a plain invert and
//    MultiByteToWideChar (goal: within 1.5x);
//  - rule_ChangeItem (mode 0 with a value, mode 1) on a builder model of
//    300 rules against reading the same rule nodes with
//    ddd_ReadNodeByIndex (goal: within 3x);
//  - DrvDeviceCapabilities' DC_PAPERS on a first call (nothing of the
//    printer kept: the process's cache of prepared printers emptied
//    before each) against its preparation alone (context, settings,
//    close; goal: within 1.5x); DC_BINS reported (on the kept printer).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ddd_query.h"
#include "defaults.h"
#include "device_caps.h"
#include "devq.h"
#include "driver_context.h"
#include "kernel32.h"
#include "printer_cache.h"
#include "printer_level.h"
#include "rule_engine.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"

using namespace pdrv;

namespace {

bool WriteFileW(const std::u16string &path, const dddb::Bytes &b) {
  CreateDirectoryW(u"C:\\bench", nullptr);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  BOOL ok = WriteFile(h, b.data(), DWORD(b.size()), &n, nullptr);
  CloseHandle(h);
  return ok && n == b.size();
}

/* The sample pair written under C:\bench (once per process). */
const std::u16string &SamplePair() {
  static std::u16string path = [] {
    pl::bench::UseFreshRoot();
    dddb::Built b = dddb::Build(qvsample::SampleModel());
    WriteFileW(u"C:\\bench\\QV4200.DDD", b.primary);
    WriteFileW(u"C:\\bench\\QV4200X.DDD", b.chained);
    return std::u16string(u"C:\\bench\\QV4200.DDD");
  }();
  return path;
}

/* ---- opening the pair ---- */

void BM_DddOpenClosePair(benchmark::State &state) {
  const std::u16string &path = SamplePair();
  for (auto _ : state) {
    DddFile p{}, c{};
    if (ddd_Open(path.c_str(), &p, &c) != kDddOk) state.SkipWithError("ddd_Open failed");
    ddd_ClosePair(&p, &c);
  }
}
BENCHMARK(BM_DddOpenClosePair);

void BM_ReadBothFilesWhole(benchmark::State &state) {
  SamplePair();
  std::vector<BYTE> buf(1 << 20);
  for (auto _ : state) {
    for (const char16_t *f : {u"C:\\bench\\QV4200.DDD", u"C:\\bench\\QV4200X.DDD"}) {
      HANDLE h = CreateFileW(f, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD n = 0;
      ReadFile(h, buf.data(), DWORD(buf.size()), &n, nullptr);
      CloseHandle(h);
      benchmark::DoNotOptimize(n);
    }
  }
}
BENCHMARK(BM_ReadBothFilesWhole);

/* ---- strings ---- */

const char kText[] = "Helvetica";

void BM_DddReadStringInverted(benchmark::State &state) {
  DddFile p{}, c{};
  if (ddd_Open(SamplePair().c_str(), &p, &c) != kDddOk) return state.SkipWithError("ddd_Open failed");
  dddb::Bytes inverted = dddb::EncodeString(kText);
  const BYTE *at = std::search(p.image, p.image + p.size, inverted.begin() + 2, inverted.end());
  if (at == p.image + p.size) return state.SkipWithError("string not in the file");
  const INT32 offset = INT32(at - p.image);
  for (auto _ : state) {
    WCHAR *s = nullptr;
    ddd_Seek(&p, 0, offset);
    ddd_ReadString(&p, &s, WORD(sizeof kText - 1));
    benchmark::DoNotOptimize(s);
    ddd_MemFree(s);
  }
  ddd_ClosePair(&p, &c);
}
BENCHMARK(BM_DddReadStringInverted);

void BM_PlainInvertAndConvert(benchmark::State &state) {
  dddb::Bytes inverted = dddb::EncodeString(kText);
  const std::vector<BYTE> stored(inverted.begin() + 2, inverted.end());
  for (auto _ : state) {
    char plain[64];
    for (size_t i = 0; i < stored.size(); ++i) plain[i] = char(~stored[i]);
    WCHAR *s = static_cast<WCHAR *>(GlobalAlloc(GMEM_FIXED, (stored.size() + 1) * sizeof(WCHAR)));
    int n = MultiByteToWideChar(CP_ACP, 0, plain, int(stored.size()), s, int(stored.size()));
    s[n] = 0;
    benchmark::DoNotOptimize(s);
    GlobalFree(s);
  }
}
BENCHMARK(BM_PlainInvertAndConvert);

/* ---- the engine on 300 rules ---- */

constexpr uint16_t kRules = 300;

/* Item 13 whose option 1 carries 300 kind-7 rules (13 = 1 with 16 = k). */
DriverContext *RuleModel() {
  static std::u16string path = [] {
    SamplePair();
    dddb::Model m;
    m.modelName = "Rule Bench";
    std::vector<uint16_t> rules;
    for (uint16_t k = 1; k <= kRules; ++k) rules.push_back(k);
    m.Add(4, 13, dddb::ItemBody(0x1600, "Source", 3, 1, 0, {1, 2}, {}, {}, 0));
    m.Add(14, 1, dddb::OptionBody("Tray 1", 0, 0, 0, rules, {}, dddb::Value::Num16(2, 1), 0));
    m.Add(14, 2, dddb::OptionBody("Tray 2", 0, 0, 0, {}, {}, dddb::Value::Num16(2, 2), 0));
    m.Add(4, 16, dddb::ItemBody(0x1600, "Duplex", 3, 1, 0, {3, 4, 5}, {}, {}, 0));
    for (uint16_t k = 0; k < 3; ++k)
      m.Add(14, uint16_t(3 + k), dddb::OptionBody("D", 0, 0, 0, {}, {}, dddb::Value::Num16(2, uint16_t(k + 1)), 0));
    for (uint16_t k = 1; k <= kRules; ++k)
      m.Add(7, k,
            dddb::RuleBody(dddb::Cond{13, 1, 0, dddb::Value::Num16(2, 1), 0}, 2, "rule",
                           {dddb::Cond{16, 1, 0, dddb::Value::Num16(2, uint16_t(k % 3 + 1)), 0}}, {}));
    dddb::Built b = dddb::Build(m);
    WriteFileW(u"C:\\bench\\RULES.DDD", b.primary);
    return std::u16string(u"C:\\bench\\RULES.DDD");
  }();
  return dctx_OpenFile(path.c_str(), nullptr);
}

void ChangeItem(benchmark::State &state, WORD mode, bool withValue) {
  DriverContext *c = RuleModel();
  if (!c) return state.SkipWithError("no rule model");
  std::vector<BYTE> settings(kSettingsBlockSize), data(kPrinterDataBlockSize);
  auto *s = reinterpret_cast<DEVMODEW *>(settings.data());
  s->dmDuplex = 2;
  s->dmDefaultSource = 1;
  SHORT v = 1;
  /* The engine asks for a printer handle; the model's rules need none. */
  HANDLE printer = reinterpret_cast<HANDLE>(uintptr_t(1));
  RuleResult *r = rule_NewResult();
  WORD rc = rule_ChangeItem(mode, printer, c, s, data.data(), nullptr, 13, 2, withValue ? &v : nullptr, r, nullptr, 0);
  state.counters["rc"] = rc;
  state.counters["rules"] = r->rulesForward.count;
  for (auto _ : state) {
    rule_ResetResult(r);
    benchmark::DoNotOptimize(
        rule_ChangeItem(mode, printer, c, s, data.data(), nullptr, 13, 2, withValue ? &v : nullptr, r, nullptr, 0));
  }
  rule_FreeResult(r);
  dctx_Close(c);
}
void BM_ChangeItemModeZero(benchmark::State &state) { ChangeItem(state, 0, true); }
void BM_ChangeItemModeOne(benchmark::State &state) { ChangeItem(state, 1, false); }
BENCHMARK(BM_ChangeItemModeZero);
BENCHMARK(BM_ChangeItemModeOne);

void BM_ReadTheRuleNodes(benchmark::State &state) {
  DriverContext *c = RuleModel();
  if (!c) return state.SkipWithError("no rule model");
  for (auto _ : state) {
    for (WORD k = 1; k <= kRules; ++k) {
      DddNode *n = nullptr;
      ddd_ReadNodeByIndex(1, &c->primary, &c->chained, 7, k, &n);
      ddd_FreeNode(&n);
    }
  }
  dctx_Close(c);
}
BENCHMARK(BM_ReadTheRuleNodes);

/* ---- device capabilities ---- */

HANDLE SamplePrinterHandle() {
  static HANDLE h = [] {
    SamplePair();
    util_InitAllLocks();
    std::string error;
    if (!qvtest::InstallSampleDriver(&error)) {
      fprintf(stderr, "bench_settings_model: the sample driver could not be installed: %s\n", error.c_str());
      exit(2);
    }
    HANDLE p = qvtest::AddSamplePrinter(u"Bench QV");
    if (!p || !qvtest::UseDriverModule()) {
      fprintf(stderr, "bench_settings_model: the sample printer could not be added (%u)\n", unsigned(GetLastError()));
      exit(2);
    }
    return p;
  }();
  return h;
}

void Capability(benchmark::State &state, WORD index, bool first) {
  HANDLE h = SamplePrinterHandle();
  if (!h) return state.SkipWithError("no sample printer");
  std::vector<BYTE> out(64 * 1024);
  for (auto _ : state) {
    if (first) pcache_Flush();
    benchmark::DoNotOptimize(dcap_Capabilities(h, index, out.data(), nullptr));
  }
}
void BM_DeviceCapsPapersCold(benchmark::State &state) { Capability(state, kDcPapers, true); }
void BM_DeviceCapsBins(benchmark::State &state) { Capability(state, kDcBins, false); }
BENCHMARK(BM_DeviceCapsPapersCold);
BENCHMARK(BM_DeviceCapsBins);

void BM_DeviceCapsPreparationAlone(benchmark::State &state) {
  HANDLE h = SamplePrinterHandle();
  if (!h) return state.SkipWithError("no sample printer");
  std::vector<BYTE> settings(kSettingsBlockSize), data(kPrinterDataBlockSize);
  // What dcap_Capabilities does before it answers: the context, the
  // printer's own settings and its PrinterDataBlock.
  for (auto _ : state) {
    DriverContext *c = dctx_Open(h);
    INT32 size = INT32(kSettingsBlockSize);
    BOOL ok = FALSE;
    PRINTER_INFO_2W *info = devq_GetPrinterDefaults(h, c, reinterpret_cast<DEVMODEW *>(settings.data()), &size, &ok);
    benchmark::DoNotOptimize(info && ok && pset_LoadPrinterData(h, data.data(), c));
    GlobalFree(info);
    dctx_Close(c);
  }
}
BENCHMARK(BM_DeviceCapsPreparationAlone);

}  // namespace

BENCHMARK_MAIN();
