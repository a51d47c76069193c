/*
 * pl/identity.h - who the calling process is, taken from the operating
 * system (its real uid and groups), never from what the process says.
 */
#ifndef PL_IDENTITY_H
#define PL_IDENTITY_H

#include <string>

#include "wintypes.h"

namespace pl {

/* True when the process runs as uid 0 (the local system account) or its
 * user belongs to the profile's administrators group (AdminGroup). */
PL_INTERNAL bool ProcessIsAdministrator();
/* True when the process runs as uid 0 ("SYSTEM"). */
PL_INTERNAL bool ProcessIsSystem();
/* The Linux name of the process's real user ("" if unknown). */
PL_INTERNAL std::string ProcessUserName();

}  // namespace pl

#endif /* PL_IDENTITY_H */
