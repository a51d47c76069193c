/*
 * advapi32.h - the advanced services library of the platform layer
 * (registry, identity and access rights): every area's public header.
 */
#ifndef PL_ADVAPI32_H
#define PL_ADVAPI32_H

#include "wintypes.h"
#include "winerror.h"
#include "advapi/security.h"
#include "advapi/registry.h"

#endif /* PL_ADVAPI32_H */
