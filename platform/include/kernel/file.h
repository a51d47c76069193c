/*
 * kernel/file.h - files, folders, paths, searches and file mappings of the
 * kernel library.
 *
 * Paths are Windows paths on the machine root (see pl/path.h for the
 * mapping, limits and redirection).  Every function sets the last error on
 * failure with the code Windows gives; A functions convert through the
 * profile's ANSI code page.
 */
#ifndef PL_KERNEL_FILE_H
#define PL_KERNEL_FILE_H

#include "../wintypes.h"

/* Access rights (CreateFile dwDesiredAccess). */
#define FILE_READ_DATA 0x0001UL
#define FILE_LIST_DIRECTORY 0x0001UL
#define FILE_WRITE_DATA 0x0002UL
#define FILE_ADD_FILE 0x0002UL
#define FILE_APPEND_DATA 0x0004UL
#define FILE_READ_EA 0x0008UL
#define FILE_WRITE_EA 0x0010UL
#define FILE_EXECUTE 0x0020UL
#define FILE_READ_ATTRIBUTES 0x0080UL
#define FILE_WRITE_ATTRIBUTES 0x0100UL
#define FILE_ALL_ACCESS 0x001F01FFUL
#define FILE_GENERIC_READ 0x00120089UL
#define FILE_GENERIC_WRITE 0x00120116UL

/* Sharing (dwShareMode). */
#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL
#define FILE_SHARE_DELETE 0x00000004UL

/* Dispositions (dwCreationDisposition). */
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

/* Attributes and flags (dwFlagsAndAttributes, GetFileAttributes). */
#define FILE_ATTRIBUTE_READONLY 0x00000001UL
#define FILE_ATTRIBUTE_HIDDEN 0x00000002UL
#define FILE_ATTRIBUTE_SYSTEM 0x00000004UL
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010UL
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020UL
#define FILE_ATTRIBUTE_DEVICE 0x00000040UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100UL
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400UL /* the entry is a link            */
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000UL
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_FLAG_WRITE_THROUGH 0x80000000UL
#define FILE_FLAG_OVERLAPPED 0x40000000UL
#define FILE_FLAG_NO_BUFFERING 0x20000000UL
#define FILE_FLAG_RANDOM_ACCESS 0x10000000UL
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000UL
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000UL
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000UL
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000UL /* follow no link at the end     */

/* SetFilePointer. */
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

/* GetFileType. */
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

/* MoveFileEx. */
#define MOVEFILE_REPLACE_EXISTING 0x00000001UL
#define MOVEFILE_COPY_ALLOWED 0x00000002UL
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004UL
#define MOVEFILE_WRITE_THROUGH 0x00000008UL

/* File mappings. */
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define SEC_COMMIT 0x08000000
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

/* Synchronous handles use Offset/OffsetHigh as the position of one call. */
#ifndef PL_OVERLAPPED_DEFINED
#define PL_OVERLAPPED_DEFINED
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;     /* status of the operation                  */
  ULONG_PTR InternalHigh; /* bytes transferred                        */
  union {
    struct {
      DWORD Offset;       /* file position, low half                  */
      DWORD OffsetHigh;   /* file position, high half                 */
    };
    PVOID Pointer;
  };
  HANDLE hEvent;          /* signalled when the operation completes   */
} OVERLAPPED, *LPOVERLAPPED;
#endif

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;     /* FILE_ATTRIBUTE_*                        */
  FILETIME ftCreationTime;    /* creation (host birth time, else mtime)  */
  FILETIME ftLastAccessTime;  /* last access                             */
  FILETIME ftLastWriteTime;   /* last write                              */
  DWORD nFileSizeHigh;        /* size, high half                         */
  DWORD nFileSizeLow;         /* size, low half                          */
  DWORD dwReserved0;          /* 0                                       */
  DWORD dwReserved1;          /* 0                                       */
  CHAR cFileName[MAX_PATH];   /* name, ANSI code page                    */
  CHAR cAlternateFileName[14];/* short name: empty (long names only)     */
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

#ifdef __cplusplus
static_assert(sizeof(WIN32_FIND_DATAA) == 320 && sizeof(WIN32_FIND_DATAW) == 592, "WIN32_FIND_DATA");
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44 && offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564,
              "WIN32_FIND_DATAW");
static_assert(offsetof(WIN32_FIND_DATAA, cAlternateFileName) == 304, "WIN32_FIND_DATAA");
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36, "WIN32_FILE_ATTRIBUTE_DATA");
static_assert(sizeof(OVERLAPPED) == (sizeof(void *) == 8 ? 32 : 20), "OVERLAPPED");
#endif

/* CreateFile: opens or creates a file (or, with FILE_FLAG_BACKUP_SEMANTICS,
 * a directory) and answers its handle, or INVALID_HANDLE_VALUE.  Sharing is
 * enforced between all handles of the machine, in any process
 * (ERROR_SHARING_VIOLATION).  CREATE_ALWAYS and OPEN_ALWAYS leave
 * ERROR_ALREADY_EXISTS as last error when the file existed, else 0.
 * Writing to a read-only file: ERROR_ACCESS_DENIED.  "\\.\pipe\..." opens
 * a named pipe's client end when the pipe library is loaded.
 * lpSecurityAttributes and hTemplateFile are accepted and ignored. */
PLAPI HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
PLAPI HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
/* ReadFile: reads up to nNumberOfBytesToRead at the position (or at
 * lpOverlapped's offset, which then moves the position past what was
 * read).  At the end of the file: TRUE with 0 bytes read. */
PLAPI BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                           LPOVERLAPPED lpOverlapped);
/* WriteFile: writes all bytes (a full disk: ERROR_DISK_FULL with what was
 * written reported). */
PLAPI BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
/* SetFilePointer: with lpDistanceToMoveHigh NULL the move is a signed
 * 32-bit one and the new position must fit 32 bits; otherwise the two
 * halves form a signed 64-bit move and *lpDistanceToMoveHigh gets the new
 * position's high half.  Failure: INVALID_SET_FILE_POINTER with the last
 * error (ERROR_NEGATIVE_SEEK before the start); on success the last error
 * is NO_ERROR so a low half of 0xFFFFFFFF can be told apart. */
PLAPI DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
PLAPI BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                   DWORD dwMoveMethod);
/* SetEndOfFile: the file ends at the position (needs write access). */
PLAPI BOOL WINAPI SetEndOfFile(HANDLE hFile);
/* FlushFileBuffers: data reaches the disk (needs write access). */
PLAPI BOOL WINAPI FlushFileBuffers(HANDLE hFile);
/* GetFileSize: low half of the size, high half in *lpFileSizeHigh;
 * INVALID_FILE_SIZE with the last error on failure. */
PLAPI DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
PLAPI BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
/* GetFileType: FILE_TYPE_DISK for files and folders, FILE_TYPE_PIPE for
 * pipes; FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE otherwise. */
PLAPI DWORD WINAPI GetFileType(HANDLE hFile);
/* GetFileTime/SetFileTime: any pointer may be NULL.  The creation time is
 * the host's birth time where known; setting it is accepted and has no
 * effect (the host keeps no settable creation time). */
PLAPI BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                              LPFILETIME lpLastWriteTime);
PLAPI BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME *lpCreationTime, const FILETIME *lpLastAccessTime,
                              const FILETIME *lpLastWriteTime);

/* OpenFile (the 16-bit file call): style OF_EXIST only, which opens the
 * file for reading and closes it again.  A name without a folder is
 * searched in the current, the system and the Windows folder.  On success
 * the answer is 1 and lpReOpenBuff holds the full path (cut to 127
 * bytes); on failure HFILE_ERROR with the last error in nErrCode too.
 * Any other style: HFILE_ERROR, ERROR_INVALID_PARAMETER. */
#define OFS_MAXPATHNAME 128
typedef struct _OFSTRUCT {
  BYTE cBytes;                     /* size of the structure: 136     */
  BYTE fFixedDisk;                 /* nonzero for a fixed disk       */
  WORD nErrCode;                   /* last error of a failure        */
  WORD Reserved1;                  /* not used                       */
  WORD Reserved2;                  /* not used                       */
  CHAR szPathName[OFS_MAXPATHNAME]; /* the full path found           */
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;
#define OF_READ 0x00000000
#define OF_EXIST 0x00004000
#ifdef __cplusplus
static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT");
#endif
PLAPI HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);

/* GetFileAttributes: FILE_ATTRIBUTE_* of a file or folder, or
 * INVALID_FILE_ATTRIBUTES (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
 * READONLY is the host file's lack of write permission; HIDDEN, SYSTEM,
 * ARCHIVE, TEMPORARY and NOT_CONTENT_INDEXED are kept in the extended
 * attribute "user.pl.attributes" (a file without it is ARCHIVE). */
PLAPI DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
PLAPI DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
PLAPI BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                       LPVOID lpFileInformation);
PLAPI BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                       LPVOID lpFileInformation);
/* SetFileAttributes: sets the bits above (DIRECTORY and NORMAL ignored);
 * ERROR_NOT_SUPPORTED when the host file system keeps no extended
 * attributes and a bit beyond READONLY/ARCHIVE is asked. */
PLAPI BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
PLAPI BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);

/* DeleteFile: ERROR_SHARING_VIOLATION while a handle without
 * FILE_SHARE_DELETE is open, ERROR_ACCESS_DENIED for a read-only file or a
 * folder. */
PLAPI BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
PLAPI BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
/* CopyFile: copies data, attributes and last-write time; bFailIfExists
 * and an existing target: ERROR_FILE_EXISTS; a read-only target:
 * ERROR_ACCESS_DENIED. */
PLAPI BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
PLAPI BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
/* MoveFile: renames a file or folder; an existing target:
 * ERROR_ALREADY_EXISTS. */
PLAPI BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
PLAPI BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
/* MoveFileEx: MOVEFILE_REPLACE_EXISTING replaces a file (not a folder),
 * MOVEFILE_COPY_ALLOWED copies and deletes across drives (else
 * ERROR_NOT_SAME_DEVICE), MOVEFILE_DELAY_UNTIL_REBOOT records the rename
 * (lpNewFileName NULL: a delete) for the next restart, administrators only
 * (ERROR_ACCESS_DENIED), not with COPY_ALLOWED (ERROR_INVALID_PARAMETER). */
PLAPI BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
PLAPI BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
/* CreateDirectory: ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND when the
 * parent is missing; paths over 248 characters: ERROR_FILENAME_EXCED_RANGE. */
PLAPI BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
PLAPI BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
/* RemoveDirectory: ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file. */
PLAPI BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
PLAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);

/* FindFirstFile: the first entry matching the last component of
 * lpFileName (* and ? without case; "*.*" matches every name, "x.*" also
 * matches "x", "*." matches names without a dot); "." and ".." are listed
 * for folders other than a drive root.  Entries come in name order.  No
 * match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (a missing folder:
 * ERROR_PATH_NOT_FOUND).  FindNextFile at the end: FALSE with
 * ERROR_NO_MORE_FILES. */
PLAPI HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
PLAPI HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
PLAPI BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
PLAPI BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
PLAPI BOOL WINAPI FindClose(HANDLE hFindFile);

/* GetTempFileName: lpPathName + "\" + up to three characters of
 * lpPrefixString + the unique number in hex (four digits) + ".TMP" into
 * lpTempFileName (MAX_PATH characters).  uUnique 0: tries numbers until a
 * new file can be created (it then exists, empty); answers the number.
 * uUnique not 0: only forms the name.  A missing folder: 0 with
 * ERROR_DIRECTORY; every number taken: 0 with ERROR_FILE_EXISTS. */
PLAPI UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
PLAPI UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);

/* GetFullPathName: the full path of lpFileName (no file-system access).
 * Answers its length without the NUL, or, when nBufferLength is too
 * small, the size needed with the NUL (the buffer untouched).  *lpFilePart
 * (when asked) points at the last component in lpBuffer, or is NULL when
 * the path ends in a separator. */
PLAPI DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR *lpFilePart);
PLAPI DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR *lpFilePart);
/* GetShortPathName/GetLongPathName: every name here is its own short and
 * long name, so the path is answered as given once it is found to exist
 * (else ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND); size protocol as
 * GetFullPathName.  lpszShortPath may equal lpszLongPath. */
PLAPI DWORD WINAPI GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer);
PLAPI DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
PLAPI DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer);
PLAPI DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
/* GetCurrentDirectory: size protocol as GetFullPathName. */
PLAPI DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
PLAPI DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
/* SetCurrentDirectory: the folder must exist (ERROR_FILE_NOT_FOUND,
 * ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY for a file). */
PLAPI BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
PLAPI BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);

/* Wow64DisableWow64FsRedirection: turns System32 redirection off for the
 * calling thread and stores the previous state in *OldValue;
 * Wow64RevertWow64FsRedirection restores it.  On a 32-bit profile there is
 * no redirection: FALSE with ERROR_INVALID_FUNCTION.  A 64-bit process
 * has none either; the calls succeed and change nothing. */
PLAPI BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID *OldValue);
PLAPI BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OldValue);
/* Wow64EnableWow64FsRedirection(FALSE) turns it off, TRUE on again (the
 * same per-thread switch; FALSE with ERROR_INVALID_FUNCTION on a 32-bit
 * profile). */
PLAPI BOOLEAN WINAPI Wow64EnableWow64FsRedirection(BOOLEAN Wow64FsEnableRedirection);

/* CreateFileMapping on a file handle: PAGE_READONLY (any handle with read
 * access) or PAGE_READWRITE (read and write access; a maximum size beyond
 * the end grows the file).  Size 0 is the file's size; an empty file:
 * ERROR_FILE_INVALID.  The mapping stays valid after the file handle is
 * closed.  Named file-backed mappings and hFile INVALID_HANDLE_VALUE
 * (page-file sections) belong to the synchronisation library; without it
 * they answer ERROR_NOT_SUPPORTED and ERROR_INVALID_HANDLE. */
PLAPI HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                                       DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);
PLAPI HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                                       DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
/* MapViewOfFile: FILE_MAP_READ (or FILE_MAP_WRITE on a PAGE_READWRITE
 * mapping); the offset a multiple of 65536 (ERROR_MAPPED_ALIGNMENT);
 * dwNumberOfBytesToMap 0 maps to the end.  The view keeps the mapping alive
 * until UnmapViewOfFile. */
PLAPI LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                  DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
/* UnmapViewOfFile: lpBaseAddress must be a view's base
 * (ERROR_INVALID_ADDRESS otherwise). */
PLAPI BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);

#endif /* PL_KERNEL_FILE_H */
