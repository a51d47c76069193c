/*
 * kernel32.h - the kernel library of the platform layer: every area's
 * public header.
 */
#ifndef PL_KERNEL32_H
#define PL_KERNEL32_H

#include "wintypes.h"
#include "winerror.h"
#include "kernel/base.h"
#include "kernel/sectypes.h"
#include "kernel/nls.h"
#include "kernel/text.h"
#include "kernel/memory.h"
#include "kernel/time.h"
#include "kernel/sysinfo.h"
#include "kernel/file.h"
#include "kernel/profile.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/sync.h"
#include "kernel/process.h"
#include "kernel/section.h"
#include "kernel/pipe.h"
#include "kernel/console.h"

#endif /* PL_KERNEL32_H */
