/*
 * profiles/ui.cpp - the driver core's profile in pdrvui: 7 lock slots,
 * the interface library's trace file and language string 5146.
 */
#include "profile.h"

namespace pdrv {

const HostProfile kHostProfile = {
    "pdrvui",
    7,
    /* description, module, document events, temp files, query once,
       pipeline tables, data access, time, version, locale */
    {0, 1, 2, -1, 3, -1, -1, 4, 5, 6},
    u"\\DDI_PRNUI_TRACE_LOG.txt",
    5146,
};

}  // namespace pdrv
