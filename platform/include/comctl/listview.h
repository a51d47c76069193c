/*
 * comctl/listview.h - comctl32's custom draw, image lists and the list
 * view ("SysListView32") in report view (included by commctrl.h).
 *
 * Report view: columns with widths, rows of texts (column 0 the item,
 * the others its sub-items), item data, states (LVIS_SELECTED,
 * LVIS_FOCUSED, the state image in bits 12-15) and, with
 * LVS_EX_CHECKBOXES, check boxes as state images 1 (clear) and 2 (set).
 *
 * Notifications (WM_NOTIFY to the parent):
 *   a state change    LVN_ITEMCHANGING (nonzero refuses it), the state
 *                     changes, LVN_ITEMCHANGED; LVM_SETITEMSTATE and
 *                     LVM_SETITEM send both as a user's change does
 *   a click           the selection moves (LVS_SINGLESEL: the old item
 *                     is cleared first) or, on a check box, the check
 *                     toggles; then NM_CLICK (NMITEMACTIVATE with the
 *                     point and the item and sub-item under it) when the
 *                     button is released; NM_DBLCLK, NM_RCLICK alike
 *   a key             LVN_KEYDOWN, then the key's action (arrows, Home,
 *                     End move the selection; Space toggles a check box)
 *   painting          NM_CUSTOMDRAW (NMLVCUSTOMDRAW): CDDS_PREPAINT; with
 *                     CDRF_NOTIFYITEMDRAW CDDS_ITEMPREPAINT per row; with
 *                     CDRF_NOTIFYSUBITEMDRAW CDDS_ITEMPREPAINT |
 *                     CDDS_SUBITEM per cell; CDRF_SKIPDEFAULT leaves the
 *                     row or cell to the parent, CDRF_NEWFONT keeps the
 *                     font it selected, CDRF_NOTIFYPOSTPAINT asks for the
 *                     matching post-paint stage; clrText and clrTextBk
 *                     as the parent leaves them colour the cell
 * LVM_GETHEADER answers NULL: the column headings are drawn by the list.
 */
#ifndef PL_COMCTL_LISTVIEW_H
#define PL_COMCTL_LISTVIEW_H

/* ---- custom draw ------------------------------------------------------------------- */
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
#define CDDS_PREERASE 0x00000003
#define CDDS_POSTERASE 0x00000004
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_SUBITEM 0x00020000
#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDRF_NOTIFYPOSTERASE 0x00000040
#define CDIS_SELECTED 0x0001
#define CDIS_GRAYED 0x0002
#define CDIS_DISABLED 0x0004
#define CDIS_CHECKED 0x0008
#define CDIS_FOCUS 0x0010
#define CDIS_DEFAULT 0x0020
#define CDIS_HOT 0x0040

typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;    /* CDDS_*                                         */
  HDC hdc;              /* the control's paint DC                         */
  RECT rc;              /* the row or cell                                */
  DWORD_PTR dwItemSpec; /* the row                                        */
  UINT uItemState;      /* CDIS_*                                         */
  LPARAM lItemlParam;   /* the row's item data                            */
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;

typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;   /* the cell's text colour (the parent may change it) */
  COLORREF clrTextBk; /* its background                                    */
  int iSubItem;       /* the column (CDDS_SUBITEM stages)                  */
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;
#ifdef __cplusplus
static_assert(sizeof(NMCUSTOMDRAW) == (sizeof(void *) == 8 ? 80 : 48), "NMCUSTOMDRAW");
static_assert(sizeof(NMLVCUSTOMDRAW) == (sizeof(void *) == 8 ? 136 : 104), "NMLVCUSTOMDRAW");
#endif

/* ---- image lists -------------------------------------------------------------------- */
struct _IMAGELIST;
typedef struct _IMAGELIST *HIMAGELIST;
#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010

/* An image list of cx x cy images (flags ILC_*; initial and grow only
 * size its store); NULL with ERROR_INVALID_PARAMETER for a size <= 0. */
PLAPI HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
PLAPI BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
/* Adds the images of a bitmap as wide as a whole number of images; the
 * pixels of crMask are transparent.  Answers the first new index, -1. */
PLAPI int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
/* ImageList_Add: the same, the mask bitmap ignored (no transparency). */
PLAPI int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
/* Replaces image i with the icon, or adds it (i == -1). */
PLAPI int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
PLAPI int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
PLAPI BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int *cx, int *cy);
/* The background drawn behind transparent pixels (CLR_NONE: none). */
PLAPI COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
PLAPI COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
PLAPI BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);

/* ---- the list view ------------------------------------------------------------------ */
#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDRAWFIXED 0x0400
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

typedef struct tagLVITEMW {
  UINT mask;       /* LVIF_*                                            */
  int iItem;       /* the row                                           */
  int iSubItem;    /* the column                                        */
  UINT state;      /* LVIS_*                                            */
  UINT stateMask;  /* the bits of state to set or read                  */
  LPWSTR pszText;  /* the text (get: a buffer of cchTextMax)            */
  int cchTextMax;
  int iImage;
  LPARAM lParam;   /* the item data                                     */
  int iIndent;
  int iGroupId;
  UINT cColumns;
  PUINT puColumns;
  int *piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;
typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  PUINT puColumns;
  int *piColFmt;
  int iGroup;
} LVITEMA, *LPLVITEMA;
typedef LVITEMW LVITEM;
#ifdef __cplusplus
static_assert(sizeof(LVITEMW) == (sizeof(void *) == 8 ? 88 : 60), "LVITEMW");
#endif

typedef struct tagLVCOLUMNW {
  UINT mask;      /* LVCF_*                                            */
  int fmt;        /* LVCFMT_*                                          */
  int cx;         /* the width                                         */
  LPWSTR pszText; /* the heading                                       */
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;
typedef LVCOLUMNW LVCOLUMN;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;   /* LVIF_STATE for a state change                    */
  POINT ptAction;
  LPARAM lParam;   /* the row's item data                              */
} NMLISTVIEW, *LPNMLISTVIEW;
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;       /* the row under the point, -1 for none             */
  int iSubItem;    /* its column                                        */
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;  /* the point, in client coordinates                 */
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;
#pragma pack(push, 1)
typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
#pragma pack(pop)
typedef struct tagLVHITTESTINFO {
  POINT pt;    /* in: the point, client coordinates               */
  UINT flags;  /* out: LVHT_*                                     */
  int iItem;   /* out: the row or -1                              */
  int iSubItem;
  int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_APPROXIMATEVIEWRECT (LVM_FIRST + 64)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_KEYDOWN (LVN_FIRST - 55)

#endif /* PL_COMCTL_LISTVIEW_H */
