/*
 * lm_later.cpp - what the port's status threads and the bringing of a
 * port's client nodes in line with the spooler will do.  For now:
 * nothing; each answers what "nothing happened" means to its caller.
 * This file is replaced as those parts are built.
 */
#include "lm.h"

BOOL lm_StartStatusWorker(LmPortContext *) { return FALSE; }
BOOL lm_StartJobWatcher(LmPortContext *) { return FALSE; }
int lm_RefreshClients(LmPortContext *ctx) { return ctx ? 1 : 0; }
