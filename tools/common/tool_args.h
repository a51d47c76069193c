/*
 * tool_args.h - what every command-line tool of the project does with its
 * arguments before it calls anything: numbers read strictly, host files
 * read only when they are readable regular files.  Plain C++, no Windows
 * call, so the stand-ins of outside/ use it too.
 *
 * Exit codes every tool answers (documented in each usage text and in the
 * README): 0 all done, 1 a call or a step failed, 2 a usage error.
 *
 *   long long n;
 *   if (!tool::ParseInteger(argv[2], 0, 65535, &n)) {
 *     return tool::BadNumber("showres", "ID", argv[2], 0, 65535);
 *   }
 */
#ifndef TOOLS_COMMON_TOOL_ARGS_H
#define TOOLS_COMMON_TOOL_ARGS_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace tool {

/* The exit codes of every tool. */
inline constexpr int kExitOk = 0;     /* all done                   */
inline constexpr int kExitFailed = 1; /* a call or a step failed    */
inline constexpr int kExitUsage = 2;  /* the command line was wrong */

/* A whole number of text in [min, max]: decimal, or hexadecimal after
 * "0x"; a sign only where min is negative ("-" for negatives only); no
 * blanks, no other character.  False for anything else, out is then
 * untouched. */
bool ParseInteger(std::string_view text, long long min, long long max, long long *out);

/* The bytes of hexadecimal text: pairs of digits ("05000000"), nothing
 * else; false for anything else (an odd count, a sign, a blank). */
bool ParseHex(std::string_view text, std::vector<unsigned char> *out);

/* Prints "TOOL: WHAT must be a whole number from MIN to MAX, not "TEXT""
 * to stderr; answers kExitUsage. */
int BadNumber(const char *tool, const char *what, std::string_view text, long long min, long long max);

/* The bytes of host file path, at most maxBytes of them.  False with the
 * reason in *why ("is a directory", "is not a regular file", "is larger
 * than N bytes", the system's text of a failed open or read) for anything
 * that is not a readable regular file of that size. */
bool ReadHostFile(const std::string &path, size_t maxBytes, std::string *out, std::string *why);

}  // namespace tool

#endif /* TOOLS_COMMON_TOOL_ARGS_H */
