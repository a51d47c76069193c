/*
 * dctx_papers.h - the driver context's paper answers: the papers of a
 * paper item matched by code, size or name, the size extents of a paper
 * node, the size of an item's default paper, and the dmFields bits the
 * model supports on the running Windows version.
 *
 * Thin wrappers over the queries of ddd_query.h with the driver
 * context's conventions (driver_context.h): 1 success, 0 failure with an
 * error code (kDctx*) in the last argument when one is given.
 */
#ifndef PDRV_DCTX_PAPERS_H
#define PDRV_DCTX_PAPERS_H

#include "driver_context.h"

namespace pdrv {

/* Criteria of dctx_FindPaperOption. */
inline constexpr int kPaperByCode = 1; /* the paper code equals `wanted.code`         */
inline constexpr int kPaperBySize = 2; /* first size pair within 1 mm (SizesMatch)   */
inline constexpr int kPaperByName = 3; /* the paper's name equals `wanted.name`       */

/* A paper option of a paper item. */
struct DctxPaperOption {
  WORD code;   /* paper code (kind-10 id)            */
  WORD width;  /* 0.1 mm, the first size pair        */
  WORD length; /* 0.1 mm                             */
  WCHAR *name; /* owned copy of the paper's name, or null */
};

/* dctx_FindPaperOption: the first option of paper item `ddmid` (8) whose
 * linked paper matches `wanted` by `criterion`; the result's name is a
 * new text (dctx_FreePaperOption).  Error 2 when none matches, 1 for a
 * bad argument (criterion 3 without a name). */
int dctx_FindPaperOption(DriverContext *context, WORD ddmid, int criterion, const DctxPaperOption *wanted,
                         DctxPaperOption *result, int *error);
void dctx_FreePaperOption(DctxPaperOption *option);
/* dctx_GetPaperExtents: from the kind-10 node of `code`: the minimum
 * printable pair plus both margin pairs, and the maximum printable pair
 * plus both margin pairs, per dimension (0.1 mm). */
BOOL dctx_GetPaperExtents(DriverContext *context, WORD code, WORD *minWidth, WORD *minLength, WORD *maxWidth,
                          WORD *maxLength);
/* dctx_GetDefaultPaperSize: the first size pair of the paper linked to
 * the default option of item `ddmid`. */
int dctx_GetDefaultPaperSize(DriverContext *context, WORD ddmid, WORD *width, WORD *length, int *error);
/* dctx_GetDevmodeFields: the DM_ bits the model supports on the running
 * Windows version for `selector`; 1, or 0 when the version is none of
 * the four known codes or cannot be read. */
int dctx_GetDevmodeFields(DriverContext *context, DWORD *fields, DWORD selector);

}  // namespace pdrv

#endif /* PDRV_DCTX_PAPERS_H */
