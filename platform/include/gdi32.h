/*
 * gdi32.h - the layer's GDI: device contexts (memory, screen, window and
 * printer DCs), pens, brushes, fonts, palettes, bitmaps, regions, a
 * software rasteriser with Windows' pixel rules and its 256 raster
 * operations, DIBs both ways, text through the machine's font table, and
 * the printing calls that drive a printer driver (winddi.h).
 *
 * The screen is the machine profile's display ([Display] BitsPerPixel,
 * Dpi, Width, Height; 32 bits, 96 dpi, 1024 x 768 by default); a depth of
 * 8 makes it a palette device.  Windows export CreateIcon, GetIconInfo and
 * DestroyIcon from user32; here they live with the bitmaps they are made
 * of.  Coordinates are MM_TEXT: one logical unit is one device pixel.
 */
#ifndef PL_GDI32_H
#define PL_GDI32_H

#include "wintypes.h"
#include "gdi/structs.h"

/* ---- GetDeviceCaps indexes ---------------------------------------------- */
#define DRIVERVERSION 0   /* version of the device driver            */
#define TECHNOLOGY 2      /* DT_* kind of device                     */
#define HORZSIZE 4        /* width of the display area, mm           */
#define VERTSIZE 6        /* height of the display area, mm          */
#define HORZRES 8         /* width, pixels                           */
#define VERTRES 10        /* height, pixels                          */
#define BITSPIXEL 12      /* bits per pixel                          */
#define PLANES 14         /* colour planes                           */
#define NUMBRUSHES 16     /* device brushes                          */
#define NUMPENS 18        /* device pens                             */
#define NUMFONTS 22       /* device fonts                            */
#define NUMCOLORS 24      /* entries of the device's colour table, -1 over 8 bits */
#define CURVECAPS 28      /* CC_* bits                               */
#define LINECAPS 30       /* LC_* bits                               */
#define POLYGONALCAPS 32  /* PC_* bits                               */
#define TEXTCAPS 34       /* TC_* bits                               */
#define CLIPCAPS 36       /* CP_* bits                               */
#define RASTERCAPS 38     /* RC_* bits                               */
#define ASPECTX 40        /* relative width of a pixel               */
#define ASPECTY 42        /* relative height of a pixel              */
#define ASPECTXY 44       /* relative diagonal of a pixel            */
#define LOGPIXELSX 88     /* pixels per logical inch, horizontally   */
#define LOGPIXELSY 90     /* pixels per logical inch, vertically     */
#define SIZEPALETTE 104   /* entries of the system palette (0: no palette device) */
#define NUMRESERVED 106   /* reserved entries of the system palette  */
#define COLORRES 108      /* colour resolution, bits per pixel       */
#define PHYSICALWIDTH 110   /* printer: paper width, pixels          */
#define PHYSICALHEIGHT 111  /* printer: paper height, pixels         */
#define PHYSICALOFFSETX 112 /* printer: left margin, pixels          */
#define PHYSICALOFFSETY 113 /* printer: top margin, pixels           */
#define SCALINGFACTORX 114  /* printer: scaling factor, x            */
#define SCALINGFACTORY 115  /* printer: scaling factor, y            */
#define VREFRESH 116        /* display: refresh rate                 */
#define DESKTOPVERTRES 117  /* display: desktop height               */
#define DESKTOPHORZRES 118  /* display: desktop width                */
#define SHADEBLENDCAPS 120  /* SB_* bits                             */

/* TECHNOLOGY values. */
#define DT_PLOTTER 0    /* vector plotter     */
#define DT_RASDISPLAY 1 /* raster display     */
#define DT_RASPRINTER 2 /* raster printer     */
#define DT_METAFILE 5   /* metafile           */

/* RASTERCAPS bits. */
#define RC_BITBLT 1         /* transfers bitmaps                        */
#define RC_BANDING 2        /* needs banding                            */
#define RC_SCALING 4        /* scaling                                  */
#define RC_BITMAP64 8       /* bitmaps over 64 KB                       */
#define RC_DI_BITMAP 0x0080 /* SetDIBits / GetDIBits                    */
#define RC_PALETTE 0x0100   /* a palette device                         */
#define RC_DIBTODEV 0x0200  /* SetDIBitsToDevice                        */
#define RC_STRETCHBLT 0x0800 /* StretchBlt                              */
#define RC_STRETCHDIB 0x2000 /* StretchDIBits                           */

/* ---- colours ------------------------------------------------------------ */
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i))) /* entry i of the DC's palette */
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))            /* nearest colour of the palette */
#define CLR_INVALID 0xFFFFFFFF /* failure of a colour call */

/* ---- stock objects (GetStockObject) --------------------------------------- */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

/* GetObjectType / GetCurrentObject kinds. */
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11

/* ---- modes -------------------------------------------------------------- */
/* Background modes. */
#define TRANSPARENT 1
#define OPAQUE 2
/* Binary raster operations (SetROP2), 1..16. */
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
/* Ternary raster operations (ROP3 in the high word, Windows' encoding). */
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define NOMIRRORBITMAP 0x80000000 /* BitBlt: do not mirror under LAYOUT_RTL */
#define MAKEROP4(fore, back) (DWORD)((((back) << 8) & 0xFF000000) | (fore))
/* Polygon fill modes. */
#define ALTERNATE 1
#define WINDING 2
/* StretchBlt modes. */
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
/* Mapping modes (only MM_TEXT is built). */
#define MM_TEXT 1
/* Layouts. */
#define LAYOUT_RTL 0x00000001                       /* right to left         */
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008 /* blits not mirrored   */
#define GDI_ERROR 0xFFFFFFFFL

/* Text alignment (SetTextAlign). */
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

/* ExtTextOut options. */
#define ETO_OPAQUE 0x0002      /* fill the rectangle with the background colour */
#define ETO_CLIPPED 0x0004     /* clip to the rectangle                         */
#define ETO_GLYPH_INDEX 0x0010 /* the string holds glyph indexes                */
#define ETO_RTLREADING 0x0080  /* right-to-left reading order                   */
#define ETO_PDY 0x2000         /* lpDx holds x,y pairs                          */

/* ---- pens and brushes ---------------------------------------------------- */
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

#define HS_HORIZONTAL 0 /* ----- */
#define HS_VERTICAL 1   /* ||||| */
#define HS_FDIAGONAL 2  /* \\\\\ */
#define HS_BDIAGONAL 3  /* ///// */
#define HS_CROSS 4      /* +++++ */
#define HS_DIAGCROSS 5  /* xxxxx */

typedef struct tagLOGPEN {
  UINT lopnStyle;     /* PS_*                              */
  POINT lopnWidth;    /* x: width in pixels; y unused      */
  COLORREF lopnColor; /* colour                            */
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
  UINT lbStyle;      /* BS_*                                        */
  COLORREF lbColor;  /* colour (BS_SOLID, BS_HATCHED); DIB_*_COLORS for DIB patterns */
  ULONG_PTR lbHatch; /* HS_* style, bitmap handle or packed DIB      */
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

/* ---- DIBs ----------------------------------------------------------------- */
/* Colour use of a DIB's colour table. */
#define DIB_RGB_COLORS 0 /* the colour table holds RGBQUADs           */
#define DIB_PAL_COLORS 1 /* the colour table holds palette indexes (WORD) */

/* biCompression. */
#define BI_RGB 0L       /* uncompressed                              */
#define BI_RLE8 1L      /* run-length 8 bits (not read)              */
#define BI_RLE4 2L      /* run-length 4 bits (not read)              */
#define BI_BITFIELDS 3L /* uncompressed with colour masks            */

/* CreateDIBitmap. */
#define CBM_INIT 0x04L /* initialise the bitmap with the bits given */

/* A colour table entry of a DIB with an info header. */
typedef struct tagRGBQUAD {
  BYTE rgbBlue;     /* blue      */
  BYTE rgbGreen;    /* green     */
  BYTE rgbRed;      /* red       */
  BYTE rgbReserved; /* zero      */
} RGBQUAD;

/* A colour table entry of a DIB with a core header. */
typedef struct tagRGBTRIPLE {
  BYTE rgbtBlue;  /* blue  */
  BYTE rgbtGreen; /* green */
  BYTE rgbtRed;   /* red   */
} RGBTRIPLE;

/* The 40-byte info header of a DIB. */
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;         /* 40 (108, 124 for the longer headers)  */
  LONG biWidth;         /* pixels                              */
  LONG biHeight;        /* rows; positive: bottom-up           */
  WORD biPlanes;        /* 1                                   */
  WORD biBitCount;      /* 1, 4, 8, 16, 24 or 32               */
  DWORD biCompression;  /* BI_RGB or BI_BITFIELDS              */
  DWORD biSizeImage;    /* bytes of the bits, may be 0         */
  LONG biXPelsPerMeter; /* resolution, not used                */
  LONG biYPelsPerMeter;
  DWORD biClrUsed;      /* colour-table entries, 0: by the bit count */
  DWORD biClrImportant; /* not used                            */
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

/* The 12-byte core header of a DIB. */
typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;    /* 12                 */
  WORD bcWidth;    /* pixels             */
  WORD bcHeight;   /* rows, bottom-up    */
  WORD bcPlanes;   /* 1                  */
  WORD bcBitCount; /* 1, 4, 8 or 24      */
} BITMAPCOREHEADER;

/* CIE coordinates of the longer headers' end points (2.30 fixed point). */
typedef struct tagCIEXYZ {
  LONG ciexyzX;
  LONG ciexyzY;
  LONG ciexyzZ;
} CIEXYZ;
typedef struct tagCIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
} CIEXYZTRIPLE;

/* The 108-byte header: the info header with colour masks and colour space. */
typedef struct {
  DWORD bV4Size;          /* 108                                      */
  LONG bV4Width;
  LONG bV4Height;
  WORD bV4Planes;
  WORD bV4BitCount;
  DWORD bV4V4Compression; /* BI_RGB or BI_BITFIELDS                   */
  DWORD bV4SizeImage;
  LONG bV4XPelsPerMeter;
  LONG bV4YPelsPerMeter;
  DWORD bV4ClrUsed;
  DWORD bV4ClrImportant;
  DWORD bV4RedMask;       /* BI_BITFIELDS: the bits of each colour     */
  DWORD bV4GreenMask;
  DWORD bV4BlueMask;
  DWORD bV4AlphaMask;
  DWORD bV4CSType;        /* colour space (not used)                   */
  CIEXYZTRIPLE bV4Endpoints;
  DWORD bV4GammaRed;
  DWORD bV4GammaGreen;
  DWORD bV4GammaBlue;
} BITMAPV4HEADER, *PBITMAPV4HEADER;

/* The 124-byte header: the 108-byte one with intent and profile. */
typedef struct {
  DWORD bV5Size;          /* 124                                      */
  LONG bV5Width;
  LONG bV5Height;
  WORD bV5Planes;
  WORD bV5BitCount;
  DWORD bV5Compression;
  DWORD bV5SizeImage;
  LONG bV5XPelsPerMeter;
  LONG bV5YPelsPerMeter;
  DWORD bV5ClrUsed;
  DWORD bV5ClrImportant;
  DWORD bV5RedMask;
  DWORD bV5GreenMask;
  DWORD bV5BlueMask;
  DWORD bV5AlphaMask;
  DWORD bV5CSType;
  CIEXYZTRIPLE bV5Endpoints;
  DWORD bV5GammaRed;
  DWORD bV5GammaGreen;
  DWORD bV5GammaBlue;
  DWORD bV5Intent;        /* rendering intent (not used)               */
  DWORD bV5ProfileData;   /* profile offset (not used)                 */
  DWORD bV5ProfileSize;
  DWORD bV5Reserved;
} BITMAPV5HEADER, *PBITMAPV5HEADER;

/* A DIB's header and its colour table. */
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader; /* header            */
  RGBQUAD bmiColors[1];       /* colour table      */
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

/* The header of a .bmp file (packed: 14 bytes). */
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;      /* "BM"                                  */
  DWORD bfSize;     /* bytes of the file                     */
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;  /* offset of the bits from the file start */
} BITMAPFILEHEADER;
#pragma pack(pop)

/* A palette entry. */
typedef struct tagPALETTEENTRY {
  BYTE peRed;   /* red         */
  BYTE peGreen; /* green       */
  BYTE peBlue;  /* blue        */
  BYTE peFlags; /* PC_ flags   */
} PALETTEENTRY, *LPPALETTEENTRY;

/* A logical palette. */
typedef struct tagLOGPALETTE {
  WORD palVersion;             /* 0x300               */
  WORD palNumEntries;          /* entries             */
  PALETTEENTRY palPalEntry[1]; /* palNumEntries entries */
} LOGPALETTE, *LPLOGPALETTE;

/* What GetObjectW tells of a bitmap. */
typedef struct tagBITMAP {
  LONG bmType;       /* 0                                   */
  LONG bmWidth;      /* pixels                              */
  LONG bmHeight;     /* rows                                */
  LONG bmWidthBytes; /* bytes of one row (a multiple of 2)  */
  WORD bmPlanes;     /* 1                                   */
  WORD bmBitsPixel;  /* bits per pixel                      */
  LPVOID bmBits;     /* null (not a DIB section)            */
} BITMAP, *LPBITMAP, *PBITMAP;

/* The parts of an icon (GetIconInfo makes new bitmaps the caller deletes). */
typedef struct _ICONINFO {
  BOOL fIcon;      /* TRUE: an icon, FALSE: a cursor        */
  DWORD xHotspot;  /* hot spot: the centre for an icon      */
  DWORD yHotspot;
  HBITMAP hbmMask; /* AND mask, 1 bit per pixel             */
  HBITMAP hbmColor; /* XOR image in the device's format      */
} ICONINFO, *PICONINFO;

/* ---- regions --------------------------------------------------------------- */
/* CombineRgn modes. */
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
/* Region kinds answered by the region calls. */
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

/* ---- fonts and text ---------------------------------------------------------- */
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255
#define JOHAB_CHARSET 130
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define RUSSIAN_CHARSET 204
#define BALTIC_CHARSET 186
#define MAC_CHARSET 77

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define OUT_TT_ONLY_PRECIS 7
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3

/* Font types of EnumFontFamilies. */
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

/* TEXTMETRIC tmPitchAndFamily bits. */
#define TMPF_FIXED_PITCH 0x01 /* set for a VARIABLE pitch font (Windows' naming) */
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

/* NEWTEXTMETRIC ntmFlags. */
#define NTM_REGULAR 0x00000040
#define NTM_BOLD 0x00000020
#define NTM_ITALIC 0x00000001
#define NTM_TT_OPENTYPE 0x00040000

typedef struct tagTEXTMETRICW {
  LONG tmHeight;           /* cell height: ascent + descent          */
  LONG tmAscent;           /* above the baseline                     */
  LONG tmDescent;          /* below the baseline                     */
  LONG tmInternalLeading;  /* cell height less the em height         */
  LONG tmExternalLeading;  /* space the face suggests between rows   */
  LONG tmAveCharWidth;     /* average width (of 'x' for Latin faces) */
  LONG tmMaxCharWidth;     /* widest glyph                           */
  LONG tmWeight;           /* FW_*                                   */
  LONG tmOverhang;         /* extra width of simulated bold          */
  LONG tmDigitizedAspectX; /* dpi the face was realised for          */
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;       /* first character of the face            */
  WCHAR tmLastChar;        /* last character                         */
  WCHAR tmDefaultChar;     /* drawn for characters the face lacks    */
  WCHAR tmBreakChar;       /* word break (space)                     */
  BYTE tmItalic;           /* non-zero: italic                       */
  BYTE tmUnderlined;       /* non-zero: underlined                   */
  BYTE tmStruckOut;        /* non-zero: struck out                   */
  BYTE tmPitchAndFamily;   /* TMPF_* and FF_* bits                   */
  BYTE tmCharSet;          /* *_CHARSET                              */
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

/* TEXTMETRICW with the TrueType facts EnumFontFamilies gives. */
typedef struct tagNEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;      /* NTM_* bits                      */
  UINT ntmSizeEM;      /* em square of the design          */
  UINT ntmCellHeight;  /* cell height in design units      */
  UINT ntmAvgWidth;    /* average width in design units    */
} NEWTEXTMETRICW, *PNEWTEXTMETRICW, *LPNEWTEXTMETRICW;

/* Unicode and code-page coverage of a face. */
typedef struct tagFONTSIGNATURE {
  DWORD fsUsb[4]; /* Unicode subset bits    */
  DWORD fsCsb[2]; /* code page bits         */
} FONTSIGNATURE, *PFONTSIGNATURE, *LPFONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

#define LF_FULLFACESIZE 64 /* units of a full face name */

typedef struct tagENUMLOGFONTW {
  LOGFONTW elfLogFont;                /* the font as a LOGFONTW        */
  WCHAR elfFullName[LF_FULLFACESIZE]; /* full name ("DejaVu Sans Bold") */
  WCHAR elfStyle[LF_FACESIZE];        /* style ("Regular", "Bold")      */
} ENUMLOGFONTW, *LPENUMLOGFONTW;

typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];       /* script of the charset ("Western") */
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

typedef int(CALLBACK *FONTENUMPROCW)(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM);

/* TranslateCharsetInfo. */
#define TCI_SRCCHARSET 1  /* lpSrc is a charset (as a pointer value) */
#define TCI_SRCCODEPAGE 2 /* lpSrc is a code page                    */
#define TCI_SRCFONTSIG 3  /* lpSrc points to a code-page bit field   */
typedef struct tagCHARSETINFO {
  UINT ciCharset;      /* *_CHARSET      */
  UINT ciACP;          /* ANSI code page */
  FONTSIGNATURE fs;    /* its code-page bit in fsCsb[0] */
} CHARSETINFO, *LPCHARSETINFO;

/* ---- printing --------------------------------------------------------------- */
typedef struct _DOCINFOW {
  int cbSize;            /* sizeof(DOCINFOW)                          */
  LPCWSTR lpszDocName;   /* the job's document name                   */
  LPCWSTR lpszOutput;    /* a file to print to, or null               */
  LPCWSTR lpszDatatype;  /* the data type, or null ("RAW")            */
  DWORD fwType;          /* DI_* flags                                */
} DOCINFOW, *LPDOCINFOW;
typedef struct _DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
} DOCINFOA, *LPDOCINFOA;

#define SP_ERROR (-1)         /* a printing call failed */
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

/* Escapes of ExtEscape answered by GDI itself. */
#define QUERYESCSUPPORT 8 /* does the driver answer an escape */

#ifdef __cplusplus
static_assert(sizeof(TEXTMETRICW) == 60, "TEXTMETRICW");
static_assert(sizeof(ENUMLOGFONTW) == 284, "ENUMLOGFONTW");
static_assert(sizeof(DOCINFOW) == (sizeof(void *) == 8 ? 40 : 20), "DOCINFOW");
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPCOREHEADER) == 12, "DIB headers");
static_assert(sizeof(BITMAPV4HEADER) == 108 && sizeof(BITMAPV5HEADER) == 124, "DIB headers");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER");
static_assert(sizeof(LOGBRUSH) == (sizeof(void *) == 8 ? 16 : 12), "LOGBRUSH");
#endif

/* ======================================================================== */
/* Device contexts.  A memory DC starts with a 1 x 1 monochrome bitmap
 * selected, so CreateCompatibleBitmap on a fresh one is monochrome; the
 * screen ("DISPLAY") has the profile's depth.  CreateDCW(NULL or
 * "WINSPOOL", printer, NULL, DEVMODE) makes a printer DC over the
 * printer's driver (docs/ARCHITECTURE.md, "Printer DCs"). */
PLAPI HDC WINAPI CreateCompatibleDC(HDC hdc);
PLAPI HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW *pdm);
PLAPI HDC WINAPI CreateDCA(LPCSTR pwszDriver, LPCSTR pwszDevice, LPCSTR pszPort, const void *pdm);
PLAPI BOOL WINAPI DeleteDC(HDC hdc);
PLAPI HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW *lpdm);
PLAPI int WINAPI SaveDC(HDC hdc);
PLAPI BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
PLAPI int WINAPI GetDeviceCaps(HDC hdc, int index);
PLAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
PLAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
PLAPI DWORD WINAPI GetObjectType(HGDIOBJ h);
PLAPI BOOL WINAPI DeleteObject(HGDIOBJ h);
PLAPI int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv);
PLAPI int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv);
PLAPI HGDIOBJ WINAPI GetStockObject(int i);
PLAPI BOOL WINAPI GdiFlush(void);

PLAPI DWORD WINAPI SetLayout(HDC hdc, DWORD l);
PLAPI DWORD WINAPI GetLayout(HDC hdc);
PLAPI int WINAPI SetMapMode(HDC hdc, int iMode);
PLAPI int WINAPI GetMapMode(HDC hdc);
PLAPI BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
PLAPI BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppoint);
PLAPI BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
PLAPI BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
PLAPI BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint);
PLAPI BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
PLAPI BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
PLAPI BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt);
PLAPI BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c);
PLAPI BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c);
PLAPI BOOL WINAPI GetDCOrgEx(HDC hdc, LPPOINT lppt);

PLAPI COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
PLAPI COLORREF WINAPI GetTextColor(HDC hdc);
PLAPI COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
PLAPI COLORREF WINAPI GetBkColor(HDC hdc);
PLAPI int WINAPI SetBkMode(HDC hdc, int mode);
PLAPI int WINAPI GetBkMode(HDC hdc);
PLAPI int WINAPI SetROP2(HDC hdc, int rop2);
PLAPI int WINAPI GetROP2(HDC hdc);
PLAPI int WINAPI SetPolyFillMode(HDC hdc, int mode);
PLAPI int WINAPI GetPolyFillMode(HDC hdc);
PLAPI int WINAPI SetStretchBltMode(HDC hdc, int mode);
PLAPI int WINAPI GetStretchBltMode(HDC hdc);
PLAPI UINT WINAPI SetTextAlign(HDC hdc, UINT align);
PLAPI UINT WINAPI GetTextAlign(HDC hdc);
PLAPI int WINAPI SetTextCharacterExtra(HDC hdc, int extra);
PLAPI int WINAPI GetTextCharacterExtra(HDC hdc);
PLAPI COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color);
PLAPI COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color);
PLAPI COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color);

/* Pens and brushes. */
PLAPI HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
PLAPI HPEN WINAPI CreatePenIndirect(const LOGPEN *plpen);
PLAPI HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH *plbrush, DWORD cStyle,
                               const DWORD *pstyle);
PLAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color);
PLAPI HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
PLAPI HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
PLAPI HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH *plbrush);
PLAPI HBRUSH WINAPI CreateDIBPatternBrushPt(const void *lpPackedDIB, UINT iUsage);

/* Palettes. */
PLAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal);
PLAPI HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
PLAPI UINT WINAPI RealizePalette(HDC hdc);
PLAPI UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY *pPalEntries);
PLAPI UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY *pPalEntries);
PLAPI UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color);
PLAPI UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);

/* Bitmaps.  A packed DIB handed to CreateDIBitmap, SetDIBits,
 * StretchDIBits or a DIB pattern brush has its header checked before
 * anything is read: size 12, 40, 108 or 124; planes 1; 1, 4, 8, 16, 24
 * or 32 bits; BI_RGB or BI_BITFIELDS (16 and 32 bits); at most 2^bits
 * colours; non-zero sides; bits of at most 256 MB (ERROR_INVALID_PARAMETER
 * otherwise, nothing read). */
PLAPI HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits);
PLAPI HBITMAP WINAPI CreateBitmapIndirect(const BITMAP *pbm);
PLAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
PLAPI HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                                    const BITMAPINFO *pbmi, UINT iUsage);
PLAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
                           UINT ColorUse);
/* lpvBits null: fills the header (biSizeImage and, at 16/32 bits with
 * BI_BITFIELDS, the masks) and answers the bitmap's rows. */
PLAPI int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                           UINT usage);
PLAPI LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
PLAPI LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void *pvBits);
PLAPI int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                               int SrcWidth, int SrcHeight, const void *lpBits, const BITMAPINFO *lpbmi, UINT iUsage,
                               DWORD rop);
PLAPI int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                   UINT StartScan, UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi,
                                   UINT ColorUse);
PLAPI COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
PLAPI COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
PLAPI BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color);

/* Drawing.  Fills leave out their right and bottom edges, lines their
 * last pixel, as Windows draws them. */
PLAPI BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
PLAPI BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
PLAPI BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                             int ySrc, int wSrc, int hSrc, DWORD rop);
PLAPI BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                          HBITMAP hbmMask, int xMask, int yMask, DWORD rop);
/* Copies every pixel of the source but those of colour crTransparent. */
PLAPI BOOL WINAPI TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                                 int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
PLAPI BOOL WINAPI GdiTransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                                    int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
PLAPI BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
PLAPI BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
PLAPI BOOL WINAPI LineTo(HDC hdc, int x, int y);
PLAPI BOOL WINAPI Polyline(HDC hdc, const POINT *apt, int cpt);
PLAPI BOOL WINAPI Polygon(HDC hdc, const POINT *apt, int cpt);
PLAPI BOOL WINAPI PolyPolygon(HDC hdc, const POINT *apt, const INT *asz, int csz);
PLAPI BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
PLAPI BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
PLAPI BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
PLAPI BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
PLAPI BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn);
PLAPI BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h);

/* Regions and clipping. */
PLAPI HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
PLAPI HRGN WINAPI CreateRectRgnIndirect(const RECT *lprect);
PLAPI HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2);
PLAPI HRGN WINAPI CreateEllipticRgnIndirect(const RECT *lprect);
PLAPI HRGN WINAPI CreatePolygonRgn(const POINT *pptl, int cPoint, int iMode);
PLAPI BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
PLAPI int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
PLAPI int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
PLAPI int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
PLAPI BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
PLAPI BOOL WINAPI RectInRegion(HRGN hrgn, const RECT *lprect);
PLAPI BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
PLAPI int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
PLAPI int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
PLAPI int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
PLAPI int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
PLAPI int WINAPI OffsetClipRgn(HDC hdc, int x, int y);
PLAPI int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
/* 1 and a copy in hrgn, 0 when the DC has no clip region, -1 on error. */
PLAPI int WINAPI GetClipRgn(HDC hdc, HRGN hrgn);
PLAPI BOOL WINAPI PtVisible(HDC hdc, int x, int y);
PLAPI BOOL WINAPI RectVisible(HDC hdc, const RECT *lprect);

/* Fonts and text.  Faces come from the machine's font table (profile
 * [Fonts] and [FontSubstitutes]); glyphs are monochrome with whole-pixel
 * advances; a glyph a face lacks is taken from the linked face. */
PLAPI HFONT WINAPI CreateFontIndirectW(const LOGFONTW *lplf);
PLAPI HFONT WINAPI CreateFontIndirectA(const LOGFONTA *lplf);
PLAPI HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                               DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                               DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                               LPCWSTR pszFaceName);
PLAPI BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
PLAPI BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
PLAPI BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCWSTR lpString, UINT c,
                              const INT *lpDx);
PLAPI BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCSTR lpString, UINT c,
                              const INT *lpDx);
PLAPI BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
PLAPI BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
PLAPI BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
PLAPI BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                        LPINT lpnDx, LPSIZE lpSize);
PLAPI BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
PLAPI BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
PLAPI int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
PLAPI BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
PLAPI BOOL WINAPI GetCharWidthW(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
PLAPI int WINAPI GetTextCharset(HDC hdc);
PLAPI int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam);
PLAPI int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam,
                                     DWORD dwFlags);
PLAPI BOOL WINAPI TranslateCharsetInfo(DWORD *lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags);

/* Printing: the document calls of a printer DC, in Windows' order with
 * the driver's document events (winddiui.h) and DDI calls (winddi.h). */
PLAPI int WINAPI StartDocW(HDC hdc, const DOCINFOW *lpdi);
PLAPI int WINAPI StartDocA(HDC hdc, const DOCINFOA *lpdi);
PLAPI int WINAPI EndDoc(HDC hdc);
PLAPI int WINAPI StartPage(HDC hdc);
PLAPI int WINAPI EndPage(HDC hdc);
PLAPI int WINAPI AbortDoc(HDC hdc);
PLAPI int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

/* Icons (CreateIconIndirect copies both bitmaps). */
PLAPI HICON WINAPI CreateIcon(HINSTANCE hInstance, int nWidth, int nHeight, BYTE cPlanes, BYTE cBitsPixel,
                              const BYTE *lpbANDbits, const BYTE *lpbXORbits);
PLAPI HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
PLAPI BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
PLAPI BOOL WINAPI DestroyIcon(HICON hIcon);

#endif /* PL_GDI32_H */
