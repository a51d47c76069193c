/*
 * standin.h - the render back-end stand-in's job: what its data file
 * chose, the journal, the faults, and the page being drawn.
 *
 * The data file (the back end's data file beside the driver, named by
 * the description) is text, one "key=value" a line:
 *   coding=raw | rle        page bands raw or run-length (default rle)
 *   journal=C:\path\file    one line per call appended to that file
 *                           (KR_Initialize with its blocks, KR_StartPage
 *                           with both page blocks, in hex;
 *                           KR_SetColorParameter with code=<offset 54>)
 *   fail=KR_Name:n          the n-th call of KR_Name answers 1
 *                           (KR_Initialize: a null handle)
 *   nullhandle=1            KR_Initialize answers a null handle
 *   language=pclxl          KR_Initialize writes language code 7 into
 *                           the job parameter block and the pages are
 *                           written in the PCL XL form (qvpclxl.h): a
 *                           session opens at the first page shown and
 *                           closes before the next job data or at the
 *                           job's end
 * Unknown keys are ignored; a missing data file fails KR_Initialize.
 *
 * One job at a time: the handle is the job record.
 */
#ifndef QV_RENDER_STANDIN_H
#define QV_RENDER_STANDIN_H

#include <map>
#include <string>
#include <vector>

#include "kr_api.h"
#include "qvraster.h"

namespace qvrender {

struct Job {
  HANDLE printer = nullptr;        /* from the path block                   */
  const KrPathBlock *pathBlock = nullptr; /* KR_Initialize's: its printer is
                                      taken again at each KR_StartJob      */
  std::string journal;             /* journal file, empty for none          */
  std::string failName;            /* the function to fail                  */
  int failAt = 0;                  /* on its n-th call                      */
  std::map<std::string, int> calls;/* calls so far per function             */
  uint8_t coding = 1;              /* 0 raw, 1 run-length                   */
  bool pclXl = false;              /* "language=pclxl": answers language 7
                                      and writes pages in the PCL XL form   */
  bool session = false;            /* a PCL XL session is open              */
  SHORT dpiX = 600, dpiY = 600;    /* the job's resolution (device block)   */
  bool pageOpen = false;
  qvraster::Page page;             /* the page being drawn                  */
  std::vector<uint8_t> band;       /* the encoder's band buffer, kept        */
  BYTE colour[3] = {0, 0, 0};      /* the fill colour (target 2) as page pixels */
  BYTE pen[3] = {0, 0, 0};         /* the pen colour (target 1)             */
  INT32 clip[4] = {0, 0, 0, 0};    /* x0, y0, x1, y1 (exclusive)            */
  /* Drawing state (qvdraw.cpp). */
  struct Pattern {
    int kind = 0;                  /* 0 solid, 1 hatch, 2 mask, 3 raster    */
    INT32 x = 0, y = 0;            /* origin                                */
    int hatch = 0;                 /* hatch code 2-7                        */
    BYTE fg[3] = {}, bg[3] = {};   /* page pixels                           */
    bool transparent = false;      /* background left as it is              */
    WORD width = 0, height = 0;
    std::vector<BYTE> bits;        /* mask rows, or raster page pixels      */
  } pattern;
  BYTE rop3 = 0xF0;                /* the raster operation (P copy)         */
  WORD drawMode = 2, fillMode = 1; /* 1 stroke, 2 fill, 3 both; 1 even-odd, 2 winding */
  FLOAT lineWidth = 1;
  FLOAT axis[6] = {1, 0, 0, 1, 0, 0};
  std::vector<std::vector<std::pair<double, double>>> path; /* subpaths, device units */
  std::vector<BYTE> clipMask;      /* a path clip: 1 inside, or empty       */
};

/* Fills the rectangle with the fill state under the raster operation. */
void DrawRectangle(Job *job, double x0, double y0, double x1, double y1);

/* Page pixels of a colour given by kind (3 ink gray, 4 R G B). */
void ToPage(const Job *job, WORD kind, const BYTE *c, BYTE out[3]);

/* The job in progress, or null. */
Job *CurrentJob();
/* The job of the handle, or null. */
Job *JobOf(KR_HANDLE h);
/* Journals the call and answers whether it is the faulted one. */
bool Called(Job *job, const char *name, const std::string &detail = std::string());
/* Writes n bytes to the job's printer; false on a failed write. */
bool Send(Job *job, const void *bytes, DWORD n);

}  // namespace qvrender

#endif /* QV_RENDER_STANDIN_H */
