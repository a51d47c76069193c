/*
 * sdbcall - a small client of the status database server: runs the calls
 * named on its command line, one after another, and prints each result.
 *
 *   sdbcall [-e ENDPOINT] CALL ARGS... [CALL ARGS...]...
 *
 * A session argument is a number or "@", the session of the last create
 * or open.  Data is hexadecimal ("05000000").  Calls:
 *   create DB | open DB | close S | closeall | quiet | info S | init S
 *   lock S MS | unlock S | item S NAME TYPE EXPIRYMS [HEX] | write S NAME HEX
 *   string S NAME TEXT | read S NAME SIZE | delete S NAME | getinfo S NAME
 *   advise S NAME MASK | unadvise S NAME | printer REQUEST
 *   registry SUBKEY VALUE TYPE HEX
 *   wake DB ITEM SUFFIX MS   wait (MS at most) on the item's event through
 *                            its "Global\" name; prints "woken" or "timeout"
 * Numbers (sessions, types, times, masks, sizes) are whole numbers,
 * decimal or 0x-hexadecimal, in the range of their parameter; the whole
 * command line is checked before the first call.  Each call prints its
 * result ("NAME: RESULT ...", 0 being success); an RPC failure prints
 * "NAME: rpc N" and, on stderr, the error's text and what to do.  The
 * calls run on after one fails.
 *
 * Exit code: 0 when every call answered 0 (and every wake was woken), 1
 * when any failed, 2 for a usage error (nothing is called then).
 */
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/base.h"
#include "kernel/sync.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_names.h"
#include "tool_error.h"

namespace {

/* One call: its name, its argument count, and its arguments. */
struct Call {
  const char *name;   /* word on the command line */
  int argc;           /* words after it           */
  const char *usage;  /* its arguments            */
};
constexpr Call kCalls[] = {
    {"create", 1, "DB"},           {"open", 1, "DB"},
    {"close", 1, "S"},             {"closeall", 0, ""},
    {"quiet", 0, ""},              {"info", 1, "S"},
    {"init", 1, "S"},              {"lock", 2, "S MS"},
    {"unlock", 1, "S"},            {"item", 4, "S NAME TYPE EXPIRYMS [HEX]"},
    {"write", 3, "S NAME HEX"},    {"string", 3, "S NAME TEXT"},
    {"read", 3, "S NAME SIZE"},    {"delete", 2, "S NAME"},
    {"getinfo", 2, "S NAME"},      {"advise", 3, "S NAME MASK"},
    {"unadvise", 2, "S NAME"},     {"printer", 1, "REQUEST"},
    {"registry", 4, "SUBKEY VALUE TYPE HEX"}, {"wake", 4, "DB ITEM SUFFIX MS"},
};

/* Largest LONG a number argument takes; largest read size (bytes). */
constexpr long long kLongMax = 0x7FFFFFFF;
constexpr long long kMaxRead = 1 << 24;

/* Next steps of the server's RPC errors (%s: the service). */
const tool::Hint kHints[] = {
    {RPC_S_SERVER_UNAVAILABLE,
     "the status database service %s is not running in this root; run machine svc boot, machine run PSTATDB -i "
     "and machine svc start %s"},
};

ULONG_PTR g_last = 0; /* the session of the last create or open */

std::string ToHex(const BYTE *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

/* One call of the command line, checked: its words, numbers and data. */
struct Planned {
  const Call *call = nullptr;     /* the call                              */
  std::vector<std::string> words; /* the words after it                    */
  bool lastSession = false;       /* its session is "@"                    */
  ULONG_PTR session = 0;          /* S                                     */
  LONG n1 = 0, n2 = 0;            /* its numbers, in their order           */
  std::vector<BYTE> data;         /* HEX                                   */
};

/* words[i] as a number of [min, max] named what; false after printing. */
bool Number(const Planned &p, size_t i, const char *what, long long min, long long max, LONG *out) {
  long long v;
  if (!tool::ParseInteger(p.words[i], min, max, &v)) {
    tool::BadNumber("sdbcall", (std::string(p.call->name) + " " + what).c_str(), p.words[i], min, max);
    return false;
  }
  *out = static_cast<LONG>(v);
  return true;
}

/* Checks the words of p and converts them; false after printing why. */
bool Check(Planned *p) {
  const std::string n = p->call->name;
  const auto &a = p->words;
  if (std::string(p->call->usage).rfind("S ", 0) == 0 || std::string(p->call->usage) == "S") {
    long long v;
    if (a[0] == "@") {
      p->lastSession = true;
    } else if (tool::ParseInteger(a[0], 0, static_cast<long long>(~ULONG_PTR(0) >> 1), &v)) {
      p->session = static_cast<ULONG_PTR>(v);
    } else {
      tool::BadNumber("sdbcall", (n + " S").c_str(), a[0], 0, static_cast<long long>(~ULONG_PTR(0) >> 1));
      return false;
    }
  }
  const std::string *hex = n == "item" && a.size() > 4 ? &a[4] : n == "write" ? &a[2] : n == "registry" ? &a[3]
                                                                                                        : nullptr;
  if (hex && !tool::ParseHex(*hex, &p->data)) {
    std::fprintf(stderr, "sdbcall: %s: \"%s\" is not hexadecimal data (pairs of digits, as 05000000)\n", n.c_str(),
                 hex->c_str());
    return false;
  }
  if (n == "lock") return Number(*p, 1, "MS", 0, kLongMax, &p->n1);
  if (n == "item") return Number(*p, 2, "TYPE", 0, 255, &p->n1) && Number(*p, 3, "EXPIRYMS", 0, kLongMax, &p->n2);
  if (n == "read") return Number(*p, 2, "SIZE", 0, kMaxRead, &p->n1);
  if (n == "advise") return Number(*p, 2, "MASK", 0, kLongMax, &p->n1);
  if (n == "registry") return Number(*p, 2, "TYPE", 0, kLongMax, &p->n1);
  if (n == "wake") return Number(*p, 3, "MS", 0, kLongMax, &p->n1);
  return true;
}

/* Prints "NAME: rpc N" (and the error on stderr) for a raised status, else
 * the result; answers whether the call succeeded. */
bool Report(const char *what, long r, bool raised, const std::string &extra = "") {
  if (raised) {
    std::printf("%s: rpc %ld\n", what, r);
    std::fflush(stdout);
    tool::Fail("sdbcall", what, static_cast<DWORD>(r), kHints, sdb::DeriveNames(SDB_BUILD_PREFIX).serviceName);
  } else {
    std::printf("%s: %ld%s\n", what, r, extra.c_str());
  }
  return !raised && r == 0;
}

/* Runs one checked call; answers whether it succeeded. */
bool Run(const Planned &p) {
  std::string extra;
  long r = 0;
  bool raised = true;
  const std::string n = p.call->name;
  const auto &a = p.words;
  const ULONG_PTR s = p.lastSession ? g_last : p.session;
  std::vector<BYTE> data = p.data;
  if (n == "wake") {
    const std::string name = "Global\\" + sdb::ItemEventName(SDB_BUILD_PREFIX, a[0], a[1], a[2]);
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    DWORD w = h ? WaitForSingleObject(h, static_cast<DWORD>(p.n1)) : WAIT_FAILED;
    if (h) {
      CloseHandle(h);
    }
    std::printf("wake %s: %s\n", name.c_str(), w == WAIT_OBJECT_0 ? "woken" : "timeout");
    return w == WAIT_OBJECT_0;
  }
  RpcTryExcept {
    if (n == "create" || n == "open") {
      ULONG_PTR out = 0;
      r = n == "create" ? SdbCreateDatabase(a[0].c_str(), &out) : SdbOpenDatabase(a[0].c_str(), &out);
      if (r == 0) {
        g_last = out;
      }
      extra = " session " + std::to_string(out);
    } else if (n == "close") {
      r = SdbCloseDatabase(s);
    } else if (n == "closeall") {
      r = SdbCloseAll();
    } else if (n == "quiet") {
      r = SdbCloseAllQuiet();
    } else if (n == "info") {
      SdbDatabaseInfo info{};
      r = SdbGetDatabaseInfo(s, &info);
      extra = " sessions " + std::to_string(info.sessionCount) + " items " + std::to_string(info.itemCount);
    } else if (n == "init") {
      r = SdbSetInitialized(s);
    } else if (n == "lock") {
      r = SdbLockDatabase(s, p.n1);
    } else if (n == "unlock") {
      r = SdbUnlockDatabase(s);
    } else if (n == "item") {
      r = SdbCreateItem(s, a[1].c_str(), p.n1, static_cast<LONG>(data.size()), p.n2, data.data());
    } else if (n == "write") {
      r = SdbWriteItem(s, a[1].c_str(), data.data(), static_cast<LONG>(data.size()));
    } else if (n == "string") {
      r = SdbWriteItemString(s, a[1].c_str(), a[2].c_str());
    } else if (n == "read") {
      std::vector<BYTE> buf(static_cast<size_t>(p.n1));
      LONG needed = 0;
      r = SdbReadItem(s, a[1].c_str(), buf.data(), static_cast<LONG>(buf.size()), &needed);
      extra = " needed " + std::to_string(needed) + " data " + ToHex(buf.data(), buf.size());
    } else if (n == "delete") {
      r = SdbDeleteItem(s, a[1].c_str());
    } else if (n == "getinfo") {
      SdbItemInfo info{};
      r = SdbGetItemInfo(s, a[1].c_str(), &info);
      extra = " type " + std::to_string(info.type) + " flags " + std::to_string(info.flags) + " expiry " +
              std::to_string(info.expiryMs);
    } else if (n == "advise") {
      r = SdbAdviseItem(s, a[1].c_str(), p.n1);
    } else if (n == "unadvise") {
      r = SdbUnadviseItem(s, a[1].c_str());
    } else if (n == "printer") {
      r = SdbQueryPrinterData(a[0].c_str());
    } else if (n == "registry") {
      r = SdbSetRegistryValue(a[0].c_str(), a[1].c_str(), p.n1, data.data(), static_cast<LONG>(data.size()));
    }
    raised = false;
  }
  RpcExcept(1) { r = static_cast<long>(RpcExceptionCode()); }
  RpcEndExcept
  return Report(p.call->name, r, raised, extra);
}

int Usage() {
  std::fprintf(stderr, "usage: sdbcall [-e ENDPOINT] CALL ARGS... [CALL ARGS...]...\n");
  for (const Call &c : kCalls) {
    std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
  }
  std::fprintf(stderr, "exit code: 0 every call answered 0, 1 a call failed, 2 a usage error\n");
  return tool::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> w(argv + 1, argv + argc);
  size_t i = 0;
  const char *endpoint = nullptr;
  if (!w.empty() && w[0] == "-e") {
    if (w.size() < 2) {
      return Usage();
    }
    endpoint = argv[2];
    i = 2;
  }
  if (i == w.size()) {
    return Usage();
  }
  std::vector<Planned> plan;
  while (i < w.size()) {
    Planned p;
    for (const Call &k : kCalls) {
      if (w[i] == k.name) {
        p.call = &k;
      }
    }
    if (!p.call) {
      std::fprintf(stderr, "sdbcall: unknown call %s\n", w[i].c_str());
      return Usage();
    }
    /* "item" takes its data word when one follows that is not a call. */
    size_t take = static_cast<size_t>(p.call->argc);
    if (std::string(p.call->name) == "item" && i + 5 < w.size()) {
      bool isCall = false;
      for (const Call &k : kCalls) {
        isCall = isCall || w[i + 5] == k.name;
      }
      take += isCall ? 0 : 1;
    }
    if (i + take >= w.size()) {
      std::fprintf(stderr, "sdbcall: %s needs %s\n", p.call->name, p.call->usage);
      return Usage();
    }
    p.words.assign(w.begin() + static_cast<long>(i) + 1, w.begin() + static_cast<long>(i + 1 + take));
    if (!Check(&p)) {
      return tool::kExitUsage;
    }
    plan.push_back(std::move(p));
    i += 1 + take;
  }
  if (RPC_STATUS st = SdbBind(endpoint); st != RPC_S_OK) {
    return tool::Fail("sdbcall", "cannot bind to the status database server", static_cast<DWORD>(st));
  }
  int rc = tool::kExitOk;
  for (const Planned &p : plan) {
    if (!Run(p)) {
      rc = tool::kExitFailed;
    }
  }
  SdbUnbind();
  return rc;
}
