/*
 * qvrender.cpp - the render back-end stand-in (qvrender.dll): it checks
 * the blocks of KR_Initialize, keeps the job's printer handle, and
 * rasterises each page with the job's solid colours, rectangle clips and
 * rectangles at the job's resolution; each page shown is written to the
 * printer in the raster form of qvraster.h, between the job data handed
 * to it.  Bad calls answer 1 and nothing is read past what was given.
 */
#include <string.h>

#include "kernel32.h"
#include "standin.h"
#include "winspool.h"

namespace qvrender {

namespace {

Job *g_job = nullptr;

/* Largest page side in pixels the stand-in draws. */
constexpr uint32_t kMaxSide = 40000;

std::string Hex(const void *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const BYTE b = static_cast<const BYTE *>(p)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

/* Reads a small text file through the layer; false when it cannot. */
bool ReadText(const char *path, std::string *text) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buf[4096];
  DWORD got = 0;
  const bool ok = ReadFile(f, buf, sizeof buf, &got, nullptr);
  CloseHandle(f);
  if (ok) text->assign(buf, got);
  return ok;
}

void ApplyOptions(Job *job, const std::string &text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "coding") job->coding = value == "raw" ? 0 : 1;
    else if (key == "journal") job->journal = value;
    else if (key == "nullhandle" && value == "1") job->failName = "KR_Initialize", job->failAt = 1;
    else if (key == "fail") {
      const size_t colon = value.find(':');
      job->failName = value.substr(0, colon);
      job->failAt = colon == std::string::npos ? 1 : atoi(value.c_str() + colon + 1);
    }
  }
}

/* The page pixel of a colour given by kind (3 gray ink, 4 R G B). */
void SetColour(Job *job, WORD kind, const BYTE *c) {
  if (kind == 4) {
    if (job->page.kind == qvraster::kKindGray) {
      /* Ink of the colour's luminance. */
      job->colour[0] = BYTE(255 - (c[0] * 299 + c[1] * 587 + c[2] * 114) / 1000);
    } else {
      memcpy(job->colour, c, 3);
    }
  } else if (job->page.kind == qvraster::kKindGray) {
    job->colour[0] = c[0];
  } else {
    memset(job->colour, 255 - c[0], 3);
  }
}

}  // namespace

Job *CurrentJob() { return g_job; }
Job *JobOf(KR_HANDLE h) { return h && h == g_job ? g_job : nullptr; }

bool Called(Job *job, const char *name, const std::string &detail) {
  if (!job->journal.empty()) {
    HANDLE f = CreateFileA(job->journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      const std::string line = std::string(name) + (detail.empty() ? "" : " " + detail) + "\n";
      DWORD put = 0;
      WriteFile(f, line.data(), DWORD(line.size()), &put, nullptr);
      CloseHandle(f);
    }
  }
  return name == job->failName && ++job->calls[name] == job->failAt;
}

bool Send(Job *job, const void *bytes, DWORD n) {
  DWORD put = 0;
  return n == 0 || (WritePrinter(job->printer, const_cast<void *>(bytes), n, &put) && put == n);
}

}  // namespace qvrender

using namespace qvrender;

extern "C" {

PLAPI KR_HANDLE WINAPI KR_Initialize(KrDeviceBlock *device, KrPathBlock *path, KrJobParameterBlock *jobBlock,
                                     KrColorBlock *colour, KrDiagnosticBlock *diagnostic, KrDataPathBlock *data) {
  if (g_job || !device || !path || !jobBlock || !colour || !diagnostic || !data) return nullptr;
  if (device->size != sizeof(KrDeviceBlock) || path->size != sizeof(KrPathBlock) ||
      jobBlock->words[0] != sizeof(KrJobParameterBlock) || diagnostic->size != sizeof(KrDiagnosticBlock) ||
      data->size != sizeof(KrDataPathBlock) || !path->printer)
    return nullptr;
  char dataPath[sizeof data->path + 1] = {};
  memcpy(dataPath, data->path, sizeof data->path);
  std::string options;
  if (!ReadText(dataPath, &options)) return nullptr;
  auto *job = new Job;
  ApplyOptions(job, options);
  job->printer = path->printer;
  job->dpiX = device->jobX > 0 ? device->jobX : 600;
  job->dpiY = device->jobY > 0 ? device->jobY : 600;
  const std::string detail = "device=" + Hex(device, sizeof *device) + " job=" + Hex(jobBlock, sizeof *jobBlock) +
                             " colour=" + Hex(colour, 128) + " data=" + dataPath;
  if (Called(job, "KR_Initialize", detail)) {
    delete job;
    return nullptr;
  }
  g_job = job;
  return job;
}

PLAPI int WINAPI KR_Finalize(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job) return 1;
  const bool failed = Called(job, "KR_Finalize");
  delete job;
  g_job = nullptr;
  return failed ? 1 : 0;
}

PLAPI int WINAPI KR_ErrorFinalize(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job) return 1;
  Called(job, "KR_ErrorFinalize");
  delete job;
  g_job = nullptr;
  return 0;
}

static int SendData(KR_HANDLE h, const KrJobData *data, const char *name) {
  Job *job = JobOf(h);
  if (!job || !data || data->total < 8 || data->count > data->total - 8) return 1;
  if (Called(job, name, std::to_string(data->count))) return 1;
  return Send(job, data->bytes, data->count) ? 0 : 1;
}
PLAPI int WINAPI KR_SendJobHeader(KR_HANDLE h, const KrJobData *data) { return SendData(h, data, "KR_SendJobHeader"); }
PLAPI int WINAPI KR_SendJobTrailer(KR_HANDLE h, const KrJobData *data) {
  return SendData(h, data, "KR_SendJobTrailer");
}

PLAPI int WINAPI KR_StartPage(KR_HANDLE h, const KrPageExtraBlock *extra, const KrPathBlock *, const KrPageBlock *page) {
  Job *job = JobOf(h);
  if (!job || !extra || !page || job->pageOpen) return 1;
  /* The journal keeps both page blocks whole. */
  if (Called(job, "KR_StartPage", "page=" + Hex(page, sizeof *page) + " extra=" + Hex(extra, sizeof *extra))) return 1;
  const double w = double(page->width) * job->dpiX / 600.0, l = double(page->length) * job->dpiY / 600.0;
  if (!(w >= 1 && l >= 1 && w <= kMaxSide && l <= kMaxSide)) return 1;
  job->page = qvraster::Page{};
  job->page.width = uint32_t(w);
  job->page.height = uint32_t(l);
  job->page.xDpi = uint16_t(job->dpiX);
  job->page.yDpi = uint16_t(job->dpiY);
  job->page.kind = extra->colourKind == kKrPageColour ? qvraster::kKindRgb : qvraster::kKindGray;
  job->page.pixels.assign(size_t(job->page.width) * job->page.height * job->page.Bytes(),
                          job->page.kind == qvraster::kKindRgb ? 255 : 0);
  memset(job->colour, job->page.kind == qvraster::kKindRgb ? 0 : 255, 3);
  job->clip[0] = job->clip[1] = 0;
  job->clip[2] = INT32(job->page.width);
  job->clip[3] = INT32(job->page.height);
  job->pageOpen = true;
  return 0;
}

PLAPI int WINAPI KR_ShowPage(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job || !job->pageOpen || Called(job, "KR_ShowPage")) return 1;
  const std::vector<uint8_t> bytes = qvraster::EncodePage(job->page, job->coding);
  job->pageOpen = false;
  job->page.pixels.clear();
  return Send(job, bytes.data(), DWORD(bytes.size())) ? 0 : 1;
}

PLAPI int WINAPI KR_EndPage(KR_HANDLE h, const KrPageBlock *) {
  Job *job = JobOf(h);
  return !job || Called(job, "KR_EndPage") ? 1 : 0;
}

PLAPI int WINAPI KR_SetSolidColor(KR_HANDLE h, WORD target, WORD kind, const BYTE *colour) {
  Job *job = JobOf(h);
  if (!job || !colour || (kind != 3 && kind != 4) || Called(job, "KR_SetSolidColor")) return 1;
  (void)target;
  SetColour(job, kind, colour);
  return 0;
}

PLAPI int WINAPI KR_InitClip(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job || Called(job, "KR_InitClip")) return 1;
  job->clip[0] = job->clip[1] = 0;
  job->clip[2] = INT32(job->page.width);
  job->clip[3] = INT32(job->page.height);
  return 0;
}

PLAPI int WINAPI KR_SetRectangleClip(KR_HANDLE h, WORD, const INT32 *corner0, const INT32 *corner1) {
  Job *job = JobOf(h);
  if (!job || !corner0 || !corner1 || Called(job, "KR_SetRectangleClip")) return 1;
  job->clip[0] = corner0[0] < corner1[0] ? corner0[0] : corner1[0];
  job->clip[1] = corner0[1] < corner1[1] ? corner0[1] : corner1[1];
  job->clip[2] = corner0[0] < corner1[0] ? corner1[0] : corner0[0];
  job->clip[3] = corner0[1] < corner1[1] ? corner1[1] : corner0[1];
  return 0;
}

PLAPI int WINAPI KR_DrawRectangle(KR_HANDLE h, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, WORD) {
  Job *job = JobOf(h);
  if (!job || !job->pageOpen || Called(job, "KR_DrawRectangle")) return 1;
  auto clampTo = [](double v, INT32 lo, INT32 hi) { return INT32(v < lo ? lo : v > hi ? hi : v); };
  const INT32 left = clampTo(x0 < x1 ? x0 : x1, job->clip[0], job->clip[2]);
  const INT32 right = clampTo(x0 < x1 ? x1 : x0, job->clip[0], job->clip[2]);
  const INT32 top = clampTo(y0 < y1 ? y0 : y1, job->clip[1], job->clip[3]);
  const INT32 bottom = clampTo(y0 < y1 ? y1 : y0, job->clip[1], job->clip[3]);
  const uint32_t px = job->page.Bytes();
  for (INT32 y = top; y < bottom && y < INT32(job->page.height); ++y)
    for (INT32 x = left; x < right && x < INT32(job->page.width); ++x)
      memcpy(&job->page.pixels[(size_t(y) * job->page.width + size_t(x)) * px], job->colour, px);
  return 0;
}

/* Patterns and images are journaled with their sizes; the stand-in keeps
 * neither (it fills with the solid colour only). */
PLAPI int WINAPI KR_SetRasterPattern(KR_HANDLE h, const INT32 *origin, WORD, WORD kind, WORD bitsPerComponent,
                                     WORD width, WORD height, WORD, DWORD byteCount, const BYTE *bytes) {
  Job *job = JobOf(h);
  if (!job || !origin || (byteCount && !bytes)) return 1;
  const std::string detail = std::to_string(width) + "x" + std::to_string(height) + " kind=" + std::to_string(kind) +
                             " bits=" + std::to_string(bitsPerComponent) + " count=" + std::to_string(byteCount);
  return Called(job, "KR_SetRasterPattern", detail) ? 1 : 0;
}

PLAPI int WINAPI KR_DrawImage(KR_HANDLE h, FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, WORD width,
                              WORD height, DWORD, DWORD, DWORD maskLength, DWORD, WORD pixelFormat, WORD, WORD, WORD,
                              const BYTE *, WORD, WORD, WORD, DWORD pixelLength, const BYTE *mask, const BYTE *pixels,
                              DWORD) {
  Job *job = JobOf(h);
  if (!job || (maskLength && !mask) || (pixelLength && !pixels)) return 1;
  /* The stand-in reads the bytes it was given, and no more. */
  uint32_t sum = qvraster::Checksum(pixels, pixelLength);
  sum = qvraster::Checksum(mask, maskLength, sum);
  const std::string detail = std::to_string(width) + "x" + std::to_string(height) + " format=" +
                             std::to_string(pixelFormat) + " pixels=" + std::to_string(pixelLength) +
                             " mask=" + std::to_string(maskLength) + " sum=" + std::to_string(sum);
  return Called(job, "KR_DrawImage", detail) ? 1 : 0;
}

}  // extern "C"
