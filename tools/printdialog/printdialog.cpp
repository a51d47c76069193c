/*
 * printdialog.cpp - what a print dialog asks of a printer of the sample
 * model (the demo's tool).
 *
 *   printdialog PRINTER   adds the sample driver (its files put into the
 *                         driver folder by `machine init`) and the
 *                         printer PRINTER on LPT1: (a printer of that
 *                         name of the sample driver is reused), then
 *                         lists papers, bins, resolutions, colour, copies
 *                         and print rate as DeviceCapabilitiesW answers
 *                         them.
 *   printdialog --help    this text.
 * No other option is taken; a PRINTER whose name begins with "-" follows
 * "--".
 *
 * Exit code: 0 every answer came, 1 a call failed, 2 a usage error.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/spoolhook.h"
#include "pl/utf.h"
#include "sample_files.h"
#include "tool_error.h"
#include "tool_sample.h"
#include "windows.h"
#include "winspool.h"

namespace {

std::string Narrow(const WCHAR *s, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && s[i]; ++i) out += s[i] < 0x80 ? char(s[i]) : '?';
  return out;
}

int Usage(FILE *to, int rc) {
  fprintf(to,
          "usage: printdialog PRINTER | printdialog --help\n"
          "  adds the sample driver and the printer PRINTER of it (or reuses it) and lists what a print dialog\n"
          "  asks of it; a PRINTER beginning with \"-\" follows \"--\"\n"
          "exit code: 0 every answer came, 1 a call failed, 2 a usage error\n");
  return rc;
}

/* One capability: its count, and its elements into `out` when given. */
int Ask(const std::u16string &printer, WORD index, std::vector<BYTE> *out, const DEVMODEW *dm = nullptr) {
  int n = DeviceCapabilitiesW(printer.c_str(), u"LPT1:", index, nullptr, dm);
  if (n > 0 && out) {
    out->assign(size_t(n) * 256, 0);
    n = DeviceCapabilitiesW(printer.c_str(), u"LPT1:", index, reinterpret_cast<LPWSTR>(out->data()), dm);
  }
  return n;
}

std::vector<std::string> Names(const std::vector<BYTE> &buf, int n, size_t units) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(Narrow(reinterpret_cast<const WCHAR *>(buf.data()) + i * units, units));
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  // The demo's printer lives in this process's own spooler, as the
  // settings step's does.
  pl::SpoolerUseInProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    return Usage(stdout, tool::kExitOk);
  }
  if (args.size() == 2 && args[0] == "--") {
    args.erase(args.begin());
  }
  if (args.size() != 1 || args[0].empty() || (args[0][0] == '-' && argc == 2)) {
    return Usage(stderr, tool::kExitUsage);
  }
  const std::u16string printer = pl::Utf8ToUtf16(args[0]);
  /* The layer's loader resolves a driver module's imports among the
   * modules already loaded: load the system libraries pdrvui imports. */
  for (const char16_t *lib : {u"gdi32.dll", u"user32.dll"})
    if (!LoadLibraryW(lib)) {
      return tool::Fail("printdialog", "cannot load " + pl::Utf16ToUtf8(lib), GetLastError());
    }
  HANDLE h = tool::SamplePrinter("printdialog", printer);
  if (!h) return tool::kExitFailed;
  ClosePrinter(h);
  printf("printer %s of driver \"%s\"\n", args[0].c_str(), Narrow(qvsample::kDriverName, 64).c_str());

  std::vector<BYTE> names, sizes, codes;
  const int papers = Ask(printer, 16 /* DC_PAPERNAMES */, &names);
  if (papers <= 0 || Ask(printer, 3 /* DC_PAPERSIZE */, &sizes) != papers ||
      Ask(printer, 2 /* DC_PAPERS */, &codes) != papers) {
    return tool::Fail("printdialog", "no papers (DC_PAPERNAMES " + std::to_string(papers) + ")", GetLastError());
  }
  printf("papers (%d):\n", papers);
  const std::vector<std::string> paperNames = Names(names, papers, 64);
  for (int i = 0; i < papers; ++i) {
    const INT32 *s = reinterpret_cast<const INT32 *>(sizes.data()) + 2 * i;
    printf("  %-30s %5u  %5.1f x %5.1f mm\n", paperNames[size_t(i)].c_str(),
           unsigned(reinterpret_cast<const WORD *>(codes.data())[i]), s[0] / 10.0, s[1] / 10.0);
  }

  /* Bins under the printer's settings, and with two-sided printing off. */
  std::vector<BYTE> bins, simplexBins;
  DEVMODEW simplex{};
  simplex.dmSize = sizeof(DEVMODEW);
  simplex.dmSpecVersion = 0x0401;
  simplex.dmFields = DM_DUPLEX;
  simplex.dmDuplex = 1;
  const int nb = Ask(printer, 12 /* DC_BINNAMES */, &bins), ns = Ask(printer, 12, &simplexBins, &simplex);
  if (nb < 0 || ns < 0) return tool::Fail("printdialog", "no bins (DC_BINNAMES)", GetLastError());
  const std::vector<std::string> binNames = Names(bins, nb, 24), allBins = Names(simplexBins, ns, 24);
  printf("bins (%d):", nb);
  for (const std::string &b : binNames) printf(" [%s]", b.c_str());
  printf("\n");
  for (const std::string &b : allBins) {
    bool listed = false;
    for (const std::string &c : binNames) listed = listed || c == b;
    if (!listed) printf("  left out: [%s] (the settings print two-sided; one-sided it is offered)\n", b.c_str());
  }

  std::vector<BYTE> res;
  const int nr = Ask(printer, 13 /* DC_ENUMRESOLUTIONS */, &res);
  if (nr <= 0) return tool::Fail("printdialog", "no resolutions (DC_ENUMRESOLUTIONS)", GetLastError());
  printf("resolutions:");
  for (int i = 0; i < nr; ++i) {
    const LONG *r = reinterpret_cast<const LONG *>(res.data()) + 2 * i;
    printf(" %ldx%ld", long(r[0]), long(r[1]));
  }
  printf("\n");
  printf("colour device: %d\n", Ask(printer, 32 /* DC_COLORDEVICE */, nullptr));
  printf("copies: up to %d\n", Ask(printer, 18 /* DC_COPIES */, nullptr));
  printf("print rate: %d pages per minute\n", Ask(printer, 31 /* DC_PRINTRATEPPM */, nullptr));
  return 0;
}
