/*
 * object_access.cpp - the access decision of named kernel objects
 * (pl/object_access.h), over the one DACL check of access.cpp.
 */
#include "pl/object_access.h"

#include "kernel32.h"
#include "pl/access.h"
#include "pl/identity.h"

namespace pl {

DWORD MapGenericRights(DWORD desired, const AccessMapping &m) {
  GENERIC_MAPPING g = {m.genericRead, m.genericWrite, m.genericExecute, m.genericAll};
  MapGeneric(&desired, g);
  return desired;
}

bool AccessCheck(const void *sd, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted) {
  GENERIC_MAPPING g = {m.genericRead, m.genericWrite, m.genericExecute, m.genericAll};
  if (sdLen == 0) {
    DWORD all = desired;
    MapGeneric(&all, g);
    if (all & MAXIMUM_ALLOWED) {
      all = (all & ~static_cast<DWORD>(MAXIMUM_ALLOWED)) | m.genericAll;
    }
    if (granted) {
      *granted = all;
    }
    return true;
  }
  SdParts parts;
  if (!ParseSecurityDescriptor(sd, &parts, sdLen)) {
    if (granted) {
      *granted = 0;
    }
    return false;
  }
  DWORD got = 0;
  bool ok = pl::AccessCheck(static_cast<const Token *>(nullptr), sd, desired, g, &got);
  if (granted) {
    *granted = ok ? got : 0;
  }
  return ok;
}

bool SecurityDescriptorBytes(const void *sd, std::vector<BYTE> *out) { return CopySecurityDescriptor(sd, out); }

std::vector<BYTE> DefaultObjectDescriptor() { return DefaultSecurityDescriptor(ProcessToken()); }

}  // namespace pl
