/*
 * settings_blocks.h - sizes, header words and layout of the driver's three
 * caller-owned settings blocks.
 *
 * Job settings travel as a SettingsBlock: the driver's DEVMODE of 1576
 * bytes (PrivateDevmode: the public DEVMODEW followed by the private part)
 * directly followed by the ExtensionBlock.  The DEVMODE handed to the
 * rendering library at CREATEDC time carries a DevmodeTrailer after the
 * SettingsBlock.  Printer-level settings live in the separate
 * PrinterDataBlock.  Every block is little-endian and read or written only
 * through the item core (item_value.h) or the byte helpers (pl/le.h); the
 * structures below fix sizes and offsets, they are not cast onto buffers.
 */
#ifndef PDRV_SETTINGS_BLOCKS_H
#define PDRV_SETTINGS_BLOCKS_H

#include <stddef.h>

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* Block sizes in bytes. */
inline constexpr DWORD kPublicDevmodeSize = 220;      /* DEVMODEW, items 1-25            */
inline constexpr DWORD kPrivatePartSize = 1356;       /* items 257-471, 1281-1376        */
inline constexpr DWORD kPrivateDevmodeSize = 1576;    /* public + private part           */
inline constexpr DWORD kExtensionBlockSize = 3976;    /* items 1793-1887                 */
inline constexpr DWORD kSettingsBlockSize = 5552;     /* PrivateDevmode + ExtensionBlock */
inline constexpr DWORD kDevmodeTrailerSize = 24;      /* trailer after a SettingsBlock   */
inline constexpr DWORD kDevmodeWithTrailerSize = 5576; /* SettingsBlock + trailer        */
inline constexpr DWORD kPrinterDataBlockSize = 5432;  /* items 4097-8214                 */

/* Offset of the ExtensionBlock inside a SettingsBlock (location 1 base). */
inline constexpr DWORD kExtensionBlockOffset = kPrivateDevmodeSize;
/* Offset of the DevmodeTrailer inside the 5576-byte DEVMODE. */
inline constexpr DWORD kDevmodeTrailerOffset = kSettingsBlockSize;

/* Layout marks every current block carries. */
inline constexpr WORD kLayoutVersion = 21048;  /* dmDriverVersion, items 257, 1793, 8204 */
inline constexpr WORD kLayoutRevision = 8592;  /* items 258, 8203                       */
inline constexpr WORD kPrinterDataSizeMark = 5432; /* item 8202: the block's own size  */

/* Public header as the driver writes it, and what the value checks accept. */
inline constexpr WORD kDevmodeSpecVersion = 0x0401;        /* dmSpecVersion (1025)           */
inline constexpr WORD kDriverExtra = 1356;                 /* dmDriverExtra, plain DEVMODE   */
inline constexpr WORD kDriverExtraWithTrailer = 5356;      /* dmDriverExtra with the trailer */
inline constexpr WORD kAcceptedDmSizes[] = {220, 212, 1576}; /* dmSize values accepted      */
inline constexpr WORD kAcceptedDriverExtras[] = {1356, 5356}; /* dmDriverExtra accepted     */

/* Header of the private part (offsets from the DEVMODE's start). */
inline constexpr DWORD kPrivVersionOffset = 220;  /* item 257, uint16: kLayoutVersion      */
inline constexpr DWORD kPrivRevisionOffset = 222; /* item 258, uint16: kLayoutRevision     */
inline constexpr DWORD kPrivModelNameOffset = 224; /* item 259, 32 UTF-16 units: model name */
inline constexpr DWORD kPrivModelNameUnits = 32;   /* room of item 259 in units    */

/* ExtensionBlock header (offset from the ExtensionBlock's start). */
inline constexpr DWORD kExtVersionOffset = 0;     /* item 1793, uint16: kLayoutVersion */

/* PrinterDataBlock header. */
inline constexpr DWORD kPdSizeOffset = 0;         /* item 8202, uint16: 5432            */
inline constexpr DWORD kPdVersionOffset = 2;      /* item 8204, uint16: kLayoutVersion  */
inline constexpr DWORD kPdRevisionOffset = 4;     /* item 8203, uint16: kLayoutRevision */

/* The driver's DEVMODE: public part, then the private part. */
struct PrivateDevmode {
  DEVMODEW pub;                  /* public fields, items 1-25    */
  BYTE priv[kPrivatePartSize];   /* private part, items 257-471  */
};

/* Job settings as copied, stored and sent to the rendering library. */
struct SettingsBlock {
  PrivateDevmode dm;                /* location 0                */
  BYTE ext[kExtensionBlockSize];    /* location 1, the ExtensionBlock */
};

/* The trailer at offset 5552 of the 5576-byte DEVMODE.  It is present
 * when dmSize + dmDriverExtra == 5576 and its size word reads 24. */
struct DevmodeTrailer {
  WORD size;            /* 24                                           */
  WORD paperSize;       /* dmPaperSize, when item 387 is set, else 0    */
  WORD formPaperId;     /* paper id of that paper's form, or 0          */
  WORD margins[4];      /* the paper's four margins, or 0               */
  WORD reserved;        /* 0                                            */
  DWORD paperTableInUse; /* 1 when the paper table is in use            */
  DWORD colourEnforced; /* 1 when the model configuration enforces item 270 */
};

/* The whole DEVMODE handed over at CREATEDC time. */
struct DevmodeWithTrailer {
  SettingsBlock settings; /* 5552 bytes    */
  DevmodeTrailer trailer; /* at 5552       */
};

/* Printer-level settings (stored as the printer value PrinterData). */
struct PrinterDataBlock {
  BYTE bytes[kPrinterDataBlockSize]; /* location 2 */
};

/* Absolute offsets of the trailer's fields in the 5576-byte DEVMODE. */
inline constexpr DWORD kTrailerSizeOffset = 5552;           /* uint16 size, 24       */
inline constexpr DWORD kTrailerPaperSizeOffset = 5554;      /* uint16 dmPaperSize    */
inline constexpr DWORD kTrailerFormPaperIdOffset = 5556;    /* uint16 form's paper id */
inline constexpr DWORD kTrailerMarginsOffset = 5558;        /* 4 x uint16 margins    */
inline constexpr DWORD kTrailerReservedOffset = 5566;       /* uint16, 0             */
inline constexpr DWORD kTrailerPaperTableOffset = 5568;     /* uint32 table in use   */
inline constexpr DWORD kTrailerColourEnforcedOffset = 5572; /* uint32 270 enforced   */

static_assert(kPublicDevmodeSize == sizeof(DEVMODEW), "public part");
static_assert(kPrivateDevmodeSize == kPublicDevmodeSize + kPrivatePartSize, "PrivateDevmode");
static_assert(kSettingsBlockSize == kPrivateDevmodeSize + kExtensionBlockSize, "SettingsBlock");
static_assert(kDevmodeWithTrailerSize == kSettingsBlockSize + kDevmodeTrailerSize, "trailer");
static_assert(kDriverExtra == kPrivateDevmodeSize - kPublicDevmodeSize, "dmDriverExtra");
static_assert(kDriverExtraWithTrailer == kDevmodeWithTrailerSize - kPublicDevmodeSize, "dmDriverExtra");
static_assert(kPrinterDataSizeMark == kPrinterDataBlockSize, "size mark");
static_assert(sizeof(PrivateDevmode) == kPrivateDevmodeSize && offsetof(PrivateDevmode, priv) == 220, "PrivateDevmode");
static_assert(sizeof(SettingsBlock) == kSettingsBlockSize && offsetof(SettingsBlock, ext) == 1576, "SettingsBlock");
static_assert(sizeof(DevmodeTrailer) == kDevmodeTrailerSize, "DevmodeTrailer");
static_assert(sizeof(DevmodeWithTrailer) == kDevmodeWithTrailerSize, "DevmodeWithTrailer");
static_assert(sizeof(PrinterDataBlock) == kPrinterDataBlockSize, "PrinterDataBlock");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, size) == kTrailerSizeOffset, "trailer size");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, paperSize) == kTrailerPaperSizeOffset, "paper size");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, formPaperId) == kTrailerFormPaperIdOffset, "form id");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, margins) == kTrailerMarginsOffset, "margins");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, reserved) == kTrailerReservedOffset, "reserved");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, paperTableInUse) == kTrailerPaperTableOffset, "table");
static_assert(offsetof(DevmodeWithTrailer, trailer) + offsetof(DevmodeTrailer, colourEnforced) == kTrailerColourEnforcedOffset, "colour");

}  // namespace pdrv

#endif /* PDRV_SETTINGS_BLOCKS_H */
