// pdrvres_long: a resource file of the tests with a 31-character name
// for user-defined papers; strings only.
#include "wintypes.h"
