// printui.dll's interface-language file: resources only, loaded as data.
#include "wintypes.h"
