/*
 * wintypes.h - the base types of the platform layer's Win32 interface.
 *
 * Every type has the size it has on Windows, in the 64-bit and in the
 * 32-bit tree alike; pointer-sized types follow the width of the build.
 * Texts: WCHAR is a 16-bit UTF-16 code unit (char16_t), CHAR is a byte of
 * the ANSI code page.  The static_asserts at the end pin every size.
 */
#ifndef PL_WINTYPES_H
#define PL_WINTYPES_H

#include <stddef.h>
#include <stdint.h>

/* Calling conventions: stdcall matters only to the i386 ABI. */
#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#define CALLBACK __attribute__((stdcall))
#else
#define WINAPI
#define CALLBACK
#endif
#define APIENTRY WINAPI
#define WINAPIV
#define CDECL

/* Marks a function the layer exports by name (found by GetProcAddress). */
#ifdef __cplusplus
#define PL_EXTERN_C extern "C"
#else
#define PL_EXTERN_C extern
#endif
#define PLAPI PL_EXTERN_C __attribute__((visibility("default")))
/* Marks a C++ function of the layer's internal interface shared between its
 * libraries and its tools (not a Win32 name). */
#define PL_INTERNAL __attribute__((visibility("default")))

#define VOID void
#define CONST const
#define IN
#define OUT
#define OPTIONAL
#define FAR
#define NEAR

typedef int BOOL;              /* Windows BOOL: 32-bit int, 0 or not 0  */
typedef unsigned char BOOLEAN; /* one-byte truth value                   */
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;        /* 32-bit even where long is 64-bit      */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char16_t WCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uint64_t QWORD;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef uint32_t DWORD32;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef WORD ATOM;
typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef DWORD COLORREF;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

typedef void *PVOID, *LPVOID;
typedef const void *LPCVOID, *PCVOID;
typedef BOOL *PBOOL, *LPBOOL;
typedef BYTE *PBYTE, *LPBYTE;
typedef const BYTE *LPCBYTE, *PCBYTE;
typedef WORD *PWORD, *LPWORD;
typedef DWORD *PDWORD, *LPDWORD;
typedef LONG *PLONG, *LPLONG;
typedef ULONG *PULONG;
typedef INT *PINT, *LPINT;
typedef UINT *PUINT, *LPUINT;
typedef SIZE_T *PSIZE_T;
typedef ULONG_PTR *PULONG_PTR;
typedef DWORD_PTR *PDWORD_PTR;
typedef LONG_PTR *PLONG_PTR;
typedef ULONGLONG *PULONGLONG;
typedef DWORD64 *PDWORD64;

typedef CHAR *PCHAR, *LPCH, *PCH, *PSTR, *LPSTR;
typedef const CHAR *LPCCH, *PCCH, *PCSTR, *LPCSTR;
typedef WCHAR *PWCHAR, *LPWCH, *PWCH, *PWSTR, *LPWSTR;
typedef const WCHAR *LPCWCH, *PCWCH, *PCWSTR, *LPCWSTR;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif

/* Handles: opaque pointers; the kinds are distinct types so a window
 * handle is never passed where a key handle is wanted. */
typedef void *HANDLE;
typedef HANDLE *PHANDLE, *LPHANDLE;
#define PL_DECLARE_HANDLE(name) \
  struct name##__ { int unused; }; \
  typedef struct name##__ *name
PL_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
PL_DECLARE_HANDLE(HKEY);
typedef HKEY *PHKEY;
PL_DECLARE_HANDLE(HWND);
PL_DECLARE_HANDLE(HMENU);
PL_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
PL_DECLARE_HANDLE(HBITMAP);
PL_DECLARE_HANDLE(HBRUSH);
PL_DECLARE_HANDLE(HPEN);
PL_DECLARE_HANDLE(HFONT);
PL_DECLARE_HANDLE(HRGN);
PL_DECLARE_HANDLE(HPALETTE);
PL_DECLARE_HANDLE(HDC);
PL_DECLARE_HANDLE(HGDIOBJ__);
typedef void *HGDIOBJ;
PL_DECLARE_HANDLE(HRSRC);
PL_DECLARE_HANDLE(HACCEL);
PL_DECLARE_HANDLE(HDESK);
PL_DECLARE_HANDLE(HWINSTA);
PL_DECLARE_HANDLE(HMONITOR);
PL_DECLARE_HANDLE(HKL);
PL_DECLARE_HANDLE(HHOOK);
PL_DECLARE_HANDLE(HGLOBAL__);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE GLOBALHANDLE;
typedef HANDLE LOCALHANDLE;
typedef int HFILE;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define HFILE_ERROR ((HFILE)-1)

/* What GetProcAddress answers.  Declared returning void (Windows declares
 * INT_PTR) because void (*)(void) is the one function-pointer type the
 * compiler lets code cast to any other without a cast-function-type
 * warning; callers always cast it to the export's own type. */
typedef void(WINAPI *FARPROC)(void);
typedef void(WINAPI *NEARPROC)(void);
typedef void(WINAPI *PROC)(void);

/* Word and byte splitting, as the Windows macros do it. */
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define MAX_PATH 260

typedef struct _POINT { LONG x; LONG y; } POINT, *PPOINT, *LPPOINT;
typedef struct _POINTL { LONG x; LONG y; } POINTL, *PPOINTL;
typedef struct _POINTS { SHORT x; SHORT y; } POINTS, *PPOINTS;
typedef struct _SIZE { LONG cx; LONG cy; } SIZE, *PSIZE, *LPSIZE;
typedef SIZE SIZEL;
typedef struct _RECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;
typedef struct _RECTL { LONG left; LONG top; LONG right; LONG bottom; } RECTL, *PRECTL;

typedef struct _SYSTEMTIME {
  WORD wYear;         /* 1601..30827                         */
  WORD wMonth;        /* 1..12                               */
  WORD wDayOfWeek;    /* 0 Sunday .. 6 Saturday              */
  WORD wDay;          /* 1..31                               */
  WORD wHour;         /* 0..23                               */
  WORD wMinute;       /* 0..59                               */
  WORD wSecond;       /* 0..59                               */
  WORD wMilliseconds; /* 0..999                              */
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

/* 100-nanosecond intervals since 1601-01-01 UTC, in two halves. */
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef union _LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; } u;
  struct { DWORD LowPart; LONG HighPart; };
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; } u;
  struct { DWORD LowPart; DWORD HighPart; };
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, *LPGUID;
typedef const GUID *LPCGUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID UUID;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;                /* sizeof(SECURITY_ATTRIBUTES)            */
  LPVOID lpSecurityDescriptor;  /* descriptor for the new object, or NULL */
  BOOL bInheritHandle;          /* child processes inherit the handle     */
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* Standard and generic access rights, shared by every kind of object. */
#define DELETE 0x00010000L                   /* delete the object            */
#define READ_CONTROL 0x00020000L             /* read the descriptor          */
#define WRITE_DAC 0x00040000L                /* change the DACL              */
#define WRITE_OWNER 0x00080000L              /* change the owner             */
#define SYNCHRONIZE 0x00100000L              /* wait on the object           */
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L /* DELETE..WRITE_OWNER          */
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L      /* required + SYNCHRONIZE       */
#define SPECIFIC_RIGHTS_ALL 0x0000FFFFL      /* the object kind's own rights */
#define ACCESS_SYSTEM_SECURITY 0x01000000L   /* the SACL (privilege only)    */
#define MAXIMUM_ALLOWED 0x02000000L          /* ask for whatever is allowed  */
#define GENERIC_ALL 0x10000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_READ 0x80000000L

#ifdef __cplusplus
static_assert(sizeof(BOOL) == 4 && sizeof(BYTE) == 1 && sizeof(WORD) == 2, "base sizes");
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4, "32-bit longs");
static_assert(sizeof(WCHAR) == 2, "UTF-16 code units");
static_assert(sizeof(LONGLONG) == 8 && sizeof(ULONGLONG) == 8, "64-bit integers");
static_assert(sizeof(ULONG_PTR) == sizeof(void *) && sizeof(LPARAM) == sizeof(void *), "pointer-sized");
static_assert(sizeof(WPARAM) == sizeof(void *) && sizeof(LRESULT) == sizeof(void *), "pointer-sized");
static_assert(sizeof(HANDLE) == sizeof(void *), "pointer-sized handles");
static_assert(sizeof(POINT) == 8 && sizeof(RECT) == 16 && sizeof(SIZE) == 8, "geometry");
static_assert(sizeof(SYSTEMTIME) == 16 && sizeof(FILETIME) == 8, "time");
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8, "large integers");
static_assert(sizeof(GUID) == 16, "GUID");
static_assert(sizeof(SECURITY_ATTRIBUTES) == (sizeof(void *) == 8 ? 24 : 12), "SECURITY_ATTRIBUTES");
#endif

#endif /* PL_WINTYPES_H */
