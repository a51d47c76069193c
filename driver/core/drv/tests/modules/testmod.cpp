// A module that stands in for a driver library in the tests: the driver
// directory is the folder it was loaded from.
#include "wintypes.h"

PLAPI int WINAPI TestModuleMarker(void) { return 1; }
