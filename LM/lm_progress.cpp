/*
 * lm_progress.cpp - the printer's job progress: the actions of the job
 * replies ("@PJL USTATUS JOB" START, END, NAME, CANCELED and RESULT,
 * "@PJL USTATUS PAGE", the NAME of "@PJL USTATUS EOJ"), the work buffer
 * they fill, the snapshot queue of PrintingJobInfo2 values waiting to be
 * pushed, the class-2 push that delivers them to each job's client and
 * pops finished jobs off the port's job queue, and the completion of all
 * tracked jobs.
 *
 * For one job the printer sends START and NAME (the name the header gave
 * it), PAGE as pages come out, then END and NAME again.  START and END
 * open a work buffer; the NAME after them commits it to PrintingJobInfo2
 * or queues it as a snapshot.  Every buffer has one owner: the parser's
 * work buffer is handed over whole (the parser no longer holds it), and a
 * snapshot that becomes the row's value is copied into it.
 *
 * Each action receives the text after its field name and answers 0 while
 * its line is not complete, 1 with the cursor after the line otherwise;
 * it never reads past its line.  Everything runs under the port lock.
 */
#include <cstring>

#include "lm.h"
#include "pl/le.h"

namespace {

constexpr DWORD kNameCompared = 24; /* characters of a NAME compared with the queued jobs' names */
constexpr DWORD kCommitPauseMs = 100; /* after a job-end value is committed                    */
constexpr DWORD kPushPauseMs = 150;   /* before a START-and-END send, and between two sends     */

/* The line at `text`: its line feed (NULL: not complete) and where its
 * text ends (before a carriage return). */
const char *LineFeed(const char *text) { return lm_FindChar(text, '\n'); }
const char *TextEnd(const char *text, const char *lf) { return lm_TextEnd(text, lf); }
bool Begins(const char *p, const char *end, const char *word) { return lm_Begins(p, end, word); }
bool Decimal(const char *p, const char *end, DWORD *out) { return lm_Decimal(p, end, out); }

LmItemDef *JobInfoRow(LmPortContext *ctx) { return lm_FindItemNoAlloc("PrintingJobInfo2", ctx->items, ctx); }

bool PostScriptMode(const LmPortContext *ctx) { return ctx->jobLanguage == kLmLangPostScript; }

/* A fresh zero-filled work buffer (the previous one dropped). */
void NewWorkBuffer(LmPortContext *ctx) {
  lm_Free(ctx->reply.jobBuffer);
  ctx->reply.jobBuffer = static_cast<BYTE *>(lm_Alloc(kLmJobInfoBytes));
  ctx->reply.jobBufferSize = ctx->reply.jobBuffer ? kLmJobInfoBytes : 0;
}

/* The work buffer leaves the parser. */
BYTE *TakeWorkBuffer(LmPortContext *ctx) {
  BYTE *b = ctx->reply.jobBuffer;
  ctx->reply.jobBuffer = nullptr;
  ctx->reply.jobBufferSize = 0;
  return b;
}

/* Appends a snapshot owning `value`; false (value freed) without memory. */
bool QueueSnapshot(LmPortContext *ctx, BYTE *value, DWORD jobId, DWORD flags) {
  auto *s = static_cast<LmSnapshot *>(lm_Alloc(sizeof(LmSnapshot)));
  if (!s) {
    lm_Free(value);
    return false;
  }
  *s = {value, jobId, flags, nullptr};
  LmSnapshot **tail = &ctx->snapshots;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = s;
  return true;
}

/* The first snapshot goes. */
void DropFirstSnapshot(LmPortContext *ctx) {
  if (LmSnapshot *s = ctx->snapshots) {
    ctx->snapshots = s->next;
    lm_Free(s->value);
    lm_Free(s);
  }
}

/* The row takes `buffer` as its value (the old one freed), with the job
 * id written into it and the given flags; marked changed. */
void CommitToRow(LmItemDef *row, BYTE *buffer, DWORD jobId, DWORD flags) {
  pl_put32(buffer + kLmJobIdAt, jobId);
  lm_Free(row->value);
  row->value = buffer;
  row->flags = flags;
  row->changed = 1;
}

/* The queue record of a job id, or NULL. */
LmJobRecord *RecordOf(LmPortContext *ctx, DWORD jobId) {
  for (LmJobRecord *r = ctx->jobHead; r; r = r->next) {
    if (r->jobId == jobId) {
      return r;
    }
  }
  return nullptr;
}

/* One PrintingJobInfo2-shaped send to a node that is bound and not muted;
 * the request manager's answer. */
SrmStatus Send(LmPrinterNode *n, const char *item, const BYTE *value, DWORD size) {
  return n->fn.UpdatePrinterStatusA(n->manager, item, value, size);
}
bool Reachable(const LmPrinterNode *n) { return n && !(n->flags & kLmNodeMuted) && lm_NodeSendable(n); }

}  // namespace

/* lm_JobsTracked: the port's job queue holds jobs. */
bool lm_JobsTracked(const LmPortContext *ctx) { return ctx->jobHead != nullptr; }

/* lm_JobAwaitsCompletion: no job is being sent and a queued job has not
 * been reported finished to the spooler yet. */
bool lm_JobAwaitsCompletion(const LmPortContext *ctx) {
  if (ctx->stateFlags & kLmJobActive) {
    return false;
  }
  for (const LmJobRecord *r = ctx->jobHead; r; r = r->next) {
    if (!(r->flags & kLmRecReported)) {
      return true;
    }
  }
  return false;
}

/* lm_JobStart (START): a new work buffer when the port has a
 * PrintingJobInfo2 row; the job flags say started (and not ended), with
 * snapshots queued behind. */
int lm_JobStart(LmPortContext *ctx, const char *text, const char **out) {
  const char *lf = LineFeed(text);
  if (!lf) {
    return 0;
  }
  lm_Lock(ctx);
  if (JobInfoRow(ctx)) {
    NewWorkBuffer(ctx);
    ctx->reply.jobFlags = (ctx->reply.jobFlags & ~kLmItemEnd) | kLmItemStart | kLmJobQueued;
  }
  lm_Unlock(ctx);
  *out = lf + 1;
  return 1;
}

/* lm_JobEnd (END): the page count starts again; while PrintingJobInfo2
 * has a value a new work buffer, the job flags the row's (queued when a
 * snapshot waits) with END added. */
int lm_JobEnd(LmPortContext *ctx, const char *text, const char **out) {
  const char *lf = LineFeed(text);
  if (!lf) {
    return 0;
  }
  lm_Lock(ctx);
  ctx->lastPage = 0;
  LmItemDef *row = JobInfoRow(ctx);
  if (row && row->value) {
    NewWorkBuffer(ctx);
    DWORD flags = row->flags;
    if (ctx->snapshots) {
      flags |= kLmJobQueued;
    }
    ctx->reply.jobFlags = flags | kLmItemEnd;
  }
  lm_Unlock(ctx);
  *out = lf + 1;
  return 1;
}

/* lm_JobName (NAME): which job the reply is about ("MSJOB n", or a
 * queued job's name: its first 24 characters, bounded by the line), and
 * the work buffer committed for it: after END into PrintingJobInfo2,
 * while the job is printing as a snapshot, otherwise as the row's new
 * value with a first snapshot of it.  A name that matches no queued job
 * changes nothing. */
int lm_JobName(LmPortContext *ctx, const char *text, const char **out) {
  const char *lf = LineFeed(text);
  if (!lf) {
    return 0;
  }
  *out = lf + 1;
  const char *end = TextEnd(text, lf);
  if (text >= end || *text != '=') {
    return 1;
  }
  const char *v = text + 1;
  lm_Lock(ctx);
  DWORD jobId = 0;
  bool found = false;
  if (Begins(v, end, "\"MSJOB ")) {
    found = Decimal(v + 7, end, &jobId);
  } else if (PostScriptMode(ctx) && ctx->skipNextName) {
    ctx->skipNextName = 0;
  } else if (Begins(v, end, "\"") || Begins(v, end, "03")) {
    const char *name = *v == '"' ? v + 1 : v;
    char key[kNameCompared + 1] = {};
    const size_t n = size_t(end - name) < kNameCompared ? size_t(end - name) : kNameCompared;
    std::memcpy(key, name, n);
    const bool beforeEnd = !(ctx->reply.jobFlags & kLmItemEnd);
    if (LmJobRecord *r = lm_FindJobByName(ctx, key, beforeEnd)) {
      jobId = r->jobId;
      found = true;
      if (beforeEnd) {
        std::memset(r->firstName, 0, sizeof r->firstName);
      }
    }
  }
  LmItemDef *row = JobInfoRow(ctx);
  if (!found || !row || !ctx->reply.jobBuffer) {
    lm_Unlock(ctx);
    return 1;
  }
  const DWORD flags = ctx->reply.jobFlags;
  const DWORD startedNotEnded = kLmItemStart;
  bool pause = false;
  if (row->value && (flags & kLmItemEnd)) {
    CommitToRow(row, TakeWorkBuffer(ctx), jobId, flags);
    ctx->lastPage = 0;
    pause = true;
  } else if ((flags & (kLmItemStart | kLmItemEnd)) == startedNotEnded &&
             (row->flags & (kLmItemStart | kLmItemEnd)) == startedNotEnded) {
    BYTE *b = TakeWorkBuffer(ctx);
    pl_put32(b + kLmJobIdAt, jobId);
    QueueSnapshot(ctx, b, jobId, flags);
  } else {
    lm_FreeReplyJobs(ctx);
    BYTE *b = TakeWorkBuffer(ctx);
    CommitToRow(row, b, jobId, flags);
    if (auto *copy = static_cast<BYTE *>(lm_Alloc(kLmJobInfoBytes))) {
      std::memcpy(copy, b, kLmJobInfoBytes);
      QueueSnapshot(ctx, copy, jobId, flags);
    }
    ctx->lastPage = 0;
  }
  lm_Unlock(ctx);
  if (pause) {
    Sleep(kCommitPauseMs);
  }
  return 1;
}

/* lm_JobCanceled (CANCELED, RESULT): no value marks the next NAME to be
 * passed over in PostScript mode; HOST_CANCELED means the job's end is
 * seen and ends the port's job tracking. */
int lm_JobCanceled(LmPortContext *ctx, const char *text, const char **out) {
  const char *lf = LineFeed(text);
  if (!lf) {
    return 0;
  }
  *out = lf + 1;
  const char *end = TextEnd(text, lf);
  lm_Lock(ctx);
  if (text >= end || *text != '=' || text + 1 == end) {
    if (PostScriptMode(ctx)) {
      ctx->skipNextName = 1;
    }
  } else if (Begins(text + 1, end, "HOST_CANCELED")) {
    ctx->endOfJobSeen = 1;
    lm_EndJobTracking(ctx, false);
  }
  lm_Unlock(ctx);
  return 1;
}

/* lm_JobPage: the body of "@PJL USTATUS PAGE": a page number on a
 * complete line with the form feed right after it.  A number other than
 * 0 adds to the printing job's page count what it grew by since the last
 * one.  kLmReplyDone with the cursor on the form feed; kLmReplyMore (the
 * cursor where it was) until the body is there. */
int lm_JobPage(LmPortContext *ctx, const char *text, const char **out) {
  *out = text;
  const char *lf = LineFeed(text);
  if (!lf || lf[1] != '\f') {
    return kLmReplyMore;
  }
  DWORD page = 0;
  if (Decimal(text, TextEnd(text, lf), &page) && page != 0) {
    lm_Lock(ctx);
    LmItemDef *row = JobInfoRow(ctx);
    if (row && row->value) {
      row->changed = 1;
      DWORD pages = pl_get32(row->value + kLmJobPagesAt);
      if (pages == 0) {
        ctx->lastPage = 0;
      }
      if (page != ctx->lastPage) {
        pages += page - ctx->lastPage;
        ctx->lastPage = page;
        pl_put32(row->value + kLmJobPagesAt, pages);
      }
    }
    lm_Unlock(ctx);
  }
  *out = lf + 1;
  return kLmReplyDone;
}

/* lm_PushJobInfo: the class-2 push of PrintingJobInfo2 or SendingJobInfo
 * (`size` bytes) to the client of the job its value names.  For
 * PrintingJobInfo2, the printer's progress, a START ahead of the queue
 * first finishes the jobs before it, and an END pops the job (the spooler
 * told its last page is out); an END moves the snapshot queue on.  The
 * end of SendingJobInfo, which only says the sending ended, finishes no
 * job.  1 when the value went to the job's client (or it is muted); 0 when
 * no queued job has the value's id or its client is not bound or refused
 * it: the value stays marked. */
int lm_PushJobInfo(LmPortContext *ctx, LmItemDef *row, DWORD size) {
  if (!row || !row->value || size < kLmJobIdAt + 4) {
    return 0;
  }
  lm_Lock(ctx);
  const DWORD jobId = pl_get32(row->value + kLmJobIdAt);
  LmJobRecord *job = RecordOf(ctx, jobId);
  if (!job) {
    lm_Unlock(ctx);
    return 0;
  }
  const bool start = (row->flags & kLmItemStart) != 0;
  const bool end = (row->flags & kLmItemEnd) != 0;
  /* Only the printer's progress (PrintingJobInfo2) finishes jobs; the end
   * of SendingJobInfo is the end of the sending. */
  const bool progress = std::strcmp(row->name, "PrintingJobInfo2") == 0;
  /* 1. The jobs ahead of a starting one are finished. */
  if (progress && start && job != ctx->jobHead) {
    LmPrinterNode *last = nullptr;
    for (bool first = true; ctx->jobHead && ctx->jobHead != job; first = false) {
      LmJobRecord *ahead = ctx->jobHead;
      LmPrinterNode *n = ahead->node;
      if (Reachable(n)) {
        BYTE v[kLmJobInfoBytes] = {};
        const bool zeroOnly = first && (end || (ahead->flags & kLmRecStartPushed));
        bool sent = false;
        if (!zeroOnly) {
          pl_put32(v + kLmJobIdAt, ahead->jobId);
          sent = Send(n, row->name, v, kLmJobInfoBytes) == SRM_OK;
        }
        if (!sent) {
          std::memset(v, 0, sizeof v);
          Send(n, row->name, v, kLmJobInfoBytes);
        }
      }
      lm_FinishHeadJob(ctx);
      last = n;
    }
    if (end && Reachable(last)) {
      BYTE v[kLmJobInfoBytes] = {};
      pl_put32(v + kLmJobIdAt, jobId);
      Send(last, row->name, v, kLmJobInfoBytes);
    }
  }
  /* 2. The send. */
  LmPrinterNode *n = job->node;
  if (!n || (!(n->flags & kLmNodeMuted) && !lm_NodeSendable(n))) {
    lm_Unlock(ctx);
    return 0;
  }
  if (end) {
    pl_put32(row->value + kLmJobIdAt, 0);
    if (start && size >= kLmJobPagesAt + 4) {
      pl_put32(row->value + kLmJobPagesAt, 0);
    }
  }
  if (start && end) {
    Sleep(kPushPauseMs);
  }
  bool sent = true;
  if (!(n->flags & kLmNodeMuted)) {
    const SrmStatus rc = Send(n, row->name, row->value, size);
    if (rc != SRM_OK && rc != SRM_E_ITEM) {
      if (end) {
        pl_put32(row->value + kLmJobIdAt, jobId); /* the next push names the job again */
      }
      lm_Unlock(ctx);
      return 0;
    }
    sent = rc == SRM_OK;
  }
  /* 3. The job's start went out. */
  if (start) {
    job->flags |= kLmRecStartPushed;
  }
  /* 4. An end moves the snapshot queue on. */
  if (!end) {
    lm_Unlock(ctx);
    return 1;
  }
  row->flags &= ~kLmItemEnd;
  if (start) {
    row->flags &= ~kLmItemStart;
    DropFirstSnapshot(ctx);
    if (LmSnapshot *next = ctx->snapshots) {
      std::memcpy(row->value, next->value, size < kLmJobInfoBytes ? size : kLmJobInfoBytes);
      row->flags = next->flags;
      if (sent && !(n->flags & kLmNodeMuted)) {
        Sleep(kPushPauseMs);
        Send(n, row->name, row->value, size);
      }
    } else {
      lm_Free(row->value);
      row->value = nullptr;
      row->flags = 0;
      row->changed = 0;
    }
  }
  /* 5. The job leaves the queue (on a USB port with every later record of
   * the same job). */
  if (progress && ctx->jobHead && ctx->jobHead->jobId == jobId) {
    lm_FinishHeadJob(ctx);
    while (lm_IsUsb(ctx) && ctx->jobHead && ctx->jobHead->jobId == jobId) {
      lm_FinishHeadJob(ctx);
    }
    if (!ctx->jobHead) {
      lm_JobQueueEmptied(ctx);
    }
  }
  lm_Unlock(ctx);
  return 1;
}

/* lm_CompleteAllJobs: the spooler is told that every queued job not yet
 * reported is finished; PrinterQueue 0; PrintingJobInfo2 names the first
 * queued job as ended with no pages; pushed. */
void lm_CompleteAllJobs(LmPortContext *ctx) {
  lm_Lock(ctx);
  for (LmJobRecord *r = ctx->jobHead; r; r = r->next) {
    if (r->flags & kLmRecReported) {
      continue;
    }
    bool opened = false;
    if (HANDLE printer = lm_NodePrinter(ctx, r->node, &opened)) {
      lm_SetJob(printer, r->jobId, 0, nullptr, r);
      if (opened) {
        ClosePrinter(printer);
      }
    }
  }
  const DWORD zero = 0;
  if (LmItemDef *q = lm_FindItem("PrinterQueue", ctx->items, ctx, true)) {
    lm_SetItemValue(q, &zero);
    q->changed = 1;
  }
  LmItemDef *row = JobInfoRow(ctx);
  if (row && row->value) {
    pl_put32(row->value + kLmJobIdAt, ctx->jobHead ? ctx->jobHead->jobId : 0);
    pl_put32(row->value + kLmJobPagesAt, 0);
    row->flags = (row->flags & ~kLmJobQueued) | kLmItemEnd;
    row->changed = 1;
  }
  lm_PushChanged(ctx);
  lm_Unlock(ctx);
}

/* lm_CreateReplyJobs: the port starts with an empty snapshot queue. */
void lm_CreateReplyJobs(LmPortContext *ctx) { lm_FreeReplyJobs(ctx); }

/* lm_FreeReplyJobs: every queued snapshot goes. */
void lm_FreeReplyJobs(LmPortContext *ctx) {
  while (ctx->snapshots) {
    DropFirstSnapshot(ctx);
  }
}
