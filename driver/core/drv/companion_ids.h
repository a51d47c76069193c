/*
 * companion_ids.h - the class and interface of the outside companion
 * component that the driver probes for (util_IsComServerAvailable).
 */
#ifndef PDRV_CORE_COMPANION_IDS_H
#define PDRV_CORE_COMPANION_IDS_H

#include "wintypes.h"

namespace pdrv {

/* {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8} */
inline constexpr GUID CompanionClassId = {0x6F1C2A3B, 0x4D5E, 0x4F60, {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8}};
/* {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E9} */
inline constexpr GUID CompanionInterfaceId = {0x6F1C2A3B, 0x4D5E, 0x4F60,
                                              {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE9}};

}  // namespace pdrv

#endif /* PDRV_CORE_COMPANION_IDS_H */
