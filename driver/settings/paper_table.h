/*
 * paper_table.h - the paper table and the system forms.
 *
 * A printer's papers come from the description file (item 8) and from
 * the print system's forms (EnumFormsW level 1).  When the model
 * configuration switches it on (formdb mode 1 and item 5201), the driver
 * context holds a PaperTable: the description file's papers first (each
 * with the form that is its paper), then the system forms within the
 * user-defined paper's size limits, with paper ids 512, 513, ...  This
 * module also holds the form helpers used without a table and the
 * access to the 20 user-defined paper slots of the PrinterDataBlock.
 *
 * Table sizes are in 1/1000 mm; sizes handed back are in 0.1 mm (the
 * stored value / 100, truncated).
 */
#ifndef PDRV_PAPER_TABLE_H
#define PDRV_PAPER_TABLE_H

#include <stddef.h>

#include "driver_context.h"
#include "winspool.h"

namespace pdrv {

/* Results of the table operations. */
inline constexpr int kFdbOk = 1;          /* success                             */
inline constexpr int kFdbNoContext = -1;  /* null driver context                 */
inline constexpr int kFdbNoTable = -2;    /* the context has no table            */
inline constexpr int kFdbNotFound = -3;   /* no entry matches, index out of range */
inline constexpr int kFdbFailed = -100;   /* bad argument or failure             */

/* Results of the form helpers. */
inline constexpr int kFormOk = 1;         /* success                             */
inline constexpr int kFormBeyond = 2;     /* the number is beyond the list       */
inline constexpr int kFormNone = 3;       /* the forms cannot be enumerated      */
inline constexpr int kFormNoMemory = 10;  /* bad argument or out of memory       */

inline constexpr WORD kPaperNameUnits = 64;   /* room of an entry's name, terminator included */
inline constexpr WORD kFirstFormPaperId = 512; /* paper id of the first appended form */

/* One paper of the table. */
struct PaperEntry {
  WORD formNumber;              /* 1-based form number; 0 the user size  */
  WCHAR name[kPaperNameUnits];  /* name, cut to 63 units, zero-padded    */
  DWORD width;                  /* 1/1000 mm                             */
  DWORD length;                 /* 1/1000 mm                             */
  WORD paperId;                 /* the value of item 8 for this paper    */
  DWORD area[4];                /* imageable left, top, right, bottom    */
};

/* The table a driver context holds. */
struct PaperTable {
  PaperEntry *entries; /* dddCount + formCount entries (room: capacity) */
  WORD dddCount;       /* description-file papers, first               */
  WORD formCount;      /* appended system forms                        */
};

/* Kinds of fdb_GetCount. */
inline constexpr int kCountDdd = 1;        /* description-file papers             */
inline constexpr int kCountForms = 2;      /* appended forms                      */
inline constexpr int kCountAll = 3;        /* all entries                         */
inline constexpr int kCountNoUserSize = 4; /* all less one when a form-0 entry exists */
/* Key and result kinds of fdb_Lookup / fdb_GetEntry / fdb_GetList. */
inline constexpr int kPaperId = 1;    /* WORD paper id                                   */
inline constexpr int kFormNumber = 2; /* WORD form number                                */
inline constexpr int kPaperName = 3;  /* key: const WCHAR *; result: const WCHAR * (entry) */
inline constexpr int kPaperSize = 4;  /* UINT64: length(0.1 mm) << 32 | width(0.1 mm)    */

/* fdb_Load: builds the table of the context (any old table is freed
 * first).  1 also when the table is not enabled (none built); -1 null
 * context; -100 a null printer or block, or a failure (then no table). */
int fdb_Load(HANDLE printer, DriverContext *context, const BYTE *printerData);
/* fdb_Free: frees the table; 1 (also without one), -1 null context. */
int fdb_Free(DriverContext *context);
BOOL fdb_IsLoaded(const DriverContext *context);
/* fdb_IsEnabled: 0 unless both are given and the DME section sets formdb
 * mode 1; then item 5201 (0 when its read fails). */
BOOL fdb_IsEnabled(const DriverContext *context, const BYTE *printerData);
int fdb_GetCount(const DriverContext *context, WORD *count, int kind);
/* fdb_Lookup: the first entry whose paper id (key kind 1, key a WORD*),
 * form number (2, WORD*) or name (3, const WCHAR*, exact) equals the key;
 * `result` by result kind: WORD* (1, 2), const WCHAR ** (3), UINT64* (4). */
int fdb_Lookup(const DriverContext *context, int keyKind, const void *key, int resultKind, void *result);
/* fdb_GetEntry: the same results for the entry at 0-based `index`. */
int fdb_GetEntry(const DriverContext *context, int index, int resultKind, void *result);
/* fdb_GetList: a new GlobalAlloc'd buffer of one element per entry: kind
 * 1 paper ids, 2 form numbers (WORD), 3 names (64 units), 4 sizes (two
 * INT32: width, length in 0.1 mm).  With `include` 0 the form-0 entries
 * are left out; with 1 they are kept and *userSize points at the first
 * such element (null when none). */
int fdb_GetList(const DriverContext *context, int kind, void **buffer, DWORD *bytes, int include,
                void **userSize);
/* fdb_GetPaperGeometry: in 0.1 mm: size (width, length), printable
 * (right - left, bottom - top), margins A (left, length - bottom) and B
 * (width - right, top).  -3 for an unknown paper id. */
int fdb_GetPaperGeometry(const DriverContext *context, WORD paperId, LONG size[2], LONG printable[2],
                         LONG marginsA[2], LONG marginsB[2]);

/* fdb_EnumSystemForms: EnumFormsW level 1 into a new GlobalAlloc'd
 * buffer (*forms, *needed bytes, *count forms).  1, 3 when the size query
 * does not answer ERROR_INSUFFICIENT_BUFFER or the fill fails, 10 when
 * memory runs out or an argument is null. */
int fdb_EnumSystemForms(HANDLE printer, FORM_INFO_1W **forms, DWORD *needed, DWORD *count);
/* The system forms as a kept preparation read them (printer_cache.h; the
 * spooler's change identifier moves with every change of the forms). */
struct KeptForms {
  FORM_INFO_1W *list = nullptr; /* fdb_EnumSystemForms' buffer (owned) */
  DWORD bytes = 0;              /* its size                             */
  DWORD count = 0;              /* forms in it                          */
};
/* fdb_EnumSystemFormsOf: a new copy of the context's kept forms when it
 * has them (names pointing into the copy), else fdb_EnumSystemForms. */
int fdb_EnumSystemFormsOf(HANDLE printer, const DriverContext *context, FORM_INFO_1W **forms, DWORD *needed,
                          DWORD *count);
/* The system forms of one call (fdb_EnumSystemFormsOf), freed with it. */
struct SystemForms {
  FORM_INFO_1W *list = nullptr; /* the forms, or null          */
  DWORD count = 0;              /* their number                */
  int rc = kFormNone;           /* fdb_EnumSystemForms' answer */
  explicit SystemForms(HANDLE printer, const DriverContext *context = nullptr);
  ~SystemForms();
  SystemForms(const SystemForms &) = delete;
  SystemForms &operator=(const SystemForms &) = delete;
  BOOL ok() const { return rc == kFormOk; }
};
/* fdb_IsBuiltinForm: form `number` (1-based) exists and is FORM_BUILTIN. */
BOOL fdb_IsBuiltinForm(HANDLE printer, WORD number);
/* fdb_CopyFormName: a new GlobalAlloc'd copy of form `number`'s name. 1,
 * 2 beyond the list, 3 no forms, 10 bad argument or no memory.
 * fdb_GetFormName: that copy, or null. */
int fdb_CopyFormName(HANDLE printer, WORD number, WCHAR **name);
WCHAR *fdb_GetFormName(HANDLE printer, WORD number);
/* fdb_IsDddPaper / fdb_FormToPaperId: the same for a printer, through a
 * driver context opened for it (10 when it cannot be opened). */
BOOL fdb_IsDddPaper(HANDLE printer, WORD paperId);
int fdb_FormToPaperId(HANDLE printer, WORD number, WORD *paperId);
/* fdb_IsDddPaperOf: the description file of `context` has `paperId` as
 * an option of item 8. */
BOOL fdb_IsDddPaperOf(DriverContext *context, WORD paperId);
/* fdb_FormToPaperIdOf: the model's paper for form `number`: the same
 * number when the form is built-in and the description file has it as a
 * paper id, else the paper option whose name is the form's name.  1; 10
 * when the form has no name; else the failure of the option walk. */
int fdb_FormToPaperIdOf(HANDLE printer, DriverContext *context, WORD number, WORD *paperId);

/* ---- user-defined paper slots ---- */

/* devm_FindCustomPaperSlot: for a user-defined paper id (the number at
 * `value` in `type`): the slot's width, length and name DDMIDs (5889 + n,
 * 5909 + n, 5929 + n) and its default name in `name` (`cchName` units,
 * cut to fit).  TRUE; 0 when the value is no user-defined paper id. */
BOOL devm_FindCustomPaperSlot(const void *value, WORD type, WORD *widthId, WORD *lengthId, WORD *nameId,
                              WCHAR *name, size_t cchName);

/* A paper as the merge resolves it. */
struct PaperRecord {
  WORD paperId;       /* dmPaperSize value           */
  WORD width;         /* 0.1 mm                      */
  WORD length;        /* 0.1 mm                      */
  const WCHAR *name;  /* name, or null               */
  WORD widthType;     /* types the reads reported    */
  WORD lengthType;
  WORD nameType;
};
/* devm_ReadCustomPaper: the slot of the user-defined paper id at `value`:
 * its width, length and name (a pointer into the PrinterDataBlock) into
 * `record`.  TRUE when the slot exists and all three reads succeed. */
BOOL devm_ReadCustomPaper(const DEVMODEW *devmode, const BYTE *printerData, const void *value, WORD type,
                          PaperRecord *record, WCHAR *name, size_t cchName);

}  // namespace pdrv

#endif /* PDRV_PAPER_TABLE_H */
