/*
 * pwd_discover.cpp - the suite's printers in the spooler, the Port value
 * of a printer's port, the TCP/IP and model-monitor ports, the DNET pipe
 * that tells whether an LPT port is redirected, and the redirection
 * thread that follows such redirections.
 *
 * The DNET pipe is served by the status provider in the user's session.
 * Any process can create a pipe of that name, so an answer counts only
 * when the pipe's server is the provider program of the suite's folder;
 * each question is bounded, so a server that never answers cannot hold
 * up the service's start.
 */
#include <cctype>
#include <cstring>

#include "pwd.h"
#include "winerror.h"

namespace pwd {

namespace {

/* Tries of a spooler enumeration, and the pause after a failed one. */
constexpr int kEnumTries = 21;
constexpr DWORD kEnumRetryMs = 500;

bool BeginsWith(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool BeginsWithNoCase(const char *s, const char *prefix) {
  for (; *prefix; ++s, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

/* The subkey names of HKLM key, each read into `room` bytes (names that
 * do not fit are skipped). */
std::vector<std::string> SubkeyNames(const char *key, DWORD room = 128) {
  std::vector<std::string> out;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return out;
  }
  std::vector<char> name(room);
  for (DWORD i = 0;; ++i) {
    DWORD n = room;
    const LONG rc = RegEnumKeyExA(k, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (rc == ERROR_SUCCESS) {
      out.emplace_back(name.data(), n);
    } else if (rc != ERROR_MORE_DATA) {
      break;
    }
  }
  RegCloseKey(k);
  return out;
}

/* A spooler enumeration with the size question and the retries of
 * discovery: fn(buf, size, &need, &count); false after kEnumTries
 * failures. */
template <class F>
bool Enumerate(F fn, std::vector<BYTE> *buf, DWORD *count) {
  for (int tries = 0; tries < kEnumTries;) {
    DWORD need = 0, n = 0;
    if (!fn(nullptr, 0, &need, &n) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      if (++tries < kEnumTries) {
        Sleep(kEnumRetryMs);
      }
      continue;
    }
    buf->assign(need ? need : 1, 0);
    if (fn(buf->data(), need, &need, &n)) {
      *count = need ? n : 0;
      return true;
    }
    if (++tries < kEnumTries) {
      Sleep(kEnumRetryMs);
    }
  }
  return false;
}

/* Decimal number from 1 to 127 at s (digits only); its end in *end. */
bool SmallNumber(const char *s, const char **end) {
  int v = 0, digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*s)) && digits < 4) {
    v = v * 10 + (*s++ - '0');
    ++digits;
  }
  *end = s;
  return digits > 0 && v >= 1 && v <= 127 && !std::isdigit(static_cast<unsigned char>(*s));
}

/* The index 0..8 of LPT1..LPT9 named by port, or -1. */
int LptIndex(const char *port) {
  if (!BeginsWith(port, "LPT") || BeginsWith(port, "LPTN")) {
    return -1;
  }
  return port[3] >= '1' && port[3] <= '9' ? port[3] - '1' : -1;
}

/* True when the pipe's server is the suite's provider program. */
bool ServerIsProvider(HANDLE pipe) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) {
    return false;
  }
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) {
    return false;
  }
  WCHAR path[1024];
  DWORD n = 1024;
  const bool ok = QueryFullProcessImageNameW(p, 0, path, &n) != FALSE;
  CloseHandle(p);
  const std::string want = G().suiteDir + kProviderProgram;
  return ok && !G().suiteDir.empty() && EqualNoCase(Ansi(std::u16string(path, n).c_str()).c_str(), want.c_str());
}

/* The rules of classification, in order; each answers true when it
 * decided (the result in *c). */
struct ClassifyRule {
  const char *what;
  bool (*apply)(const PrinterRecord &r, PortClass *c);
};

bool RuleLptn(const PrinterRecord &r, PortClass *c) {
  if (!BeginsWith(r.portName, "LPTN")) {
    return false;
  }
  const bool local = r.portName[4] >= '1' && r.portName[4] <= '3';
  c->port.portKind = local ? 1 : 4;
  c->statusPath = local;
  return true;
}

bool RuleTcpIp(const PrinterRecord &r, PortClass *c) {
  for (const std::string &p : G().tcpPorts) {
    if (p == r.portName) {
      c->port.portKind = 4;
      c->tcpip = true;
      c->statusPath = true;
      return true;
    }
  }
  return false;
}

bool RuleNetworkShare(const PrinterRecord &r, PortClass *c) {
  if ((r.attributes & kAttrNetwork) && pwd_IsServerShare(r.portName)) {
    c->port.portKind = 8;
    return true;
  }
  return false;
}

bool RuleLptUsb(const PrinterRecord &r, PortClass *c) {
  const char *end = nullptr;
  if (BeginsWith(r.portName, "LPTUSB") && SmallNumber(r.portName + 6, &end) && std::strcmp(end, ":") == 0) {
    c->port.portKind = 1;
    c->statusPath = (r.attributes & kAttrBidi) != 0;
    return true;
  }
  return false;
}

bool RuleUsb(const PrinterRecord &r, PortClass *c) {
  const char *end = nullptr;
  if (G().os.major >= 5 && BeginsWith(r.portName, "USB") && SmallNumber(r.portName + 3, &end) && *end == 0) {
    c->port.portKind = 1;
    c->statusPath = (r.attributes & kAttrBidi) != 0;
    return true;
  }
  return false;
}

bool RuleModelMonitor(const PrinterRecord &r, PortClass *c) {
  if (pwd_IsModelMonitorPort(r.portName)) {
    c->port.portKind = 1;
    c->statusPath = (r.attributes & kAttrBidi) != 0;
    return true;
  }
  return false;
}

bool RuleLpt(const PrinterRecord &r, PortClass *c) {
  if (!BeginsWith(r.portName, "LPT")) {
    return false;
  }
  const int n = LptIndex(r.portName);
  if (n < 0) {
    c->port.portKind = 4;
    return true;
  }
  if (r.ordinary) {
    ++G().lptUse[n];
    const std::string answer = pwd_QueryRedirection(n + 1);
    if (!answer.empty()) {
      c->port.portKind = 8;
      CopyCut(c->port.secondName, sizeof c->port.secondName, answer.c_str());
      return true;
    }
  }
  c->port.portKind = 1;
  c->statusPath = (r.attributes & kAttrBidi) != 0;
  return true;
}

bool RuleCom(const PrinterRecord &r, PortClass *c) {
  if (!BeginsWith(r.portName, "COM")) {
    return false;
  }
  const bool serial = r.portName[3] >= '1' && r.portName[3] <= '9';
  c->port.portKind = serial ? 2 : 4;
  c->statusPath = serial && (r.attributes & kAttrBidi) != 0;
  return true;
}

bool RuleOther(const PrinterRecord &r, PortClass *c) {
  c->port.portKind = 4;
  if (pwd_IsServerShare(r.portName)) {
    HANDLE h = nullptr;
    std::string name = r.portName;
    if (OpenPrinterA(name.data(), &h, nullptr)) {
      ClosePrinter(h);
      c->port.portKind = 8;
    }
  }
  return true;
}

const ClassifyRule kRules[] = {
    {"LPTN ports", RuleLptn},         {"TCP/IP ports", RuleTcpIp}, {"network queues", RuleNetworkShare},
    {"LPTUSB ports", RuleLptUsb},     {"USB ports", RuleUsb},      {"model monitor ports", RuleModelMonitor},
    {"LPT ports", RuleLpt},           {"COM ports", RuleCom},      {"anything else", RuleOther},
};

}  // namespace

/* ---- text helpers ---- */

void CopyCut(char *dst, size_t cap, const char *text) {
  size_t n = text ? strnlen(text, cap - 1) : 0;
  if (n) {
    std::memcpy(dst, text, n);
  }
  std::memset(dst + n, 0, cap - n);
}

bool EqualNoCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

std::string FoldCase(const char *name) {
  std::string k(name);
  for (char &c : k) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return k;
}

std::u16string Wide(const char *text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::u16string w(n > 0 ? n : 1, u'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), n);
  }
  w.resize(w.size() - 1);
  return w;
}

std::string Ansi(const char16_t *text) {
  if (!text) {
    return {};
  }
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string a(n > 0 ? n : 1, '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_ACP, 0, text, -1, a.data(), n, nullptr, nullptr);
  }
  a.resize(a.size() - 1);
  return a;
}

/* ---- discovery ---- */

/* The suite's drivers: every subkey of the Printers key that has
 * Status Variables; none when the key is missing. */
std::vector<SuiteDriverEntry> pwd_ListSuiteDrivers() {
  std::vector<SuiteDriverEntry> out;
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, KEY_READ, &root) != ERROR_SUCCESS) {
    return out;
  }
  for (const std::string &name : SubkeyNames(kDriversKey, sizeof(SuiteDriverEntry::key))) {
    HKEY k = nullptr, vars = nullptr;
    if (RegOpenKeyExA(root, name.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) {
      continue;
    }
    if (RegOpenKeyExA(k, "Status Variables", 0, KEY_QUERY_VALUE, &vars) == ERROR_SUCCESS) {
      RegCloseKey(vars);
      SuiteDriverEntry e{};
      CopyCut(e.key, sizeof e.key, name.c_str());
      char model[64] = {};
      DWORD len = sizeof model, type = 0;
      if (RegQueryValueExA(k, "PrinterModel", nullptr, &type, reinterpret_cast<BYTE *>(model), &len) ==
              ERROR_SUCCESS &&
          type == REG_SZ) {
        model[sizeof model - 1] = 0;
        CopyCut(e.model, sizeof e.model, model);
      }
      out.push_back(e);
    }
    RegCloseKey(k);
  }
  RegCloseKey(root);
  return out;
}

/* The first driver whose key equals the driver name, or whose key and one
 * blank begin it (case ignored). */
const SuiteDriverEntry *pwd_MatchSuiteDriver(const std::vector<SuiteDriverEntry> &drivers, const char *driverName) {
  for (const SuiteDriverEntry &d : drivers) {
    const size_t n = std::strlen(d.key);
    if (EqualNoCase(d.key, driverName) ||
        (BeginsWithNoCase(driverName, d.key) && std::strlen(driverName) > n && driverName[n] == ' ')) {
      return &d;
    }
  }
  return nullptr;
}

/* True for \\server\name: two backslashes, then exactly one more. */
bool pwd_IsServerShare(const char *port) {
  if (port[0] != '\\' || port[1] != '\\') {
    return false;
  }
  int more = 0;
  for (const char *p = port + 2; *p; ++p) {
    more += *p == '\\';
  }
  return more == 1;
}

std::vector<PrinterRecord> pwd_DiscoverPrinters(DWORD flags, bool *ok) {
  std::vector<PrinterRecord> out;
  if (ok) {
    *ok = true;
  }
  const std::vector<SuiteDriverEntry> drivers = pwd_ListSuiteDrivers();
  if (drivers.empty()) {
    return out;
  }
  std::vector<BYTE> buf;
  DWORD count = 0;
  if (!Enumerate(
          [flags](BYTE *b, DWORD size, DWORD *need, DWORD *n) {
            return EnumPrintersA(flags, nullptr, 2, b, size, need, n) != FALSE;
          },
          &buf, &count)) {
    if (ok) {
      *ok = false;
    }
    return out;
  }
  const auto *info = reinterpret_cast<const PRINTER_INFO_2A *>(buf.data());
  out.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2A &p = info[i];
    if (!p.pDriverName || !p.pPrinterName) {
      continue;
    }
    const SuiteDriverEntry *d = pwd_MatchSuiteDriver(drivers, p.pDriverName);
    const char *port = p.pPortName ? p.pPortName : "";
    if (!d || pwd_IsServerShare(port)) {
      continue;
    }
    PrinterRecord &r = out.emplace_back(); /* zeroed */
    CopyCut(r.printerName, sizeof r.printerName, p.pPrinterName);
    CopyCut(r.portName, sizeof r.portName, port);
    if ((p.Attributes & kAttrShared) && p.pShareName) {
      CopyCut(r.shareName, sizeof r.shareName, p.pShareName);
    }
    CopyCut(r.model, sizeof r.model, d->model[0] ? d->model : p.pDriverName);
    const char *loc = p.pLocation ? p.pLocation : "";
    if (std::strlen(loc) >= 260) {
      std::memcpy(r.location, loc, 256);
      std::memcpy(r.location + 256, "...", 4);
    } else {
      CopyCut(r.location, sizeof r.location, loc);
    }
    r.ordinary = !(p.pPrintProcessor && EqualNoCase(p.pPrintProcessor, kGroupProcessor));
    r.attributes = p.Attributes;
    r.status = p.Status;
    r.jobCount = p.cJobs;
  }
  return out;
}

/* ---- classification ---- */

PortClass pwd_ClassifyPort(const PrinterRecord &record) {
  PortClass c;
  c.statusPath = true; /* rules 1 and 2; the later rules set it themselves */
  CopyCut(c.port.portName, sizeof c.port.portName, record.portName);
  for (const ClassifyRule &rule : kRules) {
    if (rule.apply == RuleNetworkShare) {
      c.statusPath = false;
    }
    if (rule.apply(record, &c)) {
      break;
    }
  }
  return c;
}

std::vector<std::string> pwd_ListTcpIpPorts() {
  const ServerOS &os = G().os;
  if (os.platformId != VER_PLATFORM_WIN32_NT || os.major < 4) {
    return {};
  }
  if (os.major == 4) {
    return SubkeyNames(kLprPorts);
  }
  std::vector<std::string> out;
  std::vector<BYTE> buf;
  DWORD count = 0;
  if (!Enumerate(
          [](BYTE *b, DWORD size, DWORD *need, DWORD *n) {
            return EnumPortsA(nullptr, 2, b, size, need, n) != FALSE;
          },
          &buf, &count)) {
    return out;
  }
  const auto *ports = reinterpret_cast<const PORT_INFO_2A *>(buf.data());
  for (DWORD i = 0; i < count; ++i) {
    if (ports[i].pMonitorName && ports[i].pPortName && std::strcmp(ports[i].pMonitorName, "TCPMON.DLL") == 0) {
      out.emplace_back(std::string(ports[i].pPortName).substr(0, 127));
    }
  }
  return out;
}

bool pwd_IsModelMonitorPort(const char *port) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModelMonitorPorts, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; !found; ++i) {
    char name[1024];
    DWORD n = sizeof name;
    const LONG rc = RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      break;
    }
    found = rc == ERROR_SUCCESS && std::strcmp(name, port) == 0;
  }
  RegCloseKey(k);
  return found;
}

/* ---- the DNET pipe ---- */

/* The redirection an answer names: its bytes up to the first NUL, at
 * most 127; "NO" means none. */
std::string pwd_DnetAnswer(const char *bytes, size_t n) {
  if (n > 127) {
    n = 127;
  }
  std::string a(bytes, strnlen(bytes, n));
  return a == "NO" ? std::string() : a;
}

/* One DNET question on its own thread, so the asker can bound it. */
struct DnetQuestion {
  HANDLE pipe;        /* the connection           */
  char digit;         /* '1'..'9'                 */
  char answer[128];   /* what the server answered */
  DWORD got;          /* its bytes                */
  bool ok;            /* written and read         */
};

DWORD WINAPI DnetExchange(LPVOID arg) {
  auto *q = static_cast<DnetQuestion *>(arg);
  DWORD done = 0;
  if (WriteFile(q->pipe, &q->digit, 1, &done, nullptr) && done == 1 &&
      ReadFile(q->pipe, q->answer, sizeof q->answer - 1, &done, nullptr)) {
    q->got = done;
    q->ok = true;
  }
  return 0;
}

/* Asks the DNET pipe about LPTn: the redirection, or empty.  The answer
 * is taken only from the suite's provider; each question has its own
 * connection and is bounded by dnetTimeoutMs (then cancelled). */
std::string pwd_QueryRedirection(int n) {
  if (n < 1 || n > 9 || !WaitNamedPipeA(kDnetPipe, 0)) {
    return {};
  }
  HANDLE pipe = CreateFileA(kDnetPipe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::string answer;
  if (ServerIsProvider(pipe)) {
    DnetQuestion q{pipe, static_cast<char>('0' + n), {}, 0, false};
    HANDLE t = CreateThread(nullptr, G().settings.stackSize, DnetExchange, &q, 0, nullptr);
    if (t) {
      if (WaitForSingleObject(t, G().dnetTimeoutMs) != WAIT_OBJECT_0) {
        /* Silent server: end the blocked call (it may not have begun
         * yet, so until the thread is gone). */
        while (WaitForSingleObject(t, 0) == WAIT_TIMEOUT && !CancelSynchronousIo(t)) {
        }
        WaitForSingleObject(t, INFINITE);
        q.ok = false;
      }
      CloseHandle(t);
    }
    if (q.ok) {
      answer = pwd_DnetAnswer(q.answer, q.got);
    }
  }
  CloseHandle(pipe);
  return answer;
}

void pwd_ReleaseLptPort(const char *port) {
  const int n = LptIndex(port);
  if (n >= 0 && G().lptUse[n] > 0) {
    --G().lptUse[n];
  }
}

void pwd_FillRedirectionCache() {
  for (int n = 1; n <= 9; ++n) {
    CopyCut(G().redirect[n - 1], sizeof G().redirect[n - 1], pwd_QueryRedirection(n).c_str());
    G().lptUse[n - 1] = 0;
  }
}

void pwd_RedirectionPass() {
  State &g = G();
  bool changed[9] = {};
  bool any = false;
  for (int i = 0; i < 9; ++i) {
    if (g.lptUse[i] == 0) {
      continue;
    }
    const std::string answer = pwd_QueryRedirection(i + 1);
    if (!EqualNoCase(answer.c_str(), g.redirect[i])) {
      CopyCut(g.redirect[i], sizeof g.redirect[i], answer.c_str());
      changed[i] = any = true;
    }
  }
  if (!any) {
    return;
  }
  EnterCriticalSection(&g.lock);
  pwd_AssignPortRoles();
  for (int i = 0; i < 9; ++i) {
    if (!changed[i]) {
      continue;
    }
    PortItemRecordA port{};
    char name[8] = "LPT1:";
    name[3] = static_cast<char>('1' + i);
    port.portKind = g.redirect[i][0] ? 8 : 1;
    CopyCut(port.portName, sizeof port.portName, name);
    CopyCut(port.secondName, sizeof port.secondName, g.redirect[i]);
    ForEachWatch([&](size_t, PrinterWatch *w) {
      if (!w->handle || !w->record.ordinary || !EqualNoCase(w->record.portName, name)) {
        return;
      }
      g.srm.update(w->handle, "Port", &port, sizeof port);
      if (port.portKind == 8) {
        w->flags |= kFlagRemote;
      } else {
        if (w->portRole == 0 || w->portRole == -1) {
          pwd_ReportPartnerStatus(w);
        } else if (w->portRole == 1) {
          pwd_WakePort(w, w->flags, false, true);
        }
        if (w->flags & kFlagRemote) {
          w->flags &= ~kFlagRemote;
          g.srm.update(w->handle, "ServerOS", &g.os, sizeof g.os);
        }
      }
      DWORD spool = 0;
      if (pwd_ReadDword(w, "SpoolerStatus", &spool) == SRM_OK) {
        spool &= ~kSpoolPaused;
        w->flags &= ~kFlagUnreadable;
        w->paused = 0;
        pwd_WriteDword(w, "SpoolerStatus", spool);
        pwd_WriteDword(w, "ClientStatus", 0);
      }
    });
  }
  LeaveCriticalSection(&g.lock);
}

DWORD WINAPI pwd_RedirectionThread(LPVOID period) {
  const DWORD ms = static_cast<DWORD>(reinterpret_cast<uintptr_t>(period));
  while (WaitForSingleObject(G().threadsStop, ms) == WAIT_TIMEOUT) {
    pwd_RedirectionPass();
  }
  return 0;
}

}  // namespace pwd
