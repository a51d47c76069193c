/*
 * advapi/security.h - user identity and access rights: the user name,
 * tokens, SIDs, account names, access lists and security descriptors.
 *
 * Who the caller is comes from the operating system (see pl/identity.h):
 * these calls report it and build the descriptors that objects keep.  The
 * types are in kernel/sectypes.h.  Size protocols are Windows': a buffer
 * too small fails with ERROR_INSUFFICIENT_BUFFER and the size needed.
 */
#ifndef PL_ADVAPI_SECURITY_H
#define PL_ADVAPI_SECURITY_H

#include "../kernel/sectypes.h"
#include "../wintypes.h"

/* ---- User name ---- */

/* The calling process's user name ("SYSTEM" for the local system
 * account).  *pcbBuffer: in, the buffer's room in characters (bytes for
 * the A form); out, the characters written including the terminator, or,
 * when the buffer is too small (ERROR_INSUFFICIENT_BUFFER), the room
 * needed including the terminator.  A user without a name in the user
 * database: ERROR_NONE_MAPPED. */
PLAPI BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
PLAPI BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);

/* ---- Tokens ---- */

/* The pseudo handles of the calling process and thread. */
#define PL_CURRENT_PROCESS_HANDLE ((HANDLE)(LONG_PTR)-1)
#define PL_CURRENT_THREAD_HANDLE ((HANDLE)(LONG_PTR)-2)

/* A handle to the token of the calling process (ProcessHandle: the
 * current-process pseudo handle; any other: ERROR_INVALID_HANDLE) with the
 * TOKEN_* rights asked for.  The token is a snapshot; close it with
 * CloseHandle. */
PLAPI BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
/* The impersonation token of a thread; the layer's threads never
 * impersonate, so this fails with ERROR_NO_TOKEN (ERROR_INVALID_HANDLE for
 * a handle that is not a thread). */
PLAPI BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
/* One class of a token's information: TokenUser, TokenGroups (with
 * SE_GROUP_* attributes; deny-only groups carry
 * SE_GROUP_USE_FOR_DENY_ONLY), TokenSessionId, TokenElevationType,
 * TokenElevation.  The handle needs TOKEN_QUERY (ERROR_ACCESS_DENIED).
 * ReturnLength receives the bytes written or, with
 * ERROR_INSUFFICIENT_BUFFER, the bytes needed.  Other classes:
 * ERROR_INVALID_PARAMETER. */
PLAPI BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                      LPVOID TokenInformation, DWORD TokenInformationLength,
                                      PDWORD ReturnLength);
/* *IsMember = whether the token's user or one of its enabled groups is
 * SidToCheck (deny-only groups do not count).  TokenHandle NULL: the
 * caller's token; a handle must be an impersonation token
 * (ERROR_NO_IMPERSONATION_TOKEN), as on Windows. */
PLAPI BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

/* ---- SIDs ---- */

/* A SID of nSubAuthorityCount (at most 8: else ERROR_INVALID_PARAMETER)
 * sub-authorities in memory that FreeSid releases. */
PLAPI BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                           BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                           DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                                           DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6,
                                           DWORD nSubAuthority7, PSID *pSid);
/* Frees a SID of AllocateAndInitializeSid; answers NULL. */
PLAPI PVOID WINAPI FreeSid(PSID pSid);
/* Fills a SID's header; the caller has room for GetSidLengthRequired. */
PLAPI BOOL WINAPI InitializeSid(PSID Sid, PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount);
/* Bytes of a SID of that many sub-authorities. */
PLAPI DWORD WINAPI GetSidLengthRequired(UCHAR nSubAuthorityCount);
/* TRUE when both are valid and equal; FALSE with last error 0 when they
 * differ, ERROR_INVALID_SID when one is not valid. */
PLAPI BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
/* Copies a valid SID into nDestinationSidLength bytes
 * (ERROR_INSUFFICIENT_BUFFER when they are too few). */
PLAPI BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid);
/* Bytes of a valid SID (not checked, as on Windows). */
PLAPI DWORD WINAPI GetLengthSid(PSID pSid);
PLAPI BOOL WINAPI IsValidSid(PSID pSid);
/* Addresses of a SID's parts (not checked, as on Windows). */
PLAPI PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority);
PLAPI PUCHAR WINAPI GetSidSubAuthorityCount(PSID pSid);
PLAPI PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID pSid);
/* "S-1-..." of a valid SID in memory that LocalFree releases
 * (ERROR_INVALID_SID). */
PLAPI BOOL WINAPI ConvertSidToStringSidA(PSID Sid, LPSTR *StringSid);
PLAPI BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR *StringSid);
/* A SID in LocalFree memory from "S-1-..." or an SDDL alias ("WD", "BA",
 * "SY", ...); anything else: ERROR_INVALID_SID. */
PLAPI BOOL WINAPI ConvertStringSidToSidA(LPCSTR StringSid, PSID *Sid);
PLAPI BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID *Sid);

/* ---- Account names ---- */

/* Name, domain and kind of the account of a SID, on this computer
 * (lpSystemName NULL, "" or this computer's name, with or without "\\";
 * another: RPC_S_SERVER_UNAVAILABLE).  cchName/cchReferencedDomainName:
 * in, the room in characters; out, the length without terminator, or,
 * with ERROR_INSUFFICIENT_BUFFER, the room needed with it.  Unknown SID:
 * ERROR_NONE_MAPPED. */
PLAPI BOOL WINAPI LookupAccountSidA(LPCSTR lpSystemName, PSID Sid, LPSTR Name, LPDWORD cchName,
                                    LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                    PSID_NAME_USE peUse);
PLAPI BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                                    LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                    PSID_NAME_USE peUse);
/* The SID, domain and kind of an account name ("name" or
 * "DOMAIN\name"); cbSid in bytes, the domain as above. */
PLAPI BOOL WINAPI LookupAccountNameA(LPCSTR lpSystemName, LPCSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                     LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                     PSID_NAME_USE peUse);
PLAPI BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                     LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                     PSID_NAME_USE peUse);

/* ---- Access lists ---- */

/* An empty list of nAclLength bytes (at least sizeof(ACL):
 * ERROR_INSUFFICIENT_BUFFER; at most 65535: ERROR_INVALID_PARAMETER;
 * revision ACL_REVISION or ACL_REVISION_DS: ERROR_INVALID_PARAMETER). */
PLAPI BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision);
PLAPI BOOL WINAPI IsValidAcl(PACL pAcl);
/* Appends an allow/deny ACE at the end of the list (callers put deny
 * ACEs first, the canonical order).  No room:
 * ERROR_ALLOTTED_SPACE_EXCEEDED; a bad SID: ERROR_INVALID_SID; a bad
 * list: ERROR_INVALID_ACL; AceFlags outside VALID_INHERIT_FLAGS:
 * ERROR_INVALID_FLAGS. */
PLAPI BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid);
PLAPI BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                        PSID pSid);
PLAPI BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid);
PLAPI BOOL WINAPI AddAccessDeniedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                       PSID pSid);
/* The address of ACE dwAceIndex (past the last: ERROR_INVALID_PARAMETER). */
PLAPI BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID *pAce);
/* AclRevisionInformation or AclSizeInformation into nAclInformationLength
 * bytes (too few: ERROR_INSUFFICIENT_BUFFER). */
PLAPI BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                                    ACL_INFORMATION_CLASS dwAclInformationClass);

/* ---- Security descriptors ---- */

/* An empty absolute descriptor (revision 1: else ERROR_UNKNOWN_REVISION). */
PLAPI BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision);
PLAPI BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor);
/* Bytes of the descriptor: its header and parts. */
PLAPI DWORD WINAPI GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR pSecurityDescriptor);
/* Set a part of an absolute descriptor (a self-relative one:
 * ERROR_INVALID_SECURITY_DESCR).  The descriptor points at the caller's
 * SID or ACL; a present NULL DACL grants everyone everything. */
PLAPI BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent,
                                            PACL pDacl, BOOL bDaclDefaulted);
PLAPI BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                             BOOL bOwnerDefaulted);
PLAPI BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                             BOOL bGroupDefaulted);
/* Read a part of a descriptor of either form. */
PLAPI BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                            PACL *pDacl, LPBOOL lpbDaclDefaulted);
PLAPI BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID *pOwner,
                                             LPBOOL lpbOwnerDefaulted);
PLAPI BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID *pGroup,
                                             LPBOOL lpbGroupDefaulted);
/* The self-relative form of an absolute descriptor in *lpdwBufferLength
 * bytes (too few: ERROR_INSUFFICIENT_BUFFER and the size needed; already
 * self-relative: ERROR_BAD_DESCRIPTOR_FORMAT). */
PLAPI BOOL WINAPI MakeSelfRelativeSD(PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                                     PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                                     LPDWORD lpdwBufferLength);
/* The absolute form of a self-relative descriptor, each part in the
 * caller's buffer; any buffer too small: ERROR_INSUFFICIENT_BUFFER with
 * every size set to what is needed. */
PLAPI BOOL WINAPI MakeAbsoluteSD(PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                                 PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                                 LPDWORD lpdwAbsoluteSecurityDescriptorSize, PACL pDacl, LPDWORD lpdwDaclSize,
                                 PACL pSacl, LPDWORD lpdwSaclSize, PSID pOwner, LPDWORD lpdwOwnerSize,
                                 PSID pPrimaryGroup, LPDWORD lpdwPrimaryGroupSize);

/* Replaces the generic rights in *AccessMask with their mapping. */
PLAPI VOID WINAPI MapGenericMask(PDWORD AccessMask, PGENERIC_MAPPING GenericMapping);

#endif /* PL_ADVAPI_SECURITY_H */
