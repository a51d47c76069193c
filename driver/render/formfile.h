/*
 * formfile.h - the file of a form-registration job: everything the job
 * sends to the printer also goes into "<folder>\<form name>.zfd".  The
 * folder (item 1829) and the name (item 338) come from the job's
 * settings, which any application can set, so the folder must pass
 * store_IsSafeSettingsPath (strictly inside the user's temp folder, in
 * its full form, without links), and the name
 * must be plain (no "\", "/", ":", U+00A5 or ".."); a refusal prints the
 * job without the file, logged, as the prompt's Skip does.
 */
#ifndef PDRV_RENDER_FORMFILE_H
#define PDRV_RENDER_FORMFILE_H

#include <string>
#include <vector>

#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* The folders doc_MakeFolders creates for `path`, in order: every
 * prefix up to a separator ("\", "/" or U+00A5) but a drive "X:" and,
 * for a network path, its server and share; then the whole path when it
 * does not end in a separator. */
std::vector<std::u16string> doc_FolderLevels(const WCHAR *path);
/* doc_MakeFolders: the levels created (an existing one counts); at the
 * first failure the prompt (strings 2 and 6): OK skips, anything else
 * fails.  0 made, 1 skip, -1 fail. */
int doc_MakeFolders(HMODULE resourceModule, const WCHAR *path);
/* doc_FormFileAllowed: the folder and name rule above. */
BOOL doc_FormFileAllowed(const WCHAR *folder, const WCHAR *name);
/* doc_OpenFormFile: the form file opened as the channel's copy file
 * (message id 4).  0 also when skipped or refused; -1 on failure. */
int doc_OpenFormFile(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_FORMFILE_H */
