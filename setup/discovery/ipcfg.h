/*
 * ipcfg.h - the maker's network utility ipcfglib.dll (outside the
 * system), loaded by name on first use, and the write community the
 * wizard gives it.
 *
 * Only its two call sites are fixed: IpCfg_GetIPInfo(address, community)
 * answers 32 for a printer whose link-local address is to be replaced;
 * IpCfg_SetIP(current address, write community, IpConfigRecord, 0)
 * answers 0 when the printer took the new address.
 *
 * The write community is a credential: it is read at run time from
 * HKLM\SOFTWARE\Orvanex\pfinder, value WriteCommunity (REG_SZ; the 32-bit
 * view, Wow6432Node on a 64-bit Windows), with the build setting
 * PFINDER_WRITE_COMMUNITY (empty unless configured) as its default.  It is
 * never logged, shown or recorded, and every copy is wiped after the call.
 */
#ifndef SETUP_DISCOVERY_IPCFG_H
#define SETUP_DISCOVERY_IPCFG_H

#include "windows.h"

struct IpConfigRecord;

namespace IpCfg {

/* IpCfg_GetIPInfo; 0 when the library or the function is missing. */
int GetIPInfo(const char *address, const char *community);
/* IpCfg_SetIP with the write community; -1 when the library or the
 * function is missing or the community is empty (nothing is called). */
int SetIP(const char *currentAddress, IpConfigRecord *record);

}  // namespace IpCfg

#endif /* SETUP_DISCOVERY_IPCFG_H */
