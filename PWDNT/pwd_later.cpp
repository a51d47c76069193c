/*
 * pwd_later.cpp - the group editor's event in its first form: group
 * printers are discovered but not watched yet, so a change of groups
 * changes nothing.
 */
#include "pwd.h"

namespace pwd {

void pwd_HandleGroupChange() {}

}  // namespace pwd
