/*
 * jobmonitor.cpp - the document-monitor job of a print job (jobframe.h):
 * made when the job header is built, when the printer's data asks for
 * the monitor (item 8201) and the settings do too (item 1321) and the
 * monitor's client is installed; its id goes into the header's JOBID
 * line.  The job record keeps the client's handle until the job ends:
 * a job that ended well runs the monitor job, any other end releases it
 * without running it.
 */
#include <string.h>

#include "faxjob.h"
#include "jobctl.h"
#include "jobframe.h"
#include "jobmon.h"
#include "log.h"
#include "pdev.h"
#include "render_ctx.h"
#include "resfile.h"

namespace pdrv {

int job_StartMonitorJob(RenderPdev *pdev, char slot[64], DWORD destination) {
  if (!slot) return 0;
  memset(slot, 0, 64);
  JobRecord *rec = doc_Record(pdev);
  if (!rec || !pdev->context || !pdev_GetItem(pdev, 8201) || !pdev_GetItem(pdev, 1321)) return 0;
  if (!jobmon_IsAvailable()) return 0;
  job_EndMonitorJob(pdev, FALSE); /* a header built again makes the job again */
  WCHAR owner[64] = {};
  job_GetUserName(owner);
  JobMonitorContext c{};
  c.resourceModule = util_GetResourceModule();
  c.printer = pdev->printer;
  c.driverContext = pdev->context;
  c.settings = rec->headerSettings ? rec->headerSettings : reinterpret_cast<BYTE *>(&pdev->settings);
  c.printerData = pdev->printerData;
  c.owner = owner[0] ? owner : nullptr;
  c.documentName = pdev->job.documentName;
  fax_MonitorFields(pdev, destination, &c);
  void *job = jobmon_StartJob(&c, slot);
  if (!job) {
    log_Printf(u"Job header: the document monitor's job could not be made");
    memset(slot, 0, 64);
    return 0;
  }
  rec->monitorJob = reinterpret_cast<UINT_PTR>(job);
  return 1;
}

int job_EndMonitorJob(RenderPdev *pdev, BOOL run) {
  JobRecord *rec = pdev ? pdev->jobRecord : nullptr;
  if (!rec || !rec->monitorJob) return 0;
  void *job = reinterpret_cast<void *>(static_cast<UINT_PTR>(rec->monitorJob));
  rec->monitorJob = 0;
  if (!run) {
    jobmon_Uninitialize(job);
    return 0;
  }
  const int r = jobmon_Finish(job);
  if (r != kJmOk) {
    log_Printf(u"Job end: the document monitor's job failed (%d)", r);
    return -1;
  }
  return 0;
}

}  // namespace pdrv
