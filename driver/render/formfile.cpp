/*
 * formfile.cpp - the form-registration job's file (formfile.h).
 */
#include "formfile.h"

#include "channel.h"
#include "kernel32.h"
#include "log.h"
#include "pathcheck.h"
#include "pdev.h"
#include "resfile.h"
#include "user32.h"

namespace pdrv {

namespace {

bool Separator(WCHAR c) { return c == u'\\' || c == u'/' || c == 0x00A5; }

// A null string counts as empty, so doc_FolderLevels returns no levels for it before it reads
// path[0] or path[n - 1].
size_t Len(const WCHAR *s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

}  // namespace

std::vector<std::u16string> doc_FolderLevels(const WCHAR *path) {
  std::vector<std::u16string> levels;
  const size_t n = Len(path);
  if (n == 0) return levels;
  size_t i = 0;
  if (Separator(path[0])) {
    /* A network path: its server and share are not created. */
    while (i < n && Separator(path[i])) ++i;
    // Steps over two names, so "\\srv\share\a\b" leaves i at "a" and yields "\\srv\share\a", then
    // the whole path.
    for (int parts = 0; parts < 2 && i < n; ++parts) {
      while (i < n && !Separator(path[i])) ++i;
      if (parts == 0)
        while (i < n && Separator(path[i])) ++i;
    }
    while (i < n && Separator(path[i])) ++i;
  } else if (n >= 2 && path[1] == u':') {
    i = 2;
  }
  // A level ends before its separator, and a run of separators gives one level: "C:\a\\b" yields
  // "C:\a" here and the full path below.
  for (; i < n; ++i)
    if (Separator(path[i]) && i > 0 && !Separator(path[i - 1]) && !(i == 2 && path[1] == u':'))
      levels.emplace_back(path, i);
  if (!Separator(path[n - 1])) levels.emplace_back(path, n);
  return levels;
}

int doc_MakeFolders(HMODULE resourceModule, const WCHAR *path) {
  // Parents come first because CreateDirectoryW creates only the last folder of a path.
  for (const std::u16string &level : doc_FolderLevels(path)) {
    if (CreateDirectoryW(level.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) continue;
    WCHAR text[257] = {}, title[257] = {};
    if (resourceModule) {
      LoadStringW(resourceModule, 2, text, 256);
      LoadStringW(resourceModule, 6, title, 256);
    }
    // Either answer ends the loop at this level; folders already created stay.
    const int answer = util_MessageBox(GetActiveWindow(), text, title, MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
    return answer == IDOK ? 1 : -1;
  }
  return 0;
}

BOOL doc_FormFileAllowed(const WCHAR *folder, const WCHAR *name) {
  if (!folder || !name || !name[0] || !store_IsSafeSettingsPath(folder, MAX_PATH)) return FALSE;
  // Reading p[1] is in bounds, since p[0] is not the terminator. Two dots are refused anywhere, so
  // "a..b" fails too.
  for (const WCHAR *p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':' || *p == 0x00A5 || (p[0] == u'.' && p[1] == u'.')) return FALSE;
  return TRUE;
}

int doc_OpenFormFile(RenderPdev *pdev) {
  if (!pdev || !pdev->channel) return -1;
  const WCHAR *folder = pdev_GetItemText(pdev, 1829), *name = pdev_GetItemText(pdev, 338);
  if (!doc_FormFileAllowed(folder, name)) {
    log_Printf(u"Form registration: the form file's folder or name is refused; the job prints without it");
    return 0;
  }
  const int made = doc_MakeFolders(pdev->channel->resourceModule, folder);
  if (made != 0) return made == 1 ? 0 : -1;
  std::u16string path = folder;
  if (!Separator(path.back())) path += u'\\';
  WCHAR shortPath[MAX_PATH] = {};
  // The short form can be had only for an existing path, so this follows doc_MakeFolders and
  // precedes the file name. Zero means failure and MAX_PATH or more a buffer too small; both keep
  // the long path.
  const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  if (n > 0 && n < MAX_PATH) path = shortPath;
  path += name;
  path += u".zfd";
  pdev->channel->messageId = 4;
  return chan_OpenFileCopy(pdev->channel, path.c_str());
}

}  // namespace pdrv
