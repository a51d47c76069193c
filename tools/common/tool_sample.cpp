/*
 * tool_sample.cpp - the sample model's printer of the demo's tools
 * (tool_sample.h).
 */
#include "tool_sample.h"

#include <vector>

#include "pl/utf.h"
#include "sample_files.h"
#include "tool_error.h"
#include "winspool.h"

namespace tool {

namespace {

/* Next steps of the spooler's errors here (%s: the printer). */
const Hint kHints[] = {
    {ERROR_FILE_NOT_FOUND,
     "the sample driver's files are not in the driver folder; run machine init --from BINDIR of the 64-bit tree"},
};

/* Case-insensitive equality of two ASCII-cased names. */
bool SameName(const WCHAR *a, const WCHAR *b) {
  for (; *a && *b; ++a, ++b) {
    WCHAR x = *a >= u'a' && *a <= u'z' ? WCHAR(*a - 32) : *a;
    WCHAR y = *b >= u'a' && *b <= u'z' ? WCHAR(*b - 32) : *b;
    if (x != y) {
      return false;
    }
  }
  return *a == *b;
}

/* The existing printer `name` when it is of the sample driver, else
 * nullptr after printing why. */
HANDLE Reuse(const char *tool, const std::u16string &name) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, &all)) {
    Fail(tool, "cannot open the printer " + pl::Utf16ToUtf8(name), GetLastError());
    return nullptr;
  }
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need + 1);
  if (!GetPrinterW(h, 2, buf.data(), need, &need)) {
    Fail(tool, "cannot read the printer " + pl::Utf16ToUtf8(name), GetLastError());
    ClosePrinter(h);
    return nullptr;
  }
  const auto *p = reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
  if (!p->pDriverName || !SameName(p->pDriverName, qvsample::kDriverName)) {
    Say(tool, "a printer named " + pl::Utf16ToUtf8(name) + " exists with another driver (" +
                  (p->pDriverName ? pl::Utf16ToUtf8(p->pDriverName) : std::string("none")) + "); give another name");
    ClosePrinter(h);
    return nullptr;
  }
  return h;
}

}  // namespace

bool AddSampleDriver(const char *tool, const char16_t *name, const char16_t *driverFile) {
  std::u16string data, dependents;
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
    if (f.role == qvsample::DriverRole::kData) data = f.name;
    else if (f.role == qvsample::DriverRole::kDependent) dependents += std::u16string(f.name) + u'\0';
  }
  dependents += u'\0';
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(name);
  d.pDriverPath = const_cast<LPWSTR>(driverFile);
  d.pDataFile = data.data();
  d.pConfigFile = const_cast<LPWSTR>(qvsample::kConfigFileName);
  d.pDependentFiles = dependents.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) {
    Fail(tool, "cannot add the sample driver \"" + pl::Utf16ToUtf8(name) + "\"", GetLastError(), kHints);
    return false;
  }
  return true;
}

HANDLE SamplePrinter(const char *tool, const std::u16string &name) {
  if (!AddSampleDriver(tool, qvsample::kDriverName, qvsample::kDriverFileName)) {
    return nullptr;
  }
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(name.c_str());
  p.pPortName = const_cast<LPWSTR>(u"LPT1:");
  p.pDriverName = const_cast<LPWSTR>(qvsample::kDriverName);
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (h) {
    return h;
  }
  if (GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) {
    return Reuse(tool, name);
  }
  Fail(tool, "cannot add the printer " + pl::Utf16ToUtf8(name), GetLastError());
  return nullptr;
}

}  // namespace tool
