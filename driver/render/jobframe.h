/*
 * jobframe.h - the job's framing: the header in front of the page data
 * (the header builder's PJL text, or the prepared JobHeaderSet slot of
 * the destination with its placeholders patched, then the PCL XL stream
 * line when the back end speaks PCL XL) and the trailer behind it (UEL,
 * the job-information lines when the model asks for them, the
 * end-of-job keyword, the line end), both handed to the back end as job
 * data.
 *
 * A JobHeaderSet arrives by an escape any holder of the DC can send, so
 * a patch is made only inside the slot: the destination below the
 * count, the slot's length at most its size - 4, the placeholder (28
 * bytes for the side-2 line, 38 or 20 for @BKTP) inside the text and a
 * value whose text fits it; anything else fails the header.
 */
#ifndef PDRV_RENDER_JOBFRAME_H
#define PDRV_RENDER_JOBFRAME_H

#include <string>

#include "job.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;
struct KeptJobHeaders;

inline constexpr DWORD kSide2Width = 28;
inline constexpr DWORD kBktpJobattrWidth = 38;
inline constexpr DWORD kBktpPlainWidth = 20;

/* The PCL XL stream line for the output version (with its LF). */
std::string job_PclXlLine(DWORD outputVersion);
/* job_PclXlHeader: the line into buffer (when given); its length, 0
 * unless the back end's language code is 7. */
DWORD job_PclXlHeader(RenderPdev *pdev, char *buffer);
/* The end-of-job keyword by bit 0x40000 of header entry 26. */
const char *job_EojKeyword(RenderPdev *pdev);

/* job_PatchSlot: destination `index`'s header text of the set with its
 * two placeholders patched (offset 0: none) into *text.  -1 when the
 * set, the slot or a patch does not fit. */
int job_PatchSlot(const KeptJobHeaders *set, DWORD index, INT32 side2Start, WORD bookletCount, BOOL jobattr,
                  std::string *text);

/* job_SendHeader (job.h): which 1 the header of a destination, 0 the
 * trailer. */
int job_StartJobOutput(RenderPdev *pdev, DWORD index);
/* job_StartMonitorJob: with items 8201 and 1321 on and the document
 * monitor's client installed, the job's monitor job is made and kept in
 * the job record, its id written to slot (zeroed otherwise).  1 when
 * made, 0 when not asked or it could not be (logged).  A fax job's
 * monitor job announces the destinations of the header of `destination`. */
int job_StartMonitorJob(RenderPdev *pdev, char slot[64], DWORD destination = 0);
/* job_EndMonitorJob: the kept monitor job run (run) or released without
 * running; the record forgets it.  0, or -1 when the run failed. */
int job_EndMonitorJob(RenderPdev *pdev, BOOL run);
int job_EndJobOutput(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_JOBFRAME_H */
