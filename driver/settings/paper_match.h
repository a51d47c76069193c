/*
 * paper_match.h - matching a wanted paper against the system forms and
 * the description file's papers, and the two adjustments the model
 * configuration's DME section asks for when a DEVMODE is merged.
 *
 * Sizes are in 0.1 mm; system forms measure in 1/1000 mm and are divided
 * by 100 (truncated) where they meet a paper.
 */
#ifndef PDRV_PAPER_MATCH_H
#define PDRV_PAPER_MATCH_H

#include "driver_context.h"
#include "gdi/structs.h"
#include "winspool.h"

namespace pdrv {

inline constexpr WORD kPaperChoiceUnits = 64; /* room of a paper's name */

/* A paper as the paper resolution asks for it and answers it. */
struct PaperChoice {
  WORD paperId;                   /* dmPaperSize value (form number of a form) */
  WORD width;                     /* 0.1 mm                                    */
  WORD length;                    /* 0.1 mm                                    */
  WCHAR name[kPaperChoiceUnits];  /* name, empty for none (at most 63 units)   */
};
/* Sets the name of a choice, cut to 63 units (null: none). */
void ddm_SetChoiceName(PaperChoice *choice, const WCHAR *name);

/* Modes of ddm_MatchFormByName. */
inline constexpr int kMatchByName = 1;   /* the candidate's name equals the wanted name */
inline constexpr int kMatchByNumber = 4; /* its 1-based number equals the wanted code    */

/* ddm_IsCustomPaperName: 1 when `name` begins with the stored name of one
 * of the 20 user-defined papers (items 5929-5948, compared over the
 * stored name's length, never past its field); 0 otherwise or on a
 * failed read. */
int ddm_IsCustomPaperName(const DEVMODEW *devmode, const BYTE *printerData, const WCHAR *name);
/* ddm_MatchFormByName: among `count` candidates (0-based indexes into
 * `forms`), the first one accepted by `mode` that the description file
 * also has as a paper of item 8 (by name): *answer = {form number,
 * width, length, name}, 1.  Mode 1 refuses a user-defined paper name at
 * once; mode 4 stops after its first accepted form.  0 when none. */
int ddm_MatchFormByName(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData,
                        const FORM_INFO_1W *forms, const DWORD *candidates, DWORD count, int mode,
                        const PaperChoice *wanted, PaperChoice *answer);
/* ddm_ResolvePaper: accepts (1) a wanted paper whose code is a built-in
 * form or whose name is a paper of the description file; else settles it
 * on the form named like the description file's paper of its size (1);
 * else 0. */
int ddm_ResolvePaper(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData, HANDLE printer,
                     PaperChoice *wanted);

/* ddm_SyncColorFromDme: by the DME colour mode (0: nothing): item 270 of
 * `output` becomes 0 (mode 2) or 2 for an input dmColor of 2, else 1.
 * 1; 0 when a read or write fails. */
int ddm_SyncColorFromDme(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData);
/* ddm_SyncMediaTypeFromDme: by the DME media merge setting (0:
 * nothing): the low 16 bits of dmMediaType into items 388 and 453. */
int ddm_SyncMediaTypeFromDme(DriverContext *context, DEVMODEW *devmode, BYTE *printerData);

}  // namespace pdrv

#endif /* PDRV_PAPER_MATCH_H */
