/*
 * lm_later.cpp - what the status decoding, the pushes to the request
 * manager and the port's status threads will do.  For now: nothing.  The
 * job flow calls them where they belong; each answers what "nothing
 * happened" means to its caller.  This file is replaced as those parts
 * are built.
 */
#include "lm.h"

int lm_PushChanged(LmPortContext *) { return 0; }
int lm_PushAllToClient(LmPortContext *, LmPrinterNode *) { return 0; }
void lm_UpdatePortStatus(LmPortContext *) {}
void lm_SetPortStatusFor(LmPortContext *, LmPrinterNode *, const DWORD *) {}
void lm_ParseDeviceId(LmPortContext *, const char *) {}
void lm_ParseDeviceIdNames(LmPortContext *, const char *) {}
void lm_ResetErrorItems(LmPortContext *, bool) {}
void lm_ResetConfigItems(LmPortContext *, bool) {}
void lm_ResetReplyState(LmPortContext *) {}
void lm_CreateReplyJobs(LmPortContext *) {}
void lm_FreeReplyJobs(LmPortContext *) {}
/* No option list is decoded yet: no option is present. */
int lm_HasOption(LmPortContext *, DWORD, DWORD) { return 0; }
/* No reply is parsed yet: the chunk ends (2). */
int lm_ParseReply(LmPortContext *, char *, char **rest, bool) {
  if (rest) {
    *rest = nullptr;
  }
  return 2;
}
BOOL lm_StartStatusWorker(LmPortContext *) { return FALSE; }
BOOL lm_StartJobWatcher(LmPortContext *) { return FALSE; }
int lm_RefreshClients(LmPortContext *ctx) { return ctx ? 1 : 0; }
