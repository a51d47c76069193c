/*
 * netapi32.cpp - netapi32.dll: the local computer's share table
 * (NetShareGetInfo, NetShareDel, lmshare.h) and the buffers it hands out (lmapibuf.h).
 *
 * The table is read afresh for each call: the spooler's shared printers
 * (EnumPrintersW level 2) and the profile's [Shares] section.
 */
#include "lmapibuf.h"
#include "lmshare.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "pl/identity.h"
#include "pl/inidoc.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "winspool.h"

namespace {

/* One share of the table. */
struct Share {
  std::u16string name;   /* its name                    */
  DWORD type;            /* STYPE_*                     */
  std::u16string remark; /* its comment                 */
  std::u16string path;   /* folder, or the printer name */
};

bool SameName(std::u16string_view a, std::u16string_view b) { return pl::IniDoc::NameEquals(a, b); }

/* The share called name, if the table has it. */
bool FindShare(std::u16string_view name, Share *out) {
  DWORD need = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need + 1);
  if (need && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count)) {
    auto *p = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      if ((p[i].Attributes & PRINTER_ATTRIBUTE_SHARED) && p[i].pShareName && SameName(p[i].pShareName, name)) {
        *out = {p[i].pShareName, STYPE_PRINTQ, p[i].pComment ? p[i].pComment : u"", p[i].pPrinterName};
        return true;
      }
    }
  }
  for (const auto &kv : pl::ProfileSection("Shares")) {
    std::u16string n = pl::Utf8ToUtf16(kv.first);
    if (SameName(n, name)) {
      *out = {n, STYPE_DISKTREE, u"", pl::Utf8ToUtf16(kv.second)};
      return true;
    }
  }
  return false;
}

/* NULL, "", the computer name or "\\NAME". */
bool IsLocalComputer(LMCSTR server) {
  if (!server || !*server) return true;
  std::u16string s = server;
  if (s.size() > 2 && s[0] == u'\\' && s[1] == u'\\') s = s.substr(2);
  return SameName(s, pl::Utf8ToUtf16(pl::Profile().computerName));
}

}  // namespace

PLAPI NET_API_STATUS WINAPI NetShareGetInfo(LMSTR servername, LMSTR netname, DWORD level, LPBYTE *bufptr) {
  if (!netname || !bufptr) return ERROR_INVALID_PARAMETER;
  *bufptr = nullptr;
  if (level != 0 && level != 1 && level != 2) return ERROR_INVALID_LEVEL;
  if (!IsLocalComputer(servername)) return ERROR_BAD_NETPATH;
  if (level == 2 && !pl::ProcessIsAdministrator()) return ERROR_ACCESS_DENIED;
  Share s;
  if (!FindShare(netname, &s)) return NERR_NetNameNotFound;
  const size_t fixed = level == 0 ? sizeof(SHARE_INFO_0) : level == 1 ? sizeof(SHARE_INFO_1) : sizeof(SHARE_INFO_2);
  const size_t texts = (s.name.size() + 1 + s.remark.size() + 1 + s.path.size() + 1) * sizeof(WCHAR);
  BYTE *block = static_cast<BYTE *>(std::calloc(1, fixed + texts));
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  WCHAR *text = reinterpret_cast<WCHAR *>(block + fixed);
  auto put = [&](const std::u16string &v) {
    WCHAR *at = text;
    std::memcpy(at, v.c_str(), (v.size() + 1) * sizeof(WCHAR));
    text += v.size() + 1;
    return at;
  };
  if (level == 0) {
    reinterpret_cast<SHARE_INFO_0 *>(block)->shi0_netname = put(s.name);
  } else if (level == 1) {
    auto *i = reinterpret_cast<SHARE_INFO_1 *>(block);
    i->shi1_netname = put(s.name);
    i->shi1_type = s.type;
    i->shi1_remark = put(s.remark);
  } else {
    auto *i = reinterpret_cast<SHARE_INFO_2 *>(block);
    i->shi2_netname = put(s.name);
    i->shi2_type = s.type;
    i->shi2_remark = put(s.remark);
    i->shi2_max_uses = DWORD(-1);
    i->shi2_path = put(s.path);
  }
  *bufptr = block;
  return NERR_Success;
}

/* Contract: the share netname of the local computer stops: a shared
 * printer is no longer shared (its printer stays); administrators only.
 * A share of the profile's [Shares] is the machine's own and stays
 * (ERROR_NOT_SUPPORTED). */
PLAPI NET_API_STATUS WINAPI NetShareDel(LMSTR servername, LMSTR netname, DWORD reserved) {
  if (!netname || !*netname || reserved) return ERROR_INVALID_PARAMETER;
  if (!IsLocalComputer(servername)) return ERROR_BAD_NETPATH;
  if (!pl::ProcessIsAdministrator()) return ERROR_ACCESS_DENIED;
  Share s;
  if (!FindShare(netname, &s)) return NERR_NetNameNotFound;
  if (s.type != STYPE_PRINTQ) return ERROR_NOT_SUPPORTED;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(s.path.c_str()), &h, &pd)) return GetLastError();
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need + 1);
  NET_API_STATUS r = NERR_Success;
  if (!need || !GetPrinterW(h, 2, buf.data(), need, &need)) {
    r = GetLastError();
  } else {
    auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
    info->Attributes &= ~DWORD(PRINTER_ATTRIBUTE_SHARED);
    if (!SetPrinterW(h, 2, buf.data(), 0)) r = GetLastError();
  }
  ClosePrinter(h);
  return r;
}

PLAPI NET_API_STATUS WINAPI NetApiBufferFree(LPVOID Buffer) {
  std::free(Buffer);
  return NERR_Success;
}
