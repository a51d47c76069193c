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
 * A call that fails prints its result all the same; an RPC failure prints
 * "rpc N".  The exit code is 0 when every call ran, 2 for a usage error.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/base.h"
#include "kernel/sync.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_names.h"

namespace {

/* One call: its name, its argument count, and how it runs. */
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

ULONG_PTR g_last = 0; /* the session of the last create or open */

/* Bytes from hexadecimal text; false when it is not. */
bool FromHex(const std::string &s, std::vector<BYTE> *out) {
  if (s.size() % 2) {
    return false;
  }
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    char *end = nullptr;
    const std::string two = s.substr(i, 2);
    unsigned long v = std::strtoul(two.c_str(), &end, 16);
    if (*end) {
      return false;
    }
    out->push_back(static_cast<BYTE>(v));
  }
  return true;
}

std::string ToHex(const BYTE *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

ULONG_PTR SessionArg(const std::string &s) {
  return s == "@" ? g_last : static_cast<ULONG_PTR>(std::strtoul(s.c_str(), nullptr, 0));
}
LONG LongArg(const std::string &s) { return static_cast<LONG>(std::strtol(s.c_str(), nullptr, 0)); }

/* Prints "rpc N" for a raised status, else the result. */
void Report(const char *what, long r, bool raised, const std::string &extra = "") {
  if (raised) {
    std::printf("%s: rpc %ld\n", what, r);
  } else {
    std::printf("%s: %ld%s\n", what, r, extra.c_str());
  }
}

/* Runs one call with its words a; false on a usage error. */
bool Run(const Call &c, const std::vector<std::string> &a) {
  std::string extra;
  long r = 0;
  bool raised = true;
  std::vector<BYTE> data;
  const std::string n = c.name;
  if ((n == "item" && a.size() > 4 && !FromHex(a[4], &data)) || (n == "write" && !FromHex(a[2], &data)) ||
      (n == "registry" && !FromHex(a[3], &data))) {
    std::fprintf(stderr, "sdbcall: %s: not hexadecimal data\n", c.name);
    return false;
  }
  if (n == "wake") {
    const std::string name =
        "Global\\" + sdb::ItemEventName(SDB_BUILD_PREFIX, a[0], a[1], a[2]);
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    DWORD w = h ? WaitForSingleObject(h, static_cast<DWORD>(LongArg(a[3]))) : WAIT_FAILED;
    if (h) {
      CloseHandle(h);
    }
    std::printf("wake %s: %s\n", name.c_str(), w == WAIT_OBJECT_0 ? "woken" : "timeout");
    return true;
  }
  RpcTryExcept {
    if (n == "create" || n == "open") {
      ULONG_PTR s = 0;
      r = n == "create" ? SdbCreateDatabase(a[0].c_str(), &s) : SdbOpenDatabase(a[0].c_str(), &s);
      if (r == 0) {
        g_last = s;
      }
      extra = " session " + std::to_string(s);
    } else if (n == "close") {
      r = SdbCloseDatabase(SessionArg(a[0]));
    } else if (n == "closeall") {
      r = SdbCloseAll();
    } else if (n == "quiet") {
      r = SdbCloseAllQuiet();
    } else if (n == "info") {
      SdbDatabaseInfo info{};
      r = SdbGetDatabaseInfo(SessionArg(a[0]), &info);
      extra = " sessions " + std::to_string(info.sessionCount) + " items " + std::to_string(info.itemCount);
    } else if (n == "init") {
      r = SdbSetInitialized(SessionArg(a[0]));
    } else if (n == "lock") {
      r = SdbLockDatabase(SessionArg(a[0]), LongArg(a[1]));
    } else if (n == "unlock") {
      r = SdbUnlockDatabase(SessionArg(a[0]));
    } else if (n == "item") {
      r = SdbCreateItem(SessionArg(a[0]), a[1].c_str(), LongArg(a[2]), static_cast<LONG>(data.size()),
                        LongArg(a[3]), data.data());
    } else if (n == "write") {
      r = SdbWriteItem(SessionArg(a[0]), a[1].c_str(), data.data(), static_cast<LONG>(data.size()));
    } else if (n == "string") {
      r = SdbWriteItemString(SessionArg(a[0]), a[1].c_str(), a[2].c_str());
    } else if (n == "read") {
      std::vector<BYTE> buf(static_cast<size_t>(std::max(0L, (long)LongArg(a[2]))));
      LONG needed = 0;
      r = SdbReadItem(SessionArg(a[0]), a[1].c_str(), buf.data(), static_cast<LONG>(buf.size()), &needed);
      extra = " needed " + std::to_string(needed) + " data " + ToHex(buf.data(), buf.size());
    } else if (n == "delete") {
      r = SdbDeleteItem(SessionArg(a[0]), a[1].c_str());
    } else if (n == "getinfo") {
      SdbItemInfo info{};
      r = SdbGetItemInfo(SessionArg(a[0]), a[1].c_str(), &info);
      extra = " type " + std::to_string(info.type) + " flags " + std::to_string(info.flags) + " expiry " +
              std::to_string(info.expiryMs);
    } else if (n == "advise") {
      r = SdbAdviseItem(SessionArg(a[0]), a[1].c_str(), LongArg(a[2]));
    } else if (n == "unadvise") {
      r = SdbUnadviseItem(SessionArg(a[0]), a[1].c_str());
    } else if (n == "printer") {
      r = SdbQueryPrinterData(a[0].c_str());
    } else if (n == "registry") {
      r = SdbSetRegistryValue(a[0].c_str(), a[1].c_str(), LongArg(a[2]), data.data(),
                              static_cast<LONG>(data.size()));
    }
    raised = false;
  }
  RpcExcept(1) { r = static_cast<long>(RpcExceptionCode()); }
  RpcEndExcept
  Report(c.name, r, raised, extra);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: sdbcall [-e ENDPOINT] CALL ARGS... [CALL ARGS...]...\n");
  for (const Call &c : kCalls) {
    std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
  }
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> w(argv + 1, argv + argc);
  size_t i = 0;
  const char *endpoint = nullptr;
  if (w.size() >= 2 && w[0] == "-e") {
    endpoint = argv[2];
    i = 2;
  }
  if (i == w.size()) {
    return Usage();
  }
  if (SdbBind(endpoint) != RPC_S_OK) {
    std::fprintf(stderr, "sdbcall: cannot bind\n");
    return 1;
  }
  while (i < w.size()) {
    const Call *c = nullptr;
    for (const Call &k : kCalls) {
      if (w[i] == k.name) {
        c = &k;
      }
    }
    if (!c) {
      std::fprintf(stderr, "sdbcall: unknown call %s\n", w[i].c_str());
      return Usage();
    }
    /* "item" takes its data word when one follows that is not a call. */
    size_t take = static_cast<size_t>(c->argc);
    if (std::string(c->name) == "item" && i + 5 < w.size()) {
      bool isCall = false;
      for (const Call &k : kCalls) {
        isCall = isCall || w[i + 5] == k.name;
      }
      take += isCall ? 0 : 1;
    }
    if (i + take >= w.size()) {
      std::fprintf(stderr, "sdbcall: %s needs %s\n", c->name, c->usage);
      return Usage();
    }
    std::vector<std::string> a(w.begin() + i + 1, w.begin() + i + 1 + take);
    if (!Run(*c, a)) {
      return 2;
    }
    i += 1 + take;
  }
  SdbUnbind();
  return 0;
}
