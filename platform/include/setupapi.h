/*
 * setupapi.h - the device installer library of the platform layer
 * (setupapi.dll): the read side of the machine's device tree.
 *
 * The tree is kept in the registry and has two parts:
 *  - every row of the USB device table HKLM\SOFTWARE\PlatformLayer\
 *    UsbPrinters\<USBnnn> (PortNumber, DevicePath, Location, Present, and
 *    optional VendorId and ProductId) is a USB device node
 *    "USB\VID_vvvv&PID_pppp\USBnnn" of service "usbprint" with one
 *    interface of GUID_DEVINTERFACE_USBPRINT, whose device path is
 *    "\\?\usb#vid_vvvv&pid_pppp#usbnnn#{28d78fad-...}" and whose registry
 *    key is the row's subkey "Device Parameters" ("Port Number");
 *  - every key HKLM\SOFTWARE\PlatformLayer\Devices\<enumerator>\<device>\
 *    <instance> is a node "<enumerator>\<device>\<instance>" with the
 *    values DeviceDesc, Class, ClassGUID, Service, LocationInformation and
 *    Present (DWORD, 1 when missing).
 * CreateFile on a usbprint interface path reaches the simulated printer
 * of that row over the link the USB port monitor uses; a read with
 * nothing waiting answers 0 bytes within a short link time-out.
 */
#ifndef PL_SETUPAPI_H
#define PL_SETUPAPI_H

#include "wintypes.h"
#include "winerror.h"
#include "advapi32.h"

typedef PVOID HDEVINFO;
typedef PVOID HINF;

/* SetupOpenInfFile styles. */
#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002
#define MAX_SECT_NAME_LEN 255

/* SetupCopyOEMInf media types and copy styles. */
#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2
#define SP_COPY_DELETESOURCE 0x0000001
#define SP_COPY_REPLACEONLY 0x0000002 /* only an INF stored already         */
#define SP_COPY_NOOVERWRITE 0x0000008 /* ERROR_FILE_EXISTS for a stored one */
#define SP_COPY_OEMINF_CATALOG_ONLY 0x0040000
/* SetupUninstallOEMInf flags. */
#define SUOI_FORCEDELETE 0x00000001 /* also when a driver still uses it */

/* SetupDiGetClassDevs flags. */
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

/* Device registry properties. */
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_LOCATION_INFORMATION 0x0000000D

/* Interface flags. */
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

/* Errors of the device installer. */
#define ERROR_EXPECTED_SECTION_NAME ((LONG)0xE0000000L) /* text before the first section  */
#define ERROR_BAD_SECTION_NAME_LINE ((LONG)0xE0000001L) /* "[name" or "[name] text"      */
#define ERROR_SECTION_NAME_TOO_LONG ((LONG)0xE0000002L) /* over MAX_SECT_NAME_LEN          */
#define ERROR_GENERAL_SYNTAX ((LONG)0xE0000003L)        /* a long line, an open quote, ... */
#define ERROR_WRONG_INF_STYLE ((LONG)0xE0000100L)       /* no [Version] signature         */
#define ERROR_SECTION_NOT_FOUND ((LONG)0xE0000101L)
#define ERROR_LINE_NOT_FOUND ((LONG)0xE0000102L)
#define ERROR_CLASS_MISMATCH ((LONG)0xE0000201L)        /* [Version] Class is another     */
#define ERROR_NOT_AN_INSTALLED_OEM_INF ((LONG)0xE000023CL)
#define ERROR_INF_IN_USE_BY_DEVICES ((LONG)0xE000023DL)
#define ERROR_NO_SUCH_DEVINST ((LONG)0xE000020BL)
#define ERROR_INVALID_CLASS ((LONG)0xE0000206L)

/* Interface and setup classes. */
static const GUID GUID_DEVINTERFACE_USBPRINT = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
static const GUID GUID_DEVCLASS_PRINTER = {0x4d36e979, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
static const GUID GUID_DEVCLASS_USB = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

/* A position in an open INF: a line of a section. */
typedef struct _INFCONTEXT {
  PVOID Inf;        /* the HINF                         */
  PVOID CurrentInf; /* the HINF (no appended INFs here) */
  UINT Section;     /* the section's index              */
  UINT Line;        /* the line's index in it           */
} INFCONTEXT, *PINFCONTEXT;

#if !defined(__LP64__)
#pragma pack(push, 1)
#endif

/* The platform SetupGetInfDriverStoreLocation answers for. */
typedef struct _SP_ALTPLATFORM_INFO_V1 {
  DWORD cbSize;                /* sizeof(SP_ALTPLATFORM_INFO_V1): 20 */
  DWORD Platform;              /* VER_PLATFORM_WIN32_NT              */
  DWORD MajorVersion;          /* its Windows version                */
  DWORD MinorVersion;
  WORD ProcessorArchitecture;  /* PROCESSOR_ARCHITECTURE_AMD64/INTEL */
  WORD Reserved;               /* 0                                  */
} SP_ALTPLATFORM_INFO_V1, *PSP_ALTPLATFORM_INFO_V1;

/* One device of a set. */
typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;      /* sizeof(SP_DEVINFO_DATA), set by the caller */
  GUID ClassGuid;    /* its setup class                           */
  DWORD DevInst;     /* its node number                           */
  ULONG_PTR Reserved; /* the library's                            */
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

/* One interface of a device of a set. */
typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;              /* sizeof(SP_DEVICE_INTERFACE_DATA), set by the caller */
  GUID InterfaceClassGuid;   /* its interface class                                  */
  DWORD Flags;               /* SPINT_*                                              */
  ULONG_PTR Reserved;        /* the library's                                        */
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

/* An interface's device path; cbSize is the size of the fixed part
 * (5 and 6 in 32-bit builds, 8 in 64-bit ones), as Windows packs it. */
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;       /* sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) */
  CHAR DevicePath[1]; /* the path, NUL-terminated                  */
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;        /* sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) */
  WCHAR DevicePath[1]; /* the path, NUL-terminated                  */
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

#if !defined(__LP64__)
#pragma pack(pop)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A snapshot of the tree: the nodes of setup class ClassGuid (every class
 * with DIGCF_ALLCLASSES), or with DIGCF_DEVICEINTERFACE those that expose
 * an interface of class ClassGuid; DIGCF_PRESENT keeps present ones only;
 * Enumerator (optional) keeps the nodes whose instance id begins with it.
 * INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for a NULL class
 * without DIGCF_ALLCLASSES. */
PLAPI HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);
PLAPI HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
PLAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
/* The MemberIndex'th node; ERROR_NO_MORE_ITEMS past the end,
 * ERROR_INVALID_USER_BUFFER for a wrong cbSize. */
PLAPI BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
/* The MemberIndex'th interface of class InterfaceClassGuid of the set's
 * nodes (of DeviceInfoData's node only, when given). */
PLAPI BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                              PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
/* The interface's device path, with the size protocol: too little room
 * (or none) gives ERROR_INSUFFICIENT_BUFFER and the bytes needed. */
PLAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                                   DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                   PSP_DEVINFO_DATA DeviceInfoData);
PLAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                                   DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                   PSP_DEVINFO_DATA DeviceInfoData);
/* The node's instance id (characters; size protocol as above). */
PLAPI BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
PLAPI BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
/* One property as REG_SZ bytes (size protocol as above; a property the
 * node lacks gives ERROR_INVALID_DATA and 0 bytes needed). */
PLAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                    DWORD Property, PDWORD PropertyRegDataType,
                                                    PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                    PDWORD RequiredSize);
PLAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                    DWORD Property, PDWORD PropertyRegDataType,
                                                    PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                    PDWORD RequiredSize);
/* The interface's registry key; INVALID_HANDLE_VALUE (as an HKEY) with
 * the registry's error when it cannot be opened. */
PLAPI HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData, DWORD Reserved,
                                                   REGSAM samDesired);

/* INF files (inf.h in the library describes the syntax and its limits).
 * SetupOpenInfFile opens FileName (a name without '\', '/' or ':' is
 * looked up in %windir%\inf, then in the system folder); INF_STYLE_WIN4
 * needs a [Version] Signature of "$Windows NT$", "$Chicago$" or
 * "$Windows 95$" (ERROR_WRONG_INF_STYLE); InfClass, when given, must equal
 * [Version] Class (ERROR_CLASS_MISMATCH).  A malformed INF answers
 * INVALID_HANDLE_VALUE with the parser's error and *ErrorLine (1-based). */
PLAPI HINF WINAPI SetupOpenInfFileA(PCSTR FileName, PCSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
PLAPI HINF WINAPI SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
PLAPI void WINAPI SetupCloseInfFile(HINF InfHandle);
/* The first line of Section (with Key, any case, when given):
 * ERROR_SECTION_NOT_FOUND, ERROR_LINE_NOT_FOUND. */
PLAPI BOOL WINAPI SetupFindFirstLineA(HINF InfHandle, PCSTR Section, PCSTR Key, PINFCONTEXT Context);
PLAPI BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context);
/* The next line of the section (ERROR_LINE_NOT_FOUND after the last);
 * with Key, the next line with that key. */
PLAPI BOOL WINAPI SetupFindNextLine(const INFCONTEXT *ContextIn, PINFCONTEXT ContextOut);
PLAPI BOOL WINAPI SetupFindNextMatchLineA(const INFCONTEXT *ContextIn, PCSTR Key, PINFCONTEXT ContextOut);
PLAPI BOOL WINAPI SetupFindNextMatchLineW(const INFCONTEXT *ContextIn, PCWSTR Key, PINFCONTEXT ContextOut);
/* The fields of a line, past its key. */
PLAPI DWORD WINAPI SetupGetFieldCount(const INFCONTEXT *Context);
/* Field FieldIndex (0 the key, "" for a line without one) in characters
 * with the size protocol: no buffer answers TRUE and the size needed, a
 * short one ERROR_INSUFFICIENT_BUFFER; ERROR_INVALID_PARAMETER past the
 * last field. */
PLAPI BOOL WINAPI SetupGetStringFieldA(const INFCONTEXT *Context, DWORD FieldIndex, PSTR ReturnBuffer,
                                       DWORD ReturnBufferSize, PDWORD RequiredSize);
PLAPI BOOL WINAPI SetupGetStringFieldW(const INFCONTEXT *Context, DWORD FieldIndex, PWSTR ReturnBuffer,
                                       DWORD ReturnBufferSize, PDWORD RequiredSize);

/* The OEM INF folder and the driver store.  The layer's layout: an
 * installed package's INF is C:\Windows\INF\oemN.inf (N the lowest free
 * number; equal bytes keep their name); its files are staged in
 * System32\DriverStore\FileRepository\<inf>_<arch>_<hash>\ (the native
 * System32; <arch> amd64 or x86); HKLM\SYSTEM\PlatformLayer\DriverStore\
 * oemN.inf records it.  An INF's file names must be bare names (no '\',
 * '/', ':' or "..") and its DestinationDirs ids 11, 23 or 66000-66003
 * (11 and 66002 the system folder, 23 and 66003 the colour folder,
 * 66000 the driver folder, 66001 the print processor folder), without a
 * subfolder: any other INF is refused whole (ERROR_INVALID_NAME,
 * ERROR_INVALID_DATA) and nothing is copied; no copy follows a link. */
PLAPI BOOL WINAPI SetupCopyOEMInfA(PCSTR SourceInfFileName, PCSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                                   DWORD CopyStyle, PSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                                   PDWORD RequiredSize, PSTR *DestinationInfFileNameComponent);
PLAPI BOOL WINAPI SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                                   DWORD CopyStyle, PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                                   PDWORD RequiredSize, PWSTR *DestinationInfFileNameComponent);
PLAPI BOOL WINAPI SetupUninstallOEMInfA(PCSTR InfFileName, DWORD Flags, PVOID Reserved);
PLAPI BOOL WINAPI SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved);
PLAPI BOOL WINAPI SetupGetInfDriverStoreLocationA(PCSTR FileName, PSP_ALTPLATFORM_INFO_V1 AlternatePlatformInfo,
                                                  PCSTR LocaleName, PSTR ReturnBuffer, DWORD ReturnBufferSize,
                                                  PDWORD RequiredSize);
PLAPI BOOL WINAPI SetupGetInfDriverStoreLocationW(PCWSTR FileName, PSP_ALTPLATFORM_INFO_V1 AlternatePlatformInfo,
                                                  PCWSTR LocaleName, PWSTR ReturnBuffer, DWORD ReturnBufferSize,
                                                  PDWORD RequiredSize);

/* The layer's own: the bodies of winspool's InstallPrinterDriverFromPackageW,
 * UploadPrinterDriverPackageW and DeletePrinterDriverPackageW (winspool.h
 * describes them), which winspool calls by name. */
PLAPI HRESULT WINAPI PlInstallDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                 LPCWSTR pszEnvironment, DWORD dwFlags);
PLAPI HRESULT WINAPI PlUploadDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                            DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath, PULONG pcchDestInfPath);
PLAPI HRESULT WINAPI PlDeleteDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment);

/* The layer's own: opens a device interface path for CreateFile (the
 * kernel library calls it by name).  ERROR_FILE_NOT_FOUND for a path that
 * names no interface, ERROR_GEN_FAILURE when the device is absent or does
 * not answer. */
PLAPI HANDLE WINAPI PlOpenDeviceInterfaceW(LPCWSTR path, DWORD access, DWORD share);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(SP_ALTPLATFORM_INFO_V1) == 20, "SP_ALTPLATFORM_INFO_V1");
static_assert(sizeof(INFCONTEXT) == (sizeof(void *) == 8 ? 24 : 16), "INFCONTEXT");
static_assert(sizeof(SP_DEVINFO_DATA) == (sizeof(void *) == 8 ? 32 : 28), "SP_DEVINFO_DATA");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (sizeof(void *) == 8 ? 32 : 28), "SP_DEVICE_INTERFACE_DATA");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (sizeof(void *) == 8 ? 8 : 5), "detail A");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == (sizeof(void *) == 8 ? 8 : 6), "detail W");
#endif

#endif /* PL_SETUPAPI_H */
