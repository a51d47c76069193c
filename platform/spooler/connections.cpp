/*
 * connections.cpp - printer connections: the user's connections to shared
 * printers, kept as Windows keeps them in HKCU\Printers\Connections, one
 * key ",,SERVER,PRINTER" each (values Server "\\SERVER" and Provider).
 * The layer has no print server but this machine: a connection names this
 * computer and one of its shared printers (by share or printer name).
 * EnumPrinters with PRINTER_ENUM_CONNECTIONS lists each as that printer's
 * record under the connection's name, its attributes NETWORK and SHARED
 * in place of LOCAL (and of DEFAULT).  The client reads and writes them:
 * they belong to the calling user.
 */
#include <string>
#include <vector>

#include "advapi32.h"
#include "kernel32.h"
#include "pl/path.h"
#include "winspool.h"
#include "winspool_internal.h"

namespace spool {

namespace {

/* The user's connections key (HKCU). */
const char16_t kConnections[] = u"Printers\\Connections";

/* "\\SERVER\PRINTER" into its parts; false for any other form. */
bool Split(const std::u16string &name, std::u16string *server, std::u16string *printer) {
  if (name.size() < 5 || name[0] != u'\\' || name[1] != u'\\' || name.find(u',') != std::u16string::npos) return false;
  const size_t cut = name.find(u'\\', 2);
  if (cut == std::u16string::npos || cut == 2 || cut + 1 >= name.size() ||
      name.find(u'\\', cut + 1) != std::u16string::npos) {
    return false;
  }
  *server = name.substr(2, cut - 2);
  *printer = name.substr(cut + 1);
  return true;
}

std::u16string KeyOf(const std::u16string &server, const std::u16string &printer) {
  return std::u16string(kConnections) + u"\\,," + server + u"," + printer;
}

bool ThisComputer(const std::u16string &server) {
  WCHAR n[256];
  DWORD size = 256;
  return GetComputerNameW(n, &size) && pl::FileNameEquals(server, std::u16string(n, size));
}

/* The local shared printer `printer` names (share name or printer name). */
bool FindShared(const std::vector<PrinterView> &list, const std::u16string &printer, PrinterView *out) {
  for (const PrinterView &v : list) {
    if ((v.attributes & PRINTER_ATTRIBUTE_SHARED) &&
        ((!v.share.empty() && pl::FileNameEquals(v.share, printer)) || pl::FileNameEquals(v.name, printer))) {
      *out = v;
      return true;
    }
  }
  return false;
}

/* The user's connections as "\\SERVER\PRINTER". */
std::vector<std::u16string> ConnectionNames() {
  std::vector<std::u16string> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnections, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = 256;
    if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::u16string key(name, n);
    const size_t cut = key.find(u',', 2);
    if (key.compare(0, 2, u",,") != 0 || cut == std::u16string::npos) continue;
    out.push_back(u"\\\\" + key.substr(2, cut - 2) + u"\\" + key.substr(cut + 1));
  }
  RegCloseKey(k);
  return out;
}

}  // namespace

void AddConnectionViews(std::vector<PrinterView> *out) {
  std::vector<PrinterView> local;
  if (Core().EnumPrinters(&local) != ERROR_SUCCESS) return;
  for (const std::u16string &c : ConnectionNames()) {
    std::u16string server, printer;
    PrinterView v;
    if (!Split(c, &server, &printer) || !ThisComputer(server) || !FindShared(local, printer, &v)) continue;
    v.name = c;
    v.attributes = (v.attributes & ~DWORD(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DEFAULT)) |
                   PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED;
    out->push_back(v);
  }
}

BOOL AddPrinterConnectionBody(const std::u16string &name) {
  std::u16string server, printer;
  std::vector<PrinterView> local;
  PrinterView v;
  if (!Split(name, &server, &printer) || !ThisComputer(server)) return Done(ERROR_INVALID_PRINTER_NAME);
  if (DWORD e = Core().EnumPrinters(&local)) return Done(e);
  if (!FindShared(local, printer, &v)) return Done(ERROR_INVALID_PRINTER_NAME);
  HKEY k = nullptr;
  LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, KeyOf(server, printer).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                           &k, nullptr);
  if (e != ERROR_SUCCESS) return Done(DWORD(e));
  const std::u16string serverText = u"\\\\" + server, provider = u"win32spl.dll";
  for (auto [value, text] : {std::pair{u"Server", &serverText}, std::pair{u"Provider", &provider}}) {
    RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(text->c_str()), DWORD((text->size() + 1) * 2));
  }
  RegCloseKey(k);
  return TRUE;
}

BOOL DeletePrinterConnectionBody(const std::u16string &name) {
  std::u16string server, printer;
  if (!Split(name, &server, &printer)) return Done(ERROR_INVALID_PRINTER_NAME);
  const std::u16string key = KeyOf(server, printer);
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return Done(ERROR_INVALID_PRINTER_NAME);
  }
  RegCloseKey(k);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()); /* the key itself, where the tree call keeps it */
  return TRUE;
}

}  // namespace spool

PLAPI BOOL WINAPI AddPrinterConnectionW(LPWSTR pName) {
  return spool::AddPrinterConnectionBody(pName ? std::u16string(pName) : std::u16string());
}
