/*
 * profile.h - what differs between the two driver libraries that link the
 * driver core: the number and order of the lock slots, the trace file's
 * name and the resource string that names the interface language.
 *
 * The core never names a slot by its number: code asks for a slot by what
 * it guards (LockSlot), and the host's profile says which numbered slot
 * that is, or that the host has none (-1; entering such a slot is skipped,
 * as for a slot never created).  Each host links exactly one profile
 * (profiles/ui.cpp for pdrvui, profiles/gr.cpp for pdrvgr), which defines
 * kHostProfile.
 */
#ifndef PDRV_CORE_PROFILE_H
#define PDRV_CORE_PROFILE_H

#include "wintypes.h"

namespace pdrv {

/* What a lock slot guards. */
enum LockSlot : int {
  kSlotDescription = 0, /* loading of the model description and its version */
  kSlotModule,          /* module handle, driver directory, resource file     */
  kSlotDocumentEvents,  /* pdrvui: the list of document-event records         */
  kSlotJobTempFiles,    /* pdrvgr: the temp-file records of the job pipeline  */
  kSlotQueryOnce,       /* pdrvui: the once-per-process flag of the query     */
  kSlotPipelineTables,  /* pdrvgr: the choice of the job pipeline's tables    */
  kSlotDataAccess,      /* pdrvgr: the data-access library and its count      */
  kSlotTime,            /* time() and localtime() results of the job header   */
  kSlotVersion,         /* the cached Windows version answers                 */
  kSlotLocale,          /* the cached locale answers                          */
  kSlotKinds            /* number of kinds                                    */
};

/* Most slots any host has. */
inline constexpr int kMaxLockSlots = 8;

struct HostProfile {
  const char *name;                 /* "pdrvui" or "pdrvgr"                     */
  int slotCount;                    /* numbered slots: 7 or 8                   */
  int slotNumber[kSlotKinds];       /* LockSlot -> slot number, -1 for none     */
  const WCHAR *traceFileName;       /* "\DDI_..._TRACE_LOG.txt"                 */
  UINT languageStringId;            /* resource string holding the language id  */
};

/* The profile of the library this core is linked into. */
extern const HostProfile kHostProfile;

}  // namespace pdrv

#endif /* PDRV_CORE_PROFILE_H */
