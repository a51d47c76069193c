/*
 * core_default.cpp - the default printer, kept in win.ini's [windows]
 * device entry ("name,winspool,port").
 */
#include "core_default.h"

#include "core_printers.h"
#include "core_state.h"
#include "kernel32.h"

namespace spool {

std::u16string DefaultPrinterName() {
  WCHAR buf[1024];
  DWORD n = GetProfileStringW(u"windows", u"device", u"", buf, 1024);
  std::u16string v(buf, n);
  return v.substr(0, v.find(u','));
}

void WriteDefaultPrinter(const PrinterRecord *p) {
  if (p) {
    std::u16string v = p->name + u",winspool," + p->port;
    WriteProfileStringW(u"windows", u"device", v.c_str());
  } else {
    WriteProfileStringW(u"windows", u"device", nullptr);
  }
}

DWORD GetDefaultPrinter(std::u16string *out) {
  Locked l;
  std::u16string name = DefaultPrinterName();
  if (name.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  *out = name;
  return ERROR_SUCCESS;
}

DWORD SetDefaultPrinter(const std::u16string &name) {
  Locked l;
  State &s = l.s;
  std::u16string local;
  if (!LocalPrinterName(name, &local)) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  if (local.empty()) {
    WriteDefaultPrinter(s.printers.empty() ? nullptr : &s.printers.front());
    return ERROR_SUCCESS;
  }
  PrinterRecord *p = FindPrinter(s, local);
  if (!p) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  WriteDefaultPrinter(p);
  return ERROR_SUCCESS;
}

}  // namespace spool
