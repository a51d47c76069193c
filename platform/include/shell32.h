/*
 * shell32.h - the shell: ShellExecuteW and OpenAs_RunDLLW, which record
 * what they are asked and start nothing, and the folder browser.
 *
 * The shell never starts a program or contacts a peer, whatever string it
 * is given: an "open" (or the default verb) of an http:// or https://
 * address answers 42, as a started browser would; any verb on a file
 * that exists in the machine root answers 42 too, a missing file
 * SE_ERR_FNF, any other verb on an address SE_ERR_NOASSOC.  Each call is
 * one line of the machine root's shell.log: verb, file, parameters, show
 * command and the answer, separated by tabs.
 */
#ifndef PL_SHELL32_H
#define PL_SHELL32_H

#include "user32.h"

/* ShellExecute answers at or below 32 are errors. */
#define SE_ERR_FNF 2          /* file not found                         */
#define SE_ERR_NOASSOC 31     /* nothing is associated with the request */

PLAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                     LPCWSTR lpDirectory, INT nShowCmd);

/* OpenAs_RunDLLW: the "open with" chooser as rundll32 runs it; recorded
 * as one shell.log line ("OpenAs_RunDLL", the command line), nothing
 * shown or started. */
PLAPI void WINAPI OpenAs_RunDLLW(HWND hwnd, HINSTANCE hinst, LPCWSTR lpszCmdLine, int nCmdShow);

/* ---- the folder browser ---------------------------------------------------- */
typedef struct _SHITEMID {
  USHORT cb;     /* the item's size, cb included                      */
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST *LPCITEMIDLIST, *PCIDLIST_ABSOLUTE;
typedef LPITEMIDLIST PIDLIST_ABSOLUTE;
typedef int(CALLBACK *BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
typedef struct _browseinfoW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPWSTR pszDisplayName; /* out: the chosen folder's name (MAX_PATH)  */
  LPCWSTR lpszTitle;     /* the text above the tree                   */
  UINT ulFlags;          /* BIF_*                                      */
  BFFCALLBACK lpfn;      /* told BFFM_INITIALIZED                      */
  LPARAM lParam;
  int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2

/* A modal "#32770" browser, answered in tests by the UI script's path (an
 * existing folder; any other answer keeps it open and the script is asked
 * again); NULL when cancelled or with nobody there.  The list is freed
 * with CoTaskMemFree. */
PLAPI PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW lpbi);
/* The folder of a list SHBrowseForFolderW made, into pszPath (MAX_PATH). */
PLAPI BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
#define SHBrowseForFolder SHBrowseForFolderW
#define SHGetPathFromIDList SHGetPathFromIDListW

#endif /* PL_SHELL32_H */
