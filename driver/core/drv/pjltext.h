/*
 * pjltext.h - the one check of texts that outside input puts into PJL
 * lines (fax destination fields, settings texts, document and user
 * names, the document monitor's job id, the job-string library's
 * answers): a text may hold no control character, no DEL and no double
 * quote, any of which would end or change the line it stands in.
 *
 * Texts the model description itself supplies are not checked.
 */
#ifndef PDRV_CORE_PJLTEXT_H
#define PDRV_CORE_PJLTEXT_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* True when none of the `n` bytes is below 0x20, 0x7F or '"' (bytes of
 * any code page or UTF-8: trail bytes never take these values). */
BOOL util_IsPjlSafeBytes(const char *bytes, size_t n);
/* The same for a UTF-16 text up to its terminator (null: true). */
BOOL util_IsPjlSafeWide(const WCHAR *text);

}  // namespace pdrv

#endif /* PDRV_CORE_PJLTEXT_H */
