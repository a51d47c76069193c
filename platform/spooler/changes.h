/*
 * changes.h - the spooler's change identifier: the printer value
 * "ChangeID" (a REG_DWORD every printer answers through GetPrinterData),
 * a number that is new whenever something a driver prepares from a
 * printer may have changed: the printer's own settings (SetPrinter), its
 * printer data (SetPrinterData, DeletePrinterData, any key), and, for
 * every printer at once, the forms and the drivers, which are the
 * server's.  No two printers answer the same number, and each start of
 * the spooler begins at a fresh random one, so a number names one printer
 * in one state: a driver keeps what it prepared while the number stays
 * (the DeviceCapabilities cache of driver/settings).
 *
 * The calls here are the core's calls that change those things, each
 * followed by its change when it succeeds, and the core's GetPrinterData
 * with "ChangeID" answered first.  Both bindings of the spooler (the core
 * in process, and the service's RPC bodies) call the core through them,
 * so whichever process holds the core counts every change made to it.
 * What bypasses the spooler (a printer's registry keys written directly)
 * is not counted; a restart of the spooler renumbers everything.
 */
#ifndef SPOOL_CHANGES_H
#define SPOOL_CHANGES_H

#include <string>

#include "core.h"

namespace spool {

/* The value name of the change identifier. */
inline constexpr char16_t kChangeIdValue[] = u"ChangeID";

PL_INTERNAL DWORD TrackedSetPrinter(const HandleRef &h, SetWhat what, const PrinterView &in, DWORD command);
PL_INTERNAL DWORD TrackedAddPrinter(const PrinterRecord &in, HandleRef *out);
PL_INTERNAL DWORD TrackedDeletePrinter(const HandleRef &h);
PL_INTERNAL DWORD TrackedAddPrinterDriver(const DriverRecord &in);
PL_INTERNAL DWORD TrackedDeletePrinterDriver(const std::u16string &env, const std::u16string &name, DWORD flags,
                                             DWORD version);
PL_INTERNAL DWORD TrackedAddForm(const HandleRef &h, const FormRecord &in);
PL_INTERNAL DWORD TrackedSetForm(const HandleRef &h, const std::u16string &name, const FormRecord &in);
PL_INTERNAL DWORD TrackedDeleteForm(const HandleRef &h, const std::u16string &name);
PL_INTERNAL DWORD TrackedSetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value,
                                        DWORD type, const BYTE *data, DWORD size);
PL_INTERNAL DWORD TrackedDeletePrinterData(const HandleRef &h, const std::u16string &key,
                                           const std::u16string &value);
/* The core's GetPrinterData, with "ChangeID" of PrinterDriverData (key ""
 * or "PrinterDriverData") answered on a printer handle: REG_DWORD, 4
 * bytes, ERROR_MORE_DATA with *needed 4 when size is short. */
PL_INTERNAL DWORD TrackedGetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value,
                                        DWORD *type, BYTE *buf, DWORD size, DWORD *needed);

}  // namespace spool

#endif /* SPOOL_CHANGES_H */
