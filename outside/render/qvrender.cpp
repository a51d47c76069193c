/*
 * qvrender.cpp - the render back-end stand-in (qvrender.dll): it checks
 * the blocks of KR_Initialize, keeps the job's printer handle, and
 * rasterises each page at the job's resolution (the drawing itself is
 * qvdraw.cpp's); each page shown is written to the
 * printer in the raster form of qvraster.h or, when its data file asks,
 * in the PCL XL form of qvpclxl.h, between the job data handed to it.  Bad calls answer 1 and nothing is read past what was given.
 */
#include <string.h>

#include "kernel32.h"
#include "qvpclxl.h"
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
    else if (key == "language") job->pclXl = value == "pclxl";
    else if (key == "nullhandle" && value == "1") job->failName = "KR_Initialize", job->failAt = 1;
    else if (key == "fail") {
      const size_t colon = value.find(':');
      job->failName = value.substr(0, colon);
      job->failAt = colon == std::string::npos ? 1 : atoi(value.c_str() + colon + 1);
    }
  }
}

}  // namespace

void ToPage(const Job *job, WORD kind, const BYTE *c, BYTE out[3]) {
  /* Before a page, pixels are of a gray page (one byte). */
  if (kind == 4) {
    if (job->page.kind != qvraster::kKindRgb) {
      /* Ink of the colour's luminance. */
      out[0] = BYTE(255 - (c[0] * 299 + c[1] * 587 + c[2] * 114) / 1000);
    } else {
      memcpy(out, c, 3);
    }
  } else if (job->page.kind != qvraster::kKindRgb) {
    out[0] = c[0];
  } else {
    memset(out, 255 - c[0], 3);
  }
}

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

/* Closes the job's PCL XL session when one is open. */
bool EndSession(Job *job) {
  if (!job->session) return true;
  job->session = false;
  const std::vector<uint8_t> end = qvpclxl::EncodeSessionEnd();
  return Send(job, end.data(), DWORD(end.size()));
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
  job->pathBlock = path;
  job->dpiX = device->jobX > 0 ? device->jobX : 600;
  job->dpiY = device->jobY > 0 ? device->jobY : 600;
  /* Every block whole (the colour block's filled part), the data path
   * as text. */
  const std::string detail = "device=" + Hex(device, sizeof *device) + " path=" + Hex(path, sizeof *path) +
                             " job=" + Hex(jobBlock, sizeof *jobBlock) + " colour=" + Hex(colour, 128) +
                             " diagnostic=" + Hex(diagnostic, sizeof *diagnostic) + " datablock=" +
                             Hex(data, sizeof *data) + " data=" + dataPath;
  if (Called(job, "KR_Initialize", detail)) {
    delete job;
    return nullptr;
  }
  if (job->pclXl) jobBlock->words[kKrLanguageWord] = 7; /* the PCL XL form's language code */
  g_job = job;
  return job;
}

PLAPI int WINAPI KR_Finalize(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job) return 1;
  const bool failed = Called(job, "KR_Finalize");
  EndSession(job);
  delete job;
  g_job = nullptr;
  return failed ? 1 : 0;
}

PLAPI int WINAPI KR_ErrorFinalize(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job) return 1;
  Called(job, "KR_ErrorFinalize");
  EndSession(job);
  delete job;
  g_job = nullptr;
  return 0;
}

static int SendData(KR_HANDLE h, const KrJobData *data, const char *name) {
  Job *job = JobOf(h);
  if (!job || !data || data->total < 8 || data->count > data->total - 8) return 1;
  if (Called(job, name, std::to_string(data->count))) return 1;
  return EndSession(job) && Send(job, data->bytes, data->count) ? 0 : 1;
}
PLAPI int WINAPI KR_SendJobHeader(KR_HANDLE h, const KrJobData *data) { return SendData(h, data, "KR_SendJobHeader"); }
PLAPI int WINAPI KR_SendJobTrailer(KR_HANDLE h, const KrJobData *data) {
  return SendData(h, data, "KR_SendJobTrailer");
}

/* A job of its own on the printer the path block names now (a fax job
 * sends each destination as a spooler job of its own). */
PLAPI int WINAPI KR_StartJob(KR_HANDLE h, WORD) {
  Job *job = JobOf(h);
  if (!job || Called(job, "KR_StartJob")) return 1;
  if (job->pathBlock && job->pathBlock->printer) job->printer = job->pathBlock->printer;
  return 0;
}

PLAPI int WINAPI KR_StartPage(KR_HANDLE h, const KrPageExtraBlock *extra, const KrPathBlock *path,
                              const KrPageBlock *page) {
  Job *job = JobOf(h);
  if (!job || !extra || !page || job->pageOpen) return 1;
  if (path && path->printer) job->printer = path->printer;
  /* The journal keeps both page blocks whole. */
  if (Called(job, "KR_StartPage", "page=" + Hex(page, sizeof *page) + " extra=" + Hex(extra, sizeof *extra))) return 1;
  const double w = double(page->width) * job->dpiX / 600.0, l = double(page->length) * job->dpiY / 600.0;
  if (!(w >= 1 && l >= 1 && w <= kMaxSide && l <= kMaxSide)) return 1;
  /* The last page's pixel memory is kept for this one (no fresh pages of
   * memory for every page of a job). */
  std::vector<uint8_t> memory = std::move(job->page.pixels);
  job->page = qvraster::Page{};
  job->page.pixels = std::move(memory);
  job->page.width = uint32_t(w);
  job->page.height = uint32_t(l);
  job->page.xDpi = uint16_t(job->dpiX);
  job->page.yDpi = uint16_t(job->dpiY);
  job->page.kind = extra->colourKind == kKrPageColour ? qvraster::kKindRgb : qvraster::kKindGray;
  job->page.pixels.assign(size_t(job->page.width) * job->page.height * job->page.Bytes(),
                          job->page.kind == qvraster::kKindRgb ? 255 : 0);
  memset(job->colour, job->page.kind == qvraster::kKindRgb ? 0 : 255, 3);
  memcpy(job->pen, job->colour, 3);
  job->pattern = Job::Pattern{};
  job->rop3 = 0xF0;
  job->path.clear();
  job->clipMask.clear();
  job->clip[0] = job->clip[1] = 0;
  job->clip[2] = INT32(job->page.width);
  job->clip[3] = INT32(job->page.height);
  job->pageOpen = true;
  return 0;
}

PLAPI int WINAPI KR_ShowPage(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job || !job->pageOpen || Called(job, "KR_ShowPage")) return 1;
  job->pageOpen = false;
  if (job->pclXl && !job->session) {
    const std::vector<uint8_t> start = qvpclxl::EncodeSessionStart(job->page.xDpi, job->page.yDpi);
    if (!Send(job, start.data(), DWORD(start.size()))) return 1;
    job->session = true;
  }
  bool sent;
  if (job->pclXl) {
    const std::vector<uint8_t> bytes = qvpclxl::EncodePage(job->page, job->coding);
    sent = Send(job, bytes.data(), DWORD(bytes.size()));
  } else {
    /* Each band goes to the printer as soon as it is encoded. */
    sent = qvraster::EncodePageTo(job->page, job->coding, &job->band,
                                  [job](const uint8_t *b, size_t n) { return Send(job, b, DWORD(n)); });
  }
  job->page.pixels.clear();
  return sent ? 0 : 1;
}

PLAPI int WINAPI KR_EndPage(KR_HANDLE h, const KrPageBlock *) {
  Job *job = JobOf(h);
  return !job || Called(job, "KR_EndPage") ? 1 : 0;
}

PLAPI int WINAPI KR_SetSolidColor(KR_HANDLE h, WORD target, WORD kind, const BYTE *colour) {
  Job *job = JobOf(h);
  if (!job || !colour || (kind != 3 && kind != 4) || Called(job, "KR_SetSolidColor")) return 1;
  ToPage(job, kind, colour, target == 1 ? job->pen : job->colour);
  if (target != 1) job->pattern.kind = 0;
  return 0;
}

PLAPI int WINAPI KR_InitClip(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job || Called(job, "KR_InitClip")) return 1;
  job->clip[0] = job->clip[1] = 0;
  job->clip[2] = INT32(job->page.width);
  job->clip[3] = INT32(job->page.height);
  job->clipMask.clear();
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
  DrawRectangle(job, x0, y0, x1, y1);
  return 0;
}

/* The colour block sent with each page: the journal keeps its code at
 * offset 54 (4 for a monochrome page). */
PLAPI int WINAPI KR_SetColorParameter(KR_HANDLE h, const KrColorBlock *colour) {
  Job *job = JobOf(h);
  if (!job || !colour) return 1;
  return Called(job, "KR_SetColorParameter", "code=" + std::to_string(colour->colourCode)) ? 1 : 0;
}

}  // extern "C"
