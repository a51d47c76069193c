// Tests of the registry calls: values and their size protocol, A and W
// forms, names, enumeration, deletion, rights, views and the merged roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pl/clock.h"
#include "pl/registry.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

// Checks the registry calls inside one process, mostly through the Reg fixture, which opens a key
// under HKCU for each test and closes it afterwards. Expected data is built as raw byte strings by
// Bytes and W16, written with Set and read back with Get, so that lengths and terminators are
// compared exactly and not as text. Subkeys and Values turn an enumeration into a list, which lets
// a test compare order and content at once. Tests that touch HKLM, HKU or HKCR open further
// handles of their own and close them. The last test needs no fixture and reads back what
// pl::AppendPendingRename stores.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// UTF-16LE bytes of a text (with whatever NULs it holds).
std::string W16(std::u16string_view t) {
  // Splits each unit by shifting, low byte first, so the result does not depend on the byte order
  // of the host. U+0434 gives the bytes 34 04. No terminator is added: a text that needs one must
  // contain it.
  std::string s;
  for (char16_t c : t) {
    s.push_back(static_cast<char>(c & 0xff));
    s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

// A fresh key under HKCU\Software\Test, closed at the end of the test.
class Reg : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test body be skipped, so the tests can use key_ without
    // checking it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(key_); }
  // Asks for the size first and then reads into a string of exactly that many bytes, so the second
  // call also proves that the reported size is enough. It uses EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  std::string Get(HKEY k, const char16_t *name, DWORD *type = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::string out(size, '\0');
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, reinterpret_cast<BYTE *>(out.data()), &size), ERROR_SUCCESS);
    return out;
  }
  // Passes the bytes and their exact count, terminator or not. A failed ASSERT leaves only this
  // helper; the test that called it goes on.
  void Set(HKEY k, const char16_t *name, DWORD type, const std::string &data) {
    ASSERT_EQ(RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE *>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(Reg, EveryTypeKeepsItsBytesExactly) {
  // Texts with NULs are given with an explicit length, since a plain literal would end at the
  // first NUL: u"a\0bc\0\0" with 6 units is the list "a", "bc" and its end. The unterminated and
  // the odd-length text check that the W calls neither complete nor trim what the caller stored.
  struct Case {
    const char16_t *name;
    DWORD type;
    std::string data;
  } cases[] = {
      {u"sz", REG_SZ, W16(std::u16string(u"text\0", 5))},
      {u"sz-no-terminator", REG_SZ, W16(u"text")},
      {u"sz-odd-length", REG_SZ, Bytes({'a', 0, 'b'})},
      {u"expand", REG_EXPAND_SZ, W16(std::u16string(u"%WINDIR%\\x\0", 11))},
      {u"multi", REG_MULTI_SZ, W16(std::u16string(u"a\0bc\0\0", 6))},
      {u"dword", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
      {u"dword-be", REG_DWORD_BIG_ENDIAN, Bytes({0x12, 0x34, 0x56, 0x78})},
      {u"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {u"binary", REG_BINARY, Bytes({0, 0xff, 0, 0x80})},
      {u"binary-empty", REG_BINARY, ""},
      {u"none", REG_NONE, Bytes({9})},
      {u"", REG_SZ, W16(std::u16string(u"default\0", 8))},
  };
  // All values are written before the first is read, so one that overwrote another would be
  // noticed.
  for (const auto &c : cases) {
    Set(key_, c.name, c.type, c.data);
  }
  for (const auto &c : cases) {
    DWORD type = 0;
    EXPECT_EQ(Get(key_, c.name, &type), c.data) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    EXPECT_EQ(type, c.type);
  }
  // NULL and "" both name the default value.
  EXPECT_EQ(Get(key_, nullptr), cases[11].data);
}

TEST_F(Reg, SizeProtocolOfQueryValue) {
  Set(key_, u"v", REG_BINARY, "0123456789");
  DWORD type = 0, size = 0;
  // No buffer: the size.
  EXPECT_EQ(RegQueryValueExW(key_, u"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  // Too small: ERROR_MORE_DATA with the size needed, the buffer untouched.
  char buf[16] = "xxxxxxxxxxxxxxx";
  // Room for 4 of the 10 bytes. On return size holds what is needed, so a caller can allocate that
  // much and call again.
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key_, u"v", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(buf[0], 'x');
  // Large enough: the data and its size.
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(key_, u"v", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // A buffer without a size is refused; a missing value is not found.
  EXPECT_EQ(RegQueryValueExW(key_, u"v", nullptr, &type, reinterpret_cast<BYTE *>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key_, u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null pointer with a length of 3 must give an error code and not a crash.
  EXPECT_EQ(RegSetValueExW(key_, u"v", 0, REG_BINARY, nullptr, 3), ERROR_NOACCESS);
}

TEST_F(Reg, SizeProtocolOfEnumeration) {
  Set(key_, u"longname", REG_BINARY, "abcdef");
  HKEY sub;
  ASSERT_EQ(RegCreateKeyW(key_, u"subkeyname", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);

  WCHAR name[32];
  char data[32];
  DWORD cch = 8, cb = sizeof data, type;  // 8 leaves no room for the terminator
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE *>(data), &cb), ERROR_MORE_DATA);
  // 9 units hold the 8 letters and the terminator, so the name fits now and the data is what does
  // not: 2 bytes for 6. Both cases give the same error, and cb tells how much the data needs.
  cch = 9;
  cb = 2;
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE *>(data), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 6u);
  cch = 9;
  cb = sizeof data;
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE *>(data), &cb), ERROR_SUCCESS);
  // The capacity passed in counts the terminator, the length handed back does not: 9 in, 8 out.
  EXPECT_EQ(cch, 8u);
  EXPECT_EQ(std::u16string(name), u"longname");
  EXPECT_EQ(std::string(data, cb), "abcdef");
  // The key has one value, so index 1 is the first past the end. This code, unlike
  // ERROR_MORE_DATA, is what tells a loop to stop.
  cch = 9;
  EXPECT_EQ(RegEnumValueW(key_, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // The same rule for keys: "subkeyname" has 10 letters and needs 11 units. RegEnumKeyW takes the
  // capacity by value and so cannot hand back a length.
  cch = 10;
  EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumKeyW(key_, 0, name, 10), ERROR_MORE_DATA);
  cch = 11;
  EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(cch, 10u);
  EXPECT_EQ(RegEnumKeyW(key_, 1, name, 32), ERROR_NO_MORE_ITEMS);
}

TEST_F(Reg, AnsiFormsConvertTextsAndCountAnsiBytes) {
  // "Grüße" in code page 1252 is 5 bytes; stored as UTF-16 it is 10.
  const char ansi[] = "Gr\xfc\xdf" "e";
  ASSERT_EQ(RegSetValueExA(key_, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>(ansi), sizeof ansi),
            ERROR_SUCCESS);
  // The 6 ANSI bytes became 6 UTF-16 units, 12 bytes. The value was stored as "Text" and is found
  // as "text", so the A and W forms share one namespace.
  EXPECT_EQ(Get(key_, u"text"), W16(std::u16string(u"Gr\u00fc\u00dfe\0", 6)));
  DWORD size = 0, type = 0;
  EXPECT_EQ(RegQueryValueExA(key_, "TEXT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // The A form reports the size after conversion, 6 bytes, and not the 12 that are stored.
  EXPECT_EQ(size, 6u);
  char buf[16];
  // The error case has to speak in ANSI bytes too: 3 are offered, 6 are needed.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key_, "TEXT", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(key_, "TEXT", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, size), std::string(ansi, sizeof ansi));

  // REG_MULTI_SZ converts every string; binary data passes untouched.
  const char multi[] = "a\xe9\0b\0";  // two strings and the final NUL
  // sizeof counts the literal's own NUL, which serves as the end of the list: a, e9, 0, b, 0, 0
  // are 6 bytes and become 6 units. Conversion must not stop at the first NUL, or "b" would be
  // lost.
  ASSERT_EQ(RegSetValueExA(key_, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(multi), sizeof multi),
            ERROR_SUCCESS);
  EXPECT_EQ(Get(key_, u"Multi"), W16(std::u16string(u"a\u00e9\0b\0\0", 6)));
  const char bin[] = "\xe9\xe9";
  // The length 2 leaves out the literal's NUL. The same byte e9 that was converted in the text
  // above stays as it is here, since the type decides.
  ASSERT_EQ(RegSetValueExA(key_, "Bin", 0, REG_BINARY, reinterpret_cast<const BYTE *>(bin), 2), ERROR_SUCCESS);
  EXPECT_EQ(Get(key_, u"Bin"), "\xe9\xe9");

  // Names of the A enumeration are converted, their counts in bytes.
  HKEY sub;
  ASSERT_EQ(RegCreateKeyA(key_, "K\xe9y", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  char name[8];
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "K\xe9y");
  // Opens the key by its W name with the last letter in the other case, which shows that the A
  // call stored U+00E9 and not the raw byte.
  EXPECT_EQ(RegOpenKeyExW(key_, u"K\u00e9Y", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);

  // RegSetValue / RegQueryValue: the default value of a subkey as text.
  ASSERT_EQ(RegSetValueA(key_, "Dflt", REG_SZ, "hello", 0), ERROR_SUCCESS);
  LONG cb = 0;
  ASSERT_EQ(RegQueryValueA(key_, "Dflt", nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 6);
  // cb still holds the 6 from the size query, which is exactly enough for "hello" and its NUL.
  ASSERT_EQ(RegQueryValueA(key_, "Dflt", buf, &cb), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "hello");
  WCHAR wbuf[8];
  cb = sizeof wbuf;
  ASSERT_EQ(RegQueryValueW(key_, u"K\u00e9y", wbuf, &cb), ERROR_SUCCESS);  // no default: ""
  // Counted in bytes in the W form as well: the empty text is one terminator of 2 bytes.
  EXPECT_EQ(cb, 2);
  // This older call stores text only, so any type but REG_SZ is refused.
  EXPECT_EQ(RegSetValueW(key_, u"x", REG_BINARY, u"x", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(Reg, NamesIgnoreCaseAndKeepIt) {
  HKEY a, b;
  DWORD disp;
  ASSERT_EQ(RegCreateKeyExW(key_, u"MixedCase\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Both parts of the path differ in case from the first call. The disposition shows that an
  // existing key was opened and no second one made.
  ASSERT_EQ(RegCreateKeyExW(key_, u"MIXEDCASE\\child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  Set(a, u"ValueName", REG_BINARY, "1");
  Set(b, u"VALUENAME", REG_BINARY, "2");  // the same value, its name kept
  // Written through b and read through a: two handles on one key see the same value at once.
  EXPECT_EQ(Get(a, u"valuename"), "2");
  WCHAR name[32];
  DWORD cch = 32;
  ASSERT_EQ(RegEnumValueW(a, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The second write changed the data but not the spelling, which stays as it was first given.
  EXPECT_EQ(std::u16string(name), u"ValueName");
  cch = 32;
  ASSERT_EQ(RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"MixedCase");
  // Letters beyond ASCII fold too.
  HKEY c;
  ASSERT_EQ(RegCreateKeyW(key_, u"\u00e4\u0434", &c), ERROR_SUCCESS);
  RegCloseKey(c);
  // The capital forms of both letters, one Latin and one Cyrillic. Folding only A to Z would miss
  // this key.
  EXPECT_EQ(RegOpenKeyExW(key_, u"\u00c4\u0414", 0, KEY_READ, &c), ERROR_SUCCESS);
  RegCloseKey(c);
  RegCloseKey(a);
  RegCloseKey(b);
}

TEST_F(Reg, BadNamesAndPaths) {
  HKEY k;
  // Empty parts are bad paths, at the start or in the middle, while a single backslash at the end
  // is ignored. The limit for one part of a path is 255 units: 255 pass, 256 do not.
  struct Case {
    std::u16string path;
    LONG rc;
  } cases[] = {
      {u"\\lead", ERROR_BAD_PATHNAME},
      {u"a\\\\b", ERROR_BAD_PATHNAME},
      {std::u16string(256, u'n'), ERROR_INVALID_PARAMETER},
      {std::u16string(255, u'n'), ERROR_SUCCESS},
      {u"trailing\\", ERROR_SUCCESS},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RegCreateKeyExW(key_, c.path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr), c.rc);
    // Only a successful call yields a handle to close.
    if (c.rc == ERROR_SUCCESS) RegCloseKey(k);
  }
  EXPECT_EQ(RegOpenKeyExW(key_, u"absent", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // Numbers that were never handed out as handles must be recognised and not followed as pointers.
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x1234), u"x", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  // Predefined roots are not opened, so closing one succeeds without effect. The tests below go on
  // using HKEY_LOCAL_MACHINE.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

// Names of the subkeys of k in enumeration order.
std::vector<std::u16string> Subkeys(HKEY k) {
  std::vector<std::u16string> out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    // Set again for each key, because the call overwrites it with the length of the name just
    // read.
    DWORD cch = 256;
    if (RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  return out;
}

// Does for value names what Subkeys does for keys; the default value appears as an empty string.
// Any error ends the list, so a name too long for the buffer would cut it short without notice.
std::vector<std::u16string> Values(HKEY k) {
  std::vector<std::u16string> out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD cch = 256;
    if (RegEnumValueW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  return out;
}

TEST_F(Reg, EnumerationIsStableAcrossDeletes) {
  for (const char16_t *n : {u"delta", u"Alpha", u"charlie", u"Bravo", u"echo"}) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyW(key_, n, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    Set(key_, n, REG_DWORD, "\1\0\0\0");
  }
  using V = std::vector<std::u16string>;
  // Subkeys come sorted without regard to case, so "charlie" follows "Bravo". The values below,
  // made in the same order, come in order of creation instead.
  EXPECT_EQ(Subkeys(key_), (V{u"Alpha", u"Bravo", u"charlie", u"delta", u"echo"}));
  EXPECT_EQ(Subkeys(key_), Subkeys(key_));
  EXPECT_EQ(Values(key_), (V{u"delta", u"Alpha", u"charlie", u"Bravo", u"echo"}));
  Set(key_, u"ALPHA", REG_DWORD, "\2\0\0\0");  // rewriting keeps the place
  EXPECT_EQ(Values(key_), (V{u"delta", u"Alpha", u"charlie", u"Bravo", u"echo"}));

  // The usual delete loop: enumerate index 0 and delete until none is left.
  WCHAR name[64];
  DWORD cch = 64;
  // Index 1 is "Bravo", so the deletion takes one from the middle. The lists below show that the
  // others close the gap and keep their order.
  ASSERT_EQ(RegEnumKeyExW(key_, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(key_, name), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key_, u"charlie"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_, u"charlie"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Subkeys(key_), (V{u"Alpha", u"charlie", u"delta", u"echo"}));
  EXPECT_EQ(Values(key_), (V{u"delta", u"Alpha", u"Bravo", u"echo"}));
  // The index stays at 0 because each deletion moves the next key down to it. Counting up would
  // skip every second key.
  for (;;) {
    cch = 64;
    if (RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ASSERT_EQ(RegDeleteKeyW(key_, name), ERROR_SUCCESS);
  }
  EXPECT_TRUE(Subkeys(key_).empty());
}

TEST_F(Reg, DeleteKeyIsLeafOnlyAndTreeDeletesAll) {
  HKEY a, deep;
  // One call creates A, A\B and A\B\C and returns a handle on the last.
  ASSERT_EQ(RegCreateKeyW(key_, u"A\\B\\C", &deep), ERROR_SUCCESS);
  Set(deep, u"v", REG_BINARY, "x");
  ASSERT_EQ(RegOpenKeyExW(key_, u"A", 0, KEY_ALL_ACCESS, &a), ERROR_SUCCESS);
  // A still has the subkey B, so the plain delete is refused and must leave the tree as it was.
  EXPECT_EQ(RegDeleteKeyW(key_, u"A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(key_, u"nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(key_, u"nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(key_, u"A"), ERROR_SUCCESS);
  // Handles still open on deleted keys say so.
  EXPECT_EQ(RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(a, u"v", 0, REG_BINARY, reinterpret_cast<const BYTE *>("x"), 1), ERROR_KEY_DELETED);
  // The missing buffer is reported before the state of the key is looked at. With a buffer, the
  // same handle gives ERROR_KEY_DELETED.
  EXPECT_EQ(RegEnumKeyW(a, 0, nullptr, 0), ERROR_INVALID_PARAMETER);
  WCHAR name[8];
  EXPECT_EQ(RegEnumKeyW(a, 0, name, 8), ERROR_KEY_DELETED);
  HKEY again;
  EXPECT_EQ(RegCreateKeyW(a, u"x", &again), ERROR_KEY_DELETED);
  // Asked by name from a living parent, the key is simply not found. ERROR_KEY_DELETED is for
  // handles that were open on it.
  EXPECT_EQ(RegOpenKeyExW(key_, u"A", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
  RegCloseKey(a);
  RegCloseKey(deep);

  // RegDeleteTree with no subkey empties the key and keeps it.
  ASSERT_EQ(RegCreateKeyW(key_, u"X\\Y", &deep), ERROR_SUCCESS);
  RegCloseKey(deep);
  Set(key_, u"top", REG_BINARY, "1");
  ASSERT_EQ(RegDeleteTreeW(key_, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(Subkeys(key_).empty());
  EXPECT_TRUE(Values(key_).empty());
  // The handle survived the deletion of everything below it, unlike the handles on A and its
  // child.
  Set(key_, u"still-usable", REG_BINARY, "1");
  // Top keys of the machine and the hive roots are not deleted.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_ACCESS_DENIED);
  // An empty name means the key of the handle itself, here the root of the user's hive.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
}

TEST_F(Reg, RightsOfAHandleAreChecked) {
  HKEY ro, wo;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &ro), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(ro, u"v", 0, REG_BINARY, reinterpret_cast<const BYTE *>("x"), 1), ERROR_ACCESS_DENIED);
  // No value "v" exists yet, and still the answer is access denied: rights come before the lookup,
  // so a handle without them learns nothing about what is there.
  EXPECT_EQ(RegDeleteValueW(ro, u"v"), ERROR_ACCESS_DENIED);
  HKEY k;
  EXPECT_EQ(RegCreateKeyExW(ro, u"new", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(wo, u"v", 0, REG_BINARY, reinterpret_cast<const BYTE *>("x"), 1), ERROR_SUCCESS);
  // KEY_SET_VALUE does not include reading, not even of a value just written through the same
  // handle.
  EXPECT_EQ(RegQueryValueExW(wo, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  // The order of checks again: the missing buffer is found before the missing right, which the
  // call with a buffer reports.
  EXPECT_EQ(RegEnumKeyW(wo, 0, nullptr, 0), ERROR_INVALID_PARAMETER);
  WCHAR name[8];
  EXPECT_EQ(RegEnumKeyW(wo, 0, name, 8), ERROR_ACCESS_DENIED);
  // ro was opened before the value existed and sees it now. With all outputs null the call just
  // tests whether the value is there.
  EXPECT_EQ(RegQueryValueExW(ro, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Generic rights map onto key rights.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, GENERIC_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_BINARY, reinterpret_cast<const BYTE *>("x"), 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
  RegCloseKey(ro);
  RegCloseKey(wo);
  // No values or new keys at the top of HKLM.
  EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"v", 0, REG_BINARY, reinterpret_cast<const BYTE *>("x"), 1),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"NEWTOP", &k), ERROR_ACCESS_DENIED);
}

TEST_F(Reg, QueryInfoCountsAndTimes) {
  // Comes before the writes so that their times are taken from the virtual clock, which moves only
  // when told to. That makes exact time differences possible.
  pl::ClockSetVirtual(true, 0);
  Set(key_, u"a", REG_BINARY, "123456");
  Set(key_, u"longer", REG_BINARY, "1");
  HKEY k;
  // Gives the subkey a class name, which the queries below count and read. The cast is there
  // because the parameter is not const, although a literal is passed.
  ASSERT_EQ(RegCreateKeyExW(key_, u"Sub", 0, const_cast<LPWSTR>(u"cls"), 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // 5000 ms between the two subkeys. The second creation also touches key_ itself, which is
  // compared further down.
  pl::ClockAdvance(5000);
  ASSERT_EQ(RegCreateKeyW(key_, u"Subkey2", &k), ERROR_SUCCESS);
  RegCloseKey(k);
  DWORD subkeys, maxSub, maxCls, values, maxName, maxData;
  FILETIME ft;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, &maxSub, &maxCls, &values, &maxName, &maxData,
                             nullptr, &ft),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  // Longest names in units without terminators: "Subkey2" is 7, "cls" 3 and "longer" 6. The data
  // maximum is in bytes, 6 for "123456", and belongs to a different value than the longest name.
  EXPECT_EQ(maxSub, 7u);
  EXPECT_EQ(maxCls, 3u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, 6u);
  // The key's write time moved with its new subkey; the subkeys' own
  // times, as enumeration gives them, are 5 s apart.
  FILETIME t0, t1;
  WCHAR name[16], cls[8];
  DWORD cch = 16, ccls = 8;
  ASSERT_EQ(RegEnumKeyExW(key_, 0, name, &cch, nullptr, cls, &ccls, &t0), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(cls), u"cls");
  cch = 16;
  ASSERT_EQ(RegEnumKeyExW(key_, 1, name, &cch, nullptr, nullptr, nullptr, &t1), ERROR_SUCCESS);
  // A FILETIME is a 64-bit count of 100 ns steps in two halves. They are joined before
  // subtracting, since the low half alone can wrap. 5 s are 50,000,000 steps.
  auto ticks = [](FILETIME f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  EXPECT_EQ(ticks(t1) - ticks(t0), 50000000u);
  EXPECT_EQ(ticks(ft), ticks(t1));
  // The clock is shared by the whole process, so it goes back to real time for the tests that
  // follow.
  pl::ClockSetVirtual(false);
}

TEST_F(Reg, UsersRootListsDefaultAndTheUser) {
  HKEY users;
  // A null name opens the root itself and gives a handle with the rights asked for.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, nullptr, 0, KEY_READ, &users), ERROR_SUCCESS);
  std::vector<std::u16string> names = Subkeys(users);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], u".DEFAULT");
  ASSERT_EQ(names.size(), 2u);  // this process runs as one user only
  // HKU\<SID>\Software\Test is this test's key.
  Set(key_, u"probe", REG_BINARY, "p");
  HKEY k;
  // names[1] is the user's SID. A value written through HKCU and read through HKU proves that both
  // paths lead to one hive.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, (names[1] + u"\\Software\\Test").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(Get(k, u"probe"), "p");
  RegCloseKey(k);
  RegCloseKey(users);
  // Keys directly below HKU stand for users' hives, so one cannot be made up by creating a key.
  EXPECT_EQ(RegCreateKeyW(HKEY_USERS, u"S-1-5-21-1-2-3-4", &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &k), ERROR_SUCCESS);
  HKEY t;
  EXPECT_EQ(RegOpenKeyExW(k, u"Software\\Test", 0, KEY_READ, &t), ERROR_SUCCESS);
  RegCloseKey(t);
  RegCloseKey(k);
}

TEST_F(Reg, ClassesRootMergesUserOverMachine) {
  HKEY m, u, c;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.pfx", &m), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.mach", &c), ERROR_SUCCESS);
  RegCloseKey(c);
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Classes\\.pfx", &u), ERROR_SUCCESS);
  // Both sides get a default value and only the machine side gets a second one. This separates the
  // two cases, a value hidden by the user's and one that shows through.
  Set(m, u"", REG_SZ, W16(std::u16string(u"machine\0", 8)));
  Set(m, u"only-machine", REG_BINARY, "m");
  Set(u, u"", REG_SZ, W16(std::u16string(u"user\0", 5)));
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".PFX", 0, KEY_READ, &c), ERROR_SUCCESS);
  EXPECT_EQ(Get(c, u""), W16(std::u16string(u"user\0", 5)));
  // The user's key exists but lacks this value, so merging works value by value and not key by
  // key.
  EXPECT_EQ(Get(c, u"only-machine"), "m");
  using V = std::vector<std::u16string>;
  // The default value exists on both sides and is listed once.
  EXPECT_EQ(Values(c), (V{u"", u"only-machine"}));
  RegCloseKey(c);
  V top = Subkeys(HKEY_CLASSES_ROOT);
  // ".pfx" is in both hives and appears once, ".mach" comes from the machine alone, and the merged
  // list is sorted as a whole.
  EXPECT_EQ(top, (V{u".mach", u".pfx"}));
  RegCloseKey(m);
  RegCloseKey(u);
}

TEST_F(Reg, ThirtyTwoBitViewGoesThroughWow6432Node) {
  // Shows which paths move for a 32-bit caller. A path that already names Wow6432Node is not moved
  // twice. Under Classes, CLSID moves and ".ext" does not, and the node then sits below Classes.
  // Print is shared although its neighbour Other moves. SYSTEM is not split at all.
  struct Case {
    const char16_t *logical;  // as a 32-bit caller names it
    const char16_t *stored;   // where the 64-bit view finds it
  } cases[] = {
      {u"SOFTWARE\\Vendor\\App", u"SOFTWARE\\Wow6432Node\\Vendor\\App"},
      {u"SOFTWARE\\Wow6432Node\\Direct", u"SOFTWARE\\Wow6432Node\\Direct"},
      {u"SOFTWARE\\Classes\\.ext", u"SOFTWARE\\Classes\\.ext"},
      {u"SOFTWARE\\Classes\\CLSID\\{1}", u"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{1}"},
      {u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\P",
       u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\P"},
      {u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Other",
       u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Other"},
      {u"SYSTEM\\CurrentControlSet\\Control\\Print", u"SYSTEM\\CurrentControlSet\\Control\\Print"},
  };
  for (const auto &c : cases) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.logical, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // Opens the stored path in the 64-bit view, which takes names as they are, so success shows
    // where the key really went.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.stored, 0, KEY_READ | KEY_WOW64_64KEY, &k), ERROR_SUCCESS)
        << pl::Utf16ToUtf8(c.stored);
    RegCloseKey(k);
  }
  // The view of a handle carries to keys opened below it.
  HKEY sw, app;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY, &sw), ERROR_SUCCESS);
  // No view flag is given here. The key is found only because sw was opened in the 32-bit view and
  // passes that on.
  EXPECT_EQ(RegOpenKeyExW(sw, u"Vendor\\App", 0, KEY_READ, &app), ERROR_SUCCESS);
  RegCloseKey(app);
  // An explicit flag overrides the view of the handle. The 64-bit view has no such key, since the
  // first case stored it below Wow6432Node.
  EXPECT_EQ(RegOpenKeyExW(sw, u"Vendor\\App", 0, KEY_READ | KEY_WOW64_64KEY, &app), ERROR_FILE_NOT_FOUND);
  RegCloseKey(sw);
  // Without a flag the process's own view: 32-bit in the 32-bit tree.
  HKEY k;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\App", 0, KEY_READ, &k);
  // The pointer size stands for the kind of build: 4 bytes give the 32-bit view and find the key,
  // 8 bytes do not.
  EXPECT_EQ(rc, sizeof(void *) == 4 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  if (rc == ERROR_SUCCESS) RegCloseKey(k);
}

TEST(PendingRenames, AppendPairsInTheSessionManagerValue) {
  ASSERT_EQ(pl::AppendPendingRename(u"C:\\a.tmp", u"C:\\a.dll"), ERROR_SUCCESS);
  // An empty target is allowed and is stored as an empty string, so entries stay in pairs. An
  // empty source is refused.
  ASSERT_EQ(pl::AppendPendingRename(u"C:\\old.log", u""), ERROR_SUCCESS);
  EXPECT_EQ(pl::AppendPendingRename(u"", u"C:\\x"), ERROR_INVALID_PARAMETER);
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  DWORD type, size = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  std::string data(size, '\0');
  ASSERT_EQ(RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // 13 units for each of the first two names with their NULs, 15 for the third, 1 for the empty
  // target and 1 for the end of the list make 43. The second append must go in before the final
  // NUL of the first. As an empty string can stand inside the list, a reader has to go by the size
  // and not stop at the first double NUL.
  EXPECT_EQ(data, W16(std::u16string(u"\\??\\C:\\a.tmp\0\\??\\C:\\a.dll\0\\??\\C:\\old.log\0\0\0", 43)));
  RegCloseKey(k);
}

}  // namespace
