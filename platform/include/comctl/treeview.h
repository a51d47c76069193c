/*
 * comctl/treeview.h - the tree view ("SysTreeView32"), included by
 * commctrl.h: items with texts, item data and states under parents, a
 * parent's children shown while it is expanded.
 *
 * TVM_EXPAND changes what is shown and notifies nothing; a click on an
 * item's button sends TVN_ITEMEXPANDINGW (nonzero refuses), expands or
 * collapses, then TVN_ITEMEXPANDEDW.  A change of the selection (a click,
 * a key, TVM_SELECTITEM with TVGN_CARET) sends TVN_SELCHANGINGW (nonzero
 * refuses), then TVN_SELCHANGEDW.  Every deleted item sends
 * TVN_DELETEITEMW with its item data, children first.
 */
#ifndef PL_COMCTL_TREEVIEW_H
#define PL_COMCTL_TREEVIEW_H

#define WC_TREEVIEWW u"SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWW
struct _TREEITEM;
typedef struct _TREEITEM *HTREEITEM;
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIS_SELECTED 0x0002
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

typedef struct tagTVITEMW {
  UINT mask;         /* TVIF_*                                          */
  HTREEITEM hItem;   /* the item (get and set)                          */
  UINT state;        /* TVIS_*                                          */
  UINT stateMask;
  LPWSTR pszText;    /* the text (get: a buffer of cchTextMax)          */
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;     /* the item data                                   */
} TVITEMW, *LPTVITEMW;
typedef struct tagTVITEMEXW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXW;
typedef struct tagTVINSERTSTRUCTW {
  HTREEITEM hParent;      /* TVI_ROOT or an item                        */
  HTREEITEM hInsertAfter; /* TVI_FIRST, TVI_LAST, TVI_SORT or a sibling  */
  union {
    TVITEMEXW itemex;
    TVITEMW item;
  };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;
typedef TVITEMW TVITEM;
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;
#ifdef __cplusplus
static_assert(sizeof(TVITEMW) == (sizeof(void *) == 8 ? 56 : 40), "TVITEMW");
static_assert(sizeof(TVINSERTSTRUCTW) == (sizeof(void *) == 8 ? 96 : 68), "TVINSERTSTRUCTW");
#endif

typedef struct tagNMTREEVIEWW {
  NMHDR hdr;
  UINT action;     /* TVC_* or TVE_*                                 */
  TVITEMW itemOld; /* hItem, state, lParam                           */
  TVITEMW itemNew;
  POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW;
typedef NMTREEVIEWW NMTREEVIEW;

#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW

#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW

#endif /* PL_COMCTL_TREEVIEW_H */
