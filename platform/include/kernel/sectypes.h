/*
 * kernel/sectypes.h - the security types of the Win32 interface: SIDs,
 * access lists, security descriptors, access masks, token information.
 *
 * These are shared by every library that keeps objects with a security
 * descriptor (named objects and pipes in kernel32; keys, services and the
 * identity calls in advapi32; printers), so they sit apart from any one
 * library's functions.  Descriptors travel between processes as bytes, so
 * every layout is Windows' own: the static_asserts at the end pin them in
 * the 64-bit and in the 32-bit tree.
 */
#ifndef PL_KERNEL_SECTYPES_H
#define PL_KERNEL_SECTYPES_H

#include "../wintypes.h"

typedef UCHAR *PUCHAR; /* a byte of a SID (GetSidSubAuthorityCount) */

/* ---- Access masks ---------------------------------------------------- */


/* Access rights of tokens. */
#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define TOKEN_ADJUST_SESSIONID 0x0100
#define TOKEN_ALL_ACCESS 0x000F01FFL
#define TOKEN_READ 0x00020008L
#define TOKEN_WRITE 0x000200E0L
#define TOKEN_EXECUTE 0x00020000L

/* How the generic rights map onto one object kind's rights. */
typedef struct _GENERIC_MAPPING {
  ACCESS_MASK GenericRead;    /* what GENERIC_READ stands for    */
  ACCESS_MASK GenericWrite;   /* what GENERIC_WRITE stands for   */
  ACCESS_MASK GenericExecute; /* what GENERIC_EXECUTE stands for */
  ACCESS_MASK GenericAll;     /* what GENERIC_ALL stands for     */
} GENERIC_MAPPING, *PGENERIC_MAPPING;

/* ---- SIDs ------------------------------------------------------------ */

#define SID_REVISION 1              /* the only SID revision          */
#define SID_MAX_SUB_AUTHORITIES 15  /* most sub-authorities of a SID  */
#define SECURITY_MAX_SID_SIZE 68    /* 8 + 15 * 4 bytes               */

/* The 48-bit authority of a SID, most significant byte first. */
typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

/* A security identifier: 8 bytes of header and SubAuthorityCount DWORDs. */
typedef struct _SID {
  BYTE Revision;                               /* SID_REVISION            */
  BYTE SubAuthorityCount;                      /* 0..15                   */
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority; /* big-endian authority   */
  DWORD SubAuthority[1];                       /* SubAuthorityCount items */
} SID, *PISID;
typedef PVOID PSID;

#define SECURITY_NULL_SID_AUTHORITY {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_LOCAL_SID_AUTHORITY {{0, 0, 0, 0, 0, 2}}
#define SECURITY_CREATOR_SID_AUTHORITY {{0, 0, 0, 0, 0, 3}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}

#define SECURITY_NULL_RID 0x00000000L
#define SECURITY_WORLD_RID 0x00000000L          /* S-1-1-0 Everyone       */
#define SECURITY_LOCAL_RID 0x00000000L          /* S-1-2-0 LOCAL          */
#define SECURITY_CREATOR_OWNER_RID 0x00000000L  /* S-1-3-0                */
#define SECURITY_CREATOR_GROUP_RID 0x00000001L  /* S-1-3-1                */
#define SECURITY_NETWORK_RID 0x00000002L        /* S-1-5-2                */
#define SECURITY_INTERACTIVE_RID 0x00000004L    /* S-1-5-4                */
#define SECURITY_SERVICE_RID 0x00000006L        /* S-1-5-6                */
#define SECURITY_ANONYMOUS_LOGON_RID 0x00000007L /* S-1-5-7               */
#define SECURITY_AUTHENTICATED_USER_RID 0x0000000BL /* S-1-5-11           */
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012L   /* S-1-5-18 SYSTEM        */
#define SECURITY_LOCAL_SERVICE_RID 0x00000013L  /* S-1-5-19               */
#define SECURITY_NETWORK_SERVICE_RID 0x00000014L /* S-1-5-20              */
#define SECURITY_NT_NON_UNIQUE 0x00000015L      /* S-1-5-21 machine SIDs  */
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L /* S-1-5-32 BUILTIN       */
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L     /* S-1-5-32-544           */
#define DOMAIN_ALIAS_RID_USERS 0x00000221L      /* S-1-5-32-545           */
#define DOMAIN_ALIAS_RID_GUESTS 0x00000222L     /* S-1-5-32-546           */

/* What kind of account a SID names (LookupAccountSid). */
typedef enum _SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
  SidTypeLabel,
  SidTypeLogonSession
} SID_NAME_USE, *PSID_NAME_USE;

/* A SID and its attributes in a token (SE_GROUP_*). */
typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;         /* points into the same buffer */
  DWORD Attributes; /* SE_GROUP_* bits             */
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

#define SE_GROUP_MANDATORY 0x00000001L
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002L
#define SE_GROUP_ENABLED 0x00000004L
#define SE_GROUP_OWNER 0x00000008L
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010L /* matches deny ACEs only */
#define SE_GROUP_INTEGRITY 0x00000020L
#define SE_GROUP_INTEGRITY_ENABLED 0x00000040L
#define SE_GROUP_RESOURCE 0x20000000L
#define SE_GROUP_LOGON_ID 0xC0000000L

/* ---- Access lists ---------------------------------------------------- */

#define ACL_REVISION 2    /* ACEs of the basic types       */
#define ACL_REVISION_DS 4 /* also object ACEs              */
#define MIN_ACL_REVISION ACL_REVISION
#define MAX_ACL_REVISION ACL_REVISION_DS

/* Header of an access list; AceCount ACEs follow it. */
typedef struct _ACL {
  BYTE AclRevision; /* ACL_REVISION or ACL_REVISION_DS          */
  BYTE Sbz1;        /* zero                                     */
  WORD AclSize;     /* bytes of the whole list, header included */
  WORD AceCount;    /* number of ACEs                           */
  WORD Sbz2;        /* zero                                     */
} ACL, *PACL;

/* Header of every ACE. */
typedef struct _ACE_HEADER {
  BYTE AceType;  /* ACCESS_*_ACE_TYPE          */
  BYTE AceFlags; /* inheritance and audit bits */
  WORD AceSize;  /* bytes of the whole ACE     */
} ACE_HEADER, *PACE_HEADER;

#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
#define SYSTEM_AUDIT_ACE_TYPE 0x2
#define SYSTEM_ALARM_ACE_TYPE 0x3

#define OBJECT_INHERIT_ACE 0x01
#define CONTAINER_INHERIT_ACE 0x02
#define NO_PROPAGATE_INHERIT_ACE 0x04
#define INHERIT_ONLY_ACE 0x08 /* applies to children only, not checked */
#define INHERITED_ACE 0x10
#define VALID_INHERIT_FLAGS 0x1F
#define SUCCESSFUL_ACCESS_ACE_FLAG 0x40
#define FAILED_ACCESS_ACE_FLAG 0x80

/* An allow or deny ACE: the SID starts at SidStart. */
typedef struct _ACCESS_ALLOWED_ACE {
  ACE_HEADER Header; /* ACCESS_ALLOWED_ACE_TYPE          */
  ACCESS_MASK Mask;  /* rights granted                   */
  DWORD SidStart;    /* first DWORD of the SID           */
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;
typedef struct _ACCESS_DENIED_ACE {
  ACE_HEADER Header; /* ACCESS_DENIED_ACE_TYPE           */
  ACCESS_MASK Mask;  /* rights refused                   */
  DWORD SidStart;    /* first DWORD of the SID           */
} ACCESS_DENIED_ACE, *PACCESS_DENIED_ACE;

typedef enum _ACL_INFORMATION_CLASS {
  AclRevisionInformation = 1,
  AclSizeInformation
} ACL_INFORMATION_CLASS;
typedef struct _ACL_REVISION_INFORMATION {
  DWORD AclRevision; /* the list's revision */
} ACL_REVISION_INFORMATION;
typedef struct _ACL_SIZE_INFORMATION {
  DWORD AceCount;      /* number of ACEs                     */
  DWORD AclBytesInUse; /* header and ACEs                    */
  DWORD AclBytesFree;  /* room left for more ACEs            */
} ACL_SIZE_INFORMATION;

/* ---- Security descriptors -------------------------------------------- */

#define SECURITY_DESCRIPTOR_REVISION 1

typedef WORD SECURITY_DESCRIPTOR_CONTROL, *PSECURITY_DESCRIPTOR_CONTROL;
#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_SACL_PRESENT 0x0010
#define SE_SACL_DEFAULTED 0x0020
#define SE_DACL_AUTO_INHERIT_REQ 0x0100
#define SE_SACL_AUTO_INHERIT_REQ 0x0200
#define SE_DACL_AUTO_INHERITED 0x0400
#define SE_SACL_AUTO_INHERITED 0x0800
#define SE_DACL_PROTECTED 0x1000
#define SE_SACL_PROTECTED 0x2000
#define SE_RM_CONTROL_VALID 0x4000
#define SE_SELF_RELATIVE 0x8000 /* the parts follow as offsets */

/* Absolute form: the parts are pointers, anywhere in memory. */
typedef struct _SECURITY_DESCRIPTOR {
  BYTE Revision;                       /* SECURITY_DESCRIPTOR_REVISION */
  BYTE Sbz1;                           /* zero                         */
  SECURITY_DESCRIPTOR_CONTROL Control; /* SE_* bits                    */
  PSID Owner;                          /* owner, or NULL               */
  PSID Group;                          /* primary group, or NULL       */
  PACL Sacl;                           /* audit list, or NULL          */
  PACL Dacl;                           /* access list, or NULL         */
} SECURITY_DESCRIPTOR, *PISECURITY_DESCRIPTOR;

/* Self-relative form: one block; the parts are offsets from its start
 * (0 = absent).  This is the form stored and passed between processes. */
typedef struct _SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;                       /* SECURITY_DESCRIPTOR_REVISION */
  BYTE Sbz1;                           /* zero                         */
  SECURITY_DESCRIPTOR_CONTROL Control; /* SE_* with SE_SELF_RELATIVE   */
  DWORD Owner;                         /* offset of the owner SID      */
  DWORD Group;                         /* offset of the group SID      */
  DWORD Sacl;                          /* offset of the SACL           */
  DWORD Dacl;                          /* offset of the DACL           */
} SECURITY_DESCRIPTOR_RELATIVE, *PISECURITY_DESCRIPTOR_RELATIVE;

typedef PVOID PSECURITY_DESCRIPTOR;
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))

/* ---- Token information ----------------------------------------------- */

typedef enum _TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenGroups,
  TokenPrivileges,
  TokenOwner,
  TokenPrimaryGroup,
  TokenDefaultDacl,
  TokenSource,
  TokenType,
  TokenImpersonationLevel,
  TokenStatistics,
  TokenRestrictedSids,
  TokenSessionId,
  TokenGroupsAndPrivileges,
  TokenSessionReference,
  TokenSandBoxInert,
  TokenAuditPolicy,
  TokenOrigin,
  TokenElevationType,
  TokenLinkedToken,
  TokenElevation,
  TokenHasRestrictions,
  TokenAccessInformation,
  TokenVirtualizationAllowed,
  TokenVirtualizationEnabled,
  TokenIntegrityLevel
} TOKEN_INFORMATION_CLASS, *PTOKEN_INFORMATION_CLASS;

/* TokenUser: the user SID follows in the same buffer. */
typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User; /* Attributes is 0 */
} TOKEN_USER, *PTOKEN_USER;

/* TokenGroups: GroupCount entries, their SIDs after them. */
typedef struct _TOKEN_GROUPS {
  DWORD GroupCount;                /* entries of Groups  */
  SID_AND_ATTRIBUTES Groups[1];    /* GroupCount entries */
} TOKEN_GROUPS, *PTOKEN_GROUPS;

/* TokenElevation. */
typedef struct _TOKEN_ELEVATION {
  DWORD TokenIsElevated; /* non-zero when the token holds its full rights */
} TOKEN_ELEVATION, *PTOKEN_ELEVATION;

/* TokenElevationType. */
typedef enum _TOKEN_ELEVATION_TYPE {
  TokenElevationTypeDefault = 1, /* no split: SYSTEM or an ordinary user  */
  TokenElevationTypeFull,        /* an administrator with its full rights */
  TokenElevationTypeLimited      /* an administrator lowered to a user    */
} TOKEN_ELEVATION_TYPE, *PTOKEN_ELEVATION_TYPE;

#ifdef __cplusplus
static_assert(sizeof(SID) == 12 && sizeof(SID_IDENTIFIER_AUTHORITY) == 6, "SID");
static_assert(sizeof(ACL) == 8 && sizeof(ACE_HEADER) == 4, "ACL header");
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12 && offsetof(ACCESS_ALLOWED_ACE, SidStart) == 8, "ACE");
static_assert(sizeof(ACCESS_DENIED_ACE) == 12 && offsetof(ACCESS_DENIED_ACE, SidStart) == 8, "ACE");
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20, "self-relative descriptor");
static_assert(sizeof(SECURITY_DESCRIPTOR) == (sizeof(void *) == 8 ? 40 : 20), "absolute descriptor");
static_assert(offsetof(SECURITY_DESCRIPTOR, Owner) == (sizeof(void *) == 8 ? 8 : 4), "descriptor owner");
static_assert(sizeof(SID_AND_ATTRIBUTES) == (sizeof(void *) == 8 ? 16 : 8), "SID_AND_ATTRIBUTES");
static_assert(offsetof(TOKEN_GROUPS, Groups) == (sizeof(void *) == 8 ? 8 : 4), "TOKEN_GROUPS");
static_assert(sizeof(GENERIC_MAPPING) == 16 && sizeof(ACL_SIZE_INFORMATION) == 12, "mapping, size info");
static_assert(sizeof(TOKEN_ELEVATION) == 4 && sizeof(TOKEN_ELEVATION_TYPE) == 4, "elevation");
#endif

#endif /* PL_KERNEL_SECTYPES_H */
