/*
 * srm_rights.h - the user's rights on a printer (UserRights, the item
 * UserAuthority): from the printer's access list in AccessControlList and
 * the caller's token, with the fixed answers for the kinds 4 and 12, the
 * language monitor's client name and another computer's queue.
 */
#ifndef SRM_RIGHTS_H
#define SRM_RIGHTS_H

#include <vector>

#include "srm_internal.h"

namespace srm {

/* The caller's identity as the evaluation uses it. */
struct CallerSids {
  std::vector<BYTE> user;  /* the token's user SID                  */
  struct Group {
    std::vector<BYTE> sid; /* a group SID                           */
    bool denyOnly;         /* SE_GROUP_USE_FOR_DENY_ONLY: deny only */
  };
  std::vector<Group> groups; /* the token's groups                  */
};

/* The calling thread's identity: its impersonation token, else the
 * process's.  False when neither can be read. */
bool CallerIdentity(CallerSids *out);

/* The rights an access list gives caller; acl[len] is the list as the
 * item holds it after its length word (walked only within len bytes and
 * the list's own size).  An invalid list gives 0. */
DWORD EvaluateAcl(const BYTE *acl, size_t len, const CallerSids &caller);

/* The rights of a caller on a printer database session: another
 * computer's queue answers the stored UserAuthority; a process holding a
 * kind 4 or 12 handle 11; the monitor's client name in a process of the
 * local system account 31; otherwise the access list, evaluated (1 when
 * it cannot be read). */
DWORD RightsOf(ULONG_PTR session, const char *user);
/* The same for a handle. */
DWORD UserRights(const SrmManager *h);

/* The getter of UserAuthority (a size question answers 4). */
LONG GetUserAuthority(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, DWORD *len);
/* The event routine of UserAuthority registrations. */
DWORD WINAPI UserAuthorityThread(LPVOID reg);

}  // namespace srm

#endif /* SRM_RIGHTS_H */
