/*
 * tool_error.h - the one way every tool of the project tells its user that
 * a Windows call failed: the error's number, the system's text of it
 * (FormatMessage, so in the machine's UI language where the system has a
 * text in it) and, where the tool knows one, the next step.
 *
 *   machine svc: start NoSuch: error 1060: The specified service does not
 *   exist as an installed service.
 *   machine svc: no service named NoSuch
 *
 *   static const tool::Hint kHints[] = {
 *       {ERROR_SERVICE_DOES_NOT_EXIST, "no service named %s"}};
 *   return tool::Fail("machine svc", "start " + name, GetLastError(), kHints, name);
 *
 * A hint's "%s" stands for the subject of the call (a service, a printer,
 * a file); so do the system text's inserts %1 and %2.  Errors every tool
 * meets the same way (access denied) have a hint here; a tool's own table
 * is searched first.
 */
#ifndef TOOLS_COMMON_TOOL_ERROR_H
#define TOOLS_COMMON_TOOL_ERROR_H

#include <string>
#include <string_view>

#include "tool_args.h"
#include "windows.h"

namespace tool {

/* A next step for one error code. */
struct Hint {
  DWORD code;       /* the error it follows                          */
  const char *text; /* what the user can do; "%s" is the subject      */
};

/* A tool's table of hints (a C array of Hint, or none). */
struct Hints {
  const Hint *rows = nullptr; /* first hint               */
  size_t count = 0;           /* how many                 */
  Hints() = default;
  template <size_t N>
  Hints(const Hint (&a)[N]) : rows(a), count(N) {}
};

/* The system's text of err on one line (line breaks made blanks, the last
 * one dropped), subject standing for its inserts; "" when the system has
 * no text for it. */
std::string ErrorText(DWORD err, std::string_view subject = {});

/* The next step for err: the tool's hint, else a common one, with subject
 * for "%s"; "" when there is none. */
std::string NextStep(DWORD err, Hints hints = {}, std::string_view subject = {});

/* Prints "TOOL: WHAT: error ERR: TEXT" to stderr and, when there is a
 * next step, "TOOL: STEP" on the line after.  Answers kExitFailed. */
int Fail(std::string_view tool, std::string_view what, DWORD err, Hints hints = {}, std::string_view subject = {});

/* Prints "TOOL: MESSAGE" to stderr; answers kExitFailed. */
int Say(std::string_view tool, std::string_view message);

}  // namespace tool

#endif /* TOOLS_COMMON_TOOL_ERROR_H */
