// Tests of resources: string tables in English and Japanese with the
// language fallback, finding by type/name/language, the DIALOGEX and other
// layouts the resource compiler makes, version information, and the
// compiler's errors.  The resources are those of tests/modules/alpha.rc.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modules/alpha_ids.h"
#include "pl/le.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kEnglish = u"Hello, printer";
const std::u16string kJapanese = u"こんにちは、プリンター";

/* Loads plt_alpha for one test. */
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = LoadLibraryW(u"plt_alpha.dll");
    ASSERT_NE(h_, nullptr) << GetLastError();
  }
  void TearDown() override {
    SetThreadUILanguage(0);
    FreeLibrary(h_);
  }
  std::u16string Load(UINT id) {
    WCHAR buf[128];
    int n = LoadStringW(h_, id, buf, 128);
    return std::u16string(buf, n > 0 ? n : 0);
  }
  /* The bytes of a resource found with the fallback. */
  std::string Bytes(LPCWSTR type, LPCWSTR name, WORD lang = 0) {
    HRSRC r = FindResourceExW(h_, type, name, lang);
    EXPECT_NE(r, nullptr) << GetLastError();
    if (!r) {
      return "";
    }
    const char *p = static_cast<const char *>(LockResource(LoadResource(h_, r)));
    return std::string(p, SizeofResource(h_, r));
  }
  HMODULE h_ = nullptr;
};

TEST_F(Resources, StringsInTheChosenLanguageWithFallback) {
  const struct {
    LANGID profileUi;   /* [Locale] UILanguage            */
    LANGID thread;      /* SetThreadUILanguage (0: none)   */
    UINT id;
    std::u16string want;
  } cases[] = {
      {1033, 0, IDS_HELLO, kEnglish},
      {1041, 0, IDS_HELLO, kJapanese},
      {1033, 1041, IDS_HELLO, kJapanese},
      {1041, 1033, IDS_HELLO, kEnglish},
      // Languages are chosen per block of 16 strings, as on Windows: a
      // string missing from the Japanese block is missing, a block missing
      // in Japanese comes from English.
      {1041, 0, IDS_ONLY_ENGLISH, u""},
      {1041, 0, IDS_LONG, u"Tab\there \"quoted\" A"},
      {1036, 0, IDS_HELLO, kEnglish},                // French asked: English
      {1033, 0, IDS_LONG, u"Tab\there \"quoted\" A"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(pl::SetProfileValue("Locale", "UILanguage", std::to_string(c.profileUi)));
    SetThreadUILanguage(c.thread);
    EXPECT_EQ(Load(c.id), c.want) << c.profileUi << "/" << c.thread << " id " << c.id;
  }
}

TEST_F(Resources, MissingStringsAnswerZero) {
  for (UINT id : {UINT{IDS_EMPTY_SLOT}, UINT{99}, UINT{4000}}) {
    WCHAR buf[8] = {u'x', u'x'};
    SetLastError(0);
    EXPECT_EQ(LoadStringW(h_, id, buf, 8), 0) << id;
    EXPECT_EQ(buf[0], 0) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << id;
  }
}

TEST_F(Resources, LoadStringBufferRules) {
  // Truncation keeps room for the NUL.
  WCHAR small[5];
  EXPECT_EQ(LoadStringW(h_, IDS_HELLO, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"Hell");
  // A zero size answers a read-only pointer to the text, not NUL-terminated.
  const WCHAR *p = nullptr;
  int n = LoadStringW(h_, IDS_HELLO, reinterpret_cast<LPWSTR>(&p), 0);
  ASSERT_EQ(n, static_cast<int>(kEnglish.size()));
  EXPECT_EQ(std::u16string(p, n), kEnglish);
  // The ANSI form cuts by bytes, never inside a character.
  char a[6];
  EXPECT_EQ(LoadStringA(h_, IDS_HELLO, a, 6), 5);
  EXPECT_STREQ(a, "Hello");
}

TEST_F(Resources, ExplicitLanguageMustMatchExactly) {
  EXPECT_NE(FindResourceExW(h_, RT_STRING, MAKEINTRESOURCEW(1), 1041), nullptr);
  const struct {
    LPCWSTR type;
    LPCWSTR name;
    WORD lang;
    DWORD error;
  } cases[] = {
      {RT_STRING, MAKEINTRESOURCEW(1), 1036, ERROR_RESOURCE_LANG_NOT_FOUND},
      {RT_STRING, MAKEINTRESOURCEW(77), 1033, ERROR_RESOURCE_NAME_NOT_FOUND},
      {RT_MENU, MAKEINTRESOURCEW(1), 1033, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceExW(h_, c.type, c.name, c.lang), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // "#200" names id 200; numbers and names of types alike.
  EXPECT_EQ(FindResourceW(h_, u"#200", RT_RCDATA), FindResourceW(h_, MAKEINTRESOURCEW(IDR_INLINE), RT_RCDATA));
  EXPECT_NE(FindResourceA(h_, MAKEINTRESOURCEA(IDR_GLYPHS), MAKEINTRESOURCEA(RT_GLYPHS)), nullptr);
  // A module without resources, a handle from elsewhere.
  SetLastError(0);
  EXPECT_EQ(FindResourceW(GetModuleHandleW(u"kernel32"), MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  HRSRC r = FindResourceW(h_, MAKEINTRESOURCEW(IDR_INLINE), RT_RCDATA);
  SetLastError(0);
  EXPECT_EQ(SizeofResource(nullptr, r), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Resources, DataBitmapAndIconLayouts) {
  using namespace std::string_literals;
  EXPECT_EQ(Bytes(RT_RCDATA, MAKEINTRESOURCEW(IDR_INLINE)),
            "\x01\x00\x03\x02\x07\x06\x05\x04" "ab" "c\x00"s);
  EXPECT_EQ(Bytes(RT_RCDATA, MAKEINTRESOURCEW(IDR_FILE)), "DATA-0123456789");
  EXPECT_EQ(Bytes(MAKEINTRESOURCEW(RT_GLYPHS), MAKEINTRESOURCEW(IDR_GLYPHS)), "DATA-0123456789");
  std::string bmp = Bytes(RT_BITMAP, MAKEINTRESOURCEW(IDB_SMALL));
  ASSERT_EQ(bmp.size(), 40u + 8u) << "the file header is dropped";
  EXPECT_EQ(pl_get32(bmp.data()), 40u);
  EXPECT_EQ(pl_get32(bmp.data() + 4), 2u);
  // A group icon: GRPICONDIR and 14-byte entries naming RT_ICON ids.
  std::string grp = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_SMALL));
  ASSERT_EQ(grp.size(), 6u + 2 * 14u);
  EXPECT_EQ(pl_get16(grp.data() + 2), 1u);
  EXPECT_EQ(pl_get16(grp.data() + 4), 2u);
  for (int i = 0; i < 2; ++i) {
    const char *e = grp.data() + 6 + 14 * i;
    EXPECT_EQ(static_cast<unsigned char>(e[0]), 16u * (i + 1)) << "width";
    EXPECT_EQ(pl_get16(e + 6), 32u) << "bit count";
    WORD id = pl_get16(e + 12);
    std::string img = Bytes(RT_ICON, MAKEINTRESOURCEW(id));
    EXPECT_EQ(img.size(), pl_get32(e + 8));
    EXPECT_EQ(img[1], i ? 'B' : 'A');
  }
}

/* Reads a UTF-16 text at *at, moving past its NUL. */
std::u16string Text(const std::string &b, size_t *at) {
  std::u16string s;
  while (char16_t c = static_cast<char16_t>(pl_get16(b.data() + *at))) {
    s += c;
    *at += 2;
  }
  *at += 2;
  return s;
}

TEST_F(Resources, DialogExTemplateFieldByField) {
  std::string d = Bytes(RT_DIALOG, MAKEINTRESOURCEW(IDD_SMALL));
  ASSERT_GT(d.size(), 26u);
  const char *p = d.data();
  EXPECT_EQ(pl_get16(p + 0), 1u) << "dlgVer";
  EXPECT_EQ(pl_get16(p + 2), 0xFFFFu) << "signature";
  EXPECT_EQ(pl_get32(p + 4), 0u) << "helpID";
  EXPECT_EQ(pl_get32(p + 8), 0u) << "exStyle";
  // DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, and DS_SETFONT for FONT.
  EXPECT_EQ(pl_get32(p + 12), 0x80000000u | 0x00C00000u | 0x00080000u | 0x80u | 0x40u) << "style";
  EXPECT_EQ(pl_get16(p + 16), 4u) << "cDlgItems";
  EXPECT_EQ(pl_get16(p + 18), 10u);
  EXPECT_EQ(pl_get16(p + 20), 20u);
  EXPECT_EQ(pl_get16(p + 22), 200u);
  EXPECT_EQ(pl_get16(p + 24), 100u);
  size_t at = 26;
  EXPECT_EQ(pl_get16(p + at), 0u) << "no menu";
  at += 2;
  EXPECT_EQ(pl_get16(p + at), 0u) << "default class";
  at += 2;
  EXPECT_EQ(Text(d, &at), u"Small");
  EXPECT_EQ(pl_get16(p + at), 8u) << "point size";
  EXPECT_EQ(pl_get16(p + at + 2), 400u) << "weight";
  EXPECT_EQ(p[at + 4], 0) << "italic";
  EXPECT_EQ(p[at + 5], 1) << "charset";
  at += 6;
  EXPECT_EQ(Text(d, &at), u"MS Shell Dlg");

  const struct {
    uint32_t exStyle, style;
    int16_t x, y, cx, cy;
    uint32_t id;
    uint16_t classOrd;       /* 0: a class name           */
    std::u16string className;
    std::u16string title;
  } items[] = {
      {0, 0x50010001u, 140, 80, 50, 14, 1, 0x80, u"", u"OK"},             // WS_TABSTOP | BS_DEFPUSHBUTTON
      {0, 0x50000000u, 5, 5, 40, 8, 1002, 0x82, u"", u"Name:"},           // SS_LEFT, WS_GROUP removed
      {0, 0x50810080u, 50, 5, 100, 12, 1001, 0x81, u"", u""},             // WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
      {0x200u, 0x50800000u, 5, 30, 100, 40, 0xFFFFFFFFu, 0, u"SysListView32", u""},
  };
  for (const auto &it : items) {
    at = (at + 3) & ~size_t(3);
    ASSERT_LE(at + 24, d.size());
    EXPECT_EQ(pl_get32(p + at), 0u) << "helpID";
    EXPECT_EQ(pl_get32(p + at + 4), it.exStyle) << pl::Utf16ToUtf8(it.title);
    EXPECT_EQ(pl_get32(p + at + 8), it.style) << pl::Utf16ToUtf8(it.title);
    EXPECT_EQ(static_cast<int16_t>(pl_get16(p + at + 12)), it.x);
    EXPECT_EQ(static_cast<int16_t>(pl_get16(p + at + 14)), it.y);
    EXPECT_EQ(static_cast<int16_t>(pl_get16(p + at + 16)), it.cx);
    EXPECT_EQ(static_cast<int16_t>(pl_get16(p + at + 18)), it.cy);
    EXPECT_EQ(pl_get32(p + at + 20), it.id);
    at += 24;
    if (it.classOrd) {
      EXPECT_EQ(pl_get16(p + at), 0xFFFFu);
      EXPECT_EQ(pl_get16(p + at + 2), it.classOrd);
      at += 4;
    } else {
      EXPECT_EQ(Text(d, &at), it.className);
    }
    EXPECT_EQ(Text(d, &at), it.title);
    EXPECT_EQ(pl_get16(p + at), 0u) << "no creation data";
    at += 2;
  }
  EXPECT_EQ(at, d.size());
}

/* Copies a module of the test program's folder into C:\Windows\System32
 * as this process sees it (SysWOW64 for a 32-bit process). */
void InstallCopy(const char *file) {
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::string host;
  DWORD err = 0;
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\Windows\\System32\\" + pl::Utf8ToUtf16(file), &host, &err)) << err;
  fs::copy_file(bin / file, host, fs::copy_options::overwrite_existing);
}

TEST(Version, QueriesOverAModulesVersionInfo) {
  // Installed in the system folder and named NAME.dll (the file is NAME.so).
  InstallCopy("plt_alpha.so");
  const char *path = "C:\\Windows\\System32\\PLT_ALPHA.DLL";
  DWORD handle = 77;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  EXPECT_EQ(handle, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

  WORD *tr = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&tr), &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(tr[0], 0x409);
  EXPECT_EQ(tr[1], 1200);

  WCHAR *w = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<LPVOID *>(&w), &len));
  EXPECT_EQ(std::u16string(w), u"1.2.3.4");
  EXPECT_EQ(len, 8u) << "characters with the NUL";
  char *a = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileDescription", reinterpret_cast<LPVOID *>(&a), &len));
  EXPECT_STREQ(a, "Test module");
  EXPECT_EQ(len, 12u);

  SetLastError(0);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", reinterpret_cast<LPVOID *>(&w), &len));
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(Version, AProgramFilesVersionInfo) {
  // A program is installed without its extension and named NAME.exe.
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path() / "testmods";
  std::string host;
  DWORD err = 0;
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\Program Files\\Tool", &host, &err)) << err;
  fs::create_directories(host);
  fs::copy_file(bin / "plt_verprog", fs::path(host) / "plt_verprog", fs::copy_options::overwrite_existing);
  for (const char16_t *name : {u"C:\\Program Files\\Tool\\plt_verprog.exe", u"C:\\Program Files\\Tool\\PLT_VERPROG.EXE"}) {
    SCOPED_TRACE(pl::Utf16ToUtf8(name));
    const DWORD size = GetFileVersionInfoSizeW(name, nullptr);
    ASSERT_GT(size, 0u) << GetLastError();
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(name, 0, size, block.data()));
    WCHAR *w = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<LPVOID *>(&w), &len));
    EXPECT_EQ(std::u16string(w), u"1.2.3.4");
  }
  /* A program is not a library: NAME.dll does not find it. */
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Program Files\\Tool\\plt_verprog.dll", nullptr), 0u);
}

TEST(Version, FilesWithoutVersionInfo) {
  std::ofstream(pl::RootPath("drives/c/plain.txt")) << "text\n";
  const struct {
    const char16_t *file;
    DWORD error;
  } cases[] = {
      {u"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\plain.txt", ERROR_BAD_EXE_FORMAT},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error) << pl::Utf16ToUtf8(c.file);
  }
  // A module with no VERSIONINFO (the layer's kernel32).
  InstallCopy("kernel32.so");
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\System32\\kernel32.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

/* Runs the resource compiler on a script; answers its exit status and
 * what it wrote. */
int Compile(const std::string &script, std::string *msg) {
  fs::path dir = fs::path(pl::MachineRoot()) / "rc";
  fs::create_directories(dir);
  std::ofstream(dir / "t.rc") << script;
  fs::path plrc = fs::read_symlink("/proc/self/exe").parent_path() / "plrc";
  std::string cmd = plrc.string() + " -o " + (dir / "t.cpp").string() + " " + (dir / "t.rc").string() + " 2>&1";
  FILE *f = popen(cmd.c_str(), "r");
  char buf[512];
  msg->clear();
  while (f && fgets(buf, sizeof buf, f)) {
    *msg += buf;
  }
  int st = f ? pclose(f) : -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ResourceCompiler, BadScriptsFailWithTheirLine) {
  const struct {
    const char *script;
    const char *says;
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n  IDS_UNKNOWN \"x\"\nEND\n", "t.rc:3: undefined symbol IDS_UNKNOWN"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", "t.rc:4: string id 1 defined twice"},
      {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", "t.rc:3: unterminated string"},
      {"1 BITMAP \"nothere.bmp\"\n", "t.rc:1: cannot find file nothere.bmp"},
      {"#include \"nothere.h\"\n", "t.rc:1: cannot find include file nothere.h"},
      {"#ifdef X\n", "#if without #endif"},
      {"1 MENUEX\nBEGIN\nEND\n", "t.rc:1: resource type MENUEX is not supported"},
      {"1 MENU\nBEGIN\nEND\n", "t.rc:3: a menu without items"},
      {"1 MENU\nBEGIN\n  MENUITEM \"a\", 70000\nEND\n", "t.rc:3: menu id out of range (above 65535)"},
      {"1 ACCELERATORS\nBEGIN\n  \"ab\", 1\nEND\n", "t.rc:3: an accelerator's key is one character or ^ and a letter"},
      {"MESSAGETABLE\nBEGIN\n  0xC0000001L \"a\"\n  0xC0000001L \"b\"\nEND\n", "t.rc:4: message id 3221225473 defined twice"},
      {"MESSAGETABLE\nBEGIN\n  1 \"a\"\n", "END expected at end of input"},
  };
  for (const auto &c : cases) {
    std::string msg;
    EXPECT_EQ(Compile(c.script, &msg), 1) << c.script;
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
  }
  std::string msg;
  EXPECT_EQ(Compile("#define de 5\n#define F(x) x\n#if de > 3 && !defined(F2)\nSTRINGTABLE BEGIN de \"ok\" END\n#endif\n", &msg), 0)
      << msg;
}

}  // namespace
