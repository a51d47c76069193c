/*
 * gdi32.h - the least of GDI the system needs so far: memory device
 * contexts compatible with the screen, logical palettes, device-dependent
 * bitmaps set from DIBs and read back, and icons made from two bitmaps.
 *
 * Every object is a block of memory of this process: no screen or
 * window system is behind a DC.  The screen is a 32-bit true-colour
 * device (planes 1, 32 bits per pixel, pixels as BGRX).  Windows exports
 * CreateIcon, GetIconInfo and DestroyIcon from user32; here they live
 * with the bitmaps they are made of.
 */
#ifndef PL_GDI32_H
#define PL_GDI32_H

#include "wintypes.h"

/* GetDeviceCaps indexes. */
#define BITSPIXEL 12  /* bits per pixel      */
#define PLANES 14     /* colour planes       */
#define NUMCOLORS 24  /* entries of the device's colour table, -1 over 8 bits */
#define SIZEPALETTE 104 /* entries of the system palette (0: no palette device) */

/* SetDIBits colour use. */
#define DIB_RGB_COLORS 0 /* the colour table holds RGBQUADs */
#define DIB_PAL_COLORS 1 /* the colour table holds palette indexes */

/* biCompression. */
#define BI_RGB 0L /* uncompressed */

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
  DWORD biSize;         /* 40                                  */
  LONG biWidth;         /* pixels                              */
  LONG biHeight;        /* rows; positive: bottom-up           */
  WORD biPlanes;        /* 1                                   */
  WORD biBitCount;      /* 1, 4, 8, 16, 24 or 32               */
  DWORD biCompression;  /* BI_RGB                              */
  DWORD biSizeImage;    /* bytes of the bits, may be 0         */
  LONG biXPelsPerMeter; /* resolution, not used                */
  LONG biYPelsPerMeter;
  DWORD biClrUsed;      /* colour-table entries, 0: by the bit count */
  DWORD biClrImportant; /* not used                            */
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

/* The 12-byte core header of a DIB. */
typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;    /* 12                 */
  WORD bcWidth;    /* pixels             */
  WORD bcHeight;   /* rows, bottom-up    */
  WORD bcPlanes;   /* 1                  */
  WORD bcBitCount; /* 1, 4, 8 or 24      */
} BITMAPCOREHEADER;

/* A DIB's header and its colour table. */
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader; /* header            */
  RGBQUAD bmiColors[1];       /* colour table      */
} BITMAPINFO, *LPBITMAPINFO;

/* A palette entry. */
typedef struct tagPALETTEENTRY {
  BYTE peRed;   /* red         */
  BYTE peGreen; /* green       */
  BYTE peBlue;  /* blue        */
  BYTE peFlags; /* PC_ flags   */
} PALETTEENTRY;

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
} BITMAP, *LPBITMAP;

/* The parts of an icon (GetIconInfo makes new bitmaps the caller deletes). */
typedef struct _ICONINFO {
  BOOL fIcon;      /* TRUE: an icon, FALSE: a cursor        */
  DWORD xHotspot;  /* hot spot: the centre for an icon      */
  DWORD yHotspot;
  HBITMAP hbmMask; /* AND mask, 1 bit per pixel             */
  HBITMAP hbmColor; /* XOR image in the device's format      */
} ICONINFO, *PICONINFO;

PLAPI HDC WINAPI CreateCompatibleDC(HDC hdc);
PLAPI BOOL WINAPI DeleteDC(HDC hdc);
PLAPI int WINAPI GetDeviceCaps(HDC hdc, int index);
PLAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
PLAPI BOOL WINAPI DeleteObject(HGDIOBJ h);
PLAPI int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv);

PLAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal);
PLAPI HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
PLAPI UINT WINAPI RealizePalette(HDC hdc);
PLAPI UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY *pPalEntries);

PLAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
PLAPI HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits);
PLAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
                           UINT ColorUse);
PLAPI LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);

PLAPI HICON WINAPI CreateIcon(HINSTANCE hInstance, int nWidth, int nHeight, BYTE cPlanes, BYTE cBitsPixel,
                              const BYTE *lpbANDbits, const BYTE *lpbXORbits);
PLAPI BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
PLAPI BOOL WINAPI DestroyIcon(HICON hIcon);

#endif /* PL_GDI32_H */
