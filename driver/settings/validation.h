/*
 * validation.h - making a DEVMODE and a PrinterDataBlock consistent with
 * the model before a job uses them: a paper the model prints, installable
 * options and model settings that are options of the description file
 * with their rules applied, page-order items that agree with their
 * layouts, and the model's rules on the output setting.  Changed items
 * are collected in a list of the engine's kind (inline room and growth
 * step kRoomChanged, rule_AddIdToList): `changed` points at the caller's
 * room and `count` holds the ids in it.
 */
#ifndef PDRV_VALIDATION_H
#define PDRV_VALIDATION_H

#include "rule_engine.h"

namespace pdrv {

/* Results of rule_FixUpSettings. */
inline constexpr int kFixUpInvalid = 0;   /* the final rule check fails            */
inline constexpr int kFixUpFailed = 1;    /* failure, or nothing checked           */
inline constexpr int kFixUpUnchanged = 3; /* passes, nothing changed (or no text)  */
inline constexpr int kFixUpChanged = 4;   /* passes, items changed, *text not empty */

/* A range list of rule_CheckItemRanges: inclusive DDMID pairs. */
struct ItemRange {
  WORD first, last;
};
/* The message of the changed items: string `stringId` of the resource
 * module with the list of changed items inserted, or (kFixUpBareList) the
 * list alone; `unitFlags` are the pages' unit flags for sizes. */
inline constexpr INT32 kFixUpBareList = -3;
struct FixUpMessage {
  INT32 stringId; /* resource string, or kFixUpBareList */
  DWORD unitFlags; /* unit flags of the sizes            */
};

/* rule_FixUpSettings: the whole sequence; *text (when given) receives a
 * new GlobalAlloc'd message with result 4. */
int rule_FixUpSettings(BOOL checkPaper, HMODULE module, HANDLE printer, DriverContext *context, DEVMODEW *settings,
                       BYTE *printerData, const FixUpMessage *message, WCHAR **text);
/* rule_FixPaper: makes dmPaperSize valid; 0 valid or fixed, 1 failure. */
int rule_FixPaper(BOOL checkPaper, HANDLE printer, const RuleContext *rc, WORD **changed, WORD *count);
/* rule_FixPaperForForm: a system form number as the model's paper; 0
 * nothing to do or done, 1 failure, 2 the form has no name. */
int rule_FixPaperForForm(HANDLE printer, const RuleContext *rc);
/* rule_CheckItemRanges: every item of the ranges checked and its rules
 * applied, then items 267, 320 and 341 derived again; 1 on failure. */
int rule_CheckItemRanges(HANDLE printer, const RuleContext *rc, WORD **changed, WORD *count, const ItemRange *ranges,
                         size_t rangeCount);
/* rule_ValidateSettings: 0 when the output setting (item 266) breaks a
 * rule of the model; nonzero when it passes or the model checks nothing. */
int rule_ValidateSettings(HANDLE printer, DriverContext *context, DEVMODEW *settings, BYTE *printerData);

}  // namespace pdrv

#endif /* PDRV_VALIDATION_H */
