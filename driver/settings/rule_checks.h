/*
 * rule_checks.h - the paper, source and bin checks of the constraint
 * engine, and the built-in item links.
 *
 * Paper checks answer whether the selected paper fits the user-size
 * limits of a source, bin, feed or option; they never change a setting
 * and name the items that take part in the result's detail word.  The
 * built-in links are the dependencies between items that no rule node
 * of the description file expresses.
 */
#ifndef PDRV_RULE_CHECKS_H
#define PDRV_RULE_CHECKS_H

#include "rule_engine.h"

namespace pdrv {

/* The settings the paper checks compare, as read. */
struct PaperSettings {
  UINT32 paper;         /* 262, or item 8 when 262 holds 267        */
  UINT32 source;        /* 265, or item 13 (see rule_ReadPaperSettings) */
  UINT32 secondSource;  /* 389                                      */
  UINT32 secondSwitch;  /* 1313                                     */
  UINT32 thirdSource;   /* 333                                      */
  UINT32 thirdSwitch;   /* 332                                      */
  UINT32 bin;           /* 266                                      */
  UINT32 feedA;         /* 410                                      */
  UINT32 feedB;         /* 411                                      */
};

/* Paper check kind of a rule flags word (bits 10-13). */
inline WORD rule_CheckKind(WORD flags) { return (flags >> 10) & 0xF; }

/* 1 when every item was read, 0 at the first that cannot be (the bits of
 * the items read so far stay set in *bits). */
int rule_ReadPaperSettings(const RuleContext *rc, const ItemChange *change, PaperSettings *out, WORD *bits);
/* Size of a paper id: 256 the user size (1863, 1864), user-defined ids
 * their slot's items, others the paper node's first pair.  1 or 0. */
int rule_GetPaperSize(const RuleContext *rc, UINT32 paper, WORD *width, WORD *length);
int rule_GetCustomPaperSize(const RuleContext *rc, UINT32 paper, WORD *width, WORD *length);
/* Slot of a user-defined paper id (262-266: 0-4, 287-301: 5-19), -1 otherwise. */
int rule_CustomPaperSlot(UINT32 paper);
/* The user size 256 or a user-defined paper id (the item core's
 * ddm_IsUserPaper, which the rendering library's build does not carry). */
BOOL rule_IsUserPaper(UINT32 paper);
/* 0 found, 7 the node accepts no user sizes, 1 failure. */
WORD rule_GetSourceSizeLimits(DriverContext *context, WORD kind, WORD id, WORD *minWidth, WORD *minLength,
                              WORD *maxWidth, WORD *maxLength);
/* Adds the fixed items of the flags' paper check kind (step 20). */
WORD rule_AddCheckItems(WORD flags, WORD **list, WORD *count);
/* 1 does not fit (rule matches), 0 fits or does not run, 2 failure. */
WORD rule_CheckPaperLimits(WORD mode, const RuleContext *rc, const ItemChange *change, const DddNode *rule,
                           WORD *detail);
/* 1 outside its paper's range, 0 inside or not applicable, 2 failure. */
WORD rule_CheckCustomSizeRange(WORD mode, const RuleContext *rc, const ItemChange *change, const DddNode *rule);
/* Operator 9: 9 outside, 10 inside or not a user paper, 1 failure. */
WORD rule_CheckUserSizeLimits(const RuleContext *rc, const ItemChange *change, WORD limitsId, WORD *bits);
/* Operators 7, 8, 10-12: 9 mismatch (bits), 10 fits, 1 failure. */
WORD rule_CheckUserPaperFitsSource(const RuleContext *rc, const ItemChange *change, const DddElement *condition,
                                   WORD *bits);
/* True when the mode filter skips a rule of these flags. */
BOOL rule_IsFiltered(WORD mode, WORD flags);

/* ---- Layout fit (not in the rendering library's build) ---- */

/* rule_GetPrintableSize: the printable size of `paper` in 0.1 mm.  A user
 * paper: its size minus both margin pairs of its paper node, each side
 * then clamped (compared unsigned) to at most the node's maximum and at
 * least its minimum printable size; any other paper: the node's minimum
 * printable size.  0, or 1 when the size or the node is missing or an
 * argument is null. */
WORD rule_GetPrintableSize(const RuleContext *rc, UINT32 paper, INT32 *width, INT32 *length);
/* rule_CheckLayoutFit: whether the page layout of item 296 fits the
 * papers of items 8 and 262 (only while item 321 is 1 and item 1281 is
 * not 0).  0 fits or not applicable (*items null), 13 or 14 does not fit
 * (*items a GlobalAlloc'd zero-terminated list of the items 8, 262, 296,
 * 1281, 263 without the changed one; the caller frees it), 1 failure,
 * null argument or out of memory.  Products are computed in 64 bits. */
WORD rule_CheckLayoutFit(const RuleContext *rc, const ItemChange *change, WORD **items);

/* ---- Built-in links ---- */

/* What the links ask of the driver core; the library that carries the
 * engine binds them (rule_SetLinkServices).  Unbound entries answer as
 * noted. */
struct RuleLinkServices {
  int (*isModernWindows)(void);                           /* 1, 0, -1 failure (unbound: -1)   */
  int (*findStamp)(const WCHAR *name);                    /* 1 a stored stamp (unbound: 0)    */
  int (*countStamps)(int *count);                         /* 1 and the count (unbound: 0)     */
  int (*special334)(DriverContext *context, WORD *value); /* 1 enforced, its value (unbound: 0) */
  int (*isComServerAvailable)(HANDLE printer);            /* 1, 0, -1 failure (unbound: 0)    */
  int (*isJobMonitorAvailable)(void);                     /* 1 or 0 (unbound: 0)              */
};
/* Installs services (null: none) and answers the previous ones. */
const RuleLinkServices *rule_SetLinkServices(const RuleLinkServices *services);
/* The services installed now, or null. */
const RuleLinkServices *rule_GetLinkServices(void);

/* 6 no link, 1 error, 0 handled. */
WORD rule_GetLinkedItems(HANDLE printer, const RuleContext *rc, const ItemChange *change,
                         const RuleResult *previous, RuleResult *result, WORD **changedList, WORD *changedCount);
WORD rule_AddDependentItems(WORD ddmid, RuleResult *result);
BOOL rule_IsJobMonitorEnabled(DriverContext *context);

}  // namespace pdrv

#endif /* PDRV_RULE_CHECKS_H */
