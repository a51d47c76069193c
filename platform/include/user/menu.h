/*
 * user/menu.h - menus (menu bars, popup menus, the system menu) and
 * accelerator tables.
 *
 * A menu is a handle of this process holding items (a command id or a
 * popup, a text with '&' mnemonics and '\t' before the shortcut text, or
 * a separator; MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT states).
 * LoadMenu reads MENU and MENUEX templates (RT_MENU) with a bounded
 * parser.  TrackPopupMenu shows a real "#32768" window beside the point:
 * the owner first gets WM_INITMENUPOPUP; under a UI script the script
 * chooses the item (a disabled or missing id dismisses the menu);
 * otherwise the user picks with the arrow keys, Enter, Esc, a mnemonic or
 * a click; with nobody there (no script, no desktop user) the menu is
 * dismissed.  The choice is answered (TPM_RETURNCMD) or posted to the
 * owner as WM_COMMAND (WM_SYSCOMMAND for the system menu).
 *
 * Accelerators: TranslateAccelerator turns a WM_KEYDOWN / WM_SYSKEYDOWN
 * (FVIRTKEY entries, with FCONTROL, FSHIFT, FALT as held) or a WM_CHAR
 * (character entries) into WM_COMMAND with HIWORD 1, sent to the window.
 */
#ifndef PL_USER_MENU_H
#define PL_USER_MENU_H

#include "../wintypes.h"

#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_SYSMENU 0x00002000L
#define MF_HELP 0x00004000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_MOUSESELECT 0x00008000L
#define MF_END 0x00000080L
#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_UNINITMENUPOPUP 0x0125
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212

#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_VSCROLL 0xF080
#define SC_HSCROLL 0xF090
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_CONTEXTHELP 0xF180

typedef struct tagMENUITEMINFOW {
  UINT cbSize;        /* sizeof(MENUITEMINFOW)                          */
  UINT fMask;         /* MIIM_*                                         */
  UINT fType;         /* MFT_*                                          */
  UINT fState;        /* MFS_*                                          */
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;  /* the text                                       */
  UINT cch;           /* its length (buffer length on reading)          */
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW *LPCMENUITEMINFOW;
#ifdef __cplusplus
static_assert(sizeof(MENUITEMINFOW) == (sizeof(void *) == 8 ? 80 : 48), "MENUITEMINFOW");
#endif

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

/* ---- menus ---------------------------------------------------------------------------- */
PLAPI HMENU WINAPI CreateMenu(void);
PLAPI HMENU WINAPI CreatePopupMenu(void);
/* Destroys a menu and its popups. */
PLAPI BOOL WINAPI DestroyMenu(HMENU hMenu);
PLAPI BOOL WINAPI IsMenu(HMENU hMenu);
/* A menu of a module's resources (MENU or MENUEX); NULL with
 * ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_INVALID_DATA. */
PLAPI HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
PLAPI HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
PLAPI HMENU WINAPI LoadMenuIndirectW(const void *lpMenuTemplate);
PLAPI BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
PLAPI BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
PLAPI BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
PLAPI BOOL WINAPI ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
PLAPI BOOL WINAPI ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
PLAPI BOOL WINAPI InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi);
PLAPI BOOL WINAPI SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii);
PLAPI BOOL WINAPI GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii);
PLAPI BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
PLAPI BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
PLAPI int WINAPI GetMenuItemCount(HMENU hMenu);
PLAPI UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos);
PLAPI HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos);
PLAPI UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
PLAPI int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);
/* The previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED), -1 for no
 * such item. */
PLAPI BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
/* The previous check state, -1 for no such item. */
PLAPI DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
PLAPI BOOL WINAPI CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags);
PLAPI BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos);
PLAPI HMENU WINAPI GetMenu(HWND hWnd);
PLAPI BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu);
PLAPI BOOL WINAPI DrawMenuBar(HWND hWnd);
/* A window's copy of the system menu (Restore, Move, Size, Minimize,
 * Maximize, Close); bRevert TRUE drops the copy and answers NULL. */
PLAPI HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert);
/* The item chosen (TPM_RETURNCMD; 0 when dismissed) or TRUE / FALSE. */
PLAPI BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                                 const RECT *prcRect);
PLAPI BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm);
/* Ends the menu this thread shows. */
PLAPI BOOL WINAPI EndMenu(void);

/* ---- accelerators -------------------------------------------------------------------- */
#define FVIRTKEY TRUE
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
typedef struct tagACCEL {
  BYTE fVirt;  /* FVIRTKEY, FSHIFT, FCONTROL, FALT                      */
  WORD key;    /* the virtual key or the character                      */
  WORD cmd;    /* the command id                                        */
} ACCEL, *LPACCEL;
/* Accelerators of a module's resources (RT_ACCELERATOR: 8-byte entries,
 * the last with flag 0x80), shared. */
PLAPI HACCEL WINAPI LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName);
PLAPI HACCEL WINAPI LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName);
PLAPI HACCEL WINAPI CreateAcceleratorTableW(LPACCEL paccel, int cAccel);
PLAPI BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel);
PLAPI int WINAPI CopyAcceleratorTableW(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries);
PLAPI int WINAPI TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);
PLAPI int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);
#define TranslateAccelerator TranslateAcceleratorW

#endif /* PL_USER_MENU_H */
