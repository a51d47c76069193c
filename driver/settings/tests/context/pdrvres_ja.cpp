// pdrvres_ja: a resource file of the tests whose interface language is
// Japanese; strings only.
#include "wintypes.h"
