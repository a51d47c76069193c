/*
 * pl/access_stub.h - the access decision of named objects and pipes.
 *
 * Every object of the kernel library that carries a security descriptor
 * (events, mutexes, semaphores, sections, pipes) decides through
 * pl::AccessCheck alone.  The real check lives in advapi32, which links
 * kernel32 and so cannot be linked by it: advapi32 registers its check at
 * load with SetAccessCheck.  Until then (a process without advapi32) the
 * stub rule below decides: no descriptor, or a NULL DACL, grants all; else
 * the first access-allowed ACE for Everyone (S-1-1-0) or the caller's user
 * grants its mask; nothing else grants anything.
 */
#ifndef PL_ACCESS_STUB_H
#define PL_ACCESS_STUB_H

#include <stddef.h>

#include <vector>

#include "wintypes.h"

namespace pl {

/* How generic rights map onto a kind's own rights. */
struct AccessMapping {
  DWORD genericRead;
  DWORD genericWrite;
  DWORD genericExecute;
  DWORD genericAll;
};

/* The decision: may the calling process have `desired` (generic rights
 * mapped by m; MAXIMUM_ALLOWED = whatever is granted) on an object with
 * this self-relative descriptor (sdLen 0: none)?  True with *granted set
 * when every right asked is granted. */
using AccessCheckFn = bool (*)(const void *sd, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted);
PL_INTERNAL bool AccessCheck(const void *sd, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted);
/* Installs the real check (nullptr: back to the stub). */
PL_INTERNAL void SetAccessCheck(AccessCheckFn fn);
/* The stub rule of the file comment. */
PL_INTERNAL bool StubAccessCheck(const void *sd, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted);
/* Generic rights of desired replaced by the kind's rights. */
PL_INTERNAL DWORD MapGenericRights(DWORD desired, const AccessMapping &m);

/* The bytes of a descriptor as it is kept with an object: a self-relative
 * copy of an absolute or self-relative SECURITY_DESCRIPTOR.  False for a
 * malformed one. */
PL_INTERNAL bool SecurityDescriptorBytes(const void *sd, std::vector<BYTE> *out);

}  // namespace pl

#endif /* PL_ACCESS_STUB_H */
