/*
 * core_packages.h - the spooler's driver-package work (core_packages.cpp):
 * a driver installed from its package, a package staged for an
 * environment, a package removed.  It runs where the spooler runs: inside
 * the spooler service for its RPC callers, in the caller's process under
 * the in-process binding (transport.h).
 */
#ifndef SPOOL_CORE_PACKAGES_H
#define SPOOL_CORE_PACKAGES_H

#include <string>

#include "wintypes.h"

namespace spool {

/* What a package call does. */
enum class PackageWhat : DWORD {
  Install, /* InstallPrinterDriverFromPackage */
  Upload,  /* UploadPrinterDriverPackage      */
  Delete,  /* DeletePrinterDriverPackage      */
  Count
};

/* A package call as it travels. */
struct PackageRequest {
  PackageWhat what = PackageWhat::Install; /* the call                        */
  std::u16string inf;                      /* the INF's path                  */
  bool hasInf = false;                     /* an INF path was given           */
  std::u16string driver;                   /* driver name (Install)           */
  std::u16string env;                      /* environment, "" the native one  */
  DWORD flags = 0;                         /* the call's flags                */
};

/* Contract: checks that the caller (the thread's identity) holds
 * SERVER_ACCESS_ADMINISTER on the local server, then does `r` through
 * setupapi's package bodies (bound by name); an Upload answers the staged
 * INF's store path in *answer.  S_OK or the error as an HRESULT
 * (HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) for a caller without the
 * right, before anything is read or copied). */
PL_INTERNAL HRESULT DriverPackage(const PackageRequest &r, std::u16string *answer);

}  // namespace spool

#endif /* SPOOL_CORE_PACKAGES_H */
