/*
 * changes.cpp - the spooler's change identifier (changes.h): one number
 * per printer, taken from one counter so that no two printers share one,
 * renumbered on each change of the printer and, after a change of the
 * forms or the drivers, on its next query.
 */
#include "changes.h"

#include <cstring>
#include <map>
#include <mutex>

#include "kernel32.h"
#include "advapi32.h"
#include "winspool.h"

namespace spool {

namespace {

/* A printer's number and the server-wide generation it was given in. */
struct Number {
  DWORD id;         /* the printer's change identifier            */
  uint64_t servers; /* Ids().servers when it was given             */
};

/* The numbers of this spooler start. */
struct Ids {
  std::mutex mu;                              /* guards all below          */
  std::map<std::u16string, Number> printers;  /* by upper-cased name        */
  DWORD next = 0;                             /* the next number to give    */
  uint64_t servers = 0;                       /* forms or drivers changed   */
  Ids() {
    /* A start of its own: numbers of an earlier start are not met again. */
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    next = static_cast<DWORD>(t.QuadPart * 2654435761u) ^ (GetCurrentProcessId() << 16);
  }
};
Ids &G() {
  static auto *g = new Ids; /* calls may outlive static destruction */
  return *g;
}

std::u16string Folded(std::u16string name) {
  if (!name.empty()) {
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  }
  return name;
}

/* The printer of handle h, or "" (a server handle, a bad handle). */
std::u16string PrinterOf(const HandleRef &h) {
  PrinterView v;
  return !IsServerHandle(h) && GetPrinter(h, &v) == ERROR_SUCCESS ? v.name : std::u16string();
}

/* A printer changed: it gets a new number. */
void Renumber(const std::u16string &printer) {
  if (printer.empty()) {
    return;
  }
  Ids &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  g.printers[Folded(printer)] = Number{g.next++, g.servers};
}

/* The forms or the drivers changed: every printer gets a new number. */
void RenumberAll() {
  Ids &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  ++g.servers;
}

DWORD NumberOf(const std::u16string &printer) {
  Ids &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  Number &n = g.printers.try_emplace(Folded(printer), Number{g.next, g.servers - 1}).first->second;
  if (n.servers != g.servers) {
    n = Number{g.next++, g.servers};
  }
  return n.id;
}

/* The result of a change, with its renumbering when it succeeded. */
template <class F>
DWORD After(DWORD e, F renumber) {
  if (e == ERROR_SUCCESS) {
    renumber();
  }
  return e;
}

}  // namespace

DWORD TrackedSetPrinter(const HandleRef &h, SetWhat what, const PrinterView &in, DWORD command) {
  /* A rename changes both names. */
  const std::u16string before = PrinterOf(h);
  return After(SetPrinter(h, what, in, command), [&] {
    Renumber(before);
    Renumber(PrinterOf(h));
  });
}

DWORD TrackedAddPrinter(const PrinterRecord &in, HandleRef *out) {
  return After(AddPrinter(in, out), [&] { Renumber(PrinterOf(*out)); });
}

DWORD TrackedDeletePrinter(const HandleRef &h) {
  const std::u16string name = PrinterOf(h);
  return After(DeletePrinter(h), [&] { Renumber(name); });
}

DWORD TrackedAddPrinterDriver(const DriverRecord &in) { return After(AddPrinterDriver(in), RenumberAll); }

DWORD TrackedDeletePrinterDriver(const std::u16string &env, const std::u16string &name, DWORD flags,
                                 DWORD version) {
  return After(DeletePrinterDriver(env, name, flags, version), RenumberAll);
}

DWORD TrackedAddForm(const HandleRef &h, const FormRecord &in) { return After(AddForm(h, in), RenumberAll); }

DWORD TrackedSetForm(const HandleRef &h, const std::u16string &name, const FormRecord &in) {
  return After(SetForm(h, name, in), RenumberAll);
}

DWORD TrackedDeleteForm(const HandleRef &h, const std::u16string &name) {
  return After(DeleteForm(h, name), RenumberAll);
}

DWORD TrackedSetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value, DWORD type,
                            const BYTE *data, DWORD size) {
  return After(SetPrinterData(h, key, value, type, data, size), [&] { Renumber(PrinterOf(h)); });
}

DWORD TrackedDeletePrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value) {
  return After(DeletePrinterData(h, key, value), [&] { Renumber(PrinterOf(h)); });
}

DWORD TrackedGetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value, DWORD *type,
                            BYTE *buf, DWORD size, DWORD *needed) {
  const bool driverData = key.empty() || lstrcmpiW(key.c_str(), u"PrinterDriverData") == 0;
  if (driverData && lstrcmpiW(value.c_str(), kChangeIdValue) == 0) {
    const std::u16string printer = PrinterOf(h);
    if (!printer.empty()) {
      const DWORD id = NumberOf(printer);
      *needed = sizeof id;
      if (type) {
        *type = REG_DWORD;
      }
      if (!buf || size < sizeof id) {
        return ERROR_MORE_DATA;
      }
      std::memcpy(buf, &id, sizeof id);
      return ERROR_SUCCESS;
    }
  }
  return GetPrinterData(h, key, value, type, buf, size, needed);
}

}  // namespace spool
