/*
 * pl/path.h - Windows paths mapped onto the machine root.
 *
 * "C:\Windows\pdrv.cfg" names <root>/drives/c/Windows/pdrv.cfg; the drive
 * table is the profile's [Drives].  Names are case-insensitive and
 * case-preserving: an existing entry is found whatever the case asked, a
 * new one is created as written.  Forward slashes are taken as backslashes.
 * UNC (\\server\share) and device (\\.\, \\?\) paths have no meaning here
 * unless a library gives them one (CreateFile opens named pipes);
 * they are refused.
 *
 * Limits, as Windows applies them without long-path support: a full path
 * of MAX_PATH (260) characters or more is refused with ERROR_PATH_NOT_FOUND
 * (ERROR_FILENAME_EXCED_RANGE from the A functions, whose conversion buffer
 * is MAX_PATH long), a component over 255 characters with
 * ERROR_FILENAME_EXCED_RANGE, a component holding < > : " | or a control
 * character (or * ? outside a search pattern) with ERROR_INVALID_NAME.
 * Trailing dots and blanks of the last component are dropped ("a.txt. "
 * is "a.txt").
 *
 * File-system redirection: a 32-bit process (sizeof(void *) == 4) on a
 * 64-bit profile (Profile().system64) sees C:\Windows\System32 as
 * C:\Windows\SysWOW64, except its catroot, catroot2, driverstore,
 * drivers\etc, logfiles and spool subfolders; C:\Windows\Sysnative names
 * the real System32.  Wow64DisableWow64FsRedirection turns this off for
 * the calling thread.
 *
 * Delayed renames (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT) go through
 * RecordPendingRename.  Until a hook is set (the registry library sets one
 * that writes the PendingFileRenameOperations value), they are appended to
 * <root>/pending-renames.txt, UTF-8, two lines per operation exactly as the
 * registry value holds them: "\??\C:\from" and "\??\C:\to" ("!" before the
 * target when an existing target is replaced, an empty line for a delete).
 */
#ifndef PL_PATH_H
#define PL_PATH_H

#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace pl {

/* Flags of ResolvePath. */
enum : unsigned {
  kPathPattern = 1u,     /* the last component may hold * and ?          */
  kPathAnsiLimit = 2u,   /* too long: ERROR_FILENAME_EXCED_RANGE (A form) */
  kPathNoRedirect = 4u,  /* no file-system redirection                   */
};

/* The absolute, normalised Windows form of path ("." and ".." resolved,
 * relative paths taken from the process's current directory, backslashes,
 * trailing dots and blanks of the last component dropped; a trailing
 * separator is kept).  Answers false with a Windows error in *err for a
 * path with no drive letter A-Z (ERROR_INVALID_NAME), a UNC or device path
 * (ERROR_BAD_NETPATH or ERROR_FILE_NOT_FOUND), or an empty one
 * (ERROR_PATH_NOT_FOUND).  No limit is checked: GetFullPathName uses it. */
PL_INTERNAL bool FullWindowsPath(std::u16string_view path, std::u16string *full, DWORD *err);

/* A path resolved for a file operation. */
struct ResolvedPath {
  std::u16string full; /* Windows form, after redirection                */
  std::string host;    /* host path: existing components in their case  */
  bool exists = false; /* the host path names an existing entry          */
};
/* FullWindowsPath, the limits and name checks of the file comment,
 * redirection, then each existing component matched without regard to
 * case.  A last component that is not there, named as a program is named
 * on Windows ("NAME.exe", the extension in any case), is the program
 * installed without its extension (NAME, an executable file) when there is one
 * (not for a search pattern).  Answers false with a Windows error in *err. */
PL_INTERNAL bool ResolvePath(std::u16string_view path, ResolvedPath *out, DWORD *err, unsigned flags = 0);
/* ResolvePath, answering only the host path. */
PL_INTERNAL bool WindowsToHost(std::u16string_view path, std::string *host, DWORD *err);
/* The Windows path of a host path inside a drive folder; "" if outside. */
PL_INTERNAL std::u16string HostToWindows(const std::string &host);
/* The process's current directory (Windows form, default "C:\"). */
PL_INTERNAL std::u16string CurrentDirectory();
PL_INTERNAL void SetCurrentDirectoryPath(std::u16string_view full);
/* Case-insensitive equality of two file-name components. */
PL_INTERNAL bool FileNameEquals(std::u16string_view a, std::u16string_view b);
/* The Windows form of full with System32 redirected for this thread (the
 * file comment's rule); full itself when no redirection applies. */
PL_INTERNAL std::u16string RedirectSystemFolder(std::u16string_view full);

/* True when name matches a search pattern by the Windows rules: * and ?
 * without case, "*.*" every name, "x.*" also "x", "x*." names without a
 * dot. */
PL_INTERNAL bool MatchFilePattern(std::u16string_view pattern, std::u16string_view name);

/* The Windows error for a failed host call's errno. */
PL_INTERNAL DWORD ErrnoToError(int e);
/* The error for a host path that is not there: ERROR_FILE_NOT_FOUND when
 * its folder exists, else ERROR_PATH_NOT_FOUND. */
PL_INTERNAL DWORD MissingPathError(const std::string &host);


/* The host file of a program's Windows path: the file as named or, for
 * "NAME.exe", the installed form NAME (ResolvePath).  False when neither
 * is a file. */
PL_INTERNAL bool ProgramFile(const std::u16string &win, std::string *host);

/* Records a rename (to empty: a delete) to run at the next restart;
 * replace: MOVEFILE_REPLACE_EXISTING.  from and to are full Windows paths.
 * Answers a Windows error (ERROR_SUCCESS on success). */
PL_INTERNAL DWORD RecordPendingRename(std::u16string_view from, std::u16string_view to, bool replace);
/* Where RecordPendingRename records: fn gets the two entries as the
 * registry value holds them ("\??\C:\from", "" or "[!]\??\C:\to") and
 * answers a Windows error; nullptr restores the file of the root. */
using PendingRenameFn = DWORD (*)(const std::u16string &from, const std::u16string &to);
PL_INTERNAL void SetPendingRenameHook(PendingRenameFn fn);
/* The entries recorded in the root's file, in order (two per operation). */
PL_INTERNAL std::vector<std::u16string> PendingRenamesFromFile();

}  // namespace pl

#endif /* PL_PATH_H */
