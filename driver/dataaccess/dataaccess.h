/*
 * dataaccess.h - the data-access library (pdrvdm64, and pdrvdm32 in the
 * 32-bit tree): read and write a job's print settings without the
 * driver's user interface.
 *
 * The library keeps nothing: every call works on blocks the caller owns
 * and passes in a DmaContext.  It exports the settings item core by item
 * number (dma_GetValue, dma_SetValue; DDMIDs) and 21 DMA_* functions that
 * name settings by DMAIDs, move user records and list entries in and out
 * of the settings, and write and read the hand-over (transfer) and
 * one-time files.  Every DMA_* function answers a DmaStatus; a null
 * context gives -10 wherever one is taken.
 *
 * After a successful DMA_ReplaceDocProp the byte counts stay as the
 * caller set them: the section headers in the buffers carry the lengths.
 */
#ifndef PDRV_DATAACCESS_H
#define PDRV_DATAACCESS_H

#include <stddef.h>

#include "gdi/structs.h"
#include "records.h"
#include "wintypes.h"

/* DmaStatus codes. */
#define DMA_OK 1                 /* success                                        */
#define DMA_E_UNMAPPED (-1)      /* DMAID not mapped; 0xA001/0xA002 without header */
#define DMA_E_TEXT_ITEM (-2)     /* a text item (or 0xA001/2) in a numeric/font call */
#define DMA_E_NOT_TEXT (-3)      /* not a text item / not a LOGFONT item           */
#define DMA_E_MORE_DATA (-5)     /* buffer too small or size query; size returned  */
#define DMA_E_TOO_LONG (-6)      /* value too long                                 */
#define DMA_E_FONT_ITEM (-7)     /* a LOGFONT item in a numeric or text call       */
#define DMA_E_FAILED (-10)       /* bad argument or failure                        */
#define DMA_E_TF_OPEN (-13)      /* transfer file cannot be created or opened      */
#define DMA_E_TF_WRITE (-14)     /* transfer file write failed                     */
#define DMA_E_TF_READ (-15)      /* transfer file read failed                      */
#define DMA_E_TF_FORMAT (-16)    /* transfer file malformed                        */
#define DMA_E_OT_CREATE (-17)    /* one-time file cannot be created                */
#define DMA_E_OT_WRITE (-18)     /* one-time file write failed                     */
#define DMA_E_KIND (-19)         /* unknown list kind                              */
#define DMA_E_FAX_INDEX (-20)    /* fax index out of range, slot empty or deleted  */
#define DMA_E_NO_MARGIN (-21)    /* paper-margin entry not found                   */
#define DMA_E_NO_ENTRY (-22)     /* stamp or kind-3 entry not found                */
#define DMA_E_MODE (-23)         /* unknown DMA_ApplyData mode                     */

/* List kinds. */
#define DMA_KIND_STAMP 2      /* StampRecord, 308 bytes            */
#define DMA_KIND_TEXT5 3      /* five-text record, 706 bytes       */
#define DMA_KIND_MARGIN 4     /* MarginEntry, 20 bytes             */
#define DMA_KIND_FAX 5        /* FaxDestination, 742 bytes         */
#define DMA_KIND_FAXHEADER 6  /* FaxListHeader, 1442 bytes         */

/* Entry state bytes. */
#define DMA_STATE_EMPTY 0
#define DMA_STATE_USED 1
#define DMA_STATE_DELETED 2

/* DMAIDs served from the fax header instead of the map. */
#define DMAID_FAX_TEXT1 0xA001 /* header text at 18, 40 characters  */
#define DMAID_FAX_TEXT2 0xA002 /* header text at 100, 670 characters */

/* DmaIdInfo flag bits. */
#define DMA_ID_TEXT 0x1     /* a text item (type 6)    */
#define DMA_ID_LOGFONT 0x2  /* a LOGFONT item (type 9) */

#ifdef __cplusplus
extern "C" {
#endif

/* A caller-held list of entries of one kind. */
typedef struct DmaEntryList {
  DWORD count;     /* entries (only the low 16 bits count)                */
  DWORD entrySize; /* bytes per entry, at least DMA_QueryStructSize(kind) */
  BYTE *states;    /* one state byte per entry                            */
  BYTE *entries;   /* count * entrySize bytes                             */
} DmaEntryList;

/* The caller's context: its blocks and lists. */
typedef struct DmaContext {
  CHAR printerName[524];   /* ANSI, zero-terminated                        */
  DEVMODEW *settings;      /* SettingsBlock: item locations 0 and 1        */
  BYTE *printerData;       /* PrinterDataBlock: item location 2            */
  DWORD unused[2];         /* not touched by the library                   */
  BYTE *faxHeader;         /* FaxListHeader of the job's destinations      */
  DmaEntryList faxList;    /* kind 5                                       */
  DmaEntryList marginList; /* kind 4                                       */
  DmaEntryList stampList;  /* kind 2                                       */
  DmaEntryList textList;   /* kind 3                                       */
} DmaContext;

/* One buffer of a document file. */
typedef struct DmaBuffer {
  BYTE *data; /* the bytes          */
  DWORD size; /* their count        */
} DmaBuffer;

/* Sections of the transfer file: pair 1 NDEV001, pair 2 TMBINFO, pair 3
 * the fax list (headers included); pair 4 is not used. */
typedef struct DocPropBuffers {
  DmaBuffer pairs[4];
} DocPropBuffers;
/* The one-time file: only pair 3 is used. */
typedef struct OneTimeData {
  DmaBuffer pairs[4];
} OneTimeData;

/* One listed DMAID. */
typedef struct DmaIdInfo {
  DWORD dmaid; /* the DMAID                                   */
  DWORD flags; /* DMA_ID_* bits; the other bits are the caller's */
} DmaIdInfo;

typedef pdrv::UserSettingInfo DmaUserSettingInfo;
typedef pdrv::FaxListHeader DmaFaxListHeader;

/* ---- The item core, by DDMID (the rendering library's binding) ----
 * As pdrv::dma_GetValue / pdrv::dma_SetValue of the settings item core;
 * the answer's low 16 bits are the item code, the high bits 0. */
PLAPI DWORD WINAPI dma_GetValue(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type,
                                INT32 *size, void *value, WORD *location);
PLAPI DWORD WINAPI dma_SetValue(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size,
                                const void *value);

/* ---- Items by DMAID ---- */
/* Numeric items: the value zero-extended into *value. */
PLAPI int WINAPI DMA_GetValue(DmaContext *ctx, WORD dmaid, DWORD *value);
/* Numeric items: written with the item's type from the low bytes. */
PLAPI int WINAPI DMA_SetValue(DmaContext *ctx, WORD dmaid, INT32 value);
/* Text items as ANSI text; null buffer with *size 0 asks the size. */
PLAPI int WINAPI DMA_GetStringData(DmaContext *ctx, WORD dmaid, char *buffer, DWORD *size);
/* Text items from zero-terminated ANSI text; the fit is judged by the
 * text with its zero (the length argument is not used). */
PLAPI int WINAPI DMA_SetStringData(DmaContext *ctx, WORD dmaid, const char *text, DWORD length);
PLAPI int WINAPI DMA_GetStringData_StrLength(DmaContext *ctx, WORD dmaid, char *buffer, DWORD *size);
PLAPI int WINAPI DMA_SetStringData_StrLength(DmaContext *ctx, WORD dmaid, const char *text, DWORD ignored);
/* LOGFONT items as LOGFONTA (60 bytes). */
PLAPI int WINAPI DMA_GetLogFontData(DmaContext *ctx, WORD dmaid, LOGFONTA *font, DWORD *size);
PLAPI int WINAPI DMA_SetLogFontData(DmaContext *ctx, WORD dmaid, const LOGFONTA *font, DWORD size);
/* Lists DMAIDs: target 1 all mapped items, 2-5 a list kind's fields. */
PLAPI int WINAPI DMA_EnumDMAID_ByTargetInfo(DmaContext *ctx, int target, WORD *count, DmaIdInfo *out);

/* ---- User record, lists and files ---- */
PLAPI int WINAPI DMA_GetUserSettingInfo(DmaContext *ctx, DmaUserSettingInfo *out, DWORD *size);
PLAPI int WINAPI DMA_SetUserSettingInfo(DmaContext *ctx, const DmaUserSettingInfo *record, DWORD ignored);
/* Entry size of a kind: 308, 706, 20, 742, 1442 for kinds 2-6, else 0. */
PLAPI int WINAPI DMA_QueryStructSize(int kind);
PLAPI int WINAPI DMA_GetFaxAddressNum(const DmaFaxListHeader *header, WORD *count);
PLAPI int WINAPI DMA_SetFaxAddressNum(DmaContext *ctx, int count, BOOL relative);
PLAPI int WINAPI DMA_GetNameFromInfo(const void *entry, int kind, DWORD *size, char *name);
/* Entry -> settings; for kind 5 the key's low 16 bits are a 1-based index. */
PLAPI int WINAPI DMA_AccessibleData(DmaContext *ctx, int kind, const char *key);
PLAPI int WINAPI DMA_DeleteData(DmaContext *ctx, int kind, const char *name);
/* Settings -> entry: mode 0 the entry named (kind 5: indexed) by the key,
 * mode 1 the list's last entry. */
PLAPI int WINAPI DMA_ApplyData(DmaContext *ctx, int kind, int mode, const char *key);
PLAPI int WINAPI DMA_ExtractDocProp(DmaContext *ctx, DocPropBuffers buffers);
PLAPI int WINAPI DMA_ReplaceDocProp(DmaContext *ctx, DocPropBuffers *buffers);
PLAPI int WINAPI DMA_ExtractOneTime(DmaContext *ctx, OneTimeData data);

/* Pointer types, one per export. */
typedef DWORD(WINAPI *PFN_dma_GetValue)(WORD, const DEVMODEW *, const BYTE *, WORD *, INT32 *, void *, WORD *);
typedef DWORD(WINAPI *PFN_dma_SetValue)(WORD, DEVMODEW *, BYTE *, WORD, INT32, const void *);
typedef int(WINAPI *PFN_DMA_GetValue)(DmaContext *, WORD, DWORD *);
typedef int(WINAPI *PFN_DMA_SetValue)(DmaContext *, WORD, INT32);
typedef int(WINAPI *PFN_DMA_GetStringData)(DmaContext *, WORD, char *, DWORD *);
typedef int(WINAPI *PFN_DMA_SetStringData)(DmaContext *, WORD, const char *, DWORD);
typedef int(WINAPI *PFN_DMA_GetStringData_StrLength)(DmaContext *, WORD, char *, DWORD *);
typedef int(WINAPI *PFN_DMA_SetStringData_StrLength)(DmaContext *, WORD, const char *, DWORD);
typedef int(WINAPI *PFN_DMA_GetLogFontData)(DmaContext *, WORD, LOGFONTA *, DWORD *);
typedef int(WINAPI *PFN_DMA_SetLogFontData)(DmaContext *, WORD, const LOGFONTA *, DWORD);
typedef int(WINAPI *PFN_DMA_EnumDMAID_ByTargetInfo)(DmaContext *, int, WORD *, DmaIdInfo *);
typedef int(WINAPI *PFN_DMA_GetUserSettingInfo)(DmaContext *, DmaUserSettingInfo *, DWORD *);
typedef int(WINAPI *PFN_DMA_SetUserSettingInfo)(DmaContext *, const DmaUserSettingInfo *, DWORD);
typedef int(WINAPI *PFN_DMA_QueryStructSize)(int);
typedef int(WINAPI *PFN_DMA_GetFaxAddressNum)(const DmaFaxListHeader *, WORD *);
typedef int(WINAPI *PFN_DMA_SetFaxAddressNum)(DmaContext *, int, BOOL);
typedef int(WINAPI *PFN_DMA_GetNameFromInfo)(const void *, int, DWORD *, char *);
typedef int(WINAPI *PFN_DMA_AccessibleData)(DmaContext *, int, const char *);
typedef int(WINAPI *PFN_DMA_DeleteData)(DmaContext *, int, const char *);
typedef int(WINAPI *PFN_DMA_ApplyData)(DmaContext *, int, int, const char *);
typedef int(WINAPI *PFN_DMA_ExtractDocProp)(DmaContext *, DocPropBuffers);
typedef int(WINAPI *PFN_DMA_ReplaceDocProp)(DmaContext *, DocPropBuffers *);
typedef int(WINAPI *PFN_DMA_ExtractOneTime)(DmaContext *, OneTimeData);

#ifdef __cplusplus
}
#endif

/* Layouts, per width. */
#if defined(__i386__)
static_assert(sizeof(DmaEntryList) == 16, "EntryList");
static_assert(offsetof(DmaContext, settings) == 524 && offsetof(DmaContext, printerData) == 528, "context blocks");
static_assert(offsetof(DmaContext, unused) == 532 && offsetof(DmaContext, faxHeader) == 540, "context header");
static_assert(offsetof(DmaContext, faxList) == 544 && offsetof(DmaContext, marginList) == 560 &&
                  offsetof(DmaContext, stampList) == 576 && offsetof(DmaContext, textList) == 592, "context lists");
static_assert(sizeof(DmaContext) == 608, "DmaContext");
static_assert(sizeof(DocPropBuffers) == 32 && sizeof(OneTimeData) == 32, "document buffers");
#else
static_assert(sizeof(DmaEntryList) == 24, "EntryList");
static_assert(offsetof(DmaContext, settings) == 528 && offsetof(DmaContext, printerData) == 536, "context blocks");
static_assert(offsetof(DmaContext, unused) == 544 && offsetof(DmaContext, faxHeader) == 552, "context header");
static_assert(offsetof(DmaContext, faxList) == 560 && offsetof(DmaContext, marginList) == 584 &&
                  offsetof(DmaContext, stampList) == 608 && offsetof(DmaContext, textList) == 632, "context lists");
static_assert(sizeof(DmaContext) == 656, "DmaContext");
static_assert(sizeof(DocPropBuffers) == 64 && sizeof(OneTimeData) == 64, "document buffers");
#endif
static_assert(sizeof(DmaIdInfo) == 8, "DmaIdInfo");
static_assert(sizeof(LOGFONTA) == 60 && sizeof(LOGFONTW) == 92, "fonts");

#endif /* PDRV_DATAACCESS_H */
