/*
 * pl/object_access.h - the access decision of named kernel objects.
 *
 * Events, mutexes, semaphores, sections and pipes keep their security
 * descriptor as self-relative bytes in the shared object store and decide
 * every create and open through AccessCheck here, which is the one DACL
 * check of pl/access.h applied to the calling process's token.
 */
#ifndef PL_OBJECT_ACCESS_H
#define PL_OBJECT_ACCESS_H

#include <stddef.h>

#include <vector>

#include "wintypes.h"

namespace pl {

/* How generic rights map onto a kind's own rights. */
struct AccessMapping {
  DWORD genericRead;    /* what GENERIC_READ stands for    */
  DWORD genericWrite;   /* what GENERIC_WRITE stands for   */
  DWORD genericExecute; /* what GENERIC_EXECUTE stands for */
  DWORD genericAll;     /* what GENERIC_ALL stands for     */
};

/* May the calling process have `desired` (generic rights mapped by m;
 * MAXIMUM_ALLOWED = whatever is granted) on an object with this
 * self-relative descriptor of sdLen bytes (sdLen 0: the object has no
 * security, everything is granted)?  True with *granted set when every
 * right asked is granted; a malformed descriptor grants nothing. */
PL_INTERNAL bool AccessCheck(const void *sd, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted);
/* Generic rights of desired replaced by the kind's rights. */
PL_INTERNAL DWORD MapGenericRights(DWORD desired, const AccessMapping &m);

/* The bytes of a descriptor as it is kept with an object: a self-relative
 * copy of an absolute or self-relative SECURITY_DESCRIPTOR.  False for a
 * malformed one. */
PL_INTERNAL bool SecurityDescriptorBytes(const void *sd, std::vector<BYTE> *out);
/* The descriptor an object gets when its creator gives none: the default
 * of the creator's token (its user and the local system account have all
 * access), as Windows gives it. */
PL_INTERNAL std::vector<BYTE> DefaultObjectDescriptor();

}  // namespace pl

#endif /* PL_OBJECT_ACCESS_H */
