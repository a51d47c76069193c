/*
 * icm.h - mscms.dll of the platform layer: the colour folder and its
 * profiles, and the profiles associated with a printer.
 *
 * The colour folder is C:\Windows\System32\spool\drivers\color (under a
 * 9x profile the system folder's "Color").  InstallColorProfile copies a
 * profile file into it under the file's own name; UninstallColorProfile
 * (removing the file when bDelete), AssociateColorProfileWithDevice and
 * DisassociateColorProfileFromDevice take a profile's name (or its path
 * in the colour folder): a name with '\', '/', ':' or ".." otherwise is
 * refused with ERROR_INVALID_PARAMETER, so nothing outside the colour
 * folder is read or deleted.  A printer's associations are the
 * REG_MULTI_SZ "Files" of its printer key "CopyFiles\ICM".
 * pMachineName must be NULL (the local machine).
 */
#ifndef PL_ICM_H
#define PL_ICM_H

#include "wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The colour folder with the bytes size protocol (*pdwSize in bytes). */
PLAPI BOOL WINAPI GetColorDirectoryA(PCSTR pMachineName, PSTR pBuffer, PDWORD pdwSize);
PLAPI BOOL WINAPI GetColorDirectoryW(PCWSTR pMachineName, PWSTR pBuffer, PDWORD pdwSize);
PLAPI BOOL WINAPI InstallColorProfileA(PCSTR pMachineName, PCSTR pProfileName);
PLAPI BOOL WINAPI InstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName);
PLAPI BOOL WINAPI UninstallColorProfileA(PCSTR pMachineName, PCSTR pProfileName, BOOL bDelete);
PLAPI BOOL WINAPI UninstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName, BOOL bDelete);
PLAPI BOOL WINAPI AssociateColorProfileWithDeviceA(PCSTR pMachineName, PCSTR pProfileName, PCSTR pDeviceName);
PLAPI BOOL WINAPI AssociateColorProfileWithDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName);
PLAPI BOOL WINAPI DisassociateColorProfileFromDeviceA(PCSTR pMachineName, PCSTR pProfileName, PCSTR pDeviceName);
PLAPI BOOL WINAPI DisassociateColorProfileFromDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName);

#ifdef __cplusplus
}
#endif

#endif /* PL_ICM_H */
