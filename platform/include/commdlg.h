/*
 * commdlg.h - the common file dialogs (comdlg32): GetOpenFileName,
 * GetSaveFileName and CommDlgExtendedError.
 *
 * The dialog is a real modal "#32770" window (its title lpstrTitle, else
 * "Open" / "Save As") with a file name box.  In tests the UI script
 * answers it with a path (kinds open and save); an answer the flags
 * refuse (OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST) keeps the dialog open
 * and the script is asked again.  With nobody there it answers cancel.
 * A chosen path is written to lpstrFile (with lpstrDefExt added when it
 * has no extension), nFileOffset and nFileExtension point into it
 * (nFileExtension 0 without an extension), lpstrFileTitle gets the name;
 * a lpstrFile shorter than the path answers FALSE with
 * FNERR_BUFFERTOOSMALL and the needed length (characters, with the NUL)
 * in its first WORD.  Cancel answers FALSE with CommDlgExtendedError 0.
 */
#ifndef PL_COMMDLG_H
#define PL_COMMDLG_H

#include "user32.h"

typedef UINT_PTR(CALLBACK *LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
  DWORD lStructSize;         /* sizeof(OPENFILENAMEW) or OPENFILENAME_SIZE_VERSION_400W */
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;       /* "Text\0*.txt\0All\0*.*\0\0" pairs             */
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;        /* 1-based                                        */
  LPWSTR lpstrFile;          /* in: the initial name; out: the chosen path    */
  DWORD nMaxFile;            /* lpstrFile's size in characters                */
  LPWSTR lpstrFileTitle;     /* out: the name without its folder              */
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;               /* OFN_*                                          */
  WORD nFileOffset;          /* out: where the name starts in lpstrFile       */
  WORD nFileExtension;       /* out: where the extension starts (0: none)     */
  LPCWSTR lpstrDefExt;       /* added to a name without an extension          */
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void *pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;
#ifdef __cplusplus
static_assert(sizeof(OPENFILENAMEW) == (sizeof(void *) == 8 ? 152 : 88), "OPENFILENAMEW");
#endif
/* The size before pvReserved, dwReserved and FlagsEx existed. */
#define OPENFILENAME_SIZE_VERSION_400W (sizeof(void *) == 8 ? 136 : 76)

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000

#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

/* The file name box of the dialog. */
#define edt1 0x0480

PLAPI BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn);
PLAPI BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn);
/* The last file dialog's error on this thread (0: none or cancelled). */
PLAPI DWORD WINAPI CommDlgExtendedError(void);
#define GetOpenFileName GetOpenFileNameW
#define GetSaveFileName GetSaveFileNameW

#endif /* PL_COMMDLG_H */
