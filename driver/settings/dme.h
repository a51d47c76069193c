/*
 * dme.h - the DEVMODE defaults of the model configuration: how the public
 * fields an application fills with Windows values (DMBIN_, DMMEDIA_, DM_
 * bits) are taken over by the driver.
 *
 * The rules are read once per driver context from the section "DME,1" of
 * the model configuration file into a DmeDefaults object: per field
 * whether it is merged, what stands for an unknown value, and which
 * driver value a Windows value stands for; and the paper table's formdb
 * mode.  The object is read-only after loading.
 */
#ifndef PDRV_DME_H
#define PDRV_DME_H

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* Indexes of the six field records. */
inline constexpr WORD kDmeFields = 0;     /* dmFields (6)         */
inline constexpr WORD kDmeCollate = 1;    /* dmCollate (18)       */
inline constexpr WORD kDmeResolution = 2; /* print quality (14)   */
inline constexpr WORD kDmeBin = 3;        /* dmDefaultSource (13) */
inline constexpr WORD kDmeMedia = 4;      /* dmMediaType (24)     */
inline constexpr WORD kDmeColor = 5;      /* dmColor (15)         */
inline constexpr WORD kDmeRecordCount = 6;

/* Results of the accessors. */
inline constexpr int kDmeOk = 1;          /* success                     */
inline constexpr int kDmeNull = -1;       /* null object or argument     */
inline constexpr int kDmeBadIndex = -2;   /* index the call does not take */
inline constexpr int kDmeFieldFailed = -5; /* a field read or write failed */

/* One Windows value and the driver value it stands for. */
struct DmePair {
  DWORD driverValue;  /* the driver's value                  */
  DWORD windowsValue; /* the Windows value                   */
  BYTE differs;       /* driverValue != windowsValue          */
};

/* The rules of one public field. */
struct DmeField {
  WORD ddmid;        /* the field's item                          */
  INT32 found;       /* 1 when any key of the field was read      */
  SHORT merge;       /* merge setting (-1: none)                  */
  WORD defaultValue; /* value for an unknown Windows value (0: none) */
  SHORT mode;        /* mode setting (-1: none)                   */
  SHORT windowsValue; /* 1: use the built-in Windows value map    */
  WORD pairCount;    /* pairs in use                              */
  WORD pairRoom;     /* pairs allocated                           */
  DmePair *pairs;    /* the value pairs, or null                  */
};

/* The DME section of one model. */
struct DmeDefaults {
  INT32 sectionFound; /* 1 when the file has the section      */
  INT32 formDbMode;   /* low byte of the formdb mode value     */
  DmeField *fields;   /* kDmeRecordCount records               */
  WORD count;         /* kDmeRecordCount                       */
};

/* dme_Load: the rules of section "DME,<section>" of the model
 * configuration file at `path`.  Null when the file does not exist or
 * memory runs out; a file without the section gives an object with the
 * initial records and sectionFound 0.  Values that are not numbers are
 * ignored. */
DmeDefaults *dme_Load(const WCHAR *path, int section);
/* dme_Free: releases the object; 1, -1 for null.  dme_Destroy: TRUE when
 * dme_Free answered 1. */
int dme_Free(DmeDefaults *dme);
BOOL dme_Destroy(DmeDefaults *dme);
/* dme_IsPresent: the section was found (0 for null). */
BOOL dme_IsPresent(const DmeDefaults *dme);
/* dme_GetFormDbMode: true when the formdb mode is 1. */
BOOL dme_GetFormDbMode(const DmeDefaults *dme);
/* dme_GetMergeSetting: the merge value of records 1-4 (kDmeBadIndex for
 * another); dme_GetModeSetting: the mode value of records 2 and 5. */
int dme_GetMergeSetting(const DmeDefaults *dme, WORD index, SHORT *value);
int dme_GetModeSetting(const DmeDefaults *dme, WORD index, SHORT *value);
/* dme_MapWindowsValue: the driver value of Windows value `value`: a
 * differing pair with that Windows value first, then any pair with it,
 * then the record's nonzero default, else the value itself.  1, or -1
 * for null arguments. */
int dme_MapWindowsValue(const DmeField *record, DWORD value, DWORD *driverValue);
/* dme_ConvertWindowsValues: maps the collate, bin and media fields of
 * `devmode` in place (each written back in the type and size its read
 * reported).  1; -5 when a read or write fails; -1 for null. */
int dme_ConvertWindowsValues(const DmeDefaults *dme, DEVMODEW *devmode);
/* dme_AdjustFields: `fields` with the DM_ bits of record 0's pairs
 * cleared (Windows value 1) or set (2).  1, -1 for null. */
int dme_AdjustFields(const DmeDefaults *dme, DWORD fields, DWORD *out);
/* dme_ComputeMergeFields: the dmFields bits to merge: dme_AdjustFields,
 * then DM_COLLATE by the collate merge setting (0 clear, 1 set, 2 set
 * only when `collate` maps to 0, other: unchanged) and the resolution,
 * bin and media bits set for merge setting 1, else cleared.  1, or the
 * first failing code. */
int dme_ComputeMergeFields(const DmeDefaults *dme, DWORD fields, DWORD collate, DWORD *out);

}  // namespace pdrv

#endif /* PDRV_DME_H */
