/*
 * advapi32.h - the advanced services library of the platform layer
 * (registry, identity and access rights, event log, services): every area's public header.
 */
#ifndef PL_ADVAPI32_H
#define PL_ADVAPI32_H

#include "wintypes.h"
#include "winerror.h"
#include "advapi/security.h"
#include "advapi/registry.h"
#include "advapi/eventlog.h"
#include "advapi/service.h"

#endif /* PL_ADVAPI32_H */
