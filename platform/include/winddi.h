/*
 * winddi.h - the printer-driver interface of the graphics engine: the
 * records a driver fills (GDIINFO, DEVINFO) and receives (SURFOBJ,
 * CLIPOBJ, BRUSHOBJ, XLATEOBJ, PATHOBJ, STROBJ, FONTOBJ, XFORMOBJ), the
 * entry points it exports (Drv*, found by DrvEnableDriver's table), and
 * the engine services it calls back (Eng* and the objects' functions),
 * which the layer's gdi32 exports as Windows' gdi32 does for user-mode
 * printer drivers.
 *
 * Layouts are Windows': PTRDIFF is 32 bits in both widths; the
 * static_asserts pin the 64-bit sizes the drivers rely on.  Colours
 * handed to a driver whose palette is PAL_BGR are 0x00RRGGBB (blue in the
 * low byte: B, G, R in memory).
 */
#ifndef PL_WINDDI_H
#define PL_WINDDI_H

#include "wintypes.h"
#include "gdi/structs.h"
#include "gdi32.h"

/* ---- base types ------------------------------------------------------------- */
typedef ULONG FLONG;          /* flags                                      */
typedef LONG FIX;             /* 28.4 fixed point                           */
typedef LONG PTRDIFF;         /* offsets inside a record (32 bits)          */
typedef SHORT FWORD;          /* font design units                          */
typedef USHORT FSHORT;        /* 16-bit flags                               */
typedef ULONG HGLYPH;         /* a glyph handle                             */
typedef ULONG MIX;            /* background R2 << 8 | foreground R2          */
typedef ULONG ROP4;           /* background ROP3 << 8 | foreground ROP3      */
typedef LONG LDECI4;          /* a fixed-point value with 4 decimals        */
typedef FLOAT FLOATL;         /* a float of a user-mode driver              */
typedef union _FLOAT_LONG {
  FLOATL e;                   /* a float                                    */
  LONG l;                     /* or an integer                              */
} FLOAT_LONG, *PFLOAT_LONG;
typedef void(CALLBACK *PFN)(void);

PL_DECLARE_HANDLE(DHPDEV);    /* the driver's PDEV                          */
PL_DECLARE_HANDLE(DHSURF);    /* the driver's surface                       */
PL_DECLARE_HANDLE(HDEV);      /* the engine's device                        */
PL_DECLARE_HANDLE(HSURF);     /* the engine's surface                       */

typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX, *PPOINTFIX;
typedef struct _RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
} RECTFX, *PRECTFX;
typedef struct _POINTQF {
  LARGE_INTEGER x; /* 32.32 fixed point */
  LARGE_INTEGER y;
} POINTQF, *PPOINTQF;

/* ---- driver entry ------------------------------------------------------------ */
#define DDI_DRIVER_VERSION_NT5 0x00020000     /* driver version of DRVENABLEDATA */
#define DDI_DRIVER_VERSION_NT5_01 0x00030000
#define DDI_DRIVER_VERSION_NT5_01_SP1 0x00030100 /* the engine version passed   */
#define DRVQUERY_USERMODE 1                   /* DrvQueryDriverInfo: user-mode driver */
#define ERROR_BAD_DRIVER_LEVEL 119L           /* the engine is too old          */
#define HS_DDI_MAX 6                          /* standard patterns of DrvEnablePDEV */

typedef struct _DRVFN {
  ULONG iFunc; /* INDEX_Drv* of the function */
  PFN pfn;     /* the function               */
} DRVFN, *PDRVFN;
typedef struct tagDRVENABLEDATA {
  ULONG iDriverVersion; /* DDI_DRIVER_VERSION_*     */
  ULONG c;              /* rows of pdrvfn           */
  DRVFN *pdrvfn;        /* the driver's functions   */
} DRVENABLEDATA, *PDRVENABLEDATA;

/* Function indexes of DRVFN. */
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvQueryAdvanceWidths 53L
#define INDEX_DrvStretchBltROP 69L
#define INDEX_LAST 100L /* one past the highest index */

/* ---- capabilities: GDIINFO and DEVINFO --------------------------------------- */
typedef struct _CIECHROMA {
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
} CIECHROMA;
typedef struct _COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LDECI4 RedGamma, GreenGamma, BlueGamma;
  LDECI4 MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye, CyanInYellowDye,
      MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;

typedef struct _GDIINFO {
  ULONG ulVersion;         /* 0x400                                     */
  ULONG ulTechnology;      /* DT_RASPRINTER                             */
  ULONG ulHorzSize;        /* printable width, mm                       */
  ULONG ulVertSize;        /* printable height, mm                      */
  ULONG ulHorzRes;         /* printable width, pixels                   */
  ULONG ulVertRes;         /* printable height, pixels                  */
  ULONG cBitsPixel;        /* bits per pixel                            */
  ULONG cPlanes;           /* planes                                    */
  ULONG ulNumColors;       /* colours of the device                     */
  ULONG flRaster;          /* 0                                         */
  ULONG ulLogPixelsX;      /* logical dpi                               */
  ULONG ulLogPixelsY;
  ULONG flTextCaps;        /* TC_* bits                                 */
  ULONG ulDACRed, ulDACGreen, ulDACBlue;
  ULONG ulAspectX, ulAspectY, ulAspectXY;
  LONG xStyleStep, yStyleStep, denStyleStep; /* cosmetic style units      */
  POINTL ptlPhysOffset;    /* printable area's offset on the paper, pixels */
  SIZEL szlPhysSize;       /* paper size, pixels                        */
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;

typedef struct tagDEVINFO {
  FLONG flGraphicsCaps;   /* GCAPS_* bits                              */
  LOGFONTW lfDefaultFont; /* default font of the device                */
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;           /* device fonts (none are enumerated here)   */
  ULONG iDitherFormat;    /* BMF_* of dithered brushes                 */
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;   /* the device's palette (EngCreatePalette)   */
  FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_DONTJOURNAL 0x00002000

/* ---- surfaces ----------------------------------------------------------------- */
#define BMF_1BPP 1L
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_TOPDOWN 0x0001   /* fjBitmap: row 0 is the top            */
#define STYPE_BITMAP 0L      /* the engine's bits                      */
#define STYPE_DEVICE 1L      /* a surface the driver draws itself      */
#define STYPE_DEVBITMAP 3L

typedef struct _SURFOBJ {
  DHSURF dhsurf;          /* the driver's handle (EngCreateDeviceSurface) */
  HSURF hsurf;            /* the engine's handle                       */
  DHPDEV dhpdev;          /* the PDEV it is associated with            */
  HDEV hdev;              /* the engine's device                       */
  SIZEL sizlBitmap;       /* pixels                                    */
  ULONG cjBits;           /* bytes of the bits (bitmaps)               */
  PVOID pvBits;           /* the bits (bitmaps)                        */
  PVOID pvScan0;          /* the first row                             */
  LONG lDelta;            /* bytes from one row to the next            */
  ULONG iUniq;            /* changes when the surface is drawn on      */
  ULONG iBitmapFormat;    /* BMF_*                                     */
  USHORT iType;           /* STYPE_*                                   */
  USHORT fjBitmap;        /* BMF_TOPDOWN                               */
} SURFOBJ, *PSURFOBJ;

/* Hooks of EngAssociateSurface: which drawing the driver does itself. */
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_STRETCHBLTROP 0x00002000

/* ---- objects of drawing calls ----------------------------------------------------- */
#define DC_TRIVIAL 0   /* no clipping                            */
#define DC_RECT 1      /* one rectangle (rclBounds)              */
#define DC_COMPLEX 3   /* a region (CLIPOBJ_ppoGetPath)          */
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 4
#define TC_PATHOBJ 2
#define OC_BANK_CLIP 1

typedef struct _CLIPOBJ {
  ULONG iUniq;          /* the same for the same clip region         */
  RECTL rclBounds;      /* bounds of the clip                        */
  BYTE iDComplexity;    /* DC_*                                      */
  BYTE iFComplexity;    /* FC_*                                      */
  BYTE iMode;           /* TC_*                                      */
  BYTE fjOptions;       /* OC_*                                      */
} CLIPOBJ, *PCLIPOBJ;

typedef struct _BRUSHOBJ {
  ULONG iSolidColor;    /* device colour, 0xFFFFFFFF: not solid      */
  PVOID pvRbrush;       /* the driver's realisation, once made       */
  FLONG flColorType;    /* 0                                         */
} BRUSHOBJ, *PBRUSHOBJ;

#define XO_TRIVIAL 0x00000001   /* no translation                     */
#define XO_TABLE 0x00000002     /* pulXlate translates indexes         */
#define XO_TO_MONO 0x00000004   /* to a monochrome surface             */
#define XO_SRCPALETTE 1         /* XLATEOBJ_cGetPalette: the source's   */
#define XO_DESTPALETTE 2        /* the destination's                   */
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004       /* red in the low byte                 */
#define PAL_BGR 0x00000008       /* blue in the low byte                */

typedef struct _XLATEOBJ {
  ULONG iUniq;          /* 0                                         */
  FLONG flXlate;        /* XO_*                                      */
  USHORT iSrcType;      /* PAL_* of the source                       */
  USHORT iDstType;      /* PAL_* of the destination                  */
  ULONG cEntries;       /* entries of pulXlate                       */
  ULONG *pulXlate;      /* source index -> device colour             */
} XLATEOBJ, *PXLATEOBJ;

/* Paths. */
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

typedef struct _PATHOBJ {
  FLONG fl;             /* PO_*                                      */
  ULONG cCurves;        /* lines and Bézier curves                   */
} PATHOBJ, *PPATHOBJ;
typedef struct _PATHDATA {
  FLONG flags;          /* PD_*                                      */
  ULONG count;          /* points                                    */
  POINTFIX *pptfx;      /* the points (28.4)                         */
} PATHDATA, *PPATHDATA;

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008
#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

typedef struct _LINEATTRS {
  FLONG fl;               /* LA_*                                    */
  ULONG iJoin;            /* JOIN_*                                  */
  ULONG iEndCap;          /* ENDCAP_*                                */
  FLOAT_LONG elWidth;     /* width: LONG pixels (cosmetic), float (geometric) */
  FLOATL eMiterLimit;     /* miter limit                             */
  ULONG cstyle;           /* entries of pstyle                       */
  PFLOAT_LONG pstyle;     /* dash lengths, or null                   */
  FLOAT_LONG elStyleState; /* where the style starts                 */
} LINEATTRS, *PLINEATTRS;

#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

typedef struct _XFORMOBJ {
  ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;
typedef struct _XFORML {
  FLOATL eM11, eM12, eM21, eM22, eDx, eDy;
} XFORML, *PXFORML;
#define XF_LTOL 0L       /* LONG to LONG                      */
#define XF_INV_LTOL 1L   /* LONG to LONG, inverse             */
#define XF_LTOFX 2L      /* LONG to FIX                       */
#define XF_INV_FXTOL 3L  /* FIX to LONG, inverse              */
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L

/* Text. */
typedef struct _GLYPHBITS {
  POINTL ptlOrigin;     /* the bitmap's corner from the glyph origin */
  SIZEL sizlBitmap;     /* pixels                                    */
  BYTE aj[1];           /* rows of 1 bit, each a whole number of bytes */
} GLYPHBITS;
typedef union _GLYPHDEF {
  GLYPHBITS *pgb;       /* FO_GLYPHBITS                              */
  PATHOBJ *ppo;         /* FO_PATHOBJ                                */
} GLYPHDEF;
typedef struct _GLYPHPOS {
  HGLYPH hg;            /* the glyph                                 */
  GLYPHDEF *pgdf;       /* its bits or path, or null                 */
  POINTL ptl;           /* its origin on the surface                 */
} GLYPHPOS, *PGLYPHPOS;
typedef struct _GLYPHDATA {
  GLYPHDEF gdf;         /* the glyph's bits or outline               */
  HGLYPH hg;
  FIX fxD;              /* advance                                   */
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
} GLYPHDATA;

#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_GLYPHINDEX_TEXTOUT 0x00000100
#define SO_DXDY 0x00000400

typedef struct _STROBJ {
  ULONG cGlyphs;        /* glyphs of the string                      */
  FLONG flAccel;        /* SO_*                                      */
  ULONG ulCharInc;      /* fixed advance, or 0                       */
  RECTL rclBkGround;    /* bounds of the string                      */
  GLYPHPOS *pgp;        /* positions, or null (STROBJ_bEnum)         */
  LPWSTR pwszOrg;       /* the string's text                         */
} STROBJ, *PSTROBJ;

#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_TYPE_OPENTYPE 0x00000008
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_HGLYPHS 0L
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

typedef struct _FONTOBJ {
  ULONG iUniq;          /* the same for the same realisation         */
  ULONG iFace;          /* 0 for engine fonts                        */
  ULONG cxMax;          /* widest glyph, pixels                      */
  FLONG flFontType;     /* FO_*                                      */
  ULONG_PTR iTTUniq;    /* the same for the same font file           */
  ULONG_PTR iFile;      /* 0 for engine fonts                        */
  SIZE sizLogResPpi;    /* resolution the font is realised for       */
  ULONG ulStyleSize;    /* point size (the style size)               */
  PVOID pvConsumer;     /* the driver's own                          */
  PVOID pvProducer;     /* the engine's own                          */
} FONTOBJ, *PFONTOBJ;

/* Font metrics of a face. */
typedef struct _PANOSE {
  BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle, bLetterform,
      bMidline, bXHeight;
} PANOSE;
typedef struct _FONTSIM {
  PTRDIFF dpBold;       /* FONTDIFF of the bold simulation           */
  PTRDIFF dpItalic;
  PTRDIFF dpBoldItalic;
} FONTSIM;
typedef struct _FONTDIFF {
  BYTE jReserved1, jReserved2, jReserved3;
  BYTE bWeight;
  USHORT usWinWeight;
  FSHORT fsSelection;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  POINTL ptlCaret;
} FONTDIFF;

#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040
#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_ARB_XFORMS 0x00000010
#define FM_INFO_NOT_CONTIGUOUS 0x00002000
#define FM_INFO_1BPP 0x00000020
#define FM_INFO_RIGHTHANDED 0x00080000
#define FM_INFO_DBCS_FIXED_PITCH 0x10000000
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000
#define FM_INFO_CONSTANT_WIDTH 0x00001000

typedef struct _IFIMETRICS {
  ULONG cjThis;             /* bytes of the record with its names          */
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;  /* offsets of the names (UTF-16)               */
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;        /* FONTSIM, or 0                               */
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;         /* *_CHARSET                                   */
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;             /* FM_INFO_*                                   */
  USHORT fsSelection;       /* FM_SEL_*                                    */
  USHORT fsType;
  FWORD fwdUnitsPerEm;      /* design units of the em                      */
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
#if defined(__x86_64__) || defined(__aarch64__)
  PVOID Align;              /* 64-bit alignment of the record             */
#endif
} IFIMETRICS, *PIFIMETRICS;

/* Glyph sets (EngComputeGlyphSet, DrvQueryFontTree). */
#define GS_UNICODE_HANDLES 0x00000001
#define GS_8BIT_HANDLES 0x00000002
#define GS_16BIT_HANDLES 0x00000004
typedef struct _WCRUN {
  WCHAR wcLow;          /* first character of the run                */
  USHORT cGlyphs;       /* characters of the run                     */
  HGLYPH *phg;          /* their glyph handles                       */
} WCRUN, *PWCRUN;
typedef struct _FD_GLYPHSET {
  ULONG cjThis;         /* bytes of the whole block                  */
  FLONG flAccel;        /* GS_*                                      */
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
} FD_GLYPHSET, *PFD_GLYPHSET;

/* Device fonts: kerning pairs and the realised metrics of a face
 * (DrvQueryFontTree, DrvQueryFontData, DrvQueryAdvanceWidths). */
#define FM_NO_EMBEDDING 0x0002 /* fsType: the font may not be embedded */
#define QFT_LIGATURES 1L       /* DrvQueryFontTree modes                */
#define QFT_KERNPAIRS 2L
#define QFT_GLYPHSET 3L
#define QFD_GLYPHANDBITMAP 1L  /* DrvQueryFontData modes                */
#define QFD_GLYPHANDOUTLINE 2L
#define QFD_MAXEXTENTS 3L
#define QAW_GETWIDTHS 0L       /* DrvQueryAdvanceWidths modes           */
#define QAW_GETEASYWIDTHS 1L
typedef struct _FD_KERNINGPAIR {
  WCHAR wcFirst;        /* left character                            */
  WCHAR wcSecond;       /* right character                           */
  FWORD fwdKern;        /* the pair's adjustment, design units       */
} FD_KERNINGPAIR;
typedef struct _POINTE {
  FLOATL x;
  FLOATL y;
} POINTE, *PPOINTE;
typedef struct _FD_XFORM {
  FLOATL eXX, eXY, eYX, eYY;
} FD_XFORM;
typedef struct _FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;       /* unit vector of the baseline               */
  POINTE pteSide;       /* unit vector of the ascender side          */
  LONG lD;              /* advance of a constant-width font          */
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;          /* widest glyph, pixels                      */
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
} FD_DEVICEMETRICS, *PFD_DEVICEMETRICS;

/* Stretching. */
typedef struct _COLORADJUSTMENT COLORADJUSTMENT;
#define ED_ABORTDOC 0x00000001 /* DrvEndDoc: the document is aborted */
#define FL_ZERO_MEMORY 0x00000001
#define FL_NONPAGED_MEMORY 0x00000002

#ifdef __cplusplus
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW");
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(GDIINFO) == 320, "GDIINFO");
static_assert(sizeof(DEVINFO) == 312, "DEVINFO");
static_assert(sizeof(IFIMETRICS) == 192, "IFIMETRICS");
static_assert(sizeof(SURFOBJ) == 80, "SURFOBJ");
static_assert(sizeof(STROBJ) == 48, "STROBJ");
static_assert(sizeof(FONTOBJ) == 64, "FONTOBJ");
static_assert(sizeof(GLYPHDATA) == 64, "GLYPHDATA");
static_assert(sizeof(GLYPHPOS) == 24, "GLYPHPOS");
static_assert(sizeof(BRUSHOBJ) == 24 && sizeof(CLIPOBJ) == 24 && sizeof(XLATEOBJ) == 24, "objects");
static_assert(sizeof(LINEATTRS) == 40 && sizeof(PATHDATA) == 16, "paths");
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44 && offsetof(IFIMETRICS, fwdUnitsPerEm) == 56, "IFIMETRICS");
static_assert(offsetof(IFIMETRICS, ptlBaseline) == 120 && offsetof(IFIMETRICS, panose) == 172, "IFIMETRICS");
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88 && offsetof(GDIINFO, ciDevice) == 108, "GDIINFO");
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236 && offsetof(GDIINFO, pHTPatA) == 280, "GDIINFO");
static_assert(offsetof(DEVINFO, cFonts) == 280 && offsetof(DEVINFO, hpalDefault) == 296, "DEVINFO");
static_assert(offsetof(SURFOBJ, pvBits) == 48 && offsetof(SURFOBJ, iBitmapFormat) == 72, "SURFOBJ");
static_assert(offsetof(GLYPHDATA, fxD) == 12 && offsetof(GLYPHDATA, rclInk) == 32, "GLYPHDATA");
#endif
static_assert(sizeof(FONTSIM) == 12 && sizeof(FONTDIFF) == 20, "font simulations");
static_assert(sizeof(PANOSE) == 10, "PANOSE");
static_assert(sizeof(FD_KERNINGPAIR) == 6 && sizeof(FD_DEVICEMETRICS) == 124, "device fonts");
static_assert(offsetof(FD_DEVICEMETRICS, cxMax) == 64 && offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92,
              "FD_DEVICEMETRICS");
#endif

/* ---- the driver's functions ------------------------------------------------------------- */
typedef BOOL(WINAPI *PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded);
typedef void(WINAPI *PFN_DrvDisableDriver)(void);
typedef BOOL(WINAPI *PFN_DrvQueryDriverInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
typedef DHPDEV(WINAPI *PFN_DrvEnablePDEV)(DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF *phsurfPatterns,
                                          ULONG cjCaps, ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                                          LPWSTR pwszDeviceName, HANDLE hDriver);
typedef void(WINAPI *PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef BOOL(WINAPI *PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef void(WINAPI *PFN_DrvDisablePDEV)(DHPDEV dhpdev);
typedef HSURF(WINAPI *PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void(WINAPI *PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef BOOL(WINAPI *PFN_DrvStartDoc)(SURFOBJ *pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL(WINAPI *PFN_DrvEndDoc)(SURFOBJ *pso, FLONG fl);
typedef BOOL(WINAPI *PFN_DrvStartPage)(SURFOBJ *pso);
typedef BOOL(WINAPI *PFN_DrvSendPage)(SURFOBJ *pso);
typedef ULONG(WINAPI *PFN_DrvEscape)(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
typedef BOOL(WINAPI *PFN_DrvBitBlt)(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                    RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo,
                                    POINTL *pptlBrush, ROP4 rop4);
typedef BOOL(WINAPI *PFN_DrvCopyBits)(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                      RECTL *prclDest, POINTL *pptlSrc);
typedef BOOL(WINAPI *PFN_DrvStretchBlt)(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                        XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                                        RECTL *prclSrc, POINTL *pptlMask, ULONG iMode);
typedef BOOL(WINAPI *PFN_DrvStretchBltROP)(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                           XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                                           RECTL *prclSrc, POINTL *pptlMask, ULONG iMode, BRUSHOBJ *pbo, DWORD rop4);
typedef BOOL(WINAPI *PFN_DrvTextOut)(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                                     RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg,
                                     MIX mix);
typedef PIFIMETRICS(WINAPI *PFN_DrvQueryFont)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR *pid);
typedef PVOID(WINAPI *PFN_DrvQueryFontTree)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR *pid);
typedef LONG(WINAPI *PFN_DrvQueryFontData)(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH hg, GLYPHDATA *pgd,
                                           PVOID pv, ULONG cjSize);
typedef BOOL(WINAPI *PFN_DrvQueryAdvanceWidths)(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH *phg, PVOID pvWidths,
                                                ULONG cGlyphs);
typedef BOOL(WINAPI *PFN_DrvStrokePath)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                                        POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
typedef BOOL(WINAPI *PFN_DrvFillPath)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                                      MIX mix, FLONG flOptions);
typedef BOOL(WINAPI *PFN_DrvStrokeAndFillPath)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                                               BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill,
                                               POINTL *pptlBrushOrg, MIX mixFill, FLONG flOptions);
typedef BOOL(WINAPI *PFN_DrvRealizeBrush)(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *psoMask,
                                          XLATEOBJ *pxlo, ULONG iHatch);
typedef ULONG(WINAPI *PFN_DrvGetGlyphMode)(DHPDEV dhpdev, FONTOBJ *pfo);

/* ---- the engine's services ----------------------------------------------------------------- */
PLAPI HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
PLAPI HBITMAP WINAPI EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
/* Makes the surface the device's and records the drawing it hooks. */
PLAPI BOOL WINAPI EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
PLAPI BOOL WINAPI EngDeleteSurface(HSURF hsurf);
PLAPI SURFOBJ *WINAPI EngLockSurface(HSURF hsurf);
PLAPI void WINAPI EngUnlockSurface(SURFOBJ *pso);
PLAPI HPALETTE WINAPI EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                                       FLONG flBlue);
PLAPI BOOL WINAPI EngDeletePalette(HPALETTE hpal);
/* Fills a rectangle of a bitmap surface with a colour. */
PLAPI BOOL WINAPI EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor);
/* The engine's blits, any ROP4 with a mask; on a device surface the
 * rectangle is read with the driver's DrvCopyBits and written back. */
PLAPI BOOL WINAPI EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                            RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                            ROP4 rop4);
PLAPI BOOL WINAPI EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                   XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                                   RECTL *prclSrc, POINTL *pptlMask, ULONG iMode, BRUSHOBJ *pbo, DWORD rop4);
PLAPI PVOID WINAPI EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag);
PLAPI void WINAPI EngFreeMem(PVOID pv);
PLAPI PVOID WINAPI EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize);
/* The glyph set of cChars single bytes from nFirstChar in a code page
 * (0: the ANSI code page); freed with EngFreeMem. */
PLAPI FD_GLYPHSET *WINAPI EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
PLAPI void WINAPI EngDeletePath(PATHOBJ *ppo);

PLAPI PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj);
/* The driver's realisation: DrvRealizeBrush runs once per brush. */
PLAPI PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo);
PLAPI ULONG WINAPI BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo);
/* The clip as a path (one closed figure per rectangle); EngDeletePath frees it. */
PLAPI PATHOBJ *WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ *pco);
PLAPI void WINAPI PATHOBJ_vEnumStart(PATHOBJ *ppo);
PLAPI BOOL WINAPI PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd);
PLAPI void WINAPI PATHOBJ_vGetBounds(PATHOBJ *ppo, PRECTFX prectfx);
PLAPI void WINAPI STROBJ_vEnumStart(STROBJ *pstro);
PLAPI BOOL WINAPI STROBJ_bEnum(STROBJ *pstro, ULONG *pc, PGLYPHPOS *ppgpos);
PLAPI ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ *pfo, ULONG iMode, ULONG cGlyph, HGLYPH *phg, PVOID *ppvGlyph);
PLAPI IFIMETRICS *WINAPI FONTOBJ_pifi(FONTOBJ *pfo);
PLAPI XFORMOBJ *WINAPI FONTOBJ_pxoGetXform(FONTOBJ *pfo);
PLAPI ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor);
PLAPI ULONG WINAPI XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal);
PLAPI BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ *pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);
PLAPI ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ *pxo, XFORML *pxform);

#endif /* PL_WINDDI_H */
