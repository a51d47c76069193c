// pdrvres: the driver's resource file, a module of resources only (the
// driver loads it as data, never runs it).
#include "wintypes.h"
