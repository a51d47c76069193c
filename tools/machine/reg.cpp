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
 * runs it: HKLM is written only by an administrator.
 */
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/registry.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

int RegUsage() {
  fprintf(stderr,
          "usage: machine reg export KEY [FILE]\n"
          "       machine reg import FILE\n"
          "       machine reg get KEY [NAME]\n"
          "       machine reg set KEY NAME DATA   (DATA: \"text\" | dword:N | hex:.. | hex(T):..)\n");
  return 2;
}

int Fail(const std::string &what, LONG rc) {
  fprintf(stderr, "machine reg: %s (error %ld)\n", what.c_str(), static_cast<long>(rc));
  return 1;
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
      return Fail("no value " + name, rc);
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
      return Fail("cannot export " + args[2], rc);
    }
    std::string out = pl::Utf16ToUtf8(text);
    if (args.size() == 3) {
      fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    std::ofstream f(args[3], std::ios::binary | std::ios::trunc);
    if (!(f << out) || !f.flush()) {
      return Fail("cannot write " + args[3], ERROR_WRITE_FAULT);
    }
    return 0;
  }
  if (sub == "import" && args.size() == 3) {
    std::ifstream f(args[2], std::ios::binary);
    if (!f) {
      return Fail("cannot read " + args[2], ERROR_FILE_NOT_FOUND);
    }
    std::stringstream ss;
    ss << f.rdbuf();
    std::string err;
    LONG rc = pl::RegImportText(pl::RegDecodeFile(ss.str()), &err);
    if (rc != ERROR_SUCCESS) {
      return Fail(args[2] + ": " + err, rc);
    }
    return 0;
  }
  if (sub == "get" && (args.size() == 3 || args.size() == 4)) {
    HKEY key;
    LONG rc = pl::RegOpenPath(pl::Utf8ToUtf16(args[2]), KEY_READ, false, &key);
    if (rc != ERROR_SUCCESS) {
      return Fail("cannot open " + args[2], rc);
    }
    int r = PrintValues(key, args.size() == 4 ? args[3] : "");
    RegCloseKey(key);
    return r;
  }
  if (sub == "set" && args.size() == 5) {
    DWORD type;
    std::string data;
    if (!pl::RegParseData(pl::Utf8ToUtf16(args[4]), &type, &data)) {
      return Fail("bad data " + args[4], ERROR_INVALID_DATA);
    }
    HKEY key;
    LONG rc = pl::RegOpenPath(pl::Utf8ToUtf16(args[2]), KEY_SET_VALUE, true, &key);
    if (rc != ERROR_SUCCESS) {
      return Fail("cannot open " + args[2], rc);
    }
    std::u16string name = args[3] == "@" ? u"" : pl::Utf8ToUtf16(args[3]);
    rc = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.data()),
                        static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : Fail("cannot set " + args[3], rc);
  }
  return RegUsage();
}
