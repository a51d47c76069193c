/*
 * reg.cpp - `machine reg`: a machine root's registry in the .reg text form.
 *
 *   machine reg export KEY [FILE]     KEY and all below it (stdout if no FILE)
 *   machine reg import FILE           apply a .reg file (UTF-8 or UTF-16LE)
 *   machine reg get KEY [NAME]        one value (@ = the default), or all
 *   machine reg set KEY NAME DATA     DATA as in a .reg file: "text",
 *                                     dword:0000001a, hex:01,02, hex(7):...
 *
 * KEY is a full key name, HKEY_LOCAL_MACHINE\... or HKLM\... (HKCU, HKCR,
 * HKU, HKCC).  Files are written in UTF-8.  The tool acts as the user who
 * runs it: HKLM is written only by an administrator.  An import applies
 * its file line by line, as Windows' import does: what came before a bad
 * line stays written, and the error names the line, its key and why.
 *
 * Exit code 0 on success, 1 with the Win32 error and its text on stderr
 * otherwise, 2 for bad usage.
 */
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pl/registry.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"

namespace {

int RegUsage() {
  fprintf(stderr,
          "usage: machine reg export KEY [FILE]\n"
          "       machine reg import FILE\n"
          "       machine reg get KEY [NAME]\n"
          "       machine reg set KEY NAME DATA   (DATA: \"text\" | dword:N | hex:.. | hex(T):..)\n"
          "exit code: 0 done, 1 a call failed, 2 a usage error\n");
  return tool::kExitUsage;
}

/* Next steps of the registry's errors. */
const tool::Hint kHints[] = {
    {ERROR_FILE_NOT_FOUND, "%s does not exist"},
    {ERROR_INVALID_PARAMETER,
     "%s: a key is named by its root (HKLM, HKCU, HKCR, HKU, HKCC) and a path of at most 512 names of at most 255 "
     "characters each"},
};

/* Largest .reg file an import reads (bytes). */
constexpr size_t kMaxRegFile = size_t(1) << 30;

int Fail(const std::string &what, LONG rc, const std::string &subject = "") {
  return tool::Fail("machine reg", what, static_cast<DWORD>(rc), kHints, subject);
}

/* The values of key as .reg lines: `name` only, or all (name empty). */
int PrintValues(HKEY key, const std::string &name) {
  DWORD cchMax = 0, cbMax = 0;
  LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cchMax, &cbMax,
                             nullptr, nullptr);
  if (rc != ERROR_SUCCESS) {
    return Fail("cannot read the key", rc);
  }
  if (!name.empty()) {
    std::u16string wname = name == "@" ? u"" : pl::Utf8ToUtf16(name);
    DWORD type, size = 0;
    if ((rc = RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size)) != ERROR_SUCCESS) {
      return Fail("no value " + name, rc, "value " + name);
    }
    std::string data(size, '\0');
    if ((rc = RegQueryValueExW(key, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)) !=
        ERROR_SUCCESS) {
      return Fail("cannot read " + name, rc);
    }
    data.resize(size);
    printf("%s\n", pl::Utf16ToUtf8(pl::RegFormatValue(wname, type, data)).c_str());
    return 0;
  }
  std::vector<WCHAR> nbuf(cchMax + 1);
  std::string data(cbMax, '\0');
  for (DWORD i = 0;; ++i) {
    DWORD cch = cchMax + 1, cb = cbMax, type;
    rc = RegEnumValueW(key, i, nbuf.data(), &cch, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &cb);
    if (rc == ERROR_NO_MORE_ITEMS) {
      return 0;
    }
    if (rc != ERROR_SUCCESS) {
      return Fail("cannot enumerate the values", rc);
    }
    printf("%s\n", pl::Utf16ToUtf8(pl::RegFormatValue(std::u16string_view(nbuf.data(), cch), type,
                                                      std::string_view(data.data(), cb)))
                       .c_str());
  }
}

}  // namespace

/* Entry from machine.cpp: args[0] is "reg". */
int RegCommand(const std::vector<std::string> &args) {
  if (args.size() < 2) {
    return RegUsage();
  }
  const std::string &sub = args[1];
  if (sub == "export" && (args.size() == 3 || args.size() == 4)) {
    std::u16string text;
    LONG rc = pl::RegExportText(pl::Utf8ToUtf16(args[2]), &text);
    if (rc != ERROR_SUCCESS) {
      return Fail("cannot export " + args[2], rc, "key " + args[2]);
    }
    std::string out = pl::Utf16ToUtf8(text);
    if (args.size() == 3) {
      return fwrite(out.data(), 1, out.size(), stdout) == out.size() && fflush(stdout) == 0
                 ? tool::kExitOk
                 : tool::Say("machine reg", "cannot write the export to stdout");
    }
    std::ofstream f(args[3], std::ios::binary | std::ios::trunc);
    if (!(f << out) || !f.flush()) {
      return tool::Say("machine reg", "cannot write " + args[3] + ": " + std::strerror(errno));
    }
    return tool::kExitOk;
  }
  if (sub == "import" && args.size() == 3) {
    std::string bytes, why;
    if (!tool::ReadHostFile(args[2], kMaxRegFile, &bytes, &why)) {
      return tool::Say("machine reg", "cannot import " + args[2] + ": it " + why);
    }
    std::string err;
    LONG rc = pl::RegImportText(pl::RegDecodeFile(bytes), &err);
    if (rc != ERROR_SUCCESS) {
      return tool::Fail("machine reg", args[2] + ": " + err, static_cast<DWORD>(rc));
    }
    return tool::kExitOk;
  }
  if (sub == "get" && (args.size() == 3 || args.size() == 4)) {
    HKEY key;
    LONG rc = pl::RegOpenPath(pl::Utf8ToUtf16(args[2]), KEY_READ, false, &key);
    if (rc != ERROR_SUCCESS) {
      return Fail("cannot open " + args[2], rc, "key " + args[2]);
    }
    int r = PrintValues(key, args.size() == 4 ? args[3] : "");
    RegCloseKey(key);
    return r;
  }
  if (sub == "set" && args.size() == 5) {
    DWORD type;
    std::string data;
    if (!pl::RegParseData(pl::Utf8ToUtf16(args[4]), &type, &data)) {
      fprintf(stderr, "machine reg: bad data %s (\"text\", dword:8 hex digits, hex:01,02 or hex(T):01,02)\n",
              args[4].c_str());
      return tool::kExitUsage;
    }
    HKEY key;
    LONG rc = pl::RegOpenPath(pl::Utf8ToUtf16(args[2]), KEY_SET_VALUE, true, &key);
    if (rc != ERROR_SUCCESS) {
      return Fail("cannot open " + args[2], rc, "key " + args[2]);
    }
    std::u16string name = args[3] == "@" ? u"" : pl::Utf8ToUtf16(args[3]);
    rc = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.data()),
                        static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : Fail("cannot set " + args[3], rc);
  }
  return RegUsage();
}
