/*
 * text_format.h - resource texts of the settings model: loading a string
 * of the driver's resource module and applying one whose inserts are
 * texts, in the two forms the resource file uses (printf-style "%s" and
 * positional "%1".."%9"), without letting a string read more inserts
 * than the caller gives.
 */
#ifndef PDRV_TEXT_FORMAT_H
#define PDRV_TEXT_FORMAT_H

#include "wintypes.h"

namespace pdrv {

/* txt_LoadString: resource string `id` of `module` into out (room units,
 * room >= 1); false (out empty) when it is missing, empty or longer than
 * the room, so a text is never used cut. */
bool txt_LoadString(HMODULE module, UINT id, WCHAR *out, int room);
/* txt_ApplyFormat: each "%s" of `format` takes the next of the n texts
 * (an empty text once they are used up), "%%" gives "%", any other "%"
 * stays as it is.  False when the result does not fit `room` units. */
bool txt_ApplyFormat(const WCHAR *format, const WCHAR *const *texts, int n, WCHAR *out, int room);
/* txt_ApplyPositional: "%k" (k = 1..9, optionally followed by "!s!")
 * takes text k; "%%" gives "%".  False for an insert above n, another
 * printf form, or a result that does not fit `room` units. */
bool txt_ApplyPositional(const WCHAR *format, const WCHAR *const *texts, int n, WCHAR *out, int room);

}  // namespace pdrv

#endif /* PDRV_TEXT_FORMAT_H */
