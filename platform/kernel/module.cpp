/*
 * module.cpp - the module loader: LoadLibrary, GetProcAddress, FreeLibrary,
 * module handles and names (kernel/module.h, pl/module.h).
 *
 * Images are loaded with dlopen; the loader keeps one record per module,
 * keyed by its HMODULE (the address where its image starts, dli_fbase).
 * Modules the system linker loaded with the program (the program itself,
 * the layer's libraries) are entered on first sight from the link map and
 * never unloaded.  Files opened as data are read into memory: only the
 * resource section is kept and nothing of the file runs.
 *
 * One recursive lock guards the records and is held while DllMain runs,
 * as the Windows loader lock is, so a DllMain may call the loader again.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/le.h"
#include "pl/module.h"
#include "pl/path.h"
#include "pl/resdir.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"dlopen", (void *)&::dlopen, nullptr},
    {"dlclose", (void *)&::dlclose, nullptr},
    {"dlsym", (void *)&::dlsym, nullptr},
    {"dladdr", (void *)&::dladdr, nullptr},
    {"dlinfo", (void *)&::dlinfo, nullptr},
    {"open", (void *)&::open, nullptr},
    {"pread", (void *)&::pread, nullptr},
    {"close", (void *)&::close, nullptr},
    {"fstat", (void *)&::fstat, nullptr},
    {"readlink", (void *)&::readlink, nullptr},
    {"stat", (void *)&::stat, nullptr},
    {"dlerror", (void *)&::dlerror, nullptr},
    {"opendir", (void *)&::opendir, nullptr},
    {"readdir", (void *)&::readdir, nullptr},
    {"closedir", (void *)&::closedir, nullptr},
    {"dl_iterate_phdr", (void *)&::dl_iterate_phdr, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osDlopen ((void *(*)(const char *, int))g_sys[0].current)
#define osDlclose ((int (*)(void *))g_sys[1].current)
#define osDlsym ((void *(*)(void *, const char *))g_sys[2].current)
#define osDladdr ((int (*)(const void *, Dl_info *))g_sys[3].current)
#define osDlinfo ((int (*)(void *, int, void *))g_sys[4].current)
#define osDlIteratePhdr ((int (*)(int (*)(struct dl_phdr_info *, size_t, void *), void *))g_sys[15].current)
#define osOpen ((int (*)(const char *, int, ...))g_sys[5].current)
#define osPread ((ssize_t(*)(int, void *, size_t, off_t))g_sys[6].current)
#define osClose ((int (*)(int))g_sys[7].current)
#define osFstat ((int (*)(int, struct stat *))g_sys[8].current)
#define osReadlink ((ssize_t(*)(const char *, char *, size_t))g_sys[9].current)
#define osStat ((int (*)(const char *, struct stat *))g_sys[10].current)
#define osDlerror ((char *(*)(void))g_sys[11].current)
#define osOpendir ((DIR * (*)(const char *)) g_sys[12].current)
#define osReaddir ((struct dirent * (*)(DIR *)) g_sys[13].current)
#define osClosedir ((int (*)(DIR *))g_sys[14].current)

/* Largest file the loader reads as data (a resource-only module). */
constexpr off_t kMaxDataFile = 256 * 1024 * 1024;
/* Flags LoadLibraryEx knows. */
constexpr DWORD kKnownFlags = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH |
                              LOAD_IGNORE_CODE_AUTHZ_LEVEL | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                              LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
constexpr DWORD kDataFlags =
    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;

/* One loaded module. */
struct Module {
  uintptr_t handle = 0;         /* the HMODULE value                         */
  void *dl = nullptr;           /* dlopen handle; nullptr for data files     */
  std::string host;             /* host path of the file                     */
  std::u16string winPath;       /* what GetModuleFileName answers            */
  std::u16string stem;          /* file name less extension (name matching)  */
  int refs = 0;                 /* LoadLibrary references                    */
  bool pinned = false;          /* loaded with the program: never unloaded   */
  bool attached = false;        /* DllMain(DLL_PROCESS_ATTACH) succeeded     */
  bool threadCalls = true;      /* DisableThreadLibraryCalls not called      */
  PL_DLLMAIN dllMain = nullptr; /* the module's own DllMain, if any          */
  const unsigned char *rsrc = nullptr;   /* resource directory, or nullptr   */
  size_t rsrcSize = 0;                   /* its size in bytes                */
  std::vector<unsigned char> rsrcCopy;   /* data files: the directory's bytes */
  const PL_ORDINAL_EXPORT *ordinals = nullptr; /* ordinal table, or nullptr  */
  const PL_NAMED_EXPORT *names = nullptr;      /* name table, or nullptr     */
  std::vector<HMODULE> forwards;               /* modules its forwards loaded */
  uint64_t seq = 0;             /* load order                                */
};

std::recursive_mutex g_lock;                        /* the loader lock      */
std::map<uintptr_t, std::unique_ptr<Module>> g_mods; /* handle -> module     */
uint64_t g_seq = 0;                                  /* next load order      */
std::vector<std::pair<std::u16string, std::string>> g_hidden; /* (module stem, export) */
bool g_exitDetachDone = false;                       /* process exit ran     */

/* The last path component of a Windows or host path. */
std::u16string_view BaseName(std::u16string_view p) {
  size_t i = p.find_last_of(u"\\/");
  return i == std::u16string_view::npos ? p : p.substr(i + 1);
}

/* A file name less its extension: "PSTATREQ.DLL" -> "PSTATREQ". */
std::u16string StemOf(std::u16string_view name) {
  size_t dot = name.find_last_of(u'.');
  return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

/* The Windows file name a module name asks for, as Windows reads it: the
 * last component; without an extension it is NAME.dll, a trailing dot
 * means no extension ("NAME." is the file NAME). */
std::u16string WantedName(std::u16string_view asked) {
  std::u16string_view base = BaseName(asked);
  if (!base.empty() && base.back() == u'.') {
    while (!base.empty() && base.back() == u'.') {
      base.remove_suffix(1);
    }
    return std::u16string(base);
  }
  if (base.find(u'.') == std::u16string_view::npos) {
    return std::u16string(base) + u".dll";
  }
  return std::u16string(base);
}

/* The Windows file name of a host file (defined below ElfSections). */
std::u16string HostWindowsName(const std::string &host);

bool HostExists(const std::string &p, bool *isDir = nullptr) {
  struct stat st;
  if (osStat(p.c_str(), &st) != 0) {
    return false;
  }
  if (isDir) {
    *isDir = S_ISDIR(st.st_mode);
  }
  return true;
}

/* The file of host folder dir whose name equals name without regard to
 * case ("" if none). */
std::string FindInFolder(const std::string &dir, std::u16string_view name) {
  std::string exact = dir + "/" + pl::Utf16ToUtf8(name);
  bool isDir = false;
  if (HostExists(exact, &isDir)) {
    return isDir ? "" : exact;
  }
  std::string found;
  if (DIR *d = osOpendir(dir.c_str())) {
    while (struct dirent *e = osReaddir(d)) {
      if (pl::FileNameEquals(pl::Utf8ToUtf16(e->d_name), name)) {
        std::string cand = dir + "/" + e->d_name;
        if (HostExists(cand, &isDir) && !isDir) {
          found = cand;
          break;
        }
      }
    }
    osClosedir(d);
  }
  return found;
}

/* ELF class of a host file: 1 (32-bit), 2 (64-bit), 0 not ELF, -1 no file. */
int ElfClass(const std::string &host) {
  int fd = osOpen(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  unsigned char h[5] = {};
  ssize_t n = osPread(fd, h, sizeof h, 0);
  osClose(fd);
  if (n != 5 || h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') {
    return 0;
  }
  return h[4];
}

constexpr int kOwnClass = sizeof(void *) == 8 ? 2 : 1;

/* The host path of the running program. */
std::string ProgramHostPath() {
  char buf[4096];
  ssize_t n = osReadlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    return "";
  }
  return std::string(buf, static_cast<size_t>(n));
}

std::string HostDir(const std::string &p) {
  size_t i = p.rfind('/');
  return i == std::string::npos ? "." : (i == 0 ? "/" : p.substr(0, i));
}

/* The Windows path of a host file: its folder's Windows path (or the host
 * folder when it lies outside every drive) and its Windows file name. */
std::u16string WindowsNameOf(const std::string &host) {
  std::string dir = HostDir(host);
  std::u16string w = pl::HostToWindows(dir);
  std::u16string out = w.empty() ? pl::Utf8ToUtf16(dir) : w;
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') {
    out += w.empty() ? u'/' : u'\\';
  }
  return out + HostWindowsName(host);
}

/* Stem of a host file name: "NAME.so" -> "NAME", "NAME" -> "NAME". */
std::u16string HostStem(const std::string &host) {
  std::u16string base(BaseName(pl::Utf8ToUtf16(host)));
  if (base.size() > 3 && base.compare(base.size() - 3, 3, u".so") == 0) {
    return base.substr(0, base.size() - 3);
  }
  return StemOf(base);
}

/* The address where the image of a dlopen handle starts. */
uintptr_t ImageBase(void *dl) {
  struct link_map *lm = nullptr;
  if (osDlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) {
    return 0;
  }
  Dl_info info;
  if (!osDladdr(reinterpret_cast<const void *>(lm->l_ld), &info) || !info.dli_fbase) {
    return 0;
  }
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

/* dlsym restricted to the module's own definitions. */
void *OwnSymbol(const Module &m, const char *name) {
  if (!m.dl) {
    return nullptr;
  }
  void *p = osDlsym(m.dl, name);
  if (!p) {
    return nullptr;
  }
  Dl_info info;
  if (!osDladdr(p, &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != m.handle) {
    return nullptr;
  }
  return p;
}

/* Checks a resource directory's header against the bytes available. */
bool DirectoryValid(const unsigned char *d, size_t avail) {
  if (!d || avail < pl::kResDirHeaderSize || pl_get32(d) != pl::kResDirMagic ||
      pl_get32(d + 4) != pl::kResDirVersion) {
    return false;
  }
  uint32_t total = pl_get32(d + 8);
  uint32_t count = pl_get32(d + 12);
  if (total > avail || total < pl::kResDirHeaderSize ||
      count > (total - pl::kResDirHeaderSize) / pl::kResDirEntrySize) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char *e = d + pl::kResDirHeaderSize + i * pl::kResDirEntrySize;
    uint32_t off = pl_get32(e + 12), size = pl_get32(e + 16);
    if (off > total || size > total - off) {
      return false;
    }
  }
  return true;
}

/* Fills in what a freshly opened image exports to the loader. */
void BindImage(Module &m) {
  m.dllMain = reinterpret_cast<PL_DLLMAIN>(OwnSymbol(m, "DllMain"));
  m.ordinals = static_cast<const PL_ORDINAL_EXPORT *>(OwnSymbol(m, PL_ORDINAL_TABLE_SYMBOL));
  m.names = static_cast<const PL_NAMED_EXPORT *>(OwnSymbol(m, PL_EXPORT_NAMES_SYMBOL));
  const unsigned char *d = static_cast<const unsigned char *>(OwnSymbol(m, pl::kResDirSymbol));
  if (d && DirectoryValid(d, pl_get32(d + 8) >= pl::kResDirHeaderSize ? pl_get32(d + 8) : 0)) {
    m.rsrc = d;
    m.rsrcSize = pl_get32(d + 8);
  }
}

Module *Insert(std::unique_ptr<Module> m) {
  m->seq = ++g_seq;
  Module *raw = m.get();
  g_mods[m->handle] = std::move(m);
  return raw;
}

/* Where each loaded object's image starts, by its load bias and name
 * (as the link map holds them): the page of its lowest loaded segment,
 * which is what dladdr answers as dli_fbase.  Read from the program
 * headers, it costs no symbol search. */
using ImageStarts = std::map<std::pair<uintptr_t, const char *>, uintptr_t>;
int CollectImageStart(struct dl_phdr_info *info, size_t, void *data) {
  uintptr_t low = UINTPTR_MAX;
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      low = std::min<uintptr_t>(low, info->dlpi_phdr[i].p_vaddr);
    }
  }
  if (low != UINTPTR_MAX) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    (*static_cast<ImageStarts *>(data))[{info->dlpi_addr, info->dlpi_name}] = info->dlpi_addr + (low & ~(page - 1));
  }
  return 0;
}

/* Enters every object of the link map not known yet (the program and the
 * libraries the system linker loaded) as a pinned module.  It runs on
 * every load by name, so an object already entered is passed over by its
 * program headers; only a new one is asked of dladdr. */
void SyncLinkMap() {
  void *self = osDlopen(nullptr, RTLD_NOW);
  if (!self) {
    return;
  }
  struct link_map *lm = nullptr;
  if (osDlinfo(self, RTLD_DI_LINKMAP, &lm) != 0) {
    lm = nullptr;
  }
  while (lm && lm->l_prev) {
    lm = lm->l_prev;
  }
  ImageStarts starts;
  osDlIteratePhdr(CollectImageStart, &starts);
  bool first = true;
  for (; lm; lm = lm->l_next, first = false) {
    auto known = starts.find({static_cast<uintptr_t>(lm->l_addr), lm->l_name});
    if (known != starts.end() && g_mods.count(known->second)) {
      continue;
    }
    Dl_info info;
    if (!osDladdr(reinterpret_cast<const void *>(lm->l_ld), &info) || !info.dli_fbase) {
      continue;
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    if (g_mods.count(base)) {
      continue;
    }
    std::string host = first ? ProgramHostPath() : std::string(lm->l_name ? lm->l_name : "");
    if (host.empty() || host[0] != '/') {
      continue; /* the vDSO and the like: no file */
    }
    auto m = std::make_unique<Module>();
    m->handle = base;
    m->dl = first ? self : osDlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!m->dl) {
      continue;
    }
    m->host = host;
    m->stem = HostStem(host);
    m->winPath = WindowsNameOf(host);
    m->pinned = true;
    m->attached = true;
    m->refs = 1;
    BindImage(*m);
    Insert(std::move(m));
    if (first) {
      self = nullptr; /* kept by the program's record */
    }
  }
  if (self) {
    osDlclose(self);
  }
}

/* The record behind an HMODULE (NULL: the program), or nullptr. */
Module *Lookup(HMODULE h) {
  if (!h) {
    SyncLinkMap();
    for (auto &kv : g_mods) {
      if (kv.second->pinned && kv.second->host == ProgramHostPath()) {
        return kv.second.get();
      }
    }
    return nullptr;
  }
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  auto it = g_mods.find(v);
  if (it == g_mods.end() && !(v & 3)) {
    SyncLinkMap();
    it = g_mods.find(v);
  }
  return it == g_mods.end() ? nullptr : it->second.get();
}

/* A loaded image whose Windows file name (bare names: `name` as
 * WantedName gives it) or host path (paths) matches. */
Module *FindLoaded(std::u16string_view name, const std::string *host) {
  SyncLinkMap();
  for (auto &kv : g_mods) {
    Module &m = *kv.second;
    if (!m.dl) {
      continue;
    }
    if (host ? m.host == *host : pl::FileNameEquals(BaseName(m.winPath), name)) {
      return &m;
    }
  }
  return nullptr;
}

/* The folders a bare name is searched in, as host paths, in order. */
std::vector<std::string> SearchFolders() {
  std::vector<std::string> out;
  auto addWin = [&out](std::u16string_view w) {
    std::string host;
    DWORD err;
    if (!w.empty() && pl::WindowsToHost(w, &host, &err)) {
      out.push_back(host);
    }
  };
  std::string prog = ProgramHostPath();
  if (!prog.empty()) {
    out.push_back(HostDir(prog));
  }
  bool wow = sizeof(void *) == 4 && pl::Profile().system64;
  addWin(wow ? u"C:\\Windows\\SysWOW64" : u"C:\\Windows\\System32");
  addWin(u"C:\\Windows");
  addWin(pl::CurrentDirectory());
  /* PATH holds Windows folders separated by ';'; the host's own
   * ':'-separated PATH names no drive and is passed over. */
  if (const char *path = getenv("PATH")) {
    std::u16string p = pl::Utf8ToUtf16(path);
    size_t i = 0;
    while (i <= p.size()) {
      size_t j = p.find(u';', i);
      if (j == std::u16string::npos) {
        j = p.size();
      }
      std::u16string e = p.substr(i, j - i);
      if (e.size() >= 2 && e[1] == u':') {
        addWin(e);
      }
      i = j + 1;
    }
  }
  return out;
}

/* The file in host folder dir whose Windows file name (HostWindowsName)
 * is the one module name `name` asks for (WantedName): a file of that
 * name, or the module installed under its stem (STEM.so, or the program
 * STEM).  Another extension never stands in: "NAME.DLLxyz" and, for a
 * library, "NAME.exe" find nothing. */
std::string CandidateIn(const std::string &dir, std::u16string_view name) {
  const std::u16string wanted = WantedName(name);
  const std::u16string stem = StemOf(wanted);
  for (const std::u16string &n : {wanted, stem + u".so", stem}) {
    if (n.empty()) {
      continue;
    }
    std::string f = FindInFolder(dir, n);
    if (!f.empty() && pl::FileNameEquals(HostWindowsName(f), wanted)) {
      return f;
    }
  }
  return "";
}

bool HasPath(std::u16string_view name) {
  return name.find_first_of(u"\\/:") != std::u16string_view::npos;
}

/* Resolves a module name to a host file.  For images, files of another
 * width or no ELF file are passed over in a search and reported when
 * nothing else is found.  Answers "" with *err set. */
std::string Resolve(std::u16string_view name, bool image, DWORD *err) {
  if (HasPath(name)) {
    size_t cut = name.find_last_of(u"\\/");
    std::u16string_view dirPart = cut == std::u16string_view::npos ? name.substr(0, 2) : name.substr(0, cut + 1);
    std::u16string_view file = cut == std::u16string_view::npos ? name.substr(2) : name.substr(cut + 1);
    std::string dir;
    if (file.empty() || !pl::WindowsToHost(dirPart, &dir, err)) {
      *err = ERROR_MOD_NOT_FOUND;
      return "";
    }
    std::string f = CandidateIn(dir, file);
    if (f.empty()) {
      *err = ERROR_MOD_NOT_FOUND;
      return "";
    }
    int cls = ElfClass(f);
    if (cls == 0 || (image && cls != kOwnClass)) {
      *err = ERROR_BAD_EXE_FORMAT;
      return "";
    }
    return f;
  }
  DWORD notFound = ERROR_MOD_NOT_FOUND;
  for (const std::string &dir : SearchFolders()) {
    std::string f = CandidateIn(dir, name);
    if (f.empty()) {
      continue;
    }
    int cls = ElfClass(f);
    if (cls == 0 || (image && cls != kOwnClass)) {
      notFound = ERROR_BAD_EXE_FORMAT;
      continue;
    }
    return f;
  }
  *err = notFound;
  return "";
}

/* The section table of a host ELF file of either width, read with
 * bounds: nothing outside the file is ever read. */
class ElfSections {
 public:
  struct Sec {
    uint32_t name = 0;  /* offset of the name in the name table */
    uint32_t type = 0;  /* SHT_*                                 */
    uint32_t link = 0;  /* index of the linked section           */
    uint64_t off = 0;   /* file offset                           */
    uint64_t size = 0;  /* bytes                                 */
  };

  /* Opens host; Ok() is false (with Error(): ERROR_MOD_NOT_FOUND without
   * a file, ERROR_BAD_EXE_FORMAT for one that is not ELF or is damaged). */
  explicit ElfSections(const std::string &host) {
    fd_ = osOpen(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      err_ = ERROR_MOD_NOT_FOUND;
      return;
    }
    struct stat st;
    if (osFstat(fd_, &st) != 0 || st.st_size < 52 || st.st_size > kMaxDataFile) {
      return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    unsigned char eh[64] = {};
    if (!Read(0, eh, 52) || eh[0] != 0x7f || eh[1] != 'E' || eh[2] != 'L' || eh[3] != 'F' || eh[5] != 1) {
      return;
    }
    is64_ = eh[4] == 2;
    if ((!is64_ && eh[4] != 1) || (is64_ && !Read(0, eh, 64))) {
      return;
    }
    shoff_ = is64_ ? pl_get64(eh + 40) : pl_get32(eh + 32);
    entSize_ = pl_get16(eh + (is64_ ? 58 : 46));
    count_ = pl_get16(eh + (is64_ ? 60 : 48));
    uint16_t strIndex = pl_get16(eh + (is64_ ? 62 : 50));
    if (shoff_ == 0 || count_ == 0) {
      count_ = 0; /* no section table */
      ok_ = true;
      return;
    }
    if (entSize_ < (is64_ ? 64 : 40) || strIndex >= count_) {
      return;
    }
    Sec strs;
    if (!At(strIndex, &strs) || strs.size > (1u << 20)) {
      return;
    }
    names_.assign(strs.size + 1, '\0');
    if (!Read(strs.off, names_.data(), strs.size)) {
      return;
    }
    ok_ = true;
  }
  ~ElfSections() {
    if (fd_ >= 0) {
      osClose(fd_);
    }
  }
  ElfSections(const ElfSections &) = delete;
  ElfSections &operator=(const ElfSections &) = delete;

  bool Ok() const { return ok_; }
  DWORD Error() const { return err_; }
  bool Is64() const { return is64_; }
  uint16_t Count() const { return count_; }

  /* True when n bytes at off are all inside the file. */
  bool Inside(uint64_t off, uint64_t n) const { return off <= size_ && n <= size_ - off; }
  /* n bytes at off, false when they are not all inside the file. */
  bool Read(uint64_t off, void *buf, size_t n) const {
    return Inside(off, n) && osPread(fd_, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
  }
  /* Section i, false when its header cannot be read. */
  bool At(uint16_t i, Sec *s) const {
    unsigned char b[64];
    if (!Read(shoff_ + static_cast<uint64_t>(i) * entSize_, b, is64_ ? 64 : 40)) {
      return false;
    }
    s->name = pl_get32(b);
    s->type = pl_get32(b + 4);
    s->off = is64_ ? pl_get64(b + 24) : pl_get32(b + 16);
    s->size = is64_ ? pl_get64(b + 32) : pl_get32(b + 20);
    s->link = pl_get32(b + (is64_ ? 40 : 24));
    return true;
  }
  /* The name of s ("" when its offset is outside the name table). */
  std::string NameOf(const Sec &s) const {
    /* 64-bit sum: a name offset of 0xFFFFFFFF must not wrap to 0. */
    return uint64_t(s.name) + 1 < names_.size() ? std::string(names_.data() + s.name) : std::string();
  }

 private:
  int fd_ = -1;                   /* the open file                        */
  uint64_t size_ = 0;             /* its size                             */
  bool ok_ = false;               /* header and name table read           */
  DWORD err_ = ERROR_BAD_EXE_FORMAT; /* why not, when !ok_                */
  bool is64_ = false;             /* ELFCLASS64                           */
  uint64_t shoff_ = 0;            /* section table offset                 */
  uint16_t entSize_ = 0;          /* section header size                  */
  uint16_t count_ = 0;            /* number of sections                   */
  std::vector<char> names_;       /* section name table, NUL-terminated   */
};

/* Reads the resource section of an ELF file (either width) into out.
 * False with *err: ERROR_BAD_EXE_FORMAT for a file that is not ELF or is
 * damaged.  A file without resources gives an empty out. */
bool ReadResourceSection(const std::string &host, std::vector<unsigned char> *out, DWORD *err) {
  ElfSections elf(host);
  *err = elf.Error();
  if (!elf.Ok()) {
    return false;
  }
  *err = ERROR_BAD_EXE_FORMAT;
  for (uint16_t i = 0; i < elf.Count(); ++i) {
    ElfSections::Sec s;
    if (!elf.At(i, &s)) {
      return false;
    }
    if (elf.NameOf(s) == pl::kResDirSection) {
      /* The size the file claims is checked against the file before a
       * buffer of it is made. */
      if (!elf.Inside(s.off, s.size)) {
        return false;
      }
      out->resize(s.size);
      return elf.Read(s.off, out->data(), s.size) && DirectoryValid(out->data(), out->size());
    }
  }
  out->clear();
  return true;
}

/* The Windows extension a module records of itself (the section the
 * build writes into every module, pl.cmake), or "" when it records none. */
std::u16string RecordedExtension(const std::string &host) {
  constexpr uint64_t kMaxExtension = 16; /* bytes, its NUL included */
  ElfSections elf(host);
  for (uint16_t i = 0; elf.Ok() && i < elf.Count(); ++i) {
    ElfSections::Sec s;
    if (!elf.At(i, &s)) {
      break;
    }
    if (elf.NameOf(s) == pl::kExtensionSection) {
      char buf[kMaxExtension] = {};
      if (s.size < 2 || s.size > kMaxExtension || !elf.Read(s.off, buf, s.size) || buf[0] != '.') {
        return u"";
      }
      return pl::Utf8ToUtf16(std::string(buf, strnlen(buf, sizeof buf)));
    }
  }
  return u"";
}

/* The Windows file name of a host file: a module installed under its stem
 * ("NAME.so", or a program "NAME") is NAME with the extension it records
 * (".dll" for a library, ".exe" for a program when it records none); any
 * other file is the name it has. */
std::u16string HostWindowsName(const std::string &host) {
  const std::u16string base(BaseName(pl::Utf8ToUtf16(host)));
  const bool library = base.size() > 3 && base.compare(base.size() - 3, 3, u".so") == 0;
  if (!library && (base.find(u'.') != std::u16string::npos || ElfClass(host) <= 0)) {
    return base;
  }
  std::u16string ext = RecordedExtension(host);
  if (ext.empty()) {
    ext = library ? u".dll" : u".exe";
  }
  return (library ? base.substr(0, base.size() - 3) : base) + ext;
}

/* The libraries an ELF image names as needed (DT_NEEDED, in order); empty
 * when it names none or cannot be read. */
std::vector<std::string> NeededLibraries(const std::string &host) {
  constexpr uint32_t kShtDynamic = 6;           /* SHT_DYNAMIC            */
  constexpr uint64_t kDtNeeded = 1;             /* DT_NEEDED              */
  constexpr uint64_t kMaxDynamic = 1u << 16;    /* bytes of .dynamic read */
  std::vector<std::string> out;
  ElfSections elf(host);
  for (uint16_t i = 0; elf.Ok() && i < elf.Count(); ++i) {
    ElfSections::Sec dyn, strs;
    if (!elf.At(i, &dyn) || dyn.type != kShtDynamic || dyn.size > kMaxDynamic || dyn.link >= elf.Count() ||
        !elf.At(static_cast<uint16_t>(dyn.link), &strs) || strs.size > (1u << 20)) {
      continue;
    }
    std::vector<unsigned char> entries(dyn.size);
    std::vector<char> text(strs.size + 1, '\0');
    if (!elf.Read(dyn.off, entries.data(), entries.size()) || !elf.Read(strs.off, text.data(), strs.size)) {
      break;
    }
    const size_t step = elf.Is64() ? 16 : 8;
    for (size_t at = 0; at + step <= entries.size(); at += step) {
      uint64_t tag = elf.Is64() ? pl_get64(&entries[at]) : pl_get32(&entries[at]);
      uint64_t val = elf.Is64() ? pl_get64(&entries[at + 8]) : pl_get32(&entries[at + 4]);
      if (tag == 0) {
        break; /* DT_NULL */
      }
      if (tag == kDtNeeded && val < strs.size) {
        out.emplace_back(text.data() + val);
      }
    }
    break;
  }
  return out;
}

/* Loads, before an image outside the program's folder, the layer's
 * libraries it needs that the process has not loaded yet, from the
 * folders Windows would find them in: the image's own folder, the
 * program's folder, the system folder.  The system linker then binds the
 * image to them by name.  Only the layer's own libraries (NAME.so) are
 * looked for; the host's libraries are left to the system linker. */
void LoadNeededLibraries(const std::string &host) {
  for (const std::string &need : NeededLibraries(host)) {
    if (need.size() < 4 || need.compare(need.size() - 3, 3, ".so") != 0 || need.find('/') != std::string::npos) {
      continue;
    }
    if (void *dl = osDlopen(need.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      osDlclose(dl); /* loaded already */
      continue;
    }
    std::vector<std::string> dirs{HostDir(host)};
    for (const std::string &d : SearchFolders()) {
      dirs.push_back(d);
      if (dirs.size() == 3) {
        break; /* the program's folder and the system folder */
      }
    }
    for (const std::string &d : dirs) {
      std::string f = FindInFolder(d, pl::Utf8ToUtf16(need));
      if (!f.empty() && ElfClass(f) == kOwnClass && osDlopen(f.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        break; /* kept loaded, as the layer's libraries are */
      }
    }
  }
}

/* Runs DllMain with the loader lock held. */
BOOL CallDllMain(Module &m, DWORD reason, LPVOID reserved) {
  if (!m.dllMain) {
    return TRUE;
  }
  return m.dllMain(reinterpret_cast<HINSTANCE>(m.handle), reason, reserved);
}

/* At process exit: DLL_PROCESS_DETACH (reserved not NULL) for every module
 * still attached, the last loaded first.  Registered after every attach so
 * it runs before the static destructors of any module loaded so far. */
void DetachAtExit() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (g_exitDetachDone) {
    return;
  }
  g_exitDetachDone = true;
  std::vector<Module *> order;
  for (auto &kv : g_mods) {
    if (kv.second->attached && !kv.second->pinned) {
      order.push_back(kv.second.get());
    }
  }
  std::sort(order.begin(), order.end(), [](Module *a, Module *b) { return a->seq > b->seq; });
  for (Module *m : order) {
    m->attached = false;
    CallDllMain(*m, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
  }
}

/* Runs the attach of a module; on FALSE undoes the load. */
bool Attach(Module *m) {
  if (CallDllMain(*m, DLL_PROCESS_ATTACH, nullptr)) {
    m->attached = true;
    atexit(DetachAtExit);
    return true;
  }
  /* Windows calls the entry point once more to let it clean up. */
  CallDllMain(*m, DLL_PROCESS_DETACH, nullptr);
  void *dl = m->dl;
  g_mods.erase(m->handle);
  osDlclose(dl);
  return false;
}

HMODULE LoadImage(const std::string &host, DWORD flags) {
  void *dl = osDlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ElfClass(host) == kOwnClass ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    const char *why = osDlerror();
    if (why && std::string(why).find("position-independent executable") != std::string::npos) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
    }
    return nullptr;
  }
  uintptr_t base = ImageBase(dl);
  auto it = g_mods.find(base);
  if (it != g_mods.end()) {
    /* Known under another name, or loaded with the program. */
    osDlclose(dl);
    Module *m = it->second.get();
    if (!m->pinned) {
      ++m->refs;
    }
    if (!m->attached && !(flags & DONT_RESOLVE_DLL_REFERENCES) && !Attach(m)) {
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    return reinterpret_cast<HMODULE>(base);
  }
  auto rec = std::make_unique<Module>();
  rec->handle = base;
  rec->dl = dl;
  rec->host = host;
  rec->stem = HostStem(host);
  rec->winPath = WindowsNameOf(host);
  rec->refs = 1;
  BindImage(*rec);
  Module *m = Insert(std::move(rec));
  if (!(flags & DONT_RESOLVE_DLL_REFERENCES) && !Attach(m)) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(base);
}

HMODULE LoadData(const std::string &host, DWORD flags) {
  auto rec = std::make_unique<Module>();
  DWORD err;
  if (!ReadResourceSection(host, &rec->rsrcCopy, &err)) {
    SetLastError(err);
    return nullptr;
  }
  if (!rec->rsrcCopy.empty()) {
    rec->rsrc = rec->rsrcCopy.data();
    rec->rsrcSize = rec->rsrcCopy.size();
  }
  rec->host = host;
  rec->stem = HostStem(host);
  rec->refs = 1;
  /* The record's address (aligned) tagged as Windows tags data files. */
  rec->handle = reinterpret_cast<uintptr_t>(rec.get()) | ((flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE) ? 2u : 1u);
  uintptr_t h = rec->handle;
  Insert(std::move(rec));
  return reinterpret_cast<HMODULE>(h);
}

}  // namespace

PLAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  std::u16string_view name = pl::U16View(lpLibFileName);
  if (name.empty() || hFile != nullptr || (dwFlags & ~kKnownFlags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  bool data = (dwFlags & kDataFlags) != 0;
  DWORD err = ERROR_MOD_NOT_FOUND;
  if (!HasPath(name)) {
    if (Module *m = FindLoaded(WantedName(name), nullptr)) {
      return LoadImage(m->host, data ? DONT_RESOLVE_DLL_REFERENCES : dwFlags);
    }
  }
  std::string host = Resolve(name, !data, &err);
  if (host.empty()) {
    SetLastError(err);
    return nullptr;
  }
  if (Module *m = FindLoaded(u"", &host)) {
    return LoadImage(m->host, data ? DONT_RESOLVE_DLL_REFERENCES : dwFlags);
  }
  if (data) {
    return LoadData(host, dwFlags);
  }
  LoadNeededLibraries(host); /* a first load only */
  return LoadImage(host, dwFlags);
}

PLAPI HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string w = pl::AnsiToWide(lpLibFileName);
  return LoadLibraryExW(w.c_str(), hFile, dwFlags);
}

PLAPI HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

PLAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryExA(lpLibFileName, nullptr, 0); }

PLAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Module *m = hLibModule ? Lookup(hLibModule) : nullptr;
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (m->pinned) {
    return TRUE;
  }
  if (--m->refs > 0) {
    return TRUE;
  }
  if (m->attached) {
    m->attached = false;
    CallDllMain(*m, DLL_PROCESS_DETACH, nullptr);
    if (m->refs > 0) {
      return TRUE; /* its detach left a thread holding it: mapped, detached */
    }
  }
  void *dl = m->dl;
  const std::vector<HMODULE> forwards = m->forwards;
  g_mods.erase(m->handle);
  if (dl) {
    osDlclose(dl);
  }
  for (HMODULE f : forwards) {
    FreeLibrary(f);
  }
  return TRUE;
}

PLAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Module *m = Lookup(hModule);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!m->dl) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string name;
  if (IS_INTRESOURCE(lpProcName)) {
    WORD ord = LOWORD(lpProcName);
    for (const PL_ORDINAL_EXPORT *o = m->ordinals; o && o->ordinal; ++o) {
      if (o->ordinal == ord && o->name) {
        name = o->name;
        break;
      }
    }
  } else {
    name = lpProcName;
  }
  void *p = nullptr;
  bool hidden = false;
  for (const auto &hx : g_hidden) {
    hidden = hidden || (hx.second == name && pl::FileNameEquals(hx.first, m->stem));
  }
  if (!name.empty() && !hidden) {
    p = OwnSymbol(*m, name.c_str());
    for (const PL_NAMED_EXPORT *e = m->names; !p && e && e->name; ++e) {
      if (name != e->name || !e->target) {
        continue;
      }
      if (!e->forward) {
        p = OwnSymbol(*m, e->target);
        break;
      }
      /* "MODULE.export": the module by name, kept loaded for the forward. */
      const char *dot = std::strrchr(e->target, '.');
      if (!dot || dot == e->target || !dot[1]) {
        break;
      }
      const std::string module(e->target, dot);
      HMODULE to = LoadLibraryA(module.c_str());
      if (!to) {
        break;
      }
      m = Lookup(hModule); /* the load may have changed the records */
      if (m && std::find(m->forwards.begin(), m->forwards.end(), to) == m->forwards.end()) {
        m->forwards.push_back(to);
      } else {
        FreeLibrary(to); /* one reference per forwarded-to module is enough */
      }
      return GetProcAddress(to, dot + 1);
    }
  }
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

PLAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Module *m = nullptr;
  if (!lpModuleName) {
    m = Lookup(nullptr);
  } else {
    std::u16string_view name = pl::U16View(lpModuleName);
    if (HasPath(name)) {
      DWORD err;
      std::string host = Resolve(name, true, &err);
      m = host.empty() ? nullptr : FindLoaded(u"", &host);
    } else if (!name.empty()) {
      m = FindLoaded(WantedName(name), nullptr);
    }
  }
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(m->handle);
}

PLAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) {
    return GetModuleHandleW(nullptr);
  }
  std::u16string w = pl::AnsiToWide(lpModuleName);
  return GetModuleHandleW(w.c_str());
}

namespace {

/* The module's Windows path, or false (ERROR_MOD_NOT_FOUND). */
bool ModulePath(HMODULE h, std::u16string *out) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Module *m = Lookup(h);
  if (!m || !m->dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  *out = m->winPath;
  return true;
}

/* Copies text (with its NUL) into buf of size units under Windows' rule:
 * cut to size - 1 and a NUL when it does not fit, answering size with
 * ERROR_INSUFFICIENT_BUFFER. */
template <class C>
DWORD CopyOut(const std::basic_string<C> &text, C *buf, DWORD size) {
  if (size == 0 || !buf) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buf);
    buf[text.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
  }
  std::copy(text.begin(), text.begin() + (size - 1), buf);
  buf[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

PLAPI DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::u16string p;
  if (!ModulePath(hModule, &p)) {
    return 0;
  }
  return CopyOut(p, lpFilename, nSize);
}

PLAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::u16string p;
  if (!ModulePath(hModule, &p)) {
    return 0;
  }
  return CopyOut(pl::WideToAnsi(p), lpFilename, nSize);
}

PLAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Module *m = hLibModule ? Lookup(hLibModule) : nullptr;
  if (!m || !m->dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  m->threadCalls = false;
  return TRUE;
}

namespace pl {

bool ModuleResources(HMODULE h, const unsigned char **dir, size_t *size) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Module *m = Lookup(h);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  if (!m->rsrc) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  *dir = m->rsrc;
  *size = m->rsrcSize;
  return true;
}

void HideExport(std::u16string_view module, const char *name) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  g_hidden.push_back({StemOf(BaseName(module)), name ? name : ""});
}

void ShowAllExports() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  g_hidden.clear();
}

}  // namespace pl
