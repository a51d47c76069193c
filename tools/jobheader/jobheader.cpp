// jobheader - the demo's job header step: a printer of the sample model
// (its driver's files put into the driver folder by `machine init`), the
// document-monitor client registered, and the job headers of its default
// settings as the rendering library receives them: a print job with the
// job-string library's owner line and the monitor's job id, and a fax job
// of two destinations; then what the client captured.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "advapi32.h"
#include "defaults.h"
#include "driver_context.h"
#include "item_access.h"
#include "jobhdr.h"
#include "jobmon.h"
#include "pl/le.h"
#include "pl/spoolhook.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "windows.h"
#include "winspool.h"

using namespace pdrv;

namespace {

constexpr const WCHAR *kClient = u"C:\\Windows\\System32\\ujsapi.dll";
constexpr const WCHAR *kMarker = u"C:\\ProgramData\\Jobscope\\jobscope.ini"; /* the client's installed file */

void Show(const std::string &text) {
  for (char c : text) {
    if (c == '\x1b') fputs("<ESC>", stdout);
    else if (c == '\r') fputs("<CR>", stdout);
    else putchar(c);
  }
}

bool Register() {
  CreateDirectoryW(u"C:\\ProgramData", nullptr);
  CreateDirectoryW(u"C:\\ProgramData\\Jobscope", nullptr);
  HANDLE f = CreateFileW(kMarker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Trelmar\\Bindwell\\Client\\Jobscope", 0, nullptr, 0,
                      KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  auto bytes = [](const WCHAR *t) { return DWORD((std::char_traits<char16_t>::length(t) + 1) * 2); };
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(kMarker), bytes(kMarker));
  RegSetValueExW(k, u"UjsApi", 0, REG_SZ, reinterpret_cast<const BYTE *>(kClient), bytes(kClient));
  RegCloseKey(k);
  return true;
}

void Set(std::vector<BYTE> &s, std::vector<BYTE> &pd, WORD ddmid, WORD type, INT32 size, uint32_t v) {
  BYTE b[4];
  pl_put32(b, v);
  ddm_SetItem(ddmid, reinterpret_cast<DEVMODEW *>(s.data()), pd.data(), type, size, b);
}

/* Prints every header of a set. */
void ShowSet(const char *title, const BYTE *set) {
  const DWORD count = pl_get32(set), b = pl_get32(set + 4);
  for (DWORD i = 0; i < count; ++i) {
    printf("-- %s, header %u of %u:\n", title, unsigned(i + 1), unsigned(count));
    Show(std::string(reinterpret_cast<const char *>(set + 24 + b * i), pl_get32(set + 20 + b * i)));
  }
}

std::string Read(const char16_t *path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) s.append(buf, n);
  CloseHandle(h);
  return s;
}

}  // namespace

int main() {
  pl::SpoolerUseInProcess();
  util_InitAllLocks();
  if (!qvtest::AddDriver(qvsample::kDriverName, u"QV4200.DDD", qvtest::SampleDependents().c_str())) {
    printf("jobheader: the sample driver cannot be added (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  HANDLE printer = qvtest::AddSamplePrinter(u"QV Jobs");
  if (!printer || !qvtest::UseDriverModule() || !Register()) {
    printf("jobheader: the printer, its driver module or the client cannot be set up (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  DriverContext *context = dctx_Open(printer);
  if (!context) return 1;
  std::vector<BYTE> settings(kSettingsBlockSize), pd(kPrinterDataBlockSize);
  devm_BuildDefaults(context, reinterpret_cast<DEVMODEW *>(settings.data()), pd.data(), u"QV Jobs");
  Set(settings, pd, 5203, 1, 4, 1); /* the user details on: the job-string library's owner line */
  Set(settings, pd, 1333, 1, 4, 1); /* job monitoring on: the monitor's job id in the header */

  /* The announcement of the print job, and its header set. */
  JobMonitorContext mc{};
  mc.printer = printer;
  mc.driverContext = context;
  mc.settings = settings.data();
  mc.printerData = pd.data();
  mc.documentName = u"Quarterly Report";
  mc.destinationCount = 1;
  BYTE ids[2 + 64] = {1, 0};
  void *job = jobmon_StartJob(&mc, reinterpret_cast<char *>(ids + 2));
  if (job) jobmon_Finish(job);
  printf("document monitor: %s, job id %s\n", job ? "announced" : "not announced", ids + 2);
  JobHeaderSetInput in{&context->primary, &context->chained, settings.data(), pd.data(), u"Quarterly Report",
                       printer, FALSE, nullptr, 0, job ? ids : nullptr};
  BYTE *set = nullptr;
  DWORD bytes = 0;
  int rc = jobhdr_BuildSet(&in, &set, &bytes);
  printf("print job: result %d, %u bytes sent\n", rc, unsigned(bytes));
  if (set) ShowSet("print job", set);
  GlobalFree(set);

  /* A fax job of two destinations, one header and one announcement each. */
  Set(settings, pd, 334, 3, 2, 5);
  Set(settings, pd, 4125, 1, 4, 1);
  Set(settings, pd, 380, 3, 2, 2);
  Set(settings, pd, 1333, 1, 4, 0);
  std::vector<BYTE> list(kFaxListHeaderSize + 2 * kFaxDestinationSize, 0);
  rec_PutTag(list.data(), kFaxTag);
  pl_put16(&list[kFaxCountOffset], 2);
  const char16_t *numbers[] = {u"0311112222", u"0322223333"}, *names[] = {u"Head Office", u"Branch"};
  for (int i = 0; i < 2; ++i) {
    BYTE *d = &list[kFaxListHeaderSize + kFaxDestinationSize * i];
    pl_put16(d, 1);
    for (int k = 0; numbers[i][k]; ++k) pl_put16(d + 2 + 2 * k, numbers[i][k]);
    for (int k = 0; names[i][k]; ++k) pl_put16(d + 262 + 2 * k, names[i][k]);
  }
  mc.fax = TRUE;
  mc.faxList = list.data();
  for (WORD i = 0; i < 2; ++i) {
    mc.destinationIndex = i;
    char slot[64] = {};
    if (void *fax = jobmon_StartJob(&mc, slot)) jobmon_Finish(fax);
  }
  in.faxJob = TRUE;
  in.faxList = list.data();
  in.faxListBytes = DWORD(list.size());
  in.monitorJobIds = nullptr;
  rc = jobhdr_BuildSet(&in, &set, &bytes);
  printf("fax job: result %d, %u bytes sent\n", rc, unsigned(bytes));
  if (set) ShowSet("fax job", set);
  GlobalFree(set);

  /* What the client saw. */
  printf("-- the document monitor's calls:\n%s", Read(u"C:\\ujsapi.log").c_str());
  const std::string rec = Read(u"C:\\ujsapi.rec");
  for (size_t at = 0; at + 608 + 812 <= rec.size(); at += 608 + 812) {
    const char *d = rec.data() + at + 608;
    printf("record: job kind %u, id %s, port \"%s\", document \"%s\", fax \"%s\" \"%s\"\n", unsigned(pl_get32(d + 4)),
           d + 272, d + 12, d + 336, d + 596, d + 628);
  }
  dctx_Close(context);
  ClosePrinter(printer);
  return 0;
}
