/*
 * pl/uiscript.h - the UI script: how tests answer modal UI (message boxes,
 * modal dialogs, property sheets, file dialogs, the folder browser,
 * popup menus).
 *
 * Modal UI is always a real window with its own loop; once the window is
 * shown and its loop is idle, the loop asks the script for its answer.
 * An entry matches the kind and the window's caption and text (patterns:
 * '*' stands for any run of characters, everything else as written) and
 * answers a button (IDOK ... IDHELP, or any control id of a dialog), a
 * path (file dialogs, the browser), a menu id, cancel, or leaves the
 * window to the test (which drives it by messages or simulated input from
 * another thread or process).  An entry answers `count` windows (0: any
 * number), first matching entry first.  Every answer is recorded in the
 * process (UiRecords) and appended to <root>/ui.log.
 *
 * A process is under a script when a test set one (SetUiScript), when the
 * host variable PL_UI_SCRIPT names a script file (children read theirs),
 * or when it runs under the test main (PL_UNDER_TEST=1, which the test
 * main sets for itself and its children): then a window no entry matches
 * gets the cancel answer and is recorded UNMATCHED, which fails the test
 * (the test main checks ui.log after each test; a test that expects it
 * calls AcknowledgeUnmatchedUi).  A process under no script answers
 * message boxes from a terminal or as nobody is there (user/msgbox.h),
 * file dialogs, the browser and menus as cancelled, and runs other modal
 * dialogs for their users.
 *
 * Script file: one entry per line, fields separated by tabs, '#' starts a
 * comment line:
 *   KIND  CAPTION  TEXT  ANSWER  [COUNT]
 *   KIND    box, dialog, sheet, open, save, folder, menu, shell
 *   ANSWER  button N | button OK|CANCEL|ABORT|RETRY|IGNORE|YES|NO|CLOSE|HELP
 *           | path TEXT | menu N | cancel | leave
 *   COUNT   a number, or * for any number (default 1)
 */
#ifndef PL_UISCRIPT_H
#define PL_UISCRIPT_H

#include <string>
#include <string_view>
#include <vector>

#include "../wintypes.h"

namespace pl {

/* What asks. */
enum class UiKind {
  Box,    /* a message box                                        */
  Dialog, /* a modal dialog (DialogBox*)                          */
  Sheet,  /* a modal property sheet or wizard                     */
  Open,   /* GetOpenFileName                                      */
  Save,   /* GetSaveFileName                                      */
  Folder, /* SHBrowseForFolder                                    */
  Menu,   /* TrackPopupMenu                                       */
  Shell,  /* ShellExecute (caption: the verb; text: the file)     */
};

/* An answer. */
struct UiAnswer {
  enum class Act { Button, Path, Menu, Cancel, Leave } act = Act::Cancel;
  int value = 0;       /* Button: the control id; Menu: the item id */
  std::u16string path; /* Path                                      */
};

/* An entry of the script. */
struct UiEntry {
  UiKind kind = UiKind::Box;
  std::u16string caption = u"*"; /* pattern of the caption (title)        */
  std::u16string text = u"*";    /* pattern of the text (a box's message) */
  UiAnswer answer;
  int count = 1;                 /* windows it answers; 0: any number     */
};

/* What one answer was. */
struct UiRecord {
  UiKind kind;
  std::u16string caption, text;
  UiAnswer answer;
  bool matched;                  /* an entry gave it (false: UNMATCHED)   */
};

/* Sets this process's script (replacing any, the file's too). */
PL_INTERNAL void SetUiScript(std::vector<UiEntry> entries);
/* Drops the script; a process under the test main stays under a script
 * (an empty one). */
PL_INTERNAL void ClearUiScript();
/* The process is under a script (see above). */
PL_INTERNAL bool UnderUiScript();
/* The answer for a modal window now idle in its loop: the first matching
 * entry's (which counts one use), else cancel, recorded UNMATCHED.  Call
 * only when UnderUiScript(). */
PL_INTERNAL UiAnswer AnswerUi(UiKind kind, std::u16string_view caption, std::u16string_view text);
/* The answer of the first entry that matches, recorded; false (nothing
 * recorded) when none does: for calls that have their own answer when
 * the script is silent (ShellExecute). */
PL_INTERNAL bool FindUiAnswer(UiKind kind, std::u16string_view caption, std::u16string_view text, UiAnswer *out);
/* Records an answer that came from elsewhere (a hook, a terminal, the
 * no-desktop rule) so the log holds every modal window's outcome. */
PL_INTERNAL void RecordUi(UiKind kind, std::u16string_view caption, std::u16string_view text, const UiAnswer &a,
                          const char *source);
/* Every answer of this process so far. */
PL_INTERNAL std::vector<UiRecord> UiRecords();
/* The test expected the unmatched answers recorded so far (of every
 * process of the root). */
PL_INTERNAL void AcknowledgeUnmatchedUi();
/* Parses a script file's text; false with a message naming the line. */
PL_INTERNAL bool ParseUiScript(std::string_view text, std::vector<UiEntry> *out, std::string *err);
/* '*' patterns as the script matches them. */
PL_INTERNAL bool UiPatternMatches(std::u16string_view pattern, std::u16string_view text);

}  // namespace pl

#endif /* PL_UISCRIPT_H */
