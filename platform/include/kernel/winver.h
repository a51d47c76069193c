/*
 * kernel/winver.h - a file's version information (the VERSIONINFO
 * resource) and the functions that read it.
 *
 * On Windows these functions live in version.dll; here they are the
 * `version` library (version.so), loadable by LoadLibrary("version.dll").
 * The block GetFileVersionInfo fills is the VS_VERSIONINFO resource as
 * stored, followed by room where VerQueryValueA puts the ANSI forms of the
 * texts it answers.
 */
#ifndef PL_KERNEL_WINVER_H
#define PL_KERNEL_WINVER_H

#include "../wintypes.h"

/* Resource id of the version information. */
#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
/* dwFileFlags */
#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PATCHED 0x00000004L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_INFOINFERRED 0x00000010L
#define VS_FF_SPECIALBUILD 0x00000020L
/* dwFileOS */
#define VOS_UNKNOWN 0x00000000L
#define VOS_NT 0x00040000L
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L
/* dwFileType */
#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L
#define VFT_DRV 0x00000003L
#define VFT_FONT 0x00000004L
#define VFT_VXD 0x00000005L
#define VFT_STATIC_LIB 0x00000007L
/* dwFileSubtype for VFT_DRV */
#define VFT2_UNKNOWN 0x00000000L
#define VFT2_DRV_PRINTER 0x00000001L

/* The fixed part of the version information ("\" of VerQueryValue). */
typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;        /* VS_FFI_SIGNATURE                       */
  DWORD dwStrucVersion;     /* VS_FFI_STRUCVERSION                    */
  DWORD dwFileVersionMS;    /* file version: major << 16 | minor      */
  DWORD dwFileVersionLS;    /* file version: build << 16 | revision   */
  DWORD dwProductVersionMS; /* product version, high half             */
  DWORD dwProductVersionLS; /* product version, low half              */
  DWORD dwFileFlagsMask;    /* which bits of dwFileFlags are valid    */
  DWORD dwFileFlags;        /* VS_FF_*                                */
  DWORD dwFileOS;           /* VOS_*                                  */
  DWORD dwFileType;         /* VFT_*                                  */
  DWORD dwFileSubtype;      /* VFT2_*                                 */
  DWORD dwFileDateMS;       /* file date, high half (0)               */
  DWORD dwFileDateLS;       /* file date, low half (0)                */
} VS_FIXEDFILEINFO;
#ifdef __cplusplus
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO");
#endif

/* Bytes a block for the file's version information needs (lpdwHandle,
 * when given, receives 0).  0 with ERROR_FILE_NOT_FOUND (no file),
 * ERROR_BAD_EXE_FORMAT (not a module) or ERROR_RESOURCE_TYPE_NOT_FOUND
 * (no version information). */
PLAPI DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
PLAPI DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
/* Fills lpData (dwLen bytes) with the version information; a block
 * smaller than the size query asked gets the information cut to fit (and
 * VerQueryValueA then has no room for ANSI texts).  FALSE with the errors
 * of the size query, or ERROR_INVALID_PARAMETER for a NULL block. */
PLAPI BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
PLAPI BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
/* One value of a block: "\" (the VS_FIXEDFILEINFO, *puLen its size),
 * "\VarFileInfo\Translation" (language/code-page pairs, *puLen in bytes),
 * "\StringFileInfo\040904b0\FileVersion" (a text; *puLen in characters
 * with the NUL).  Keys compare without regard to case.  FALSE with
 * ERROR_RESOURCE_TYPE_NOT_FOUND when the value is not there. */
PLAPI BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen);
PLAPI BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen);

#endif /* PL_KERNEL_WINVER_H */
