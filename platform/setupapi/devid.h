/*
 * devid.h - what the device installer reads from outside: a printer's
 * IEEE 1284 device ID, which gives the node's hardware id, and an INF's
 * DriverVer line, which gives the selected driver's date and version.
 *
 * Hardware id: "USBPRINT\" followed by the MFG (or MANUFACTURER) value
 * and the MDL (or MODEL) value joined, each character outside '!'..'~'
 * (spaces, controls, bytes above 0x7E) and ',' written as '_'.  Keys
 * match without case, an entry without ':' or a repeated key is passed
 * over (the first one counts), the last entry may lack its ';'.  No MDL,
 * or a hardware id over kMaxHardwareId characters, gives none.
 */
#ifndef PL_SETUPAPI_DEVID_H
#define PL_SETUPAPI_DEVID_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace devid {

/* The longest hardware id (characters), as Windows bounds device ids. */
constexpr size_t kMaxHardwareId = 200;
/* The most bytes of a device ID read (the 1284 length field's range). */
constexpr size_t kMaxDeviceId = 65535;

/* The hardware id of device ID `id` (its bytes, without the 1284 length
 * prefix); false when it has none (see above). */
PL_INTERNAL bool HardwareIdOf(std::string_view id, std::u16string *out);

/* DriverVer "mm/dd/yyyy[,a.b.c.d]": the date (midnight UTC) as a
 * FILETIME and the version with 16 bits a part (missing parts 0).  False
 * for anything else (a month outside 1-12, a day outside the month, a
 * year before 1601 or after 9999, a part over 65535, text after it). */
PL_INTERNAL bool DriverVerOf(std::u16string_view text, FILETIME *date, ULONGLONG *version);

}  // namespace devid

#endif /* PL_SETUPAPI_DEVID_H */
