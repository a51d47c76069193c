/*
 * qvdevcom.cpp - stand-in of the device-communication library
 * (qvdevcom.dll, and the same source as qvdevcom2.dll): the QVWOLB_*
 * exports.  It talks to no network.
 *
 * The driver loads and frees the library around every call, so sessions
 * live in the machine root: C:\qvdevcom\session<N> holds a session's
 * attributes and its selected device (each file created new, so two
 * callers never share a number; C:\qvdevcom\next says where to start);
 * closing deletes the file.  Answers come from the fixture file
 * C:\qvdevcom\answers.ini, section [answers], key "<KEY>.<index>" or
 * else "<KEY>"; numbers in decimal, texts as they stand (a string answer
 * is cut to 511 bytes and its terminator).  A key the fixture lacks
 * fails.  Every call appends one line to C:\qvdevcom\calls.log, starting
 * with the library's name.  The switch file C:\qvdevcom\fail names
 * exports (one a line) that then fail.
 */
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pl/path.h"
#include "windows.h"

#ifndef QVDEVCOM_NAME
#define QVDEVCOM_NAME "qvdevcom"
#endif

namespace {

std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  return pl::WindowsToHost(win, &h, &err) ? h : std::string();
}
std::string Dir() {
  const std::string d = Host(u"C:\\qvdevcom");
  std::error_code ec;
  std::filesystem::create_directories(d, ec);
  return d;
}

void Log(const std::string &line) { std::ofstream(Dir() + "/calls.log", std::ios::app) << QVDEVCOM_NAME " " << line << "\n"; }

bool Fails(const char *name) {
  std::ifstream in(Dir() + "/fail");
  std::string n;
  while (in >> n)
    if (n == name) return true;
  return false;
}

std::string S(const char *t) { return t ? t : "(null)"; }

std::string SessionFile(HANDLE s) { return Dir() + "/session" + std::to_string(ULONG_PTR(s)); }
bool Open(HANDLE s) { return s && std::filesystem::exists(SessionFile(s)); }

/* The fixture's answer of `key` at `index`; false when it has none. */
bool Answer(const char *key, WORD index, std::string *out) {
  const std::string file = Dir() + "/answers.ini";
  const std::string k1 = S(key) + "." + std::to_string(index);
  for (const std::string &k : {k1, S(key)}) {
    std::ifstream in(file);
    std::string line, want = k + "=";
    bool section = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '[') {
        section = line == "[answers]";
        continue;
      }
      if (section && line.compare(0, want.size(), want) == 0) {
        *out = line.substr(want.size());
        return true;
      }
    }
  }
  return false;
}

DWORD Number(const char *name, HANDLE s, const char *key, WORD index, DWORD *out) {
  Log(std::string(name) + " " + std::to_string(ULONG_PTR(s)) + " " + S(key) + " " + std::to_string(index));
  std::string a;
  if (Fails(name) || !Open(s) || !out || !Answer(key, index, &a)) return 1;
  *out = DWORD(strtoll(a.c_str(), nullptr, 10));
  return 0;
}

}  // namespace

extern "C" {

PLAPI HANDLE WINAPI QVWOLB_OpenDevice(const char *model, const char *kind, DWORD zero) {
  Log("QVWOLB_OpenDevice " + S(model) + " " + S(kind) + " " + std::to_string(zero));
  if (Fails("QVWOLB_OpenDevice")) return nullptr;
  /* The session's file is created new (numbers are taken once, by any
   * thread or process); the counter only says where to start. */
  unsigned n = 1, next = 0;
  /* A counter caught mid-rewrite by another thread reads as nothing (a
   * failed read stores 0, which is no session): start at 1 then. */
  if (std::ifstream(Dir() + "/next") >> next && next > 0) n = next;
  for (;; ++n) {
    const std::string number = std::to_string(n);
    const std::u16string path = u"C:\\qvdevcom\\session" + std::u16string(number.begin(), number.end());
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    const std::string line = "open " + S(model) + " " + S(kind) + "\n";
    DWORD done = 0;
    WriteFile(f, line.data(), DWORD(line.size()), &done, nullptr);
    CloseHandle(f);
    break;
  }
  std::ofstream(Dir() + "/next", std::ios::trunc) << n + 1;
  return reinterpret_cast<HANDLE>(ULONG_PTR(n));
}

PLAPI DWORD WINAPI QVWOLB_SetAttribute(HANDLE s, const char *name, const void *value) {
  std::string shown = "(null)";
  const std::string n = S(name);
  if (value) {
    if (n == "_QVWOLB_LangId" || n == "_QVWOLB_Mode") shown = std::to_string(*static_cast<const WORD *>(value));
    else if (n == "_QVWOLB_SNMPVersion") shown = std::to_string(*static_cast<const DWORD *>(value));
    else shown = static_cast<const char *>(value);
  }
  const std::string line = n + "=" + shown;
  Log("QVWOLB_SetAttribute " + std::to_string(ULONG_PTR(s)) + " " + line);
  if (Fails("QVWOLB_SetAttribute") || !Open(s)) return 1;
  std::ofstream(SessionFile(s), std::ios::app) << line << "\n";
  return 0;
}

PLAPI DWORD WINAPI QVWOLB_SelectDevice(HANDLE s, HWND, const char *port, const char *item259, const char *header37) {
  const std::string line = "select " + S(port) + " " + S(item259) + " " + S(header37);
  Log("QVWOLB_SelectDevice " + std::to_string(ULONG_PTR(s)) + " " + S(port) + " " + S(item259) + " " + S(header37));
  if (Fails("QVWOLB_SelectDevice") || !Open(s)) return 1;
  std::ofstream(SessionFile(s), std::ios::app) << line << "\n";
  return 0;
}

PLAPI DWORD WINAPI QVWOLB_GetValueBoolean(HANDLE s, const char *key, WORD index, DWORD *out) {
  return Number("QVWOLB_GetValueBoolean", s, key, index, out);
}
PLAPI DWORD WINAPI QVWOLB_GetValueInteger(HANDLE s, const char *key, WORD index, DWORD *out) {
  return Number("QVWOLB_GetValueInteger", s, key, index, out);
}
PLAPI DWORD WINAPI QVWOLB_GetValueUInteger(HANDLE s, const char *key, WORD index, DWORD *out) {
  return Number("QVWOLB_GetValueUInteger", s, key, index, out);
}

PLAPI DWORD WINAPI QVWOLB_GetValueString(HANDLE s, const char *key, WORD index, char *buffer) {
  Log("QVWOLB_GetValueString " + std::to_string(ULONG_PTR(s)) + " " + S(key) + " " + std::to_string(index));
  std::string a;
  if (Fails("QVWOLB_GetValueString") || !Open(s) || !buffer || !Answer(key, index, &a)) return 1;
  const size_t n = a.size() < 511 ? a.size() : 511;
  memcpy(buffer, a.data(), n);
  buffer[n] = 0;
  return 0;
}

PLAPI DWORD WINAPI QVWOLB_CloseDevice(HANDLE s) {
  Log("QVWOLB_CloseDevice " + std::to_string(ULONG_PTR(s)));
  if (!Open(s)) return 1;
  std::error_code ec;
  std::filesystem::remove(SessionFile(s), ec);
  return Fails("QVWOLB_CloseDevice") ? 1 : 0;
}

}  // extern "C"
