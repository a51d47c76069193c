/*
 * qvjobstr.cpp - stand-in of the model's job-string library (qvjobstr.dll
 * in the driver folder): the five DHGetVJCLStringOf* exports.
 *
 * Each answer is a text of ours that shows the call's arguments
 * ("@NUP=7", "@JOBOWNER=3,TEXT,0,1" ...), written with its terminator
 * into the caller's buffer as far as the size it was given allows; the
 * size becomes the text's length.  Every call appends one line to
 * C:\qvjobstr.log.  The switch file C:\qvjobstr.ini changes answers by
 * export, one line each:
 *   fail NAME           the call answers 0
 *   unterminated NAME   the buffer is filled to its size with no terminator
 *   answer NAME TEXT    TEXT is the answer (\xHH escapes allowed)
 * Exports are hidden by the loader's hook, not here.
 */
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pl/path.h"
#include "windows.h"

namespace {

std::string Host(const char16_t *win) {
  std::string h;
  DWORD err = 0;
  return pl::WindowsToHost(win, &h, &err) ? h : std::string();
}

void Log(const std::string &line) {
  std::ofstream(Host(u"C:\\qvjobstr.log"), std::ios::app) << line << "\n";
}

std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

/* The switch line for `name`: its verb and text ("" when none). */
std::string Switch(const char *name, std::string *text) {
  std::ifstream in(Host(u"C:\\qvjobstr.ini"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string verb, export_;
    ss >> verb >> export_;
    if (export_ != name) continue;
    std::string rest;
    std::getline(ss, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    *text = Unescape(rest);
    return verb;
  }
  return "";
}

/* Answers `answer` for export `name` into buffer/size; the call's result. */
BOOL Reply(const char *name, const std::string &args, std::string answer, char *buffer, WORD *size) {
  Log(std::string(name) + " " + args);
  std::string text;
  const std::string verb = Switch(name, &text);
  if (verb == "fail" || !buffer || !size) return FALSE;
  if (verb == "answer") answer = text;
  if (verb == "unterminated") {
    memset(buffer, 'X', *size);
    return TRUE;
  }
  const size_t n = answer.size() < size_t(*size ? *size - 1 : 0) ? answer.size() : size_t(*size ? *size - 1 : 0);
  memcpy(buffer, answer.data(), n);
  buffer[n] = 0;
  *size = WORD(n);
  return TRUE;
}

std::string Num(unsigned v) { return std::to_string(v); }

}  // namespace

extern "C" {

PLAPI BOOL WINAPI DHGetVJCLStringOfNup(WORD layout, char *buffer, WORD *size, DWORD *) {
  return Reply("DHGetVJCLStringOfNup", Num(layout), "@NUP=" + Num(layout), buffer, size);
}

PLAPI BOOL WINAPI DHGetVJCLStringOfHostAddress(char *buffer, WORD *size, void *) {
  return Reply("DHGetVJCLStringOfHostAddress", "", "@HOSTADDRESS=127.0.0.1", buffer, size);
}

PLAPI BOOL WINAPI DHGetVJCLStringOfJobOwnerStringFromUserHostName(WORD owner, WORD layout, WORD tray, char *buffer,
                                                                  WORD *size, void *) {
  const std::string args = Num(owner) + "," + Num(layout) + "," + Num(tray);
  return Reply("DHGetVJCLStringOfJobOwnerStringFromUserHostName", args, "@JOBOWNER=" + args, buffer, size);
}

PLAPI BOOL WINAPI DHGetVJCLStringOfJobOwnerFromInputA(WORD owner, const char *text, WORD layout, WORD tray,
                                                      char *buffer, WORD *size, void *) {
  const std::string args = Num(owner) + "," + (text ? text : "") + "," + Num(layout) + "," + Num(tray);
  return Reply("DHGetVJCLStringOfJobOwnerFromInputA", args, "@JOBOWNER=" + args, buffer, size);
}

PLAPI BOOL WINAPI DHGetVJCLStringOfHostNameEx(DWORD kind, char *buffer, WORD *size, void *, void *) {
  char host[64] = {};
  DWORD n = sizeof host;
  if (!GetComputerNameA(host, &n)) host[0] = 0;
  return Reply("DHGetVJCLStringOfHostNameEx", Num(kind), std::string("@HOSTNAME=") + host, buffer, size);
}

}  // extern "C"
