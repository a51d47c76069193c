/*
 * winsurf.cpp - the surfaces of top-level windows and the DCs that draw
 * on them.
 *
 * A top-level window's pixels live in a file of the machine's run folder,
 * run/surfaces/<hwnd>.surf, mapped shared: its owner draws there, and
 * `machine shot` of another process reads it.  The file belongs to the
 * owner's user with mode 0600, so only that user and administrators can
 * read what a window shows.  A window DC draws on its own top-level
 * window's surface only (a child at its place in it, limited to the part
 * of it its ancestors show), so reading a window DC back shows what was
 * painted under it and never another program's window.
 *
 * File layout (little-endian, the same in both widths): a 64-byte header
 * (SurfaceFileHeader), 256 colours of the table (0x00BBGGRR), the rows.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "gdisys.h"
#include "pl/root.h"
#include "printdc.h"

namespace pl::gdi {

namespace {

struct SurfaceFileHeader {
  char magic[4];       /* "PLSF"                           */
  uint32_t version;    /* 1                                 */
  uint32_t width;      /* pixels                            */
  uint32_t height;     /* rows                              */
  uint32_t bpp;        /* 8, 16, 24 or 32                   */
  uint32_t stride;     /* bytes of a row                    */
  uint32_t colours;    /* entries of the table in use       */
  uint32_t pid;        /* the owning process                */
  uint32_t hwnd;       /* the window's handle value         */
  uint32_t reserved[7];
};
static_assert(sizeof(SurfaceFileHeader) == 64, "surface file header");
constexpr size_t kTableBytes = 256 * 4;
constexpr size_t kPixelsAt = sizeof(SurfaceFileHeader) + kTableBytes;

/* A window surface of this process. */
struct WindowSurface {
  std::string path;          /* the file                            */
  int fd = -1;
  void *map = nullptr;       /* the mapping                         */
  size_t bytes = 0;          /* its length                          */
  SurfacePtr surface;        /* pixels over the mapping             */
};

/* This process's surfaces; their files go when the process ends. */
struct Surfaces {
  std::mutex mu;                                           /* guards all */
  std::map<uint32_t, std::unique_ptr<WindowSurface>> all;  /* by top-level window */
  ~Surfaces() {
    for (auto &e : all) {
      if (!e.second->path.empty()) ::unlink(e.second->path.c_str());
    }
  }
};
Surfaces gSurf;
std::mutex &gMu = gSurf.mu;
std::map<uint32_t, std::unique_ptr<WindowSurface>> &gSurfaces = gSurf.all;

uint32_t Key(HWND h) { return uint32_t(reinterpret_cast<uintptr_t>(h)); }

std::string Folder() { return pl::RootPath("run/surfaces"); }

std::string FileOf(uint32_t hwnd) {
  char name[32];
  snprintf(name, sizeof name, "/%08x.surf", hwnd);
  return Folder() + name;
}

/* DCs still holding a surface that goes keep a private copy of it. */
void Detach(WindowSurface &w, bool always = false) {
  if (w.surface && (always || w.surface.use_count() > 1) && w.surface->store.empty()) {
    Surface &s = *w.surface;
    s.store.assign(s.bits, s.bits + s.Bytes());
    s.bits = s.store.data();
  }
}

void Unmap(WindowSurface &w) {
  Detach(w);
  if (w.map) sys::Munmap(w.map, w.bytes);
  if (w.fd >= 0) sys::Close(w.fd);
  w.map = nullptr;
  w.fd = -1;
}

/* Makes the file and mapping of a surface of w x h at the display's depth,
 * filled with white. */
bool MakeSurface(WindowSurface &ws, uint32_t hwnd, int w, int h) {
  const Display d = ScreenInfo();
  const int bpp = d.bpp;
  const int stride = DibStride(w, bpp);
  const size_t bytes = kPixelsAt + size_t(stride) * size_t(h);
  if (size_t(stride) * size_t(h) > kMaxSurfaceBytes) return false;
  /* The folder is shared by every user of the machine (sticky). */
  sys::Mkdir(pl::RootPath("run").c_str(), 0755);
  if (sys::Mkdir(Folder().c_str(), 01777) == 0) sys::Chmod(Folder().c_str(), 01777);
  ws.path = FileOf(hwnd);
  sys::Unlink(ws.path.c_str());
  ws.fd = sys::Open(ws.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (ws.fd < 0 || sys::Ftruncate(ws.fd, off_t(bytes)) != 0) {
    Unmap(ws);
    return false;
  }
  ws.map = sys::Mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, ws.fd, 0);
  if (ws.map == MAP_FAILED) {
    ws.map = nullptr;
    Unmap(ws);
    sys::Unlink(ws.path.c_str());
    return false;
  }
  ws.bytes = bytes;
  auto s = std::make_shared<Surface>();
  s->w = w;
  s->h = h;
  s->bpp = bpp;
  s->stride = stride;
  s->bits = static_cast<BYTE *>(ws.map) + kPixelsAt;
  if (bpp <= 8) s->table = SystemPalette();
  auto *hdr = static_cast<SurfaceFileHeader *>(ws.map);
  std::memcpy(hdr->magic, "PLSF", 4);
  hdr->version = 1;
  hdr->width = uint32_t(w);
  hdr->height = uint32_t(h);
  hdr->bpp = uint32_t(bpp);
  hdr->stride = uint32_t(stride);
  hdr->colours = uint32_t(s->table.size());
  hdr->pid = uint32_t(getpid());
  hdr->hwnd = hwnd;
  if (!s->table.empty()) { /* a surface without a palette has no table (and memcpy no null source) */
    std::memcpy(static_cast<BYTE *>(ws.map) + sizeof(SurfaceFileHeader), s->table.data(), 4 * s->table.size());
  }
  const uint32_t white = ColorToPixel(*s, RGB(255, 255, 255));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) WritePixel(*s, x, y, white);
  ws.surface = s;
  return true;
}

/* Reads the surface file of another process's window (a copy): the
 * file must be a regular file of the owning process's user naming that
 * process in its header. */
SurfacePtr ReadSurfaceFile(uint32_t hwnd, DWORD ownerPid) {
  const int fd = sys::Open(FileOf(hwnd).c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  struct stat st, owner;
  char proc[32];
  snprintf(proc, sizeof proc, "/proc/%u", unsigned(ownerPid));
  const bool mine = sys::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sys::Stat(proc, &owner) == 0 &&
                    st.st_uid == owner.st_uid && size_t(st.st_size) >= kPixelsAt &&
                    size_t(st.st_size) <= kPixelsAt + kMaxSurfaceBytes;
  std::vector<unsigned char> data(mine ? size_t(st.st_size) : 0);
  size_t at = 0;
  while (mine && at < data.size()) {
    const long n = sys::Read(fd, data.data() + at, data.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  sys::Close(fd);
  SurfaceFileHeader hdr{};
  if (mine && at == data.size()) std::memcpy(&hdr, data.data(), sizeof hdr);
  const uint64_t need = kPixelsAt + uint64_t(hdr.stride) * hdr.height;
  if (!mine || at != data.size() || std::memcmp(hdr.magic, "PLSF", 4) != 0 || hdr.version != 1 ||
      hdr.pid != ownerPid || hdr.hwnd != hwnd || hdr.width == 0 || hdr.height == 0 || hdr.width > 0x7FFF ||
      hdr.height > 0x7FFF || (hdr.bpp != 8 && hdr.bpp != 16 && hdr.bpp != 24 && hdr.bpp != 32) ||
      hdr.stride < uint32_t(DibStride(int(hdr.width), int(hdr.bpp))) || hdr.colours > 256 || need > data.size()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto s = std::make_shared<Surface>();
  s->w = int(hdr.width);
  s->h = int(hdr.height);
  s->bpp = int(hdr.bpp);
  s->stride = int(hdr.stride);
  s->table.resize(hdr.colours);
  if (hdr.colours) {
    std::memcpy(s->table.data(), data.data() + sizeof hdr, 4 * hdr.colours);
  }
  s->store.assign(data.begin() + kPixelsAt, data.begin() + ptrdiff_t(need));
  s->bits = s->store.data();
  return s;
}

}  // namespace

}  // namespace pl::gdi

namespace pl {

using namespace pl::gdi;

bool SurfaceForWindow(HWND top, int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  std::lock_guard<std::mutex> l(gMu);
  auto &ws = gSurfaces[Key(top)];
  if (ws && ws->surface && ws->surface->w == width && ws->surface->h == height && ws->surface->bpp == ScreenInfo().bpp) {
    return true;
  }
  /* A resized window keeps what it showed where the sizes overlap. */
  std::unique_ptr<WindowSurface> old = std::move(ws);
  ws = std::make_unique<WindowSurface>();
  if (old) {
    Detach(*old, true);
    if (old->map) sys::Munmap(old->map, old->bytes);
    if (old->fd >= 0) sys::Close(old->fd);
    old->map = nullptr;
    old->fd = -1;
  }
  if (!MakeSurface(*ws, Key(top), width, height)) {
    gSurfaces.erase(Key(top));
    return false;
  }
  if (old && old->surface && old->surface->bpp == ws->surface->bpp) {
    const Surface &from = *old->surface;
    Surface &to = *ws->surface;
    const size_t rowBytes = size_t(std::min(from.w, to.w)) * size_t(to.bpp) / 8;
    for (int y = 0; y < std::min(from.h, to.h); ++y) std::memcpy(to.Row(y), from.Row(y), rowBytes);
  }
  return true;
}

void DropWindowSurface(HWND top) {
  std::lock_guard<std::mutex> l(gMu);
  auto it = gSurfaces.find(Key(top));
  if (it == gSurfaces.end()) return;
  Unmap(*it->second);
  sys::Unlink(it->second->path.c_str());
  gSurfaces.erase(it);
}

HDC WindowDc(HWND hwnd, HWND top, POINT origin, SIZE size, const RECT &visible, const RECT *paint,
             const std::vector<RECT> &exclude) {
  SurfacePtr s;
  {
    std::lock_guard<std::mutex> l(gMu);
    auto it = gSurfaces.find(Key(top));
    if (it == gSurfaces.end()) return nullptr;
    s = it->second->surface;
  }
  HDC h = NewDc(DcKind::Window, s, size.cx, size.cy);
  DcLock dc(h);
  dc->origin = origin;
  dc->hwnd = hwnd;
  dc->hasVis = true;
  dc->vis = Region::FromRect(visible);
  if (paint) dc->vis = Intersect(dc->vis, *paint);
  for (const RECT &r : exclude) dc->vis = Combine(dc->vis, Region::FromRect(r), RGN_DIFF);
  ClipChanged(*dc);
  return h;
}

bool ReleaseWindowDc(HDC hdc) {
  {
    DcLock dc(hdc);
    if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Display)) return false;
  }
  return RemoveObject(hdc, Kind::Dc);
}

HWND WindowOfDc(HDC hdc) {
  DcLock dc(hdc);
  return dc ? dc->hwnd : nullptr;
}

bool SaveWindowPng(HWND top, DWORD ownerPid, const std::string &hostPath) {
  SurfacePtr s;
  {
    std::lock_guard<std::mutex> l(gMu);
    auto it = gSurfaces.find(Key(top));
    if (it != gSurfaces.end()) s = it->second->surface;
  }
  if (!s && ownerPid == GetCurrentProcessId()) {
    SetLastError(ERROR_FILE_NOT_FOUND); /* a window of this process that never drew */
    return false;
  }
  if (!s) s = ReadSurfaceFile(Key(top), ownerPid);
  if (!s) return false;
  return WritePng(*s, nullptr, hostPath);
}

}  // namespace pl

extern "C" PL_INTERNAL int pl_SaveWindowShots(const char *dir, const char *prefix) {
  std::vector<std::pair<uint32_t, pl::gdi::SurfacePtr>> all;
  {
    std::lock_guard<std::mutex> l(pl::gdi::gMu);
    for (auto &[k, ws] : pl::gdi::gSurfaces) all.emplace_back(k, ws->surface);
  }
  int n = 0;
  if (!all.empty()) pl::gdi::sys::Mkdir(dir, 0755);
  for (auto &[k, s] : all) {
    char name[64];
    snprintf(name, sizeof name, "-%08x.png", k);
    if (pl::gdi::WritePng(*s, nullptr, std::string(dir) + "/" + prefix + name)) ++n;
  }
  return n;
}
