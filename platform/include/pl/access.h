/*
 * pl/access.h - SIDs, access lists and security descriptors as bytes, and
 * the one access check of the layer.
 *
 * Every object that is kept with a security descriptor (named objects,
 * pipes, RPC endpoints, services, printers, keys) copies the caller's
 * descriptor with CopySecurityDescriptor (or takes DefaultSecurityDescriptor
 * when the caller gave none) and asks AccessCheck on every open.  The Win32
 * security calls of advapi32 are thin wrappers over these.
 */
#ifndef PL_ACCESS_H
#define PL_ACCESS_H

#include <string>
#include <string_view>
#include <vector>

#include "kernel/sectypes.h"
#include "pl/identity.h"
#include "wintypes.h"

namespace pl {

/* ---- SIDs ---- */

/* True when sid points to a SID of revision 1 with at most 15
 * sub-authorities (NULL: false). */
PL_INTERNAL bool SidIsValid(const void *sid);
/* Bytes of a valid SID (8 + 4 * count). */
PL_INTERNAL size_t SidLength(const void *sid);
/* True when both are valid and byte for byte equal. */
PL_INTERNAL bool SidEqual(const void *a, const void *b);
/* A SID from its 48-bit authority and sub-authorities (at most 15). */
PL_INTERNAL std::vector<BYTE> MakeSid(uint64_t authority, const std::vector<DWORD> &subs);
/* "S-1-5-21-..." (authority in decimal below 2^32, else 0x + 12 hex
 * digits, as Windows writes it); "" for an invalid SID. */
PL_INTERNAL std::string SidToString(const void *sid);
/* Parses "S-R-A-S1-..." (revision 1, authority decimal or 0x hex, 0..15
 * sub-authorities, each a DWORD) or an SDDL alias ("WD", "BA", "SY", ...).
 * False on anything else. */
PL_INTERNAL bool SidFromString(std::u16string_view text, std::vector<BYTE> *out);

/* True when sid is the token's user or one of its enabled groups; with
 * forDeny, deny-only groups count as well (they match deny ACEs only). */
PL_INTERNAL bool TokenHasSid(const Token &token, const void *sid, bool forDeny);

/* ---- Access lists ---- */

/* True when acl is a well-formed list: known revision, every ACE inside
 * AclSize, allow/deny ACEs holding valid SIDs. */
PL_INTERNAL bool AclIsValid(const ACL *acl);
/* Bytes of the header and the ACEs of a valid list. */
PL_INTERNAL size_t AclBytesInUse(const ACL *acl);

/* ---- Security descriptors ---- */

/* The parts of a descriptor of either form. */
struct SdParts {
  SECURITY_DESCRIPTOR_CONTROL control = 0; /* SE_* bits                */
  const void *owner = nullptr;             /* owner SID or NULL        */
  const void *group = nullptr;             /* group SID or NULL        */
  const ACL *sacl = nullptr;               /* SACL when SE_SACL_PRESENT */
  const ACL *dacl = nullptr;               /* DACL when SE_DACL_PRESENT (NULL
                                              with the flag: a NULL DACL) */
};

/* Reads an absolute or self-relative descriptor and checks every part;
 * false (ERROR_INVALID_SECURITY_DESCR as last error) when it is not
 * valid.  A self-relative one is only read within `size` bytes when size
 * is not 0. */
PL_INTERNAL bool ParseSecurityDescriptor(const void *sd, SdParts *out, size_t size = 0);
/* Bytes the self-relative form of these parts takes. */
PL_INTERNAL size_t SelfRelativeLength(const SdParts &parts);
/* Writes the self-relative form of these parts into out (which has room
 * for SelfRelativeLength bytes): header, owner, group, SACL, DACL, each
 * at a 4-byte boundary. */
PL_INTERNAL void WriteSelfRelative(const SdParts &parts, BYTE *out);
/* The self-relative copy of any valid descriptor; false
 * (ERROR_INVALID_SECURITY_DESCR) when it is not valid. */
PL_INTERNAL bool CopySecurityDescriptor(const void *sd, std::vector<BYTE> *out);
/* What an object gets when its creator gives no descriptor, as Windows
 * takes it from the creator's token: owner the token's user (or
 * Administrators for an administrator), group the user, and a DACL giving
 * GENERIC_ALL to that owner and to SYSTEM.  Self-relative bytes. */
PL_INTERNAL std::vector<BYTE> DefaultSecurityDescriptor(const Token &creator);

/* ---- Access check ---- */

/* The generic mappings of the layer's object kinds. */
enum class SecuredKind {
  File,           /* files and pipes          */
  Event,          /* events                   */
  Mutex,          /* mutexes                  */
  Semaphore,      /* semaphores               */
  Section,        /* file mappings            */
  Key,            /* registry keys            */
  Token,          /* access tokens            */
  Printer,        /* spooler printers         */
  Service,        /* services                 */
  ServiceManager, /* the service manager      */
};
PL_INTERNAL const GENERIC_MAPPING &GenericMappingOf(SecuredKind kind);

/* Replaces the generic bits of *mask with what mapping gives for them
 * (MapGenericMask). */
PL_INTERNAL void MapGeneric(DWORD *mask, const GENERIC_MAPPING &mapping);

/* Whether token (NULL: the calling process's token) may have `desired`
 * (generic bits mapped with `mapping`; MAXIMUM_ALLOWED asks for all that
 * is allowed) on an object kept with descriptor sd.
 *   - sd NULL: the object has no security, everything is granted;
 *   - no DACL, or a NULL DACL: everything is granted;
 *   - otherwise the ACEs are read in order (inherit-only ones skipped):
 *     an allow ACE grants what is not yet denied to the token's user and
 *     enabled groups; a deny ACE refuses what is not yet granted, and also
 *     matches deny-only groups; generic bits in ACEs are mapped too;
 *   - the owner always has READ_CONTROL and WRITE_DAC;
 *   - ACCESS_SYSTEM_SECURITY is never granted by a DACL.
 * Answers true with *granted (may be NULL) the rights granted, or false
 * with last error ERROR_ACCESS_DENIED (*granted 0) or
 * ERROR_INVALID_SECURITY_DESCR. */
PL_INTERNAL bool AccessCheck(const Token *token, const void *sd, DWORD desired, const GENERIC_MAPPING &mapping,
                             DWORD *granted);

}  // namespace pl

#endif /* PL_ACCESS_H */
