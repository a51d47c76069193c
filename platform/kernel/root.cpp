/*
 * root.cpp - the machine root (PL_MACHINE_ROOT) and its profile.ini.
 */
#include "pl/root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "pl/inidoc.h"
#include "pl/number.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace fs = std::filesystem;

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)static_cast<int (*)(const char *, int, ...)>(&::open), nullptr},
    {"flock", (void *)&::flock, nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osFlock ((int (*)(int, int))g_sys[1].current)
#define osClose ((int (*)(int))g_sys[2].current)

/* The file, inside a root, whose lock (RootInitLock) serialises inits and
 * resets; a reset leaves it in place. */
constexpr const char *kLockFile = ".init.lock";

/* The profile's numeric keys and their largest values (the width of the
 * MachineProfile field each one fills). */
struct NumericKey {
  const char16_t *section; /* [section]            */
  const char16_t *key;     /* key=                 */
  DWORD max;               /* largest value        */
};
constexpr NumericKey kNumericKeys[] = {
    {u"Version", u"PlatformId", 0xFFFFFFFF},     {u"Version", u"Major", 0xFFFFFFFF},
    {u"Version", u"Minor", 0xFFFFFFFF},          {u"Version", u"Build", 0xFFFFFFFF},
    {u"Version", u"ServicePackMajor", 0xFFFF},   {u"Version", u"ServicePackMinor", 0xFFFF},
    {u"Version", u"SuiteMask", 0xFFFF},          {u"Version", u"ProductType", 0xFF},
    {u"Version", u"System64", 1},                {u"Locale", u"AnsiCodePage", 0xFFFFFFFF},
    {u"Locale", u"OemCodePage", 0xFFFFFFFF},     {u"Locale", u"UserLangID", 0xFFFF},
    {u"Locale", u"UILanguage", 0xFFFF},          {u"Locale", u"SystemLangID", 0xFFFF},
};

/* The numeric key [section] key, or nullptr (names compared without case). */
const NumericKey *FindNumericKey(std::u16string_view section, std::u16string_view key) {
  auto same = [](std::u16string_view a, const char16_t *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
      char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
      char16_t y = b[i] >= u'a' && b[i] <= u'z' ? char16_t(b[i] - 32) : b[i];
      if (x != y) return false;
    }
    return i == a.size() && !b[i];
  };
  for (const NumericKey &k : kNumericKeys) {
    if (same(section, k.section) && same(key, k.key)) {
      return &k;
    }
  }
  return nullptr;
}

/* A whole number of text (pl/number.h) of at most max. */
bool StrictNumber(std::string_view text, DWORD max, DWORD *out) {
  uint64_t v;
  if (!pl::ParseWholeNumber(text, max, &v)) {
    return false;
  }
  *out = static_cast<DWORD>(v);
  return true;
}

std::mutex g_lock;               /* guards the cached state below     */
std::string g_root;              /* resolved root, "" until first use */
bool g_profileLoaded = false;    /* g_profile holds profile.ini       */
pl::MachineProfile g_profile;    /* cached profile                    */
pl::IniDoc g_profileDoc;         /* the parsed profile.ini behind it  */

/* Where Debian's font packages put the faces of the default font table. */
#define DEJAVU "/usr/share/fonts/truetype/dejavu/"
#define IPAFONT "/usr/share/fonts/opentype/ipafont-gothic/"

/* The default profile file: a Windows 10 workstation, English, 64-bit,
 * a 32-bit display of 1024 x 768 at 96 dpi, the fonts of deps.sh. */
const char kDefaultProfile[] =
    "; Machine profile: what this emulated Windows reports about itself.\n"
    "[Version]\n"
    "PlatformId=2\n"
    "Major=10\n"
    "Minor=0\n"
    "Build=19045\n"
    "CSDVersion=\n"
    "ServicePackMajor=0\n"
    "ServicePackMinor=0\n"
    "SuiteMask=256\n"
    "ProductType=1\n"
    "System64=1\n"
    "[Locale]\n"
    "AnsiCodePage=1252\n"
    "OemCodePage=437\n"
    "UserLangID=1033\n"
    "UILanguage=1033\n"
    "SystemLangID=1033\n"
    "[Machine]\n"
    "ComputerName=PRINTHOST\n"
    "AdminGroup=sudo\n"
    "[Network]\n"
    "AllowedDestinations=127.0.0.1 ::1\n"
    "[Drives]\n"
    "C=drives/c\n"
    "[Display]\n"
    "BitsPerPixel=32\n"
    "Dpi=96\n"
    "Width=1024\n"
    "Height=768\n"
    "; family=regular|bold|italic|bold italic font files (only these are used)\n"
    "[Fonts]\n"
    "DejaVu Sans=" DEJAVU "DejaVuSans.ttf|" DEJAVU "DejaVuSans-Bold.ttf|" DEJAVU "DejaVuSans-Oblique.ttf|" DEJAVU
    "DejaVuSans-BoldOblique.ttf\n"
    "DejaVu Sans Mono=" DEJAVU "DejaVuSansMono.ttf|" DEJAVU "DejaVuSansMono-Bold.ttf|" DEJAVU
    "DejaVuSansMono-Oblique.ttf|" DEJAVU "DejaVuSansMono-BoldOblique.ttf\n"
    "DejaVu Serif=" DEJAVU "DejaVuSerif.ttf|" DEJAVU "DejaVuSerif-Bold.ttf|" DEJAVU "DejaVuSerif-Italic.ttf|" DEJAVU
    "DejaVuSerif-BoldItalic.ttf\n"
    "IPAGothic=" IPAFONT "ipag.ttf\n"
    "IPAPGothic=" IPAFONT "ipagp.ttf\n"
    "; face=family of [Fonts]\n"
    "[FontSubstitutes]\n"
    "MS Shell Dlg=DejaVu Sans\n"
    "MS Shell Dlg 2=DejaVu Sans\n"
    "MS Sans Serif=DejaVu Sans\n"
    "Microsoft Sans Serif=DejaVu Sans\n"
    "Tahoma=DejaVu Sans\n"
    "Segoe UI=DejaVu Sans\n"
    "Arial=DejaVu Sans\n"
    "Helvetica=DejaVu Sans\n"
    "System=DejaVu Sans\n"
    "Courier=DejaVu Sans Mono\n"
    "Courier New=DejaVu Sans Mono\n"
    "Times New Roman=DejaVu Serif\n"
    "MS Gothic=IPAGothic\n"
    "MS PGothic=IPAPGothic\n"
    "MS UI Gothic=IPAPGothic\n"
    "MS Mincho=IPAGothic\n"
    "MS PMincho=IPAPGothic\n"
    "Meiryo=IPAPGothic\n"
    "Meiryo UI=IPAPGothic\n"
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF=IPAGothic\n"
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF=IPAPGothic\n"
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D=IPAGothic\n"
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D=IPAPGothic\n";

/* Folders every root has (relative to the root). */
const char *const kFolders[] = {
    "registry",
    "run",
    "spool",
    "drives/c/Windows/System32",
    "drives/c/Windows/SysWOW64",
    "drives/c/Windows/Temp",
    "drives/c/Windows/Fonts",
    "drives/c/Program Files",
    "drives/c/Program Files (x86)",
    "drives/c/Users",
};

std::string DefaultRoot() {
  const char *xdg = getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char *home = getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/printerset/machine";
}

const std::string &RootLocked() {
  if (g_root.empty()) {
    const char *env = getenv(pl::kRootEnv);
    g_root = (env && *env) ? env : DefaultRoot();
    while (g_root.size() > 1 && g_root.back() == '/') {
      g_root.pop_back();
    }
  }
  return g_root;
}

bool ReadFile(const std::string &path, std::string *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

/* Writes a whole file so that readers see the old or the new content;
 * false with the file and the reason in *err (optional). */
bool WriteFileAtomic(const std::string &path, const std::string &data, std::string *err = nullptr) {
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  bool ok;
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    ok = f && (f << data) && f.flush();
  }
  std::error_code ec;
  if (ok) {
    fs::rename(tmp, path, ec);
  }
  if (!ok || ec) {
    const std::string why = ec ? ec.message() : strerror(errno);
    fs::remove(tmp, ec);
    if (err) {
      *err = "cannot write " + path + ": " + why;
    }
    return false;
  }
  return true;
}

/* A numeric key's value; the default when it is missing or not a whole
 * number in the key's range. */
DWORD NumberOf(const pl::IniDoc &doc, const char16_t *sec, const char16_t *key, DWORD def) {
  const std::u16string *v = doc.Find(sec, key);
  const NumericKey *k = FindNumericKey(sec, key);
  DWORD n;
  if (!v || !StrictNumber(pl::Utf16ToUtf8(*v), k ? k->max : 0xFFFFFFFF, &n)) {
    return def;
  }
  return n;
}

std::string TextOf(const pl::IniDoc &doc, const char16_t *sec, const char16_t *key, const std::string &def) {
  const std::u16string *v = doc.Find(sec, key);
  return v ? pl::Utf16ToUtf8(*v) : def;
}

void LoadProfileLocked() {
  pl::MachineProfile p;
  std::string text;
  pl::IniDoc doc;
  if (ReadFile(RootLocked() + "/profile.ini", &text)) {
    doc.Parse(pl::Utf8ToUtf16(text));
  }
  p.platformId = NumberOf(doc, u"Version", u"PlatformId", p.platformId);
  p.major = NumberOf(doc, u"Version", u"Major", p.major);
  p.minor = NumberOf(doc, u"Version", u"Minor", p.minor);
  p.build = NumberOf(doc, u"Version", u"Build", p.build);
  p.csdVersion = TextOf(doc, u"Version", u"CSDVersion", p.csdVersion);
  p.spMajor = static_cast<WORD>(NumberOf(doc, u"Version", u"ServicePackMajor", p.spMajor));
  p.spMinor = static_cast<WORD>(NumberOf(doc, u"Version", u"ServicePackMinor", p.spMinor));
  p.suiteMask = static_cast<WORD>(NumberOf(doc, u"Version", u"SuiteMask", p.suiteMask));
  p.productType = static_cast<BYTE>(NumberOf(doc, u"Version", u"ProductType", p.productType));
  p.system64 = NumberOf(doc, u"Version", u"System64", 1) != 0;
  p.ansiCodePage = NumberOf(doc, u"Locale", u"AnsiCodePage", p.ansiCodePage);
  p.oemCodePage = NumberOf(doc, u"Locale", u"OemCodePage", p.oemCodePage);
  p.userLangId = static_cast<LANGID>(NumberOf(doc, u"Locale", u"UserLangID", p.userLangId));
  p.uiLangId = static_cast<LANGID>(NumberOf(doc, u"Locale", u"UILanguage", p.uiLangId));
  p.systemLangId = static_cast<LANGID>(NumberOf(doc, u"Locale", u"SystemLangID", p.systemLangId));
  p.computerName = TextOf(doc, u"Machine", u"ComputerName", p.computerName);
  p.adminGroup = TextOf(doc, u"Machine", u"AdminGroup", p.adminGroup);
  p.allowedDestinations = TextOf(doc, u"Network", u"AllowedDestinations", p.allowedDestinations);
  if (const pl::IniDoc::Section *d = doc.FindSection(u"Drives")) {
    for (const auto &e : d->entries) {
      if (e.hasValue && e.key.size() == 1) {
        char letter = static_cast<char>(e.key[0]);
        if (letter >= 'a' && letter <= 'z') {
          letter = static_cast<char>(letter - 32);
        }
        if (letter >= 'A' && letter <= 'Z') {
          p.drives[letter] = pl::Utf16ToUtf8(e.value);
        }
      }
    }
  }
  if (p.drives.empty()) {
    p.drives['C'] = "drives/c";
  }
  p.displayBits = static_cast<int>(NumberOf(doc, u"Display", u"BitsPerPixel", DWORD(p.displayBits)));
  if (p.displayBits != 8 && p.displayBits != 16 && p.displayBits != 24 && p.displayBits != 32) {
    p.displayBits = 32;
  }
  p.displayDpi = static_cast<int>(NumberOf(doc, u"Display", u"Dpi", DWORD(p.displayDpi)));
  if (p.displayDpi < 48 || p.displayDpi > 480) {
    p.displayDpi = 96;
  }
  p.displayWidth = static_cast<int>(NumberOf(doc, u"Display", u"Width", DWORD(p.displayWidth)));
  p.displayHeight = static_cast<int>(NumberOf(doc, u"Display", u"Height", DWORD(p.displayHeight)));
  if (p.displayWidth < 64 || p.displayWidth > 8192 || p.displayHeight < 64 || p.displayHeight > 8192) {
    p.displayWidth = 1024;
    p.displayHeight = 768;
  }
  const std::pair<const char16_t *, decltype(p.fonts) *> tables[] = {
      {u"Fonts", &p.fonts}, {u"FontSubstitutes", &p.fontSubstitutes}, {u"International", &p.international}};
  for (const auto &[sec, out] : tables) {
    if (const pl::IniDoc::Section *f = doc.FindSection(sec)) {
      for (const auto &e : f->entries) {
        if (e.hasValue && !e.key.empty() && !e.value.empty()) {
          out->emplace_back(e.key, e.value);
        }
      }
    }
  }
  g_profile = std::move(p);
  g_profileDoc = std::move(doc);
  g_profileLoaded = true;
}

}  // namespace

namespace pl {

const std::string &MachineRoot() {
  std::lock_guard<std::mutex> lk(g_lock);
  return RootLocked();
}

std::string RootPath(std::string_view rel) {
  std::lock_guard<std::mutex> lk(g_lock);
  std::string p = RootLocked();
  if (!rel.empty()) {
    p += '/';
    p += rel;
  }
  return p;
}

const MachineProfile &Profile() {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!g_profileLoaded) {
    LoadProfileLocked();
  }
  return g_profile;
}

std::string ProfileText(std::string_view section, std::string_view key, const std::string &def) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!g_profileLoaded) {
    LoadProfileLocked();
  }
  const std::u16string *v = g_profileDoc.Find(Utf8ToUtf16(section), Utf8ToUtf16(key));
  return v ? Utf16ToUtf8(*v) : def;
}

std::vector<std::pair<std::string, std::string>> ProfileSection(std::string_view section) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!g_profileLoaded) {
    LoadProfileLocked();
  }
  std::vector<std::pair<std::string, std::string>> out;
  if (const IniDoc::Section *s = g_profileDoc.FindSection(Utf8ToUtf16(section))) {
    for (const IniDoc::Entry &e : s->entries) {
      if (e.hasValue) {
        out.emplace_back(Utf16ToUtf8(e.key), Utf16ToUtf8(e.value));
      }
    }
  }
  return out;
}

void ReloadProfile() {
  std::lock_guard<std::mutex> lk(g_lock);
  LoadProfileLocked();
}

bool CheckProfileValue(std::string_view section, std::string_view key, std::string_view value, std::string *why) {
  const NumericKey *k = FindNumericKey(Utf8ToUtf16(section), Utf8ToUtf16(key));
  DWORD n;
  if (k && !StrictNumber(value, k->max, &n)) {
    if (why) {
      *why = "[" + std::string(section) + "] " + std::string(key) + " takes a whole number from 0 to " +
             std::to_string(k->max) + ", not \"" + std::string(value) + "\"";
    }
    return false;
  }
  return true;
}

bool SetProfileValue(std::string_view section, std::string_view key, std::string_view value, std::string *err) {
  std::lock_guard<std::mutex> lk(g_lock);
  std::string path = RootLocked() + "/profile.ini";
  std::string text;
  IniDoc doc;
  if (ReadFile(path, &text)) {
    doc.Parse(Utf8ToUtf16(text));
  }
  doc.Set(Utf8ToUtf16(section), Utf8ToUtf16(key), Utf8ToUtf16(value));
  if (!WriteFileAtomic(path, Utf16ToUtf8(doc.Serialize()), err)) {
    return false;
  }
  LoadProfileLocked();
  return true;
}

bool IsMachineRoot(const std::string &root) {
  std::error_code ec;
  return fs::is_regular_file(root + "/profile.ini", ec);
}

RootInitLock::RootInitLock(const std::string &root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) {
    why_ = "cannot create " + root + ": " + ec.message();
    return;
  }
  const std::string path = root + "/" + kLockFile;
  fd_ = osOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    why_ = "cannot lock " + root + " (" + path + "): " + strerror(errno);
    return;
  }
  while (osFlock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      why_ = "cannot lock " + root + " (" + path + "): " + strerror(errno);
      osClose(fd_);
      fd_ = -1;
      return;
    }
  }
}

bool RootInitLock::MadeIn(const std::string &root) {
  std::error_code ec;
  return fs::exists(root + "/" + kLockFile, ec);
}

RootInitLock::~RootInitLock() {
  if (fd_ >= 0) {
    osClose(fd_); /* the lock goes with the descriptor */
  }
}

bool ClearMachineRoot(const std::string &root, std::string *err) {
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p.filename() == kLockFile) {
      continue;
    }
    std::error_code rm;
    fs::remove_all(p, rm);
    if (rm) {
      if (err) {
        *err = "cannot remove " + p.string() + ": " + rm.message();
      }
      return false;
    }
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    if (err) {
      *err = "cannot read " + root + ": " + ec.message();
    }
    return false;
  }
  return true;
}

bool InitMachineRoot(const std::string &root, std::string *err) {
  std::error_code ec;
  for (const char *f : kFolders) {
    fs::create_directories(root + "/" + f, ec);
    if (ec) {
      if (err) {
        *err = "cannot create " + root + "/" + f + ": " + ec.message();
      }
      return false;
    }
  }
  std::string profile = root + "/profile.ini";
  if (!fs::exists(profile, ec) && !WriteFileAtomic(profile, kDefaultProfile, err)) {
    return false;
  }
  return true;
}

void UseMachineRoot(const std::string &root) {
  std::lock_guard<std::mutex> lk(g_lock);
  setenv(kRootEnv, root.c_str(), 1);
  g_root.clear();
  g_profileLoaded = false;
}

}  // namespace pl
