/*
 * srmcall - a small client of the status request manager: loads
 * PSTATREQ.DLL by name, as every status program does, opens one printer
 * and runs the calls named on its command line, printing each result and
 * whatever arrives.
 *
 *   srmcall PRINTER KIND CALL ARGS... [CALL ARGS...]...
 *
 * KIND is the client kind of the open (a whole number, 0 to 4294967295).
 * Calls:
 *   write ITEM HEX       UpdatePrinterStatusA with the bytes HEX ("05000000")
 *   read ITEM            GetPrinterStatusA (size question, then the read)
 *   readw ITEM           GetPrinterStatusW, likewise
 *   current              GetPrinterStatusW of CurrentStatus, its six words
 *   hold MS              keeps the handle open MS milliseconds
 *   direct ITEM          GetPrinterStatusDirectA, the value read
 *   setdirect ITEM HEX   SetPrinterStatusDirectA
 *   setdirectw ITEM TEXT SetPrinterStatusDirectW of TEXT as wide text
 *   reqread ITEM MS      GetReqPrinterStatusEventA, waits for its event
 *   reqwrite ITEM HEX MS SetReqPrinterStatusEventA, waits for its event,
 *                        then ResSetPrinterStatus of its id
 *   reqwritew ITEM TEXT MS  SetReqPrinterStatusEventW of TEXT as wide text
 *                        (with its zero), likewise
 *   window               makes the tool's own window (message calls post
 *                        to it; what arrives is printed by await)
 *   reqreadmsg ITEM      GetReqPrinterStatusMsgA into the window
 *   reqwritemsg ITEM HEX SetReqPrinterStatusMsgA into the window
 *   notify LIST          SetNotificationEventExA, an event per item of LIST
 *                        (";" between names)
 *   notifymsg LIST       SetNotificationMsgExW into the window, message
 *                        WM_USER + 1 + the item's position
 *   callback LIST        SetNotificationCallbackExA, each call printed
 *   kill                 the Kill export of the last registration
 *   await N MS           waits until N notifications, messages or calls
 *                        arrived or MS passed, printing each (a message
 *                        for CurrentStatus prints its words too)
 *   event NAME           whether the named event NAME is set: "set", "not
 *                        set" or "missing"; opened for waiting only and
 *                        kept open to the end, so a later call sees the
 *                        event even once its creator has closed it
 *   watch                the status watcher's part while there is none: a
 *                        kind-6 handle owns the printer and runs its
 *                        dispatcher; SpoolerStatus, Port and
 *                        AccessControlList are written from the spooler
 *                        and "QVSVJPPWD:INITIALIZED" is set
 *   verb NAME            a language-monitor verb ("Wake Up", "Stop
 *                        Polling") as the watcher sends it: the printer
 *                        opened for administration, GetPrinterDataA of
 *                        NAME into 4 bytes; prints the result, the
 *                        monitor's answer and the size
 *   signal NAME          sets the named event NAME (made manual-reset when
 *                        missing): tells a waiting test or script that the
 *                        calls before it are done, whatever the output
 *   awaitstatus W MASK MS  waits until a CurrentStatus message (window and
 *                        notifymsg first) reads PrinterStatus word W (0 to
 *                        2) with a bit of MASK set, or MS passed, printing
 *                        each message; a call that failed when not seen
 * MS and N are whole numbers (MS at most 3600000), MASK a number (0x for
 * hexadecimal).  The whole command line is checked before the library is
 * loaded.
 *
 * Exit code: 0 when the library loaded and the open and every call
 * answered 0, 1 when any of them failed (the calls run on), 2 for a usage
 * error.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/msgorigin.h"
#include "pstatreq.h"
#include "tool_error.h"
#include "windows.h"
#include "winspool.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: srmcall PRINTER KIND CALL ARGS...\n"
               "  calls: write ITEM HEX | read ITEM | readw ITEM | current | hold MS | direct ITEM |\n"
               "         setdirect ITEM HEX | setdirectw ITEM TEXT | reqread ITEM MS | reqwrite ITEM HEX MS |\n"
               "         reqwritew ITEM TEXT MS |\n"
               "         window | reqreadmsg ITEM | reqwritemsg ITEM HEX | notify LIST | notifymsg LIST |\n"
               "         callback LIST | kill | await N MS | event NAME | watch | verb NAME |\n"
               "         signal NAME | awaitstatus W MASK MS\n");
  return tool::kExitUsage;
}

/* Messages of the tool's window. */
constexpr UINT kFirstItemMessage = WM_USER + 1; /* + the item's position */
constexpr UINT kReadDone = WM_USER + 100;       /* reqreadmsg completed  */
constexpr UINT kWriteDone = WM_USER + 101;      /* reqwritemsg completed */
constexpr const char16_t *kWindowClass = u"SrmcallWindow";
/* The watcher's ready event. */
constexpr const char *kWatcherReady = "Global\\QVSVJPPWD:INITIALIZED";
/* SpoolerStatus bits the watcher writes. */
constexpr DWORD kPortReady = 0x4, kBidi = 0x8;

/* Bytes of a hexadecimal text (checked before anything runs). */
std::vector<BYTE> FromHex(const char *hex) {
  std::vector<unsigned char> out;
  tool::ParseHex(hex, &out);
  return std::vector<BYTE>(out.begin(), out.end());
}

/* A whole number of the command line (checked before anything runs). */
DWORD Number(const char *text) {
  long long v = 0;
  tool::ParseInteger(text, 0, 0xFFFFFFFFLL, &v);
  return static_cast<DWORD>(v);
}

std::string Hex(const BYTE *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

/* A wide copy of an ASCII text. */
std::u16string Wide(const char *s) { return std::u16string(s, s + std::strlen(s)); }

/* The names of a ";" list. */
std::vector<std::string> Names(const std::string &list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) {
      end = list.size();
    }
    if (end > at) {
      out.push_back(list.substr(at, end - at));
    }
    at = end + 1;
  }
  return out;
}

/* The bound exports. */
struct Api {
  PFN_OpenManagerExA open = nullptr;
  PFN_CloseManager close = nullptr;
  PFN_GetPrinterStatusA get = nullptr;
  PFN_GetPrinterStatusW getW = nullptr;
  PFN_UpdatePrinterStatusA update = nullptr;
  PFN_GetPrinterStatusDirectA getDirect = nullptr;
  PFN_SetPrinterStatusDirectA setDirect = nullptr;
  PFN_SetPrinterStatusDirectW setDirectW = nullptr;
  PFN_GetReqPrinterStatusEventA reqRead = nullptr;
  PFN_GetReqPrinterStatusMsgA reqReadMsg = nullptr;
  PFN_SetReqPrinterStatusEventA reqWrite = nullptr;
  PFN_SetReqPrinterStatusEventW reqWriteW = nullptr;
  PFN_SetReqPrinterStatusMsgA reqWriteMsg = nullptr;
  PFN_ResSetPrinterStatus result = nullptr;
  PFN_SetNotificationEventExA notify = nullptr;
  PFN_KillNotificationEvent killEvent = nullptr;
  PFN_SetNotificationMsgExW notifyMsg = nullptr;
  PFN_KillNotificationMsg killMsg = nullptr;
  PFN_SetNotificationCallbackExA callback = nullptr;
  PFN_KillNotificationCallback killCallback = nullptr;

  bool Bind(HMODULE m) {
    bool ok = true;
    auto bind = [&](auto &fn, const char *name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(GetProcAddress(m, name));
      ok = ok && fn;
    };
    bind(open, "OpenManagerExA");
    bind(close, "CloseManager");
    bind(get, "GetPrinterStatusA");
    bind(getW, "GetPrinterStatusW");
    bind(update, "UpdatePrinterStatusA");
    bind(getDirect, "GetPrinterStatusDirectA");
    bind(setDirect, "SetPrinterStatusDirectA");
    bind(setDirectW, "SetPrinterStatusDirectW");
    bind(reqRead, "GetReqPrinterStatusEventA");
    bind(reqReadMsg, "GetReqPrinterStatusMsgA");
    bind(reqWrite, "SetReqPrinterStatusEventA");
    bind(reqWriteW, "SetReqPrinterStatusEventW");
    bind(reqWriteMsg, "SetReqPrinterStatusMsgA");
    bind(result, "ResSetPrinterStatus");
    bind(notify, "SetNotificationEventExA");
    bind(killEvent, "KillNotificationEvent");
    bind(notifyMsg, "SetNotificationMsgExW");
    bind(killMsg, "KillNotificationMsg");
    bind(callback, "SetNotificationCallbackExA");
    bind(killCallback, "KillNotificationCallback");
    return ok;
  }
};

/* What the tool holds between calls. */
struct State {
  Api api;
  ManagerHandle h = nullptr;
  HWND window = nullptr;                   /* the tool's window, once made      */
  std::vector<std::string> items;          /* the last registration's items     */
  std::vector<HANDLE> events;              /* its events (notify)               */
  SrmRegistration reg = 0;                 /* the last registration             */
  int regKind = 0;                         /* 1 event, 2 message, 3 callback    */
  DWORD writeId = 0;                       /* the last reqwritemsg's id         */
};
State g;

/* What awaitstatus waits for: a CurrentStatus read whose PrinterStatus
 * word `word` has a bit of `mask`. */
struct StatusWanted {
  bool on = false;   /* an awaitstatus runs     */
  DWORD word = 0;    /* PrinterStatus word, 0-2 */
  DWORD mask = 0;    /* bits, any of them       */
  bool seen = false; /* a read showed them      */
};
StatusWanted g_want;

/* Calls of the callback registration, as they come (another thread). */
std::mutex g_callsMu;
std::vector<std::string> g_calls;

void WINAPI OnCall(ManagerHandle, DWORD position, LPCSTR item, LPCVOID value, DWORD length) {
  std::lock_guard<std::mutex> lk(g_callsMu);
  g_calls.push_back("callback " + std::to_string(position) + " " + item + ": " +
                    (value ? Hex(static_cast<const BYTE *>(value), length) : std::string("(valueless)")));
}

LRESULT CALLBACK WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

void PrintCurrent(LONG r, const CurrentStatus &cs) {
  std::printf("CurrentStatus: %ld PrinterStatus %08lx %08lx %08lx SpoolerStatus %08lx ClientStatus %08lx "
              "JobStatus %08lx\n",
              static_cast<long>(r), static_cast<unsigned long>(cs.printerStatus[0]),
              static_cast<unsigned long>(cs.printerStatus[1]), static_cast<unsigned long>(cs.printerStatus[2]),
              static_cast<unsigned long>(cs.spoolerStatus), static_cast<unsigned long>(cs.clientStatus),
              static_cast<unsigned long>(cs.jobStatus));
}

/* Prints CurrentStatus; what the read answered.  A read that shows what
 * awaitstatus waits for marks it seen. */
LONG Current() {
  CurrentStatus cs{};
  DWORD got = 0;
  const LONG r = g.api.getW(g.h, u"CurrentStatus", &cs, sizeof cs, &got);
  PrintCurrent(r, cs);
  if (g_want.on && r == 0 && (cs.printerStatus[g_want.word] & g_want.mask)) {
    g_want.seen = true;
  }
  return r;
}

/* The value of item (A read, size question first) as hex. */
std::string Value(const char *item, LONG *r) {
  DWORD need = 0, got = 0;
  g.api.get(g.h, item, nullptr, 0, &need);
  std::vector<BYTE> v(need);
  *r = g.api.get(g.h, item, v.data(), need, &got);
  return Hex(v.data(), std::min<DWORD>(got, need));
}

/* One message of the tool's window, printed (with the process that
 * posted it when that is another one). */
void PrintMessage(UINT m) {
  const pl::MessageOrigin from = pl::CurrentMessageOrigin();
  if (from.crossProcess) {
    std::printf("from process %lu: ", static_cast<unsigned long>(from.pid));
  }
  if (m == kReadDone) {
    std::printf("message read done\n");
  } else if (m == kWriteDone) {
    LONG res = 0;
    const LONG r = g.api.result(g.h, g.writeId, &res);
    std::printf("message write done: request %lu result %ld (%ld)\n", static_cast<unsigned long>(g.writeId),
                static_cast<long>(res), static_cast<long>(r));
  } else if (m >= kFirstItemMessage && m - kFirstItemMessage < g.items.size()) {
    const std::string &item = g.items[m - kFirstItemMessage];
    std::printf("message %s\n", item.c_str());
    if (item == "CurrentStatus") {
      Current();
    }
  } else {
    std::printf("message %u\n", m);
  }
}

/* Waits until n arrivals, what awaitstatus waits for, or ms passed,
 * printing each. */
void Await(int n, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  int seen = 0;
  auto done = [&] { return seen >= n || g_want.seen; };
  while (!done()) {
    {
      std::lock_guard<std::mutex> lk(g_callsMu);
      for (const std::string &c : g_calls) {
        std::printf("%s\n", c.c_str());
        ++seen;
      }
      g_calls.clear();
    }
    MSG msg;
    while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == g.window && msg.message >= WM_USER) {
        PrintMessage(msg.message);
        ++seen;
      } else {
        DispatchMessageW(&msg);
      }
    }
    const ULONGLONG now = GetTickCount64();
    if (done() || now >= end) {
      break;
    }
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50));
    const DWORD w = MsgWaitForMultipleObjects(static_cast<DWORD>(g.events.size()), g.events.data(), FALSE, slice,
                                              QS_ALLINPUT);
    if (w < WAIT_OBJECT_0 + g.events.size()) {
      const size_t i = w - WAIT_OBJECT_0;
      ResetEvent(g.events[i]);
      std::printf("event %s\n", i < g.items.size() ? g.items[i].c_str() : "?");
      ++seen;
    }
  }
  std::printf("await: %d arrived\n", seen);
}

/* A language-monitor verb as the status watcher sends it: the printer
 * opened for administration, GetPrinterDataA of the verb into a 4-byte
 * buffer.  The monitor answers with last error 87 and its 4-byte answer;
 * answers that answer, or -1 when the monitor gave none. */
LONG Verb(const char *printerName, const char *verb) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterA(const_cast<LPSTR>(printerName), &printer, &admin)) {
    std::printf("verb %s: the printer does not open (error %lu)\n", verb, static_cast<unsigned long>(GetLastError()));
    return -1;
  }
  BYTE answer[4] = {};
  DWORD need = 0;
  const DWORD rc = GetPrinterDataA(printer, const_cast<LPSTR>(verb), nullptr, answer, sizeof answer, &need);
  ClosePrinter(printer);
  LONG value = 0;
  std::memcpy(&value, answer, sizeof value);
  std::printf("verb %s: %lu answer %ld size %lu\n", verb, static_cast<unsigned long>(rc), static_cast<long>(value),
              static_cast<unsigned long>(need));
  return need == sizeof answer ? value : -1;
}

/* Sets the named event `name`, made manual-reset when missing (kept open
 * to the end, so the waiter finds it set even after this call). */
LONG Signal(const char *name) {
  static std::vector<HANDLE> kept; /* closed at exit */
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
  if (!e) {
    e = CreateEventA(nullptr, TRUE, FALSE, name);
  }
  const bool ok = e && SetEvent(e);
  if (e) {
    kept.push_back(e);
  }
  std::printf("signal %s: %s\n", name, ok ? "set" : "not set");
  return ok ? 0 : -1;
}

/* True when text begins with prefix, ASCII case ignored. */
bool BeginsWith(const std::string &text, const char *prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

/* The port record the watcher writes: kind and name from the spooler. */
void WatchPort(HANDLE printer, DWORD *spoolerStatus) {
  DWORD need = 0;
  GetPrinterW(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  PortItemRecordA port{};
  if (need && GetPrinterW(printer, 2, buf.data(), need, &need)) {
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
    std::string name;
    for (const WCHAR *p = info->pPortName; p && *p && name.size() < sizeof port.portName - 1; ++p) {
      name += static_cast<char>(*p < 128 ? *p : '?');
    }
    std::memcpy(port.portName, name.data(), name.size());
    const bool com = name.size() <= 5 && BeginsWith(name, "COM");
    const bool local = BeginsWith(name, "USB") || BeginsWith(name, "LPT") || BeginsWith(name, "TEST");
    port.portKind = info->pPrinterName && info->pPrinterName[0] == u'\\' ? 8 : com ? 2 : local ? 1 : 4;
    *spoolerStatus = (info->Status == 0 ? kPortReady : 0) |
                     ((info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) ? kBidi : 0);
  }
  std::printf("write Port: %ld\n", static_cast<long>(g.api.update(g.h, "Port", &port, sizeof port)));
}

/* The access list the watcher writes: the printer's DACL as the spooler
 * reports it (4 zero bytes without one). */
void WatchAcl(HANDLE printer) {
  DWORD need = 0;
  std::vector<BYTE> acl(4, 0);
  if (printer) {
    GetPrinterW(printer, 3, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ACL_SIZE_INFORMATION size{};
    if (need && GetPrinterW(printer, 3, buf.data(), need, &need) &&
        GetSecurityDescriptorDacl(reinterpret_cast<PRINTER_INFO_3 *>(buf.data())->pSecurityDescriptor, &present,
                                  &dacl, &defaulted) &&
        present && dacl && GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
      acl.assign(reinterpret_cast<const BYTE *>(dacl), reinterpret_cast<const BYTE *>(dacl) + size.AclBytesInUse);
    }
  }
  std::printf("write AccessControlList: %ld\n",
              static_cast<long>(g.api.update(g.h, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size()))));
}

/* The status watcher's part: the spooler's state of the printer into the
 * items, then the ready event (kept open: it lives while a handle does). */
void Watch(const char *printerName) {
  HANDLE printer = nullptr;
  std::u16string name = Wide(printerName);
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    printer = nullptr;
  }
  DWORD spooler = 0;
  if (printer) {
    WatchPort(printer, &spooler);
  }
  WatchAcl(printer);
  std::printf("write SpoolerStatus: %ld\n", static_cast<long>(g.api.update(g.h, "SpoolerStatus", &spooler, 4)));
  if (printer) {
    ClosePrinter(printer);
  }
  SECURITY_DESCRIPTOR sd{};
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  HANDLE ready = CreateEventA(&sa, TRUE, FALSE, kWatcherReady);
  std::printf("watch: %s\n", ready && SetEvent(ready) ? "ready" : "no ready event");
}

/* The registration calls: LIST into the last registration. */
LONG Register(int kind, const char *list) {
  g.items = Names(list);
  g.regKind = kind;
  const DWORD count = static_cast<DWORD>(g.items.size());
  if (kind == 1) {
    for (HANDLE e : g.events) {
      CloseHandle(e);
    }
    g.events.clear();
    for (DWORD i = 0; i < count; ++i) {
      g.events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    return g.api.notify(g.h, count, list, g.events.data(), &g.reg);
  }
  if (kind == 2) {
    std::vector<UINT> messages;
    for (DWORD i = 0; i < count; ++i) {
      messages.push_back(kFirstItemMessage + i);
    }
    const std::u16string w = Wide(list);
    return g.api.notifyMsg(g.h, count, w.c_str(), g.window, messages.data(), &g.reg);
  }
  std::vector<SrmNotifyCallback> routines(count, OnCall);
  std::vector<int> valueless(count, 0);
  return g.api.callback(g.h, count, list, routines.data(), valueless.data(), &g.reg);
}

LONG Kill() {
  switch (g.regKind) {
    case 1: return g.api.killEvent(g.h, g.reg);
    case 2: return g.api.killMsg(g.h, g.reg);
    case 3: return g.api.killCallback(g.h, g.reg);
    default: return -1;
  }
}

/* The arguments each call takes: its name, how many, and for each one
 * what it must be (i item or text, h hexadecimal data, m milliseconds,
 * n a count, w a PrinterStatus word 0-2, x a 32-bit mask). */
struct CallShape {
  const char *name;
  const char *args;
};
constexpr CallShape kCalls[] = {
    {"write", "ih"},      {"read", "i"},       {"readw", "i"},   {"current", ""},     {"hold", "m"},
    {"direct", "i"},      {"setdirect", "ih"}, {"setdirectw", "ii"}, {"reqread", "im"}, {"reqwrite", "ihm"},
    {"reqwritew", "iim"},
    {"window", ""},       {"reqreadmsg", "i"}, {"reqwritemsg", "ih"}, {"notify", "i"}, {"notifymsg", "i"},
    {"callback", "i"},    {"kill", ""},        {"await", "nm"},  {"event", "i"},  {"watch", ""},
    {"verb", "i"},        {"signal", "i"},     {"awaitstatus", "wxm"},
};
constexpr long long kMaxMs = 3600000;

/* Checks the calls of argv[3..]; false after saying why. */
bool Check(int argc, char **argv) {
  for (int i = 3; i < argc; ++i) {
    const CallShape *shape = nullptr;
    for (const CallShape &c : kCalls)
      if (std::strcmp(c.name, argv[i]) == 0) shape = &c;
    const int want = shape ? static_cast<int>(std::strlen(shape->args)) : 0;
    if (!shape || i + want > argc - 1) {
      std::fprintf(stderr, "srmcall: unknown call or missing argument: %s\n", argv[i]);
      Usage();
      return false;
    }
    for (int k = 0; k < want; ++k) {
      const char *a = argv[i + 1 + k];
      long long v = 0;
      std::vector<unsigned char> bytes;
      const char kind = shape->args[k];
      const std::string what =
          std::string(shape->name) + (kind == 'n' ? " N" : kind == 'w' ? " W" : kind == 'x' ? " MASK" : " MS");
      if (shape->args[k] == 'h' && !tool::ParseHex(a, &bytes)) {
        std::fprintf(stderr, "srmcall: %s %s: \"%s\" is not hexadecimal data (pairs of digits, as 05000000)\n",
                     shape->name, argv[i + 1], a);
        return false;
      }
      const long long max = kind == 'w' ? 2 : kind == 'x' ? 0xFFFFFFFFLL : kMaxMs;
      if ((kind == 'm' || kind == 'n' || kind == 'w' || kind == 'x') && !tool::ParseInteger(a, 0, max, &v)) {
        tool::BadNumber("srmcall", what.c_str(), a, 0, max);
        return false;
      }
    }
    i += want;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    return Usage();
  }
  long long clientKind = 0;
  if (!tool::ParseInteger(argv[2], 0, 0xFFFFFFFFLL, &clientKind)) {
    return tool::BadNumber("srmcall", "KIND", argv[2], 0, 0xFFFFFFFFLL);
  }
  if (!Check(argc, argv)) {
    return tool::kExitUsage;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0); /* each result as it comes */
  HMODULE m = LoadLibraryW(u"PSTATREQ.DLL");
  if (!m) {
    const DWORD e = GetLastError();
    std::printf("load: error %lu\n", static_cast<unsigned long>(e));
    static const tool::Hint kLoad[] = {
        {ERROR_MOD_NOT_FOUND, "PSTATREQ is not installed in this root; run machine init --from BINDIR"}};
    return tool::Fail("srmcall", "cannot load PSTATREQ.DLL", e, kLoad);
  }
  if (!g.api.Bind(m)) {
    std::printf("bind: an export is missing\n");
    FreeLibrary(m);
    return tool::Say("srmcall", "PSTATREQ.DLL lacks an export this tool calls");
  }
  const LONG rc = g.api.open(argv[1], nullptr, static_cast<DWORD>(clientKind), &g.h);
  std::printf("open %s kind %s: %ld (process %lu)\n", argv[1], argv[2], static_cast<long>(rc),
              static_cast<unsigned long>(GetCurrentProcessId()));
  if (rc != 0) {
    FreeLibrary(m);
    return tool::kExitFailed;
  }
  int status = tool::kExitOk;
  auto result = [&](LONG r) {
    if (r != 0) status = tool::kExitFailed;
    return static_cast<long>(r);
  };
  for (int i = 3; i < argc; ++i) {
    const std::string call = argv[i];
    const int left = argc - i - 1; /* arguments after the call */
    std::vector<BYTE> data;
    if (call == "write" && left >= 2) {
      data = FromHex(argv[i + 2]);
      std::printf("write %s: %ld\n", argv[i + 1],
                  result(g.api.update(g.h, argv[i + 1], data.data(), static_cast<DWORD>(data.size()))));
      i += 2;
    } else if ((call == "read" || call == "readw") && left >= 1) {
      const std::u16string w = Wide(argv[i + 1]);
      auto read = [&](void *buf, DWORD size, DWORD *got) {
        return call == "read" ? g.api.get(g.h, argv[i + 1], buf, size, got) : g.api.getW(g.h, w.c_str(), buf, size, got);
      };
      DWORD need = 0, got = 0;
      read(nullptr, 0, &need);
      std::vector<BYTE> v(need);
      const LONG r = read(v.data(), need, &got);
      std::printf("%s %s: %ld %s\n", call.c_str(), argv[i + 1], result(r),
                  Hex(v.data(), std::min<DWORD>(got, need)).c_str());
      ++i;
    } else if (call == "current") {
      result(Current());
    } else if (call == "hold" && left >= 1) {
      Sleep(Number(argv[i + 1]));
      ++i;
    } else if (call == "direct" && left >= 1) {
      DWORD need = 0, got = 0;
      LONG r = g.api.getDirect(g.h, argv[i + 1], nullptr, 0, &need);
      std::vector<BYTE> v(need ? need : 1);
      if (r == -36) {
        r = g.api.getDirect(g.h, argv[i + 1], v.data(), need, &got);
      }
      std::printf("direct %s: %ld %s\n", argv[i + 1], result(r), Hex(v.data(), got).c_str());
      ++i;
    } else if (call == "setdirect" && left >= 2) {
      data = FromHex(argv[i + 2]);
      std::printf("setdirect %s: %ld\n", argv[i + 1],
                  result(g.api.setDirect(g.h, argv[i + 1], data.data(), static_cast<DWORD>(data.size()))));
      i += 2;
    } else if (call == "setdirectw" && left >= 2) {
      const std::u16string item = Wide(argv[i + 1]), text = Wide(argv[i + 2]);
      std::printf("setdirectw %s: %ld\n", argv[i + 1],
                  result(g.api.setDirectW(g.h, item.c_str(), text.c_str(),
                                                     static_cast<DWORD>(2 * (text.size() + 1)))));
      i += 2;
    } else if (call == "reqread" && left >= 2) {
      HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      const LONG r = g.api.reqRead(g.h, argv[i + 1], e);
      const DWORD w = r == 0 ? WaitForSingleObject(e, Number(argv[i + 2]))
                             : WAIT_FAILED;
      LONG vr = 0;
      const std::string v = Value(argv[i + 1], &vr);
      std::printf("reqread %s: %ld %s, %s %s\n", argv[i + 1], result(r),
                  w == WAIT_OBJECT_0 ? "done" : "not done", vr == 0 ? "value" : "no value", v.c_str());
      CloseHandle(e);
      i += 2;
    } else if ((call == "reqwrite" || call == "reqwritew") && left >= 3) {
      const bool wide = call == "reqwritew";
      const std::u16string item = Wide(argv[i + 1]), text = Wide(argv[i + 2]);
      if (!wide) {
        data = FromHex(argv[i + 2]);
      }
      HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      DWORD id = 0;
      const LONG r = wide ? g.api.reqWriteW(g.h, item.c_str(), text.c_str(), static_cast<DWORD>(2 * (text.size() + 1)),
                                            e, &id)
                          : g.api.reqWrite(g.h, argv[i + 1], data.data(), static_cast<DWORD>(data.size()), e, &id);
      const DWORD w = r == 0 ? WaitForSingleObject(e, Number(argv[i + 3]))
                             : WAIT_FAILED;
      LONG res = 0;
      const LONG rr = r == 0 ? g.api.result(g.h, id, &res) : r;
      std::printf("%s %s: %ld request %lu %s result %ld (%ld)\n", call.c_str(), argv[i + 1], result(r),
                  static_cast<unsigned long>(id), w == WAIT_OBJECT_0 ? "done" : "not done", static_cast<long>(res),
                  static_cast<long>(rr));
      CloseHandle(e);
      i += 3;
    } else if (call == "window") {
      WNDCLASSW wc{};
      wc.lpfnWndProc = WindowProc;
      wc.lpszClassName = kWindowClass;
      RegisterClassW(&wc);
      g.window = CreateWindowExW(0, kWindowClass, u"srmcall", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      std::printf("window: %s\n", g.window ? "made" : "not made");
    } else if (call == "reqreadmsg" && left >= 1) {
      std::printf("reqreadmsg %s: %ld\n", argv[i + 1],
                  result(g.api.reqReadMsg(g.h, argv[i + 1], g.window, kReadDone)));
      ++i;
    } else if (call == "reqwritemsg" && left >= 2) {
      data = FromHex(argv[i + 2]);
      const LONG r = g.api.reqWriteMsg(g.h, argv[i + 1], data.data(), static_cast<DWORD>(data.size()), g.window,
                                       kWriteDone, &g.writeId);
      std::printf("reqwritemsg %s: %ld request %lu\n", argv[i + 1], result(r),
                  static_cast<unsigned long>(g.writeId));
      i += 2;
    } else if ((call == "notify" || call == "notifymsg" || call == "callback") && left >= 1) {
      const int kind = call == "notify" ? 1 : call == "notifymsg" ? 2 : 3;
      std::printf("%s %s: %ld\n", call.c_str(), argv[i + 1], result(Register(kind, argv[i + 1])));
      ++i;
    } else if (call == "kill") {
      std::printf("kill: %ld\n", result(Kill()));
    } else if (call == "await" && left >= 2) {
      Await(static_cast<int>(Number(argv[i + 1])), Number(argv[i + 2]));
      i += 2;
    } else if (call == "event" && left >= 1) {
      static std::vector<std::pair<std::string, HANDLE>> kept; /* closed at exit */
      HANDLE e = nullptr;
      for (const auto &k : kept) {
        e = k.first == argv[i + 1] ? k.second : e;
      }
      if (!e && (e = OpenEventA(SYNCHRONIZE, FALSE, argv[i + 1])) != nullptr) {
        kept.emplace_back(argv[i + 1], e);
      }
      std::printf("event %s: %s\n", argv[i + 1],
                  !e ? "missing" : WaitForSingleObject(e, 0) == WAIT_OBJECT_0 ? "set" : "not set");
      ++i;
    } else if (call == "watch") {
      Watch(argv[1]);
    } else if (call == "verb" && left >= 1) {
      result(Verb(argv[1], argv[i + 1]));
      ++i;
    } else if (call == "signal" && left >= 1) {
      result(Signal(argv[i + 1]));
      ++i;
    } else if (call == "awaitstatus" && left >= 3) {
      g_want = StatusWanted{true, Number(argv[i + 1]), Number(argv[i + 2]), false};
      Await(0x7FFFFFFF, Number(argv[i + 3]));
      std::printf("awaitstatus: %s\n", g_want.seen ? "seen" : "not seen");
      result(g_want.seen ? 0 : -1);
      g_want = StatusWanted{};
      i += 3;
    }
  }
  g.api.close(g.h);
  FreeLibrary(m);
  return status;
}
