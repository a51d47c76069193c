// Job header benchmark on the sample model (40 job-command entries, most
// with rules): jobhdr_Build of the header of the sample's default
// settings against a reference that reads the same entry nodes and the
// same items (each rule's item and each entry's item) and writes the
// finished lines with jobhdr_PutText.  Goal: within 2x of the reference.
// The user-name entry (8193) also asks the system for the user's name
// (util_GetUserName, a registry read when the process is the system
// account); that lookup is measured alone and in a second reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "ddd_query.h"
#include "defaults.h"
#include "driver_context.h"
#include "item_access.h"
#include "jobhdr.h"
#include "kernel32.h"
#include "sample_model.h"
#include "settings_blocks.h"
#include "util.h"

using namespace pdrv;

namespace {

bool Put(const std::u16string &path, const dddb::Bytes &b) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const BOOL ok = WriteFile(h, b.data(), DWORD(b.size()), &n, nullptr);
  CloseHandle(h);
  return ok && n == b.size();
}

/* The sample pair, its context and default settings (once per process). */
struct Sample {
  DriverContext *context = nullptr;
  std::vector<BYTE> settings = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> printerData = std::vector<BYTE>(kPrinterDataBlockSize);
  INT32 bound = 0;
  std::vector<std::string> lines; /* the finished header, line by line */
  Sample() {
    pl::bench::UseFreshRoot();
    util_InitAllLocks();
    CreateDirectoryW(u"C:\\bench", nullptr);
    const dddb::Built b = dddb::Build(qvsample::SampleModel());
    if (!Put(u"C:\\bench\\QV4200.DDD", b.primary) || !Put(u"C:\\bench\\QV4200X.DDD", b.chained)) return;
    context = dctx_OpenFile(u"C:\\bench\\QV4200.DDD", nullptr);
    if (!context) return;
    devm_BuildDefaults(context, reinterpret_cast<DEVMODEW *>(settings.data()), printerData.data(), u"QV Bench");
    bound = jobhdr_GetBufferSize(&context->primary, &context->chained);
    std::vector<char> buf(size_t(bound), 0);
    JobHeaderContext c = Context();
    const INT32 n = jobhdr_Build(&context->primary, &context->chained, &c, buf.data());
    if (n <= 0) return;
    std::string text(buf.data(), size_t(n));
    for (size_t at = 0; at < text.size();) {
      const size_t eol = text.find('\n', at);
      lines.push_back(text.substr(at, eol - at + 1));
      at = eol + 1;
    }
  }
  JobHeaderContext Context() {
    JobHeaderContext c{};
    c.settings = settings.data();
    c.printerData = printerData.data();
    c.documentName = u"Report";
    c.writeJobStrings = 1;
    return c;
  }
};
Sample &TheSample() {
  static Sample s;
  return s;
}

void BM_JobHeaderBuild(benchmark::State &state) {
  Sample &s = TheSample();
  if (s.lines.empty()) {
    state.SkipWithError("no sample header");
    return;
  }
  std::vector<char> buf(size_t(s.bound), 0);
  for (auto _ : state) {
    JobHeaderContext c = s.Context();
    benchmark::DoNotOptimize(jobhdr_Build(&s.context->primary, &s.context->chained, &c, buf.data()));
  }
}
BENCHMARK(BM_JobHeaderBuild);

/* The reference: the same entry reads and item reads, and the finished
 * lines written with jobhdr_PutText. */
void Reference(benchmark::State &state, bool userName) {
  Sample &s = TheSample();
  if (s.lines.empty()) {
    state.SkipWithError("no sample header");
    return;
  }
  std::vector<char> buf(size_t(s.bound), 0);
  const DEVMODEW *dm = reinterpret_cast<const DEVMODEW *>(s.settings.data());
  for (auto _ : state) {
    for (WORD pos = 1;; ++pos) {
      DddNode *e = nullptr;
      if (ddd_ReadNodeByIndex(1, &s.context->primary, &s.context->chained, 15, pos, &e) != kDddOk) break;
      WORD type = 0;
      INT32 size = 0;
      UINT64 value = 0;
      for (WORD r = 0; r < e->arr[0].count; ++r)
        ddm_GetItem(e->arr[0].items[r].a, dm, s.printerData.data(), &type, &size, &value);
      if (e->w[0]) ddm_GetItem(e->w[0], dm, s.printerData.data(), &type, &size, &value);
      if (userName && e->w[0] == 8193) {
        WCHAR name[260];
        util_GetUserName(name, 260);
      }
      benchmark::DoNotOptimize(value);
      ddd_FreeNode(&e);
    }
    DWORD at = 0;
    for (const std::string &line : s.lines) {
      const INT32 n = jobhdr_PutText(line.c_str(), buf.data() + at, DWORD(buf.size()) - at);
      if (n > 0) at += DWORD(n);
    }
    benchmark::DoNotOptimize(at);
  }
}
void BM_ReferenceSameReadsPlainLines(benchmark::State &state) { Reference(state, false); }
BENCHMARK(BM_ReferenceSameReadsPlainLines);
void BM_ReferenceWithTheUserName(benchmark::State &state) { Reference(state, true); }
BENCHMARK(BM_ReferenceWithTheUserName);

/* What the header's user-name entry asks of the system (reported). */
void BM_UserNameAlone(benchmark::State &state) {
  TheSample();
  WCHAR name[260];
  for (auto _ : state) benchmark::DoNotOptimize(util_GetUserName(name, 260));
}
BENCHMARK(BM_UserNameAlone);

}  // namespace

BENCHMARK_MAIN();
