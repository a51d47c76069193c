// The INF reader's hot path: what an installer reads of the sample
// driver's INF (its [Manufacturer] entry, the x64 models section, the
// install section's CopyFiles and every file section it names, field by
// field) through SetupOpenInfFileW and the line functions, against one
// read of the same file split into lines.  Goal: at most 3 times.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "setupapi.h"
#include "windows.h"

namespace {

const WCHAR kInf[] = u"C:\\bench\\qv4200.inf";

/* Every field of every line of `section`; answers the characters read. */
size_t ReadSection(HINF h, const WCHAR *section, std::vector<std::u16string> *fields) {
  size_t n = 0;
  INFCONTEXT c;
  WCHAR buf[512];
  for (BOOL ok = SetupFindFirstLineW(h, section, nullptr, &c); ok; ok = SetupFindNextLine(&c, &c)) {
    const DWORD count = SetupGetFieldCount(&c);
    for (DWORD i = 0; i <= count; ++i) {
      DWORD need = 0;
      if (SetupGetStringFieldW(&c, i, buf, 512, &need)) {
        n += need;
        if (fields && i > 0) fields->emplace_back(buf);
      }
    }
  }
  return n;
}

void BM_InfModelsAndCopyFiles(benchmark::State &state) {
  for (auto _ : state) {
    HINF h = SetupOpenInfFileW(kInf, u"Printer", INF_STYLE_WIN4, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      state.SkipWithError("the sample INF does not open");
      return;
    }
    size_t n = ReadSection(h, u"Manufacturer", nullptr);
    n += ReadSection(h, u"Models.NTamd64", nullptr);
    std::vector<std::u16string> copy;
    INFCONTEXT c;
    if (SetupFindFirstLineW(h, u"QV4200.Install", u"CopyFiles", &c)) {
      WCHAR buf[512];
      for (DWORD i = 1; i <= SetupGetFieldCount(&c); ++i) {
        if (SetupGetStringFieldW(&c, i, buf, 512, nullptr)) copy.emplace_back(buf);
      }
    }
    for (const std::u16string &s : copy)
      if (s[0] != u'@') n += ReadSection(h, s.c_str(), nullptr);
    n += ReadSection(h, u"DestinationDirs", nullptr);
    SetupCloseInfFile(h);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_InfModelsAndCopyFiles);

void BM_InfReadAndSplitLines(benchmark::State &state) {
  for (auto _ : state) {
    HANDLE f = CreateFileW(kInf, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
    CloseHandle(f);
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < bytes.size();) {
      size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      lines.emplace_back(bytes.data() + at, end - at);
      at = end + 1;
    }
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_InfReadAndSplitLines);

}  // namespace

int main(int argc, char **argv) {
  pl::bench::UseFreshRoot();
  CreateDirectoryW(u"C:\\bench", nullptr);
  std::ifstream in(PL_SAMPLE_INF, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  HANDLE f = CreateFileW(kInf, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  if (bytes.empty() || f == INVALID_HANDLE_VALUE || !WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr)) {
    fprintf(stderr, "cannot place the sample INF %s\n", PL_SAMPLE_INF);
    return 2;
  }
  CloseHandle(f);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
