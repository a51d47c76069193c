/*
 * pl/usertest.h - what tests look at inside user32's controls: the edit
 * control's text buffer and the buffers it frees (the password rules of
 * user/controls.h).
 */
#ifndef PL_USERTEST_H
#define PL_USERTEST_H

#include <stddef.h>

#include "../wintypes.h"

namespace pl {

/* Calls `watch` with each buffer that held an edit control's text, after
 * it was zeroed and just before it is freed (null: no watch). */
PL_INTERNAL void WatchEditFrees(void (*watch)(const void *p, size_t bytes));
/* The edit control's current text buffer and its length (characters). */
PL_INTERNAL bool EditBuffer(HWND edit, const char16_t **data, size_t *size);

}  // namespace pl

#endif /* PL_USERTEST_H */
