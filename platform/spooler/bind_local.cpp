/*
 * bind_local.cpp - the client's table bound straight to spoolcore in this
 * process: every entry is the core's call with the core handle behind the
 * client's, on the calling thread (so with its identity); the calls that
 * change what drivers prepare from go through changes.h.
 */
#include "changes.h"
#include "transport.h"
#include "winerror.h"

namespace spool {

namespace {

/* A client handle around a core handle. */
ClientRef Wrap(HandleRef r) {
  auto c = std::make_shared<Ref>();
  // The flag is read while r still holds the core handle. The next line moves r away, so the two
  // steps cannot be swapped.
  c->server = IsServerHandle(r);
  // Entries of this table read only local, and those of the RPC table read only remote, so a
  // handle works only with the table that made it.
  c->local = std::move(r);
  return c;
}

}  // namespace

// The entries are matched to the members of CoreTable by position, in the same order as kRpcTable.
// Two neighbours of one signature, such as EndDoc and Page, would swap without a compile error.
const CoreTable kInProcessTable = {
    [](const std::u16string *name, DWORD desired, ClientRef *out) {
      HandleRef r;
      // A null name is passed on as null and stays distinct from an empty one; the RPC table needs
      // a separate flag for that.
      DWORD e = OpenPrinter(name, desired, &r);
      // On failure *out is left as the caller had it.
      if (e == ERROR_SUCCESS) {
        *out = Wrap(std::move(r));
      }
      return e;
    },
    [](const ClientRef &h) { ClosePrinter(h->local); },
    [](const ClientRef &h, const std::u16string &name, const BYTE *in, DWORD cbIn, BYTE *out, DWORD cbOut,
       DWORD *needed, DWORD *status) { return XcvData(h->local, name, in, cbIn, out, cbOut, needed, status); },
    [](const ClientRef &h, PrinterView *out) { return GetPrinter(h->local, out); },
    [](const ClientRef &h, SetWhat what, const PrinterView &in, DWORD command) {
      // The tracked call renumbers the printer under its old and new names, so a rename is
      // covered. Calling SetPrinter directly would leave ChangeID unchanged after a change.
      return TrackedSetPrinter(h->local, what, in, command);
    },
    &EnumPrinters,
    [](const PrinterRecord &in, ClientRef *out) {
      HandleRef r;
      // The tracked call looks up the new printer's name through r to number it, which happens
      // before r is moved into the client handle.
      DWORD e = TrackedAddPrinter(in, &r);
      if (e == ERROR_SUCCESS) {
        *out = Wrap(std::move(r));
      }
      return e;
    },
    [](const ClientRef &h) { return TrackedDeletePrinter(h->local); },
    &TrackedAddPrinterDriver,
    [](const ClientRef &h, const std::u16string &env, DriverRecord *out) {
      return GetPrinterDriver(h->local, env, out);
    },
    &EnumPrinterDrivers,
    &TrackedDeletePrinterDriver,
    &DriverDirectory,
    &EnumPorts,
    &EnumMonitors,
    &SetPortStatus,
    &AddMonitor,
    &DeleteMonitor,
    [](const ClientRef &h, std::vector<FormRecord> *out) { return EnumForms(h->local, out); },
    [](const ClientRef &h, const std::u16string &name, FormRecord *out) { return GetForm(h->local, name, out); },
    [](const ClientRef &h, const FormRecord &in) { return TrackedAddForm(h->local, in); },
    [](const ClientRef &h, const std::u16string &name, const FormRecord &in) {
      // A form change counts for every printer: if the generation goes from 3 to 4, a printer
      // numbered at 3 gets a new number at its next ChangeID query.
      return TrackedSetForm(h->local, name, in);
    },
    [](const ClientRef &h, const std::u16string &name) { return TrackedDeleteForm(h->local, name); },
    [](const ClientRef &h, const std::u16string &key, const std::u16string &value, DWORD *type, BYTE *buf,
       DWORD size, DWORD *needed) { return TrackedGetPrinterData(h->local, key, value, type, buf, size, needed); },
    [](const ClientRef &h, const std::u16string &key, const std::u16string &value, DWORD type, const BYTE *data,
       DWORD size) { return TrackedSetPrinterData(h->local, key, value, type, data, size); },
    [](const ClientRef &h, const std::u16string &key, const std::u16string &value) {
      // Only the printer behind the handle is renumbered; a server handle yields no name and
      // renumbers nothing.
      return TrackedDeletePrinterData(h->local, key, value);
    },
    [](const ClientRef &h, const std::u16string &doc, const std::u16string *output, const std::u16string *datatype,
       DWORD *jobId) { return StartDoc(h->local, doc, output, datatype, jobId); },
    [](const ClientRef &h, const void *data, DWORD size, DWORD *written) {
      // The buffer goes down whole, whereas the RPC table cuts 10 MiB into calls of 4, 4 and 2.
      return WriteDoc(h->local, data, size, written);
    },
    [](const ClientRef &h, bool abort) { return EndDoc(h->local, abort); },
    [](const ClientRef &h, bool start) { return Page(h->local, start); },
    [](const ClientRef &h, DWORD id, JobRecord *out) { return GetJob(h->local, id, out); },
    [](const ClientRef &h, DWORD first, DWORD count, std::vector<JobRecord> *out) {
      return EnumJobs(h->local, first, count, out);
    },
    [](const ClientRef &h, DWORD id, DWORD command) { return SetJob(h->local, id, command); },
    [](const ClientRef &h, DWORD filter, HANDLE event, DWORD *id) {
      // The core gets the caller's event itself, with no watcher thread between. The id is the
      // core's own, so it belongs to this table's NextChanges and CloseWatch.
      return WatchChanges(h->local, filter, event, id);
    },
    &NextChanges,
    &CloseWatch,
    &GetDefaultPrinter,
    &SetDefaultPrinter,
    &AddPort,
    &DriverPackage,
};

}  // namespace spool
