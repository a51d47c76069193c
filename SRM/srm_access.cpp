/*
 * srm_access.cpp - item reads and writes.
 */
#include "srm_internal.h"

namespace srm {

std::string PrinterKeyPath(const char *, bool) { return {}; }
void MirrorItem(const SrmManager *, const ItemRow &, const BYTE *, DWORD) {}
std::string WideToAnsi(LPCWSTR, size_t, size_t) { return {}; }

}  // namespace srm

PLAPI SrmStatus WINAPI GetPrinterStatusA(ManagerHandle, LPCSTR, LPVOID, DWORD, LPDWORD) { return SRM_E_HANDLE; }
PLAPI SrmStatus WINAPI GetPrinterStatusW(ManagerHandle, LPCWSTR, LPVOID, DWORD, LPDWORD) { return SRM_E_HANDLE; }
PLAPI SrmStatus WINAPI UpdatePrinterStatusA(ManagerHandle, LPCSTR, LPCVOID, DWORD) { return SRM_E_HANDLE; }
PLAPI SrmStatus WINAPI UpdatePrinterStatusW(ManagerHandle, LPCWSTR, LPCVOID, DWORD) { return SRM_E_HANDLE; }
PLAPI SrmStatus WINAPI GetPrinterStatusInfoA(ManagerHandle, LPCSTR, SYSTEMTIME *) { return SRM_E_HANDLE; }
PLAPI SrmStatus WINAPI GetPrinterStatusInfoW(ManagerHandle, LPCWSTR, SYSTEMTIME *) { return SRM_E_HANDLE; }
