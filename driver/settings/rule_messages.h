/*
 * rule_messages.h - what the settings pages make of the constraint
 * engine's report: number and value texts of the settings, the range
 * check of numeric controls, the first step of a page's change and the
 * texts of the resource file those need.
 *
 * Texts come from resource strings of the driver's resource module,
 * which every call that loads one takes as its first argument.  Value
 * texts are bounded by kRuleTextUnits.
 */
#ifndef PDRV_RULE_MESSAGES_H
#define PDRV_RULE_MESSAGES_H

#include "rule_engine.h"

namespace pdrv {

/* Room of a value or name text, in UTF-16 units with the terminator. */
inline constexpr int kRuleTextUnits = 128;

/* Unit flags of a range message and of the value texts. */
inline constexpr DWORD kUnitConvert = 0x1;  /* shown through uik_ConvertItemValue */
inline constexpr DWORD kUnitInch = 0x2;     /* lengths shown in inches           */
inline constexpr DWORD kUnitPageDefined = 0x4; /* a control the page defines     */
inline constexpr DWORD kUnitOneDecimal = 0x8;  /* inches with one decimal        */

/* The value-range message of a numeric control. */
struct RangeMessage {
  WCHAR name[kRuleTextUnits]; /* display name; empty: the item's own       */
  UINT titleId;               /* resource string of the title, or 0        */
  INT32 minimum;              /* lower limit                               */
  INT32 maximum;              /* upper limit                               */
  WORD type;                  /* value type for the texts                  */
  WORD integer;               /* nonzero: whole numbers                    */
  LONG divisor;               /* 1, 10 or a power of ten                   */
  DWORD unitFlags;            /* kUnit* bits, set by the page              */
  WORD unit;                  /* the control's unit                        */
  WORD decimals;              /* the control's fraction digits             */
};

/* Dialog kinds of rule_ApplyDialogChoice. */
inline constexpr WORD kDialogConflict = 1; /* the conflict dialog            */
inline constexpr WORD kDialogRange = 2;    /* the value-range message        */
inline constexpr WORD kDialogRefusal = 3;  /* a refusal the page words       */
inline constexpr WORD kDialogLayout = 4;   /* conflict dialog, then layout   */

/* ---- Number and value texts ---- */

/* rule_FormatNumber: `value` (of `type`) as text into `text` (kRuleTextUnits):
 * divisor 1 the plain number ("%d" for 2, 10; "%u" for 3, 8; 4 signed,
 * 5 unsigned; type 6 the text copied); another power of ten: with
 * `integer` the quotient, else quotient "." remainder zero-padded to the
 * divisor's digits (1005 / 100 reads "10.05").  A negative value keeps
 * its sign also when the quotient is 0.  Answers text, null for a null
 * argument, an unknown type or a divisor that is not a power of ten. */
WCHAR *rule_FormatNumber(BOOL integer, WCHAR *text, LONG divisor, WORD type, const void *value);
/* rule_FormatDecimal: the same with the separator of resource string 9241
 * (its first character; "." when the string is missing). */
WCHAR *rule_FormatDecimal(HMODULE module, BOOL integer, WCHAR *text, LONG divisor, WORD type, const void *value);
/* rule_FormatCustomSize: a size (0.1 mm) in string 703 (whole
 * millimetres) or, with kUnitInch, in string 9247 (0.01 inch with two
 * decimals, one with kUnitOneDecimal).  False when a string is missing
 * or the text does not fit. */
bool rule_FormatCustomSize(HMODULE module, WCHAR *text, WORD width, WORD length, DWORD unitFlags);
/* rule_FormatSourceRange: the user-size range of source (kind 5) or bin
 * (kind 6) `id` in string 704 (minimum width, maximum width, minimum
 * length, maximum length); false (text empty) when the node has none. */
bool rule_FormatSourceRange(HMODULE module, WCHAR *text, DriverContext *context, WORD kind, WORD id,
                            DWORD unitFlags);
/* rule_LoadFormattedString: loads string `id` (room <= 0: 1024 units) and
 * applies the n positional inserts; *out a new GlobalAlloc'd text.  True
 * only when the result is shorter than the room; otherwise *out null.  A
 * string naming an insert above n is refused. */
bool rule_LoadFormattedString(HMODULE module, WCHAR **out, int room, UINT id, int n, const WCHAR *const *inserts);
/* rule_FormatItemValue: without a value the display name of the item,
 * with one the display text of that value (source and bin values with
 * their user-size range when `withRanges`), cut at the first line break,
 * into `text` (kRuleTextUnits).  False when a node, string or setting is
 * missing. */
bool rule_FormatItemValue(BOOL withRanges, HMODULE module, const RuleContext *rc, WCHAR *text, WORD ddmid,
                          const void *value, DWORD unitFlags);
/* rule_AppendUniqueId: appends `value` to a zero-terminated list of
 * `room` places unless it is present or only the terminator's place is
 * left; 1 appended, 0 not. */
int rule_AppendUniqueId(WORD value, WORD *list, int room);

/* ---- Range check and the first step of a change ---- */

/* rule_CheckValueRange: 9 in range, 11 out of range (*dialogKind 2, the
 * message filled), 3 no value, 1 error or an item without a range. */
WORD rule_CheckValueRange(const RuleContext *rc, const ItemChange *change, RuleResult *result, WORD *dialogKind,
                          RangeMessage *message);
/* rule_CheckStampLimit: 9 for item 272; item 36865 with a printer: 3
 * while fewer than 32 stamps are stored, else 11 with dialog kind 3; 1
 * otherwise (also when the stamps cannot be counted). */
WORD rule_CheckStampLimit(HANDLE printer, const RuleContext *rc, const ItemChange *change, WORD *dialogKind);
/* rule_ApplyDialogChoice: the first step by the control's item flags
 * (1: 3; 8: range; 12: range, then dialog 1; 4, 36, 132: dialog 1; 16:
 * stamp limit; 68, 100: dialog 4; others 1).  *dialogKind starts at 1. */
WORD rule_ApplyDialogChoice(HANDLE printer, const RuleContext *rc, const ItemChange *change, RuleResult *result,
                            WORD itemFlags, WORD *dialogKind, RangeMessage *message);

/* ---- Exclusive pairs ---- */

/* One setting of a fix: the value is a GlobalAlloc'd number, or for type
 * 6 a GlobalAlloc'd pointer to a GlobalAlloc'd (empty) text. */
struct FixSetting {
  WORD ddmid;  /* the item           */
  WORD type;   /* its value type     */
  WORD size;   /* bytes of the value */
  void *value; /* the value          */
};
/* Two choices the page offers, and the settings the first one writes. */
struct DialogChoice {
  WCHAR *first;        /* text of the first choice (GlobalAlloc'd)  */
  WCHAR *second;       /* text of the second choice (GlobalAlloc'd) */
  WORD count;          /* fix settings                              */
  FixSetting *fixes;   /* GlobalAlloc'd array of `count`            */
};
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(FixSetting) == 16);
static_assert(sizeof(DialogChoice) == 32);
#endif
/* rule_FreeDialogChoice: frees every part and empties the record. */
void rule_FreeDialogChoice(DialogChoice *choice);
/* rule_CheckItemSpecialCase: for a change of items 8 (values 307-310),
 * 296 and 321 (value 1) while a stamp is set, and of 1321/1333 (nonzero)
 * while the job monitor is on and the partner is not 0: 0 with the
 * choice filled; 0 with it untouched when the change meets no pair; 1 for
 * any other item or a failed read or text; 2 out of memory (the choice
 * emptied). */
WORD rule_CheckItemSpecialCase(HMODULE module, const RuleContext *rc, const ItemChange *change,
                               DialogChoice *choice);

/* ---- Lists and messages ---- */

/* rule_ListItems: one line (string 706 applied to the display name and
 * the current value's text) for each id in order (count 0: ids is
 * zero-terminated), skipping 346, 348, 8205, 443, 342, 343, item 270
 * unless item 5202 is 1, and repeats; an item whose display name begins
 * with "!" gives an empty line.  A new GlobalAlloc'd text (possibly
 * empty) in *text; false when a string, name or value cannot be had. */
bool rule_ListItems(HMODULE module, const RuleContext *rc, const WORD *ids, WORD count, DWORD unitFlags,
                    WCHAR **text);

/* rule_ListActionItems: one line for each setting the actions of the
 * kind-7 rules `numbers` would write, each once with the value it gets
 * (a later rule whose flags word is 4 replaces an earlier value; the
 * types must agree), at most 20; never `changed`, 346, 348, 8205, 391,
 * 342, 343, nor the group 1296-1301 after its first member.  A new text
 * in *text; false when a rule, string or value cannot be had. */
bool rule_ListActionItems(HMODULE module, const RuleContext *rc, WORD changed, const WORD *numbers, WORD n,
                          DWORD unitFlags, WCHAR **text);

/*
 * The message operations.  Each public call takes the page's dialog
 * window, whose session gives the unit flags and which owns the box; a
 * window without a session answers 1 (as an error) before anything is
 * shown.  The *Core forms take the unit flags and the owner directly.
 * Every box has string 265 as its caption and goes through
 * util_MessageBox.
 */

/* rule_ShowConflictMessage: string 700 (name, minimum, maximum; an empty
 * name: the item's display name) as a warning with OK.  0 shown, 1 when
 * the text could not be built or the box could not be shown. */
WORD rule_ShowConflictMessage(HMODULE module, HWND window, const RuleContext *rc, LONG divisor, BOOL integer,
                              WORD ddmid, const WCHAR *name, WORD type, INT32 minimum, INT32 maximum,
                              DWORD unitFlags);
WORD rule_ShowConflictMessageCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                                  LONG divisor, BOOL integer, WORD ddmid, const WCHAR *name, WORD type,
                                  INT32 minimum, INT32 maximum);
/* rule_ShowItemListMessage: string 712 with the listed settings, as
 * information with OK and Cancel: 0 OK, 8 Cancel, 0 without showing when
 * the list text is empty, 1 error (no text, or no box). */
WORD rule_ShowItemListMessage(HMODULE module, HWND window, DriverContext *context, DEVMODEW *settings,
                              BYTE *printerData, const WORD *ids, WORD count);
WORD rule_ShowItemListMessageCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                                  const WORD *ids, WORD count);
/* rule_ConfirmOptionChange: the layout fit of the change (rule_CheckLayoutFit):
 * fit 9; a misfit shows string 715 (13) or 716 (14) with the change's
 * name and value and the other items involved, as a warning with OK: OK
 * 9, a text or box that could not be had 3; other answers of the check 1. */
WORD rule_ConfirmOptionChange(HMODULE module, HWND window, const RuleContext *rc, const ItemChange *change);
WORD rule_ConfirmOptionChangeCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                                  const ItemChange *change);

/* rule_NotifyAutoChange: string 711 with the settings the matched kind-7
 * rules of kind 9 change, as a warning with OK; 4 shown, 1 when the text
 * or the box could not be had. */
WORD rule_NotifyAutoChange(HMODULE module, HWND window, const RuleContext *rc, const RuleResult *result);
WORD rule_NotifyAutoChangeCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                               const RuleResult *result);

/* rule_BuildConflictText: the text of a kind-2 warning (701 with a value,
 * else 724) or, with `question`, of a kind-3/8 question (705, 725, or
 * 2000 for item 1333): the change's name and value, the lines of the
 * matched rules' targets that take part (then `extra1` and, with a
 * detail word, its items with ranges) and for a question the settings
 * the actions write (then `extra2`).  A new GlobalAlloc'd text. */
bool rule_BuildConflictText(HMODULE module, const RuleContext *rc, const ItemChange *change, const RuleResult *result,
                            const WCHAR *extra1, const WCHAR *extra2, DWORD unitFlags, bool question, WCHAR **text);

/* rule_HandleConflict: the reaction to the report's kind: 0, 4, 9 none
 * (9); 2 a warning unless device feature 0xFFFF0030 (3); 3 a question (OK
 * 9, Cancel 3); 5 the question of string 709 (OK 9, Cancel 3); 7 the
 * refusal of string 710 (10); 8 a question (OK 9, Cancel 10); 10-13 the
 * information 708 or 4733 (3); other kinds, or a question that cannot be
 * shown, 1.  extra1/extra2: the two texts of a DialogChoice, or null. */
WORD rule_HandleConflict(HMODULE module, HWND window, const RuleContext *rc, const ItemChange *change,
                         const WCHAR *extra1, const WCHAR *extra2, const RuleResult *result);
WORD rule_HandleConflictCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                             const ItemChange *change, const WCHAR *extra1, const WCHAR *extra2,
                             const RuleResult *result);

}  // namespace pdrv

#endif /* PDRV_RULE_MESSAGES_H */
