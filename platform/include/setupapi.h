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
 *
 * The installation side (devinstall.cpp): the device installer gives a
 * present USB node without a driver the stored driver whose hardware id
 * is the node's (below), calls the INF's co-installers around the class
 * installer, and offers them the install parameters, the selected driver
 * and its detail; CMP_WaitNoPendingInstallEvents waits for it.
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
#define ERROR_NO_DRIVER_SELECTED ((LONG)0xE0000203L)         /* the node has no driver          */
#define ERROR_DI_DO_DEFAULT ((LONG)0xE000020EL)              /* a class installer: do the default */
#define ERROR_DI_POSTPROCESSING_REQUIRED ((LONG)0xE0000226L) /* call me again after the class installer */
#define ERROR_NO_COMPAT_DRIVERS ((LONG)0xE0000228L)          /* no stored driver fits the node  */

/* Device installation functions (the DIF codes co-installers get). */
typedef UINT DI_FUNCTION;
#define DIF_INSTALLDEVICE 0x00000002
#define DIF_NEWDEVICEWIZARD_FINISHINSTALL 0x0000001E
#define DIF_FINISHINSTALL_ACTION 0x0000002A
/* SP_DEVINSTALL_PARAMS FlagsEx: call DIF_FINISHINSTALL_ACTION later. */
#define DI_FLAGSEX_FINISHINSTALL_ACTION 0x00000008
/* Driver list types. */
#define SPDIT_CLASSDRIVER 0x00000001
#define SPDIT_COMPATDRIVER 0x00000002
/* Characters of the driver records' text fields. */
#define LINE_LEN 256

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

typedef PVOID HSPFILEQ;
typedef ULONGLONG DWORDLONG;
typedef UINT(CALLBACK *PSP_FILE_CALLBACK_W)(PVOID Context, UINT Notification, UINT_PTR Param1, UINT_PTR Param2);

/* A node's install parameters (what a co-installer may change). */
typedef struct _SP_DEVINSTALL_PARAMS_W {
  DWORD cbSize;                          /* sizeof(SP_DEVINSTALL_PARAMS_W), set by the caller */
  DWORD Flags;                           /* DI_*                                              */
  DWORD FlagsEx;                         /* DI_FLAGSEX_*                                      */
  HWND hwndParent;                       /* the installer's window (none here)                */
  PSP_FILE_CALLBACK_W InstallMsgHandler; /* the file queue's callback (none here)             */
  PVOID InstallMsgHandlerContext;        /* its context                                       */
  HSPFILEQ FileQueue;                    /* the file queue (none here)                        */
  ULONG_PTR ClassInstallReserved;        /* the class installer's                             */
  DWORD Reserved;                        /* 0                                                 */
  WCHAR DriverPath[MAX_PATH];            /* where drivers are searched ("" the store)         */
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;

/* A driver of a node's list: the first form (cbSize 1548 in 32-bit
 * builds), and the second, which adds the date and version; the calls
 * take either size. */
typedef struct _SP_DRVINFO_DATA_V1_W {
  DWORD cbSize;                 /* sizeof the form the caller uses */
  DWORD DriverType;             /* SPDIT_*                         */
  ULONG_PTR Reserved;           /* the library's                   */
  WCHAR Description[LINE_LEN];  /* the model's name                */
  WCHAR MfgName[LINE_LEN];      /* its manufacturer                */
  WCHAR ProviderName[LINE_LEN]; /* the INF's provider              */
} SP_DRVINFO_DATA_V1_W, *PSP_DRVINFO_DATA_V1_W;
typedef struct _SP_DRVINFO_DATA_V2_W {
  DWORD cbSize;                 /* sizeof the form the caller uses       */
  DWORD DriverType;             /* SPDIT_*                               */
  ULONG_PTR Reserved;           /* the library's                         */
  WCHAR Description[LINE_LEN];  /* the model's name                      */
  WCHAR MfgName[LINE_LEN];      /* its manufacturer                      */
  WCHAR ProviderName[LINE_LEN]; /* the INF's provider                    */
  FILETIME DriverDate;          /* [Version] DriverVer's date            */
  DWORDLONG DriverVersion;      /* its version, 16 bits a part           */
} SP_DRVINFO_DATA_V2_W, *PSP_DRVINFO_DATA_V2_W;
typedef SP_DRVINFO_DATA_V2_W SP_DRVINFO_DATA_W, *PSP_DRVINFO_DATA_W;

/* A driver's detail: a fixed part, then its hardware id and compatible
 * ids (NUL-terminated strings) as far as the caller's size allows. */
typedef struct _SP_DRVINFO_DETAIL_DATA_W {
  DWORD cbSize;                   /* sizeof(SP_DRVINFO_DETAIL_DATA_W), set by the caller */
  FILETIME InfDate;               /* the INF file's last write                           */
  DWORD CompatIDsOffset;          /* characters from HardwareID to the compatible ids    */
  DWORD CompatIDsLength;          /* their characters (0: none)                          */
  ULONG_PTR Reserved;             /* the library's                                       */
  WCHAR SectionName[LINE_LEN];    /* the install section                                 */
  WCHAR InfFileName[MAX_PATH];    /* the INF's full path                                 */
  WCHAR DrvDescription[LINE_LEN]; /* the model's name                                    */
  WCHAR HardwareID[1];            /* the ids (variable length)                           */
} SP_DRVINFO_DETAIL_DATA_W, *PSP_DRVINFO_DETAIL_DATA_W;

/* What the device installer hands a co-installer with each call. */
typedef struct _COINSTALLER_CONTEXT_DATA {
  BOOL PostProcessing; /* TRUE in the call after the class installer      */
  DWORD InstallResult; /* the result so far (post-processing only)        */
  PVOID PrivateData;   /* the co-installer's own, kept from its first call */
} COINSTALLER_CONTEXT_DATA, *PCOINSTALLER_CONTEXT_DATA;

/* A co-installer's entry ("file,entry" of an INF's CoInstallers32). */
typedef DWORD(CALLBACK *PCOINSTALLER_ENTRY)(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                            PSP_DEVINFO_DATA DeviceInfoData, PCOINSTALLER_CONTEXT_DATA Context);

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
 * describes them), which the spooler calls by name after it has checked
 * the caller's right; callers use the winspool calls. */
PLAPI HRESULT WINAPI PlInstallDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                 LPCWSTR pszEnvironment, DWORD dwFlags);
PLAPI HRESULT WINAPI PlUploadDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                            DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath, PULONG pcchDestInfPath);
PLAPI HRESULT WINAPI PlDeleteDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment);

/* The node's install parameters; ERROR_INVALID_USER_BUFFER for a wrong
 * cbSize.  Set keeps Flags, FlagsEx and DriverPath. */
PLAPI BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                 PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
PLAPI BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                 PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
/* The node's selected driver, in either form (cbSize of V1 or V2;
 * another gives ERROR_INVALID_USER_BUFFER); ERROR_NO_DRIVER_SELECTED when
 * the installer chose none. */
PLAPI BOOL WINAPI SetupDiGetSelectedDriverW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                            PSP_DRVINFO_DATA_W DriverInfoData);
/* The detail of the selected driver (DriverInfoData NULL or the selected
 * one's record).  The fixed part is filled whenever DriverInfoDetailSize
 * holds it (cbSize must be sizeof(SP_DRVINFO_DETAIL_DATA_W)); ids that do
 * not fit give ERROR_INSUFFICIENT_BUFFER with the fixed part filled and
 * the bytes needed in *RequiredSize. */
PLAPI BOOL WINAPI SetupDiGetDriverInfoDetailW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              PSP_DRVINFO_DATA_W DriverInfoData,
                                              PSP_DRVINFO_DETAIL_DATA_W DriverInfoDetailData,
                                              DWORD DriverInfoDetailDataSize, PDWORD RequiredSize);
/* Waits until no device installation runs on the machine: WAIT_OBJECT_0,
 * WAIT_TIMEOUT after dwTimeout ms (INFINITE: no limit), WAIT_FAILED. */
PLAPI DWORD WINAPI CMP_WaitNoPendingInstallEvents(DWORD dwTimeout);

/* The layer's own: the device installer's body for one node (its
 * instance id), which devinst.exe runs.  A present USB node's device ID
 * (read from the printer) gives its hardware id: "USBPRINT\" followed by
 * MFG and MDL joined, spaces as '_'.  The stored package whose models
 * list that id gives the driver; DIF_INSTALLDEVICE runs the INF's
 * co-installers (CoInstallers32 of its install section's ".CoInstallers"
 * AddReg, loaded from the system folder only, where their files are
 * copied first) around the class installer, which installs the driver
 * from the package and adds a printer of the model's name (" (Copy N)"
 * when taken) on the node's port; DIF_NEWDEVICEWIZARD_FINISHINSTALL
 * follows, then DIF_FINISHINSTALL_ACTION when a co-installer set
 * DI_FLAGSEX_FINISHINSTALL_ACTION.  The node's row records HardwareID,
 * Driver, DriverInf and Printer.  Answers 0 with the printer's name,
 * ERROR_NO_SUCH_DEVINST (no present USB node of that id),
 * ERROR_GEN_FAILURE (no device ID), ERROR_NO_COMPAT_DRIVERS (no stored
 * driver fits: nothing is done), or the installation's error. */
PLAPI DWORD WINAPI PlInstallDeviceW(LPCWSTR InstanceId, LPWSTR PrinterName, DWORD PrinterNameChars);

/* The layer's own: opens a device interface path for CreateFile (the
 * kernel library calls it by name).  ERROR_FILE_NOT_FOUND for a path that
 * names no interface, ERROR_GEN_FAILURE when the device is absent or does
 * not answer. */
PLAPI HANDLE WINAPI PlOpenDeviceInterfaceW(LPCWSTR path, DWORD access, DWORD share);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <stddef.h>
static_assert(sizeof(SP_ALTPLATFORM_INFO_V1) == 20, "SP_ALTPLATFORM_INFO_V1");
static_assert(sizeof(INFCONTEXT) == (sizeof(void *) == 8 ? 24 : 16), "INFCONTEXT");
static_assert(sizeof(SP_DEVINFO_DATA) == (sizeof(void *) == 8 ? 32 : 28), "SP_DEVINFO_DATA");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (sizeof(void *) == 8 ? 32 : 28), "SP_DEVICE_INTERFACE_DATA");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (sizeof(void *) == 8 ? 8 : 5), "detail A");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == (sizeof(void *) == 8 ? 8 : 6), "detail W");
static_assert(sizeof(COINSTALLER_CONTEXT_DATA) == (sizeof(void *) == 8 ? 16 : 12), "COINSTALLER_CONTEXT_DATA");
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == (sizeof(void *) == 8 ? 584 : 556), "SP_DEVINSTALL_PARAMS_W");
static_assert(sizeof(SP_DRVINFO_DATA_V1_W) == (sizeof(void *) == 8 ? 1552 : 1548), "SP_DRVINFO_DATA_V1_W");
static_assert(sizeof(SP_DRVINFO_DATA_V2_W) == (sizeof(void *) == 8 ? 1568 : 1564), "SP_DRVINFO_DATA_V2_W");
static_assert(sizeof(SP_DRVINFO_DETAIL_DATA_W) == (sizeof(void *) == 8 ? 1584 : 1570), "SP_DRVINFO_DETAIL_DATA_W");
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_W, InfFileName) == (sizeof(void *) == 8 ? 544 : 536), "InfFileName");
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) == (sizeof(void *) == 8 ? 1576 : 1568), "HardwareID");
static_assert(offsetof(SP_DEVINSTALL_PARAMS_W, DriverPath) == (sizeof(void *) == 8 ? 60 : 36), "DriverPath");
#endif

#endif /* PL_SETUPAPI_H */
