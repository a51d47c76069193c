/*
 * profiles/gr.cpp - the driver core's profile in pdrvgr: 8 lock slots,
 * the rendering library's trace file and language string 17.
 */
#include "profile.h"

namespace pdrv {

const HostProfile kHostProfile = {
    "pdrvgr",
    8,
    /* description, module, document events, temp files, query once,
       pipeline tables, data access, time, version, locale */
    {0, 1, -1, 2, -1, 3, 4, 5, 6, 7},
    u"\\DDI_UM_TRACE_LOG.txt",
    17,
};

}  // namespace pdrv
