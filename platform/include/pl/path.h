/*
 * pl/path.h - Windows paths mapped onto the machine root.
 *
 * "C:\Windows\pdrv.cfg" names <root>/drives/c/Windows/pdrv.cfg; the drive
 * table is the profile's [Drives].  Names are case-insensitive and
 * case-preserving: an existing entry is found whatever the case asked, a
 * new one is created as written.  Forward slashes are taken as backslashes.
 * UNC (\\server\share) and device (\\.\, \\?\) paths have no meaning here
 * unless a library gives them one (named pipes); they are refused.
 */
#ifndef PL_PATH_H
#define PL_PATH_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace pl {

/* The absolute, normalised Windows form of path ("." and ".." resolved,
 * relative paths taken from the process's current directory, backslashes).
 * Answers false with a Windows error in *err for a path with no drive
 * mapping (ERROR_PATH_NOT_FOUND), a UNC or device path (ERROR_BAD_NETPATH
 * or ERROR_FILE_NOT_FOUND), or an empty one (ERROR_PATH_NOT_FOUND). */
PL_INTERNAL bool FullWindowsPath(std::u16string_view path, std::u16string *full, DWORD *err);
/* The host path of a Windows path: FullWindowsPath, then each existing
 * component matched without regard to case. */
PL_INTERNAL bool WindowsToHost(std::u16string_view path, std::string *host, DWORD *err);
/* The Windows path of a host path inside a drive folder; "" if outside. */
PL_INTERNAL std::u16string HostToWindows(const std::string &host);
/* The process's current directory (Windows form, default "C:\"). */
PL_INTERNAL std::u16string CurrentDirectory();
PL_INTERNAL void SetCurrentDirectoryPath(std::u16string_view full);
/* Case-insensitive equality of two file-name components. */
PL_INTERNAL bool FileNameEquals(std::u16string_view a, std::u16string_view b);

}  // namespace pl

#endif /* PL_PATH_H */
