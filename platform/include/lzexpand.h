/*
 * lzexpand.h - lz32.dll of the platform layer: files of the classic
 * compressed format (lz32/lzdecode.h) read as their expanded bytes.
 *
 * LZOpenFileA opens a file for reading (OF_READ: a compressed file reads
 * expanded, any other as it is) or creates one for writing (OF_CREATE);
 * LZCopy copies a read handle's bytes to a write handle and answers the
 * number written; LZClose closes either.  Errors are the LZERROR_ values.
 */
#ifndef PL_LZEXPAND_H
#define PL_LZEXPAND_H

#include "kernel32.h"
#include "wintypes.h"

#define LZERROR_BADINHANDLE (-1)  /* not a handle of LZOpenFile; a file not opened */
#define LZERROR_BADOUTHANDLE (-2) /* the destination is no write handle            */
#define LZERROR_READ (-3)         /* the source is short or malformed               */
#define LZERROR_WRITE (-4)        /* the destination could not be written           */
#define LZERROR_GLOBALLOC (-5)    /* the expanded size is too large                 */
#define LZERROR_BADVALUE (-7)     /* a style LZOpenFileA does not take              */
#define LZERROR_UNKNOWNALG (-8)   /* a compression method other than 'A'            */

#ifndef OF_CREATE
#define OF_CREATE 0x00001000
#endif

#ifdef __cplusplus
extern "C" {
#endif

PLAPI INT WINAPI LZOpenFileA(LPSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle);
PLAPI LONG WINAPI LZCopy(INT hfSource, INT hfDest);
PLAPI void WINAPI LZClose(INT hFile);

#ifdef __cplusplus
}
#endif

#endif /* PL_LZEXPAND_H */
