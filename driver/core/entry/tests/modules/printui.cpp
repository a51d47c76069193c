// The system's printer-settings resource module as the tests install it:
// resources only, loaded as data.
#include "wintypes.h"
