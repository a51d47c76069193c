/*
 * ddd_file.h - the reader of the model's description database (DDD files).
 *
 * Every printer model ships a DDD file: its settings items with their
 * options and defaults, papers, sources and bins, the rule nodes of the
 * constraint engine, job-header commands, pictures, text lists and preset
 * settings.  A model may name a second (chained) DDD file in its header;
 * the two are opened, searched and closed as a pair, and the index of the
 * primary file says for every node in which of the two it lies.
 *
 * The reader copies each file whole into memory at open and answers every
 * later read from that image.  Every read, skip, offset and count is
 * checked against the image: a file that sends a read outside it is
 * refused with result 1, never read past.  Strings are stored bit-inverted
 * or as references to string resources of modules named in the header.
 *
 * Results are 16-bit codes: kDddOk (0), kDddBad (1: missing argument, file
 * not loaded, bad format or a read that leaves the image), kDddNotFound
 * (2: kind without section, id not in the index, position beyond the
 * count), kDddNoMemory (4: allocation, string conversion, string cache).
 * Everything a call allocates is released by the matching free call or by
 * the call itself when it fails; ddd_LiveBlocks counts what is held.
 */
#ifndef PDRV_DDD_FILE_H
#define PDRV_DDD_FILE_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* Result codes of the reader and its queries. */
inline constexpr WORD kDddOk = 0;       /* success                                 */
inline constexpr WORD kDddBad = 1;      /* bad argument, format or read            */
inline constexpr WORD kDddNotFound = 2; /* no section, id or position              */
inline constexpr WORD kDddNoMemory = 4; /* allocation or conversion failed         */

/* Fixed places of the file. */
inline constexpr DWORD kDddHeaderSize = 224;       /* fixed file header                */
inline constexpr DWORD kDddFormatOffset = 92;      /* big-endian format version        */
inline constexpr DWORD kDddModelNameOffset = 96;   /* ANSI model name, 64 bytes        */
inline constexpr DWORD kDddChainedNameOffset = 160;/* ANSI chained file name, 64 bytes */
inline constexpr DWORD kDddDirectoryEntries = 21;  /* entries of the section directory */
inline constexpr DWORD kDddDirectoryEntrySize = 7; /* 3 bytes, uint32 offset           */
inline constexpr DWORD kDddIndexEntrySize = 7;     /* file byte, id, offset            */
inline constexpr DWORD kDddTypedValueHead = 3;     /* type byte, uint16 length         */
inline constexpr DWORD kDddConditionHead = 5;      /* DDMID, operator, second field    */
inline constexpr WORD kDddHeaderEntryEnd = 42;     /* end row of the header layout     */

/* Format versions the readers and queries test against. */
inline constexpr DWORD kDddFormat100 = 0x100;
inline constexpr DWORD kDddFormat200 = 0x200;
inline constexpr DWORD kDddFormat300 = 0x300;
inline constexpr DWORD kDddFormat400 = 0x400;
inline constexpr DWORD kDddFormat500 = 0x500;
inline constexpr DWORD kDddFormat1000 = 0x1000;
inline constexpr DWORD kDddFormat1600 = 0x1600;

/* File byte of an index entry and role of a loaded file. */
inline constexpr WORD kDddInPrimary = 2; /* index: node in the primary; role: primary */
inline constexpr WORD kDddInChained = 1; /* role of the chained file (index: any non-2) */

/* Element kinds of element arrays (codes the records carry). */
enum DddElementKind : WORD {
  kElemId = 515,        /* uint16 value                                   */
  kElemCondition = 517, /* DDMID, operator, second field, typed value     */
  kElemTriple = 518,    /* three uint16                                   */
  kElemPair = 519,      /* int16 x, int16 y                               */
  kElemString = 520,    /* DDD string                                     */
  kElemJoined = 521,    /* as 517, then a connector byte                  */
  kElemTriple2 = 526,   /* three uint16                                   */
  kElemValue = 527      /* typed value                                    */
};

/* Node kinds that are records, not file nodes. */
inline constexpr WORD kDddBlobRecord = 522;   /* uint16 length and owned bytes */
inline constexpr WORD kDddOptionRecord = 523; /* DddOptionInfo (ddd_query.h)   */

/* Stored value type that names a kind-20 value array. */
inline constexpr WORD kDddValueArrayRef = 128;

struct DddFile;

/* Four reusable decode buffers and the resource modules of one pair. */
struct DddStringSlot {
  WORD capacity;  /* bytes of buffer (at least 1024 once made) */
  BYTE *buffer;   /* owned buffer, null until first use        */
  INT32 inUse;    /* 1 while a read holds it                   */
};
struct DddStringCache {
  DddStringSlot slots[4];     /* the four buffers                          */
  INT32 resourceStrings;      /* 1: test for resource references           */
  HMODULE mainModule;         /* module 1, loaded on first use             */
  WCHAR directory[MAX_PATH];  /* folder of the primary, with its backslash */
};

/* One loaded file of a pair (caller-allocated, zeroed when unloaded). */
struct DddFile {
  const void *loaded;        /* non-null while loaded                          */
  BOOL isLoaded;             /* TRUE while loaded                              */
  BYTE *image;               /* owned copy of the whole file                   */
  DWORD size;                /* bytes of image                                 */
  DWORD pos;                 /* read position                                  */
  WORD role;                 /* kDddInPrimary or kDddInChained                 */
  DWORD contentVersion;      /* major << 24 | minor << 16 | build              */
  DWORD formatVersion;       /* big-endian uint32 at offset 92                 */
  DddFile *primary;          /* set on the chained file only                   */
  DddStringCache *cache;     /* the pair's cache (the primary's)               */
  BOOL ownsCache;            /* TRUE when this record created the cache        */
};

/* A typed value as read: numbers inline or in the image, texts owned. */
struct DddValue {
  WORD type;        /* stored value type (ItemValueType codes, 128)            */
  DWORD length;     /* value bytes: 4 for types 1 and 10, (chars+1)*2 for 6    */
  WORD count;       /* elements after ddd_ResolveValueArray, else 1 (0: none)  */
  WORD elemSize;    /* element size after ddd_ResolveValueArray, else length   */
  const BYTE *data; /* value bytes when not inline (image or owned)            */
  BYTE inl[8];      /* inline value (types 1, 10, 128 and element-527 numbers) */
  BOOL isInline;    /* TRUE: the value is inl                                  */
  BOOL owned;       /* TRUE: data is owned (texts, widened arrays)             */
};
/* The bytes of a value (inline or not); null when it has none. */
const BYTE *ddd_ValueBytes(const DddValue *v);

/* One element of an element array or a single element field. */
struct DddElement {
  WORD kind;        /* DddElementKind                                          */
  DddFile *file;    /* the file it was read from                               */
  WORD a, b, c;     /* 515: a; 518/526: a, b, c; 517/521: a DDMID, b second    */
  BYTE op;          /* 517/521: operator                                        */
  BYTE connector;   /* 521: how the condition joins the next one                */
  SHORT x, y;       /* 519: the pair                                            */
  WCHAR *text;      /* 520: decoded string (owned), null for length 0           */
  DddValue value;   /* 517/521/527: the typed value                             */
};

/* An element array: count records of one kind (count 0: no records). */
struct DddArray {
  WORD kind;           /* DddElementKind                */
  WORD count;          /* records in items              */
  DddElement *items;   /* owned records, null for none  */
};

/* A pair of limits copied from a kind-17 node: (x1,y1) and (x2,y2). */
struct DddLimits {
  SHORT x1, y1; /* first pair  */
  SHORT x2, y2; /* second pair */
};

/*
 * One node in memory.  Fields are filled in file order by kind:
 *  1      text: identification, text2: version text, text3: model name,
 *         w[0..2]: major, minor, build
 *  3, 4   text; b[0] control kind; w[0] default position; e[0] limits id;
 *         arr[0] option ids, arr[1] kind-7 positions, arr[2] kind-8
 *         positions; e[1] picture id; text2 (>= 0x400)
 *  5, 6   text; w[0] limits id; w[1]; arr[0] list entries; arr[1] ids;
 *         b[0] flag (>= 0x200); text2 (>= 0x400); lim[0] from limits
 *  7, 8   e[0] trigger (517); w[0] flags; text; arr[0] targets (521);
 *         arr[1] actions (517)
 *  9      arr[0] conditions (521); e[0] (518: a, b, picture id c)
 *  10     text; b[0]; w[0] A; w[1] C; w[2] B; w[3]; w[4]; b[1], w[5] D
 *         (>= 0x200); w[6] (>= 0x500); lim[0..3] = A, B, C, D
 *  11     text; text2; strA/strB string lists; w[0] after the data;
 *         data/dataSize raw block (full read only); values (>= 0x400)
 *  12     b[0] format; w[0]; w[1]; data/dataSize packed DIB (full read)
 *  13, 14 text; w[0] linked kind; e[0] linked id; e[1] limits id;
 *         arr[0], arr[1] rule positions (full read); value; e[2] picture
 *  15     w[0]; arr[0] (521); text command name; text2 fixed value;
 *         w[1] (>= 0x500)
 *  16     arr[0] (521); b[0]; b[1]; data/dataSize raw bytes (in the image)
 *  17     e[0], e[1] the two pairs (519)
 *  18     data/dataSize picture bytes (in the image)
 *  19     text; b[0] flag; text2 (>= 0x400)
 *  20     w[0]; b[0] value type; w[1] element size; w[2] count;
 *         data: count x size bytes (in the image)
 *  21     text; values/valueIds/valueCount: the preset settings
 *  22     w[0]; w[1]; b[0] value type; w[2] value size; b[1]; w[3]; w[4];
 *         arr[0] texts (520); arr[1] values (527)
 *  23     arr[0] (521); arr[1] (526)
 */
struct DddNode {
  WORD id;            /* node id                                          */
  WORD kind;          /* node kind                                        */
  WORD fileMarker;    /* index file byte: 2 primary, else chained         */
  DddFile *file;      /* the file it was read from                        */
  WCHAR *text;        /* first text (owned)                               */
  WCHAR *text2;       /* second text (owned)                              */
  WCHAR *text3;       /* third text (owned, header node only)             */
  BYTE b[2];          /* uint8 fields                                     */
  WORD w[7];          /* uint16 fields                                    */
  DddElement e[3];    /* single element fields                            */
  DddArray arr[3];    /* element arrays                                   */
  DddValue value;     /* typed value of an option                         */
  DddLimits lim[4];   /* limits pairs copied from kind-17 nodes           */
  WCHAR **strA;       /* kind 11: first string list (owned)               */
  WORD strACount;     /* strings in strA                                  */
  WCHAR **strB;       /* kind 11: second string list (owned)              */
  WORD strBCount;     /* strings in strB                                  */
  DddValue *values;   /* kind 11/21: typed values (owned array)           */
  WORD *valueIds;     /* kind 21: DDMID of each value (owned)             */
  WORD valueCount;    /* entries of values                                */
  const BYTE *data;   /* raw bytes (kind 11 owned, else in the image)     */
  DWORD dataSize;     /* bytes of data                                    */
  BOOL dataOwned;     /* TRUE when data is owned                          */
};

/* Picture or data blob handed to callers (node kind 522). */
struct DddBlob {
  WORD id;       /* 0 (same place as a node's id)   */
  WORD kind;     /* kDddBlobRecord (as a node's kind) */
  WORD length;   /* bytes of data (up to 65535) */
  BYTE *data;    /* owned bytes                 */
  DWORD size;    /* bytes of data as a 32-bit number (pictures may exceed 65535) */
};

/* Option record handed to callers (node kind 523). */
struct DddOptionInfo {
  WORD id;           /* 0 (same place as a node's id)            */
  WORD kind;         /* kDddOptionRecord                         */
  WCHAR *text;       /* owned copy of the option's text          */
  BYTE *value;       /* owned copy of the value (type 6: text)   */
  DWORD valueLength; /* bytes of value                           */
  WORD type;         /* value type (0: none)                     */
  DddBlob *picture;  /* owned picture blob, or null              */
};

/* Module access of resource-string references.  The default loads the
 * module with LoadLibraryExW(DONT_RESOLVE_DLL_REFERENCES |
 * LOAD_WITH_ALTERED_SEARCH_PATH), reads with LoadStringW and releases
 * with FreeLibrary; tests may wrap it to watch the loads. */
struct DddModuleOps {
  HMODULE (*load)(const WCHAR *path);                                 /* null: not loadable      */
  int (*loadString)(HMODULE module, UINT id, WCHAR *buffer, int cap); /* characters, 0: missing  */
  void (*release)(HMODULE module);                                    /* releases one load        */
};
/* Installs ops (null: the default) and answers the previous ones. */
const DddModuleOps *ddd_SetModuleOps(const DddModuleOps *ops);

/* ---- Pairs and files ---- */

/* ddd_Open: opens the DDD file at `path` (extension DDD in any case) as
 * `primary` and the chained file its header names as `chained` (both
 * zeroed by the caller).  1 for a bad extension, an unloadable file, an
 * unparsable version text or a chained name that is not a plain file
 * name; 4 for memory or a name that does not convert.  On failure both
 * records are unloaded. */
WORD ddd_Open(const WCHAR *path, DddFile *primary, DddFile *chained);
/* ddd_IsPlainFileName: true for a name the description may give a
 * companion file: not empty, no separator ('\\', '/'), no drive (':'),
 * not only dots.  Every file a description names is looked for in the
 * driver folder under such a name. */
BOOL ddd_IsPlainFileName(const WCHAR *name);
/* ddd_GetChainedName: the chained file name of a loaded primary's header
 * as a new string; 2 when the model has none. */
WORD ddd_GetChainedName(DddFile *primary, WCHAR **name);
/* ddd_ClosePair: closes the chained file, then the primary; OR of both. */
WORD ddd_ClosePair(DddFile *primary, DddFile *chained);
/* ddd_LoadFile: loads one file (read whole into an owned image);
 * `primary` null for a primary file, else the loaded primary whose cache
 * it shares.  1 not openable, empty or unreadable, 4 no memory; a failure
 * leaves the record unloaded. */
WORD ddd_LoadFile(const WCHAR *path, DddFile *file, DddFile *primary);
/* ddd_Close: releases the image (a primary also its cache and module).
 * 0 when the file was loaded, 1 when not; the record is zeroed. */
WORD ddd_Close(DddFile *file);
/* ddd_MapFile: maps an existing file read-only; the view in both outputs
 * and, when asked, its size.  TRUE on success (handles closed, the view
 * stays until UnmapViewOfFile). */
BOOL ddd_MapFile(const WCHAR *path, const void **view, const void **view2, DWORD *size);
/* The format version of the last primary opened in this process (0 none). */
DWORD ddd_GetProcessFormatVersion(void);
/* The format version that gates the fields of a node read from `file`:
 * that of its pair's primary (0 for null). */
DWORD ddd_PairFormatVersion(const DddFile *file);

/* ---- Nodes ---- */

/* ddd_ReadFileHeader: a new kind-1 node of the 224-byte header. */
WORD ddd_ReadFileHeader(DddFile *file, DddNode **node);
/* ddd_ReadNode: reads a node of `kind` at the read position of `holder`;
 * full = 1 also reads what a brief read skips.  *node is null on failure. */
WORD ddd_ReadNode(int full, DddFile *holder, DddFile *primary, DddFile *chained, WORD kind, DddNode **node);
/* ddd_FindNode: the node of `kind` and `id` through the primary's index,
 * or, with n > 0 and kind 3 or 4, the n-th option (kind 13 or 14) of that
 * item.  ddd_ReadNodeById is the same call. */
WORD ddd_FindNode(int full, DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, DddNode **node);
WORD ddd_ReadNodeById(int full, DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, DddNode **node);
/* ddd_LocateNode: where the node of (kind, id) lies, or with n > 0 the
 * n-th option of item (kind 3 or 4, id): its holder file positioned at
 * the node's start, the node kind and the index entry's file byte.
 * Results as ddd_FindNode. */
WORD ddd_LocateNode(DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, DddFile **holder,
                    WORD *nodeKind, WORD *fileByte);
/* ddd_ReadNodeByIndexIn: as ddd_ReadNodeByIndex through the index of
 * `indexFile` (the primary or the chained file of the pair). */
WORD ddd_ReadNodeByIndexIn(int full, DddFile *indexFile, DddFile *primary, DddFile *chained, WORD kind,
                           WORD position, DddNode **node);
/* ddd_SeekHeaderEntry: walks the header layout of `file` to the start of
 * `entry` (its elements, after a stored count); its element count and
 * element size (0: strings).  1 when the entry does not exist or a read
 * fails. */
WORD ddd_SeekHeaderEntry(DddFile *file, WORD entry, WORD *count, WORD *size);
/* ddd_ReadNodeByIndex: the node at 1-based `position` of the kind's
 * section (0: 1; past the count: 2). */
WORD ddd_ReadNodeByIndex(int full, DddFile *primary, DddFile *chained, WORD kind, WORD position, DddNode **node);
/* ddd_ResolveValueArray: replaces a type-128 value of `record` by the
 * values of the kind-20 node it names in `file`. */
WORD ddd_ResolveValueArray(DddFile *file, DddElement *record);
/* ddd_AllocNode: a zeroed node of `kind` (1-23, 522, 523) bound to file. */
void *ddd_AllocNode(DddFile *file, WORD kind);
/* ddd_FreeNode: releases *node with all it owns and clears *node.  kind
 * -1: the node's own kind.  0 released; 1 null pointer, null node or a
 * stored kind that differs.  A kind without a release routine (0)
 * releases the block itself. */
WORD ddd_FreeNode(void **node, int kind);
WORD ddd_FreeNode(DddNode **node, int kind = -1);
/* ddd_FreeSimpleNode: releases a node that owns nothing. */
WORD ddd_FreeSimpleNode(void **node);

/* ---- Primitives on one file (1 when not loaded or an argument is missing) ---- */

/* relative = 1 adds n (may be negative) to the read position, else sets it. */
WORD ddd_Seek(DddFile *file, int relative, INT32 n);
WORD ddd_ReadBytes(DddFile *file, void *destination, DWORD n);
WORD ddd_ReadBigEndian32(const BYTE *bytes, DWORD *out);
/* Parses "...:major.minor.build"; 0 on success. */
WORD ddd_ParseVersionText(const char *text, WORD *major, WORD *minor, WORD *build);
DWORD ddd_MakeVersion(WORD major, WORD minor, WORD build);
/* ddd_ReadString: `length` stored bytes at the position into a new UTF-16
 * string (null for length 0). */
WORD ddd_ReadString(DddFile *file, WCHAR **out, WORD length);
/* ddd_DecodeString: inverts `length` bytes (stopping at the first NUL)
 * and converts them from the ANSI code page into a new string. */
WORD ddd_DecodeString(const BYTE *stored, WORD length, WCHAR **out);
WORD ddd_ReadTypedValue(DddFile *file, DddValue *record);
WORD ddd_ReadElementArray(WORD elementKind, DddFile *file, WORD *count, DddArray *array);
/* Releases what an array owns and zeroes it. */
void ddd_FreeArray(DddArray *array);
/* Releases what a value owns and zeroes it. */
void ddd_FreeValue(DddValue *value);

/* ---- Memory of the reader ---- */

/* Zeroed block (null when out of memory); ddd_MemFree(null) is harmless. */
void *ddd_MemAlloc(size_t n);
void ddd_MemFree(void *p);
/* A new copy of a NUL-terminated text (null for null or no memory). */
WCHAR *ddd_CopyText(const WCHAR *text);
/* Blocks the reader and its queries hold right now (every thread). */
long ddd_LiveBlocks(void);

}  // namespace pdrv

#endif /* PDRV_DDD_FILE_H */
