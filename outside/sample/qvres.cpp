// qvres, qvres2: the sample model's resource modules, strings only (the
// description reader loads them as data, never runs them).
#include "wintypes.h"
