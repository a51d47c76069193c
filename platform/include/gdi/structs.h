/*
 * gdi/structs.h - the GDI structures that print settings store and
 * exchange: DEVMODEW (the public part of every printer DEVMODE) and
 * LOGFONTW (stored whole inside settings blocks).
 *
 * Both have the Windows layout in the 64-bit and in the 32-bit tree (no
 * pointer inside either); the static_asserts at the end pin sizes and the
 * offsets that stored blocks rely on.
 */
#ifndef PL_GDI_STRUCTS_H
#define PL_GDI_STRUCTS_H

#include "../wintypes.h"

#define CCHDEVICENAME 32 /* units of dmDeviceName, terminator included */
#define CCHFORMNAME 32   /* units of dmFormName, terminator included   */
#define LF_FACESIZE 32   /* units of lfFaceName, terminator included   */

#define DMPAPER_USER 256 /* dmPaperSize of a size given by dmPaperWidth/Length */

/* dmFields bits: which fields of a DEVMODE are in use. */
#define DM_ORIENTATION 0x00000001L   /* dmOrientation   */
#define DM_PAPERSIZE 0x00000002L     /* dmPaperSize     */
#define DM_PAPERLENGTH 0x00000004L   /* dmPaperLength   */
#define DM_PAPERWIDTH 0x00000008L    /* dmPaperWidth    */
#define DM_SCALE 0x00000010L         /* dmScale         */
#define DM_COPIES 0x00000100L        /* dmCopies        */
#define DM_DEFAULTSOURCE 0x00000200L /* dmDefaultSource */
#define DM_PRINTQUALITY 0x00000400L  /* dmPrintQuality  */
#define DM_COLOR 0x00000800L         /* dmColor         */
#define DM_DUPLEX 0x00001000L        /* dmDuplex        */
#define DM_YRESOLUTION 0x00002000L   /* dmYResolution   */
#define DM_TTOPTION 0x00004000L      /* dmTTOption      */
#define DM_COLLATE 0x00008000L       /* dmCollate       */
#define DM_FORMNAME 0x00010000L      /* dmFormName      */
#define DM_ICMMETHOD 0x00800000L     /* dmICMMethod     */
#define DM_ICMINTENT 0x01000000L     /* dmICMIntent     */
#define DM_MEDIATYPE 0x02000000L     /* dmMediaType     */
#define DM_DITHERTYPE 0x04000000L    /* dmDitherType    */

/* dmOrientation and dmColor values. */
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2

typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME]; /* device name                     */
  WORD dmSpecVersion;                /* version of this structure       */
  WORD dmDriverVersion;              /* the driver's own version        */
  WORD dmSize;                       /* bytes of the public part        */
  WORD dmDriverExtra;                /* bytes of the private part after it */
  DWORD dmFields;                    /* DM_* bits of the fields in use  */
  union {
    struct {
      SHORT dmOrientation;   /* 1 portrait, 2 landscape              */
      SHORT dmPaperSize;     /* DMPAPER_* paper id                   */
      SHORT dmPaperLength;   /* 0.1 mm                               */
      SHORT dmPaperWidth;    /* 0.1 mm                               */
      SHORT dmScale;         /* percent                              */
      SHORT dmCopies;        /* copies                               */
      SHORT dmDefaultSource; /* DMBIN_* paper source                 */
      SHORT dmPrintQuality;  /* DMRES_* or x resolution in dpi       */
    };
    struct {
      POINTL dmPosition;           /* display: position              */
      DWORD dmDisplayOrientation;  /* display: DMDO_*                */
      DWORD dmDisplayFixedOutput;  /* display: DMDFO_*               */
    };
  };
  SHORT dmColor;                  /* DMCOLOR_*                         */
  SHORT dmDuplex;                 /* DMDUP_*                           */
  SHORT dmYResolution;            /* y resolution in dpi               */
  SHORT dmTTOption;               /* DMTT_*                            */
  SHORT dmCollate;                /* DMCOLLATE_*                       */
  WCHAR dmFormName[CCHFORMNAME];  /* form name                         */
  WORD dmLogPixels;               /* display: pixels per logical inch  */
  DWORD dmBitsPerPel;             /* display: colour depth             */
  DWORD dmPelsWidth;              /* display: width in pixels          */
  DWORD dmPelsHeight;             /* display: height in pixels         */
  union {
    DWORD dmDisplayFlags;         /* display: DM_* display flags       */
    DWORD dmNup;                  /* printer: DMNUP_*                  */
  };
  DWORD dmDisplayFrequency;       /* display: refresh rate in Hz       */
  DWORD dmICMMethod;              /* DMICMMETHOD_*                     */
  DWORD dmICMIntent;              /* DMICM_* rendering intent          */
  DWORD dmMediaType;              /* DMMEDIA_*                         */
  DWORD dmDitherType;             /* DMDITHER_*                        */
  DWORD dmReserved1;              /* 0                                 */
  DWORD dmReserved2;              /* 0                                 */
  DWORD dmPanningWidth;           /* 0                                 */
  DWORD dmPanningHeight;          /* 0                                 */
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;

typedef struct tagLOGFONTW {
  LONG lfHeight;                /* cell or character height           */
  LONG lfWidth;                 /* average character width            */
  LONG lfEscapement;            /* tenths of a degree                 */
  LONG lfOrientation;           /* tenths of a degree                 */
  LONG lfWeight;                /* FW_* weight, 0-1000                */
  BYTE lfItalic;                /* 1 italic                           */
  BYTE lfUnderline;             /* 1 underlined                       */
  BYTE lfStrikeOut;             /* 1 struck out                       */
  BYTE lfCharSet;               /* *_CHARSET                          */
  BYTE lfOutPrecision;          /* OUT_*                              */
  BYTE lfClipPrecision;         /* CLIP_*                             */
  BYTE lfQuality;               /* *_QUALITY                          */
  BYTE lfPitchAndFamily;        /* pitch and family bits              */
  WCHAR lfFaceName[LF_FACESIZE]; /* face name                         */
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

/* The narrow form: the same fields with a face name of LF_FACESIZE bytes
 * in the ANSI code page. */
typedef struct tagLOGFONTA {
  LONG lfHeight;                /* cell or character height           */
  LONG lfWidth;                 /* average character width            */
  LONG lfEscapement;            /* tenths of a degree                 */
  LONG lfOrientation;           /* tenths of a degree                 */
  LONG lfWeight;                /* FW_* weight, 0-1000                */
  BYTE lfItalic;                /* 1 italic                           */
  BYTE lfUnderline;             /* 1 underlined                       */
  BYTE lfStrikeOut;             /* 1 struck out                       */
  BYTE lfCharSet;               /* *_CHARSET                          */
  BYTE lfOutPrecision;          /* OUT_*                              */
  BYTE lfClipPrecision;         /* CLIP_*                             */
  BYTE lfQuality;               /* *_QUALITY                          */
  BYTE lfPitchAndFamily;        /* pitch and family bits              */
  CHAR lfFaceName[LF_FACESIZE]; /* face name, ANSI                    */
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

#ifdef __cplusplus
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW");
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64 && offsetof(DEVMODEW, dmFields) == 72, "DEVMODEW header");
static_assert(offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmPrintQuality) == 90, "DEVMODEW paper");
static_assert(offsetof(DEVMODEW, dmColor) == 92 && offsetof(DEVMODEW, dmCollate) == 100, "DEVMODEW output");
static_assert(offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmLogPixels) == 166, "DEVMODEW form");
static_assert(offsetof(DEVMODEW, dmNup) == 180 && offsetof(DEVMODEW, dmICMMethod) == 188, "DEVMODEW display");
static_assert(offsetof(DEVMODEW, dmDitherType) == 200 && offsetof(DEVMODEW, dmPanningHeight) == 216, "DEVMODEW tail");
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW");
static_assert(offsetof(LOGFONTW, lfItalic) == 20 && offsetof(LOGFONTW, lfFaceName) == 28, "LOGFONTW fields");
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA");
static_assert(offsetof(LOGFONTA, lfItalic) == 20 && offsetof(LOGFONTA, lfFaceName) == 28, "LOGFONTA fields");
#endif

#endif /* PL_GDI_STRUCTS_H */
