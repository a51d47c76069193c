/*
 * pl/sysclass.h - window classes of the layer's other libraries that
 * exist in every process that loads them, as Windows' system classes do
 * (comctl32's controls).  A library hands user32 its registration when
 * it loads; user32 runs it before the process's next window or class
 * lookup, once the machine root is in use.
 */
#ifndef PL_SYSCLASS_H
#define PL_SYSCLASS_H

#include "../wintypes.h"

namespace pl {

/* Runs `reg` once, before the next CreateWindow or class lookup. */
PL_INTERNAL void AddSystemClasses(void (*reg)());

}  // namespace pl

#endif /* PL_SYSCLASS_H */
