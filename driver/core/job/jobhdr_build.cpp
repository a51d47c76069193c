/*
 * jobhdr_build.cpp - the job header builder: the slot bound, the frame of
 * one header (UEL, job mode and code set, comments, side-2 line, the
 * entries with the insertion point), the fax destination lines and the
 * JobHeaderSet of a job.
 */
#include <stdio.h>
#include <string.h>

#include "ddd_query.h"
#include "fax.h"
#include "jobhdr_internal.h"
#include "jobmon.h"
#include "kernel32.h"
#include "model.h"
#include "model_class.h"
#include "pjltext.h"
#include "pl/le.h"
#include "util.h"

namespace pdrv {

void jh_SetUtf8Mode(); /* jobhdr_text.cpp */

namespace {

constexpr WORD kEntryKind = 15;                 /* job-command entries         */
constexpr const WCHAR *kJobMode = u"@PJL JOB MODE=";
constexpr WORD kWindows95 = 257;                /* version code without UTF-8 */
constexpr int kBktpBlanksJobattr = 38, kBktpBlanksPlain = 20;

template <typename... A>
std::string Format(const char *f, A... a) {
  char buf[128];
  const int n = snprintf(buf, sizeof buf, f, a...);
  return n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string();
}

/* Writes `s` and a line end: bytes or error. */
INT32 Line(JhWriter *w, const std::string &s) {
  const DWORD start = w->Length();
  INT32 n = w->Raw(s);
  if (n >= 0) {
    const INT32 e = w->LineEnd();
    if (e < 0) {
      w->Truncate(start);
      return e;
    }
    n += e;
  }
  return n;
}

#define READ(item, var)                                                  \
  UINT32 var = 0;                                                        \
  do {                                                                   \
    if (INT32 rc_ = jh_ReadNumber(b->context, item, &var)) return rc_;   \
  } while (0)

/* The DNAME comment's check of the document name (ANSI form). */
bool DocumentNameForComment(const WCHAR *name, std::string *ansi) {
  if (jh_ToAnsi(name, ansi) || ansi->empty()) return false;
  bool blanks = true;
  for (size_t i = 0; i < ansi->size(); ++i) {
    const BYTE c = BYTE((*ansi)[i]);
    if (IsDBCSLeadByte(c) && i + 1 < ansi->size()) {
      if (!(c == 0x81 && BYTE((*ansi)[i + 1]) == 0x40)) blanks = false;
      ++i;
      continue;
    }
    if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF))) return false;
    if (c != 0x20) blanks = false;
  }
  return !blanks;
}

/* Step 4: the DATE, TIME and DNAME comments. */
INT32 PutComments(JhBuilder *b, JhWriter *w) {
  SYSTEMTIME d, t;
  GetLocalTime(&d); /* the date and the time are two readings */
  GetLocalTime(&t);
  INT32 total = 0;
  for (const std::string &line :
       {Format("@PJL COMMENT DATE=%02d/%02d/%04d", int(d.wMonth), int(d.wDay), int(d.wYear)),
        Format("@PJL COMMENT TIME=%02d:%02d:%02d", int(t.wHour), int(t.wMinute), int(t.wSecond))}) {
    const INT32 n = Line(w, line);
    if (n < 0) return n;
    total += n;
  }
  std::string ansi;
  if (!DocumentNameForComment(b->context->documentName, &ansi)) return total;
  std::string name;
  if (INT32 rc = jh_EncodeAnsi(ansi.c_str(), &name)) return rc;
  if (!util_IsPjlSafeBytes(name.data(), name.size())) {
    jh_TraceRefused(0x9026);
    return total;
  }
  const INT32 n = Line(w, "@PJL COMMENT DNAME=" + name);
  return n < 0 ? n : total + n;
}

/* Step 5: the side-2 start line. */
INT32 PutSide2(JhBuilder *b, JhWriter *w) {
  if (!b->HasFeature(kJhFeatureSide2)) return 0;
  READ(16, duplex);
  if (duplex == 1) return 0;
  const std::string s = Format("@PJL SET QRASIDE2START=%5d", int(b->context->side2Start));
  if (s.empty()) return 0;
  const DWORD at = w->Length();
  const INT32 n = Line(w, s);
  if (n >= 0) b->context->side2Offset = INT32(at);
  return n;
}

/* The @BKTP field (jobhdr_PutBktpField) and its line end. */
INT32 PutBktp(JhBuilder *b, JhWriter *w) {
  READ(321, v321);
  if (v321 != 2 || !(b->modelFlags & kJhFlagBktp)) return 0;
  READ(446, v446);
  if (v446 != 1) return 0;
  if (b->HasFeature(kJhFeatureBktpBy465)) {
    READ(465, v465);
    if (v465 != 2) return 0;
  } else {
    READ(1328, v1328);
    if (v1328 != 1) return 0;
  }
  if (b->HasFeature(kJhFeatureNoBoxBktp)) {
    READ(334, v334);
    if (v334 == 3) return 0;
  }
  const WORD value = b->context->bktpValue;
  std::string field;
  if (b->Jobattr())
    field = value ? Format("@PJL SET JOBATTR=\"@BKTP=%d\"", int(value)) : std::string(kBktpBlanksJobattr, ' ');
  else
    field = value ? Format("@BKTP=%d", int(value)) : std::string(kBktpBlanksPlain, ' ');
  const DWORD at = w->Length();
  const INT32 n = Line(w, field);
  if (n >= 0) b->context->bktpOffset = value ? 0 : at;
  return n;
}

/* The insertion point: @BKTP, the job-string lines, the fax lines. */
INT32 PutInsertion(JhBuilder *b, JhWriter *w) {
  INT32 total = 0;
  INT32 n = PutBktp(b, w);
  if (n < 0) return n;
  total += n;
  if (b->context->writeJobStrings) {
    n = jobhdr_PutJobStrings(b, w);
    if (n < 0) return n;
    total += n;
  }
  bool fax = b->modelClass == 2;
  if (b->modelClass == 4) {
    READ(334, v334);
    if (v334 == 5) {
      READ(4125, v4125);
      fax = v4125 != 0;
    }
  }
  if (fax) {
    n = jobhdr_PutFaxSection(b, w);
    if (n < 0) return n;
    total += n;
  }
  return total;
}

/* Reads entry `position` (from 1): 0 with the node, 2 past the list,
 * -110 on a failed read. */
INT32 ReadEntry(JhBuilder *b, WORD position, DddNode **node) {
  const WORD rc = ddd_ReadNodeByIndex(1, b->model, b->chained, kEntryKind, position, node);
  if (rc == kDddOk) return 0;
  if (rc == kDddNotFound) return 2;
  return kJhErrEntryRead;
}

/* Step 3: the job-mode entry; its position into *at.  Bytes or error. */
INT32 PutJobMode(JhBuilder *b, JhWriter *w, WORD *at) {
  for (WORD pos = 1;; ++pos) {
    DddNode *e = nullptr;
    const INT32 r = ReadEntry(b, pos, &e);
    if (r == 2) return kJhErrBuild;
    if (r < 0) return r;
    INT32 out = 0;
    bool found = false;
    if (e->text && std::u16string(e->text) == kJobMode && !jobhdr_SkipDuplicateAttr(e, &b->tracker, b->modelFlags)) {
      const INT32 pass = jobhdr_EvalRule(e, b->context);
      if (pass < 0) {
        ddd_FreeNode(&e);
        return pass;
      }
      if (pass) {
        found = true;
        out = jobhdr_PutEntryNode(e, b, w);
        if (out >= 0) {
          const INT32 le = w->LineEnd();
          out = le < 0 ? le : out + le;
        }
      }
    }
    if (ddd_FreeNode(&e) != kDddOk) return kJhErrEntryRead;
    if (found) {
      if (out < 0) return out;
      memcpy(b->tracker.lastCommand, kJobMode, (std::char_traits<char16_t>::length(kJobMode) + 1) * sizeof(WCHAR));
      b->tracker.marked = 1;
      *at = pos;
      return out;
    }
  }
}

/* Steps 2-6 into the writer. */
INT32 Compose(JhBuilder *b, JhWriter *w) {
  READ(336, v336);
  if (v336 == 1) b->tracker.reducedHeader |= 1;
  char uel[16];
  INT32 n = jobhdr_PutUel(uel, sizeof uel);
  if (n < 0 || (n = w->Raw(uel, size_t(n))) < 0) return n;
  WORD jobModeAt = 0;
  if (jobhdr_IsUtf8Mode()) {
    if ((n = PutJobMode(b, w, &jobModeAt)) < 0) return n;
    if ((n = Line(w, "@PJL SET STRINGCODESET=UTF8")) < 0) return n;
  }
  if ((n = PutComments(b, w)) < 0) return n;
  if ((n = PutSide2(b, w)) < 0) return n;
  for (WORD pos = 1;; ++pos) {
    DddNode *e = nullptr;
    const INT32 r = ReadEntry(b, pos, &e);
    if (r == 2) break;
    if (r < 0) return r;
    INT32 out = 0;
    if (pos != jobModeAt && !jobhdr_SkipDuplicateAttr(e, &b->tracker, b->modelFlags)) {
      out = jobhdr_EvalRule(e, b->context);
      if (out > 0) {
        if (e->text && e->text[0] == u'%') {
          out = PutInsertion(b, w);
        } else {
          out = jobhdr_PutEntryNode(e, b, w);
          if (out > 0) {
            const INT32 le = w->LineEnd();
            out = le < 0 ? le : out + le;
          }
        }
      }
    }
    if (ddd_FreeNode(&e) != kDddOk && out >= 0) out = kJhErrEntryRead;
    if (out < 0) return out;
    if (w->Overflow()) return kJhErrCopy;
  }
  return 0;
}

}  // namespace

/* ---- the fax destination lines ---- */

INT32 jobhdr_PutFaxSection(JhBuilder *b, JhWriter *w) {
  return b->context->faxRange ? jobhdr_PutFaxDestinations(b, w) : 0;
}

INT32 jobhdr_PutFaxDestinations(JhBuilder *b, JhWriter *w) {
  const JobHeaderFaxRange *range = b->context->faxRange;
  READ(380, destinations);
  if (range->last < range->first || range->last >= destinations) return kJhErrBuild;
  FaxPrefixRecord prefix{};
  {
    READ(4111, v4111);
    READ(5142, flagA);
    READ(5144, flagB);
    READ(5145, flagNone);
    prefix.item4111 = WORD(v4111);
    prefix.flagA = WORD(flagA);
    prefix.flagB = WORD(flagB);
    prefix.flagNone = WORD(flagNone);
    for (const auto &[item, dest] : {std::pair<WORD, WCHAR *>{5141, prefix.prefixA}, {5143, prefix.prefixB}}) {
      JhItem it;
      if (INT32 rc = jh_ReadItem(b->context, item, &it)) return rc;
      const std::u16string t = jh_ItemText(it);
      const size_t n = t.size() < 6 ? t.size() : 6;
      memcpy(dest, t.data(), n * sizeof(WCHAR));
      dest[n] = 0;
    }
  }
  BYTE head[kFaxListHeaderSize];
  if (!range->list || !fax_CopyListHeader(range->list, head)) return kJhErrBuild;
  if (pl_get16(head + kFaxCountOffset) != destinations) return 0;
  const int kind = (b->modelFlags & kJhFlagProtectedFax) ? kFaxLineProtected : kFaxLinePlain;
  INT32 total = 0;
  for (DWORD i = range->first; i <= range->last; ++i) {
    BYTE entry[kFaxDestinationSize];
    char line[512];
    int size = 0;
    if (!fax_CopyDestination(range->list, i, entry) ||
        !fax_FormatDestinationLine(kind, entry, &prefix, sizeof line, b->Jobattr(), 0, line, &size) || size <= 0)
      return kJhErrBuild;
    const INT32 n = w->Text(line);
    if (n < 0) return w->Overflow() ? kJhErrCopy : kJhErrBuild;
    total += n;
  }
  return total;
}

#undef READ

/* ---- the slot bound ---- */

INT32 jobhdr_GetBufferSize(DddFile *model, DddFile *) {
  BYTE raw[4] = {};
  if (!model || ddd_ReadHeaderValue(model, 2, 4, 0, raw) != kDddOk || pl_get32(raw) == 0) return kJhErrSizeBound;
  const DWORD h2 = pl_get32(raw);
  const UINT64 w = ddd_GetHeaderValue(model, 26, 4, 0);
  const bool j = (w & kJhFlagJobattr) != 0;
  UINT64 n = UINT64(h2) + 9 + (j ? 20 : 0);
  n += (w & kJhFlagBktp) ? (j ? 139 : 121) : 98;
  if (w & kJhFlagLayoutLine) n += j ? 37 : 18;
  if (w & kJhFlagHostAddress) n += j ? 67 : 48;
  if (w & kJhFlagHostName) n += j ? 66 : 47;
  n += j ? 66 : 47;
  const int c = ddd_GetModelClassOf(model);
  if (c == 2 || c == 4) {
    BYTE a[2] = {}, b[2] = {};
    if (ddd_ReadHeaderValue(model, 24, 2, 0, a) != kDddOk || ddd_ReadHeaderValue(model, 25, 2, 0, b) != kDddOk ||
        pl_get16(a) == 0 || pl_get16(b) == 0)
      return kJhErrSizeBound;
    n += 178 + UINT64(pl_get16(a)) * pl_get16(b) + (j ? 40 : 21);
  } else {
    n += 178;
  }
  n += 5 + 6 + 5 + 3 * 13 + 663;
  if (n > 0x7FFFFFFF) return kJhErrSizeBound;
  return INT32(n);
}

/* ---- one header ---- */

INT32 jobhdr_Build(DddFile *model, DddFile *chained, JobHeaderContext *context, char *buffer) {
  if (!model || !context || !buffer || !context->settings) return kJhErrNoContext;
  const INT32 bound = jobhdr_GetBufferSize(model, chained);
  if (bound < 0) return bound;
  JhWriter w(buffer, DWORD(bound) - kJhsSlotTextOffset);
  JhBuilder b{};
  b.context = context;
  b.model = model;
  b.chained = chained;
  b.modelFlags = ddd_GetHeaderValue(model, 26, 4, 0);
  util_ReadDeviceFeatures(model, b.features);
  b.modelClass = ddd_GetModelClassOf(model);
  context->bktpOffset = 0;
  context->side2Offset = 0;
  WORD code = 0;
  if (util_GetWindowsVersionCode(&code) == 1 && code != kWindows95) jh_SetUtf8Mode();
  const INT32 rc = Compose(&b, &w);
  jobhdr_FreeJobStrings(&b);
  if (w.Overflow()) return kJhErrCopy;
  return rc < 0 ? rc : INT32(w.Length());
}

/* ---- the set of a job ---- */

int jobhdr_BuildSet(const JobHeaderSetInput *in, BYTE **set, DWORD *bytes) {
  if (set) *set = nullptr;
  if (bytes) *bytes = 0;
  if (!in || !set || !bytes || !in->model || !in->settings) return 255;
  JobHeaderContext base{};
  base.settings = in->settings;
  base.printerData = in->printerData;
  base.documentName = in->documentName;
  base.printer = in->printer;
  base.writeJobStrings = 1;
  /* Step 4: a fax job's destinations. */
  BYTE *faxList = nullptr;
  UINT64 count = 1;
  bool perDestination = false;
  WORD destinations = 0;
  if (in->faxJob) {
    UINT32 v379 = 0, v380 = 0;
    if (jh_ReadNumber(&base, 379, &v379) || jh_ReadNumber(&base, 380, &v380)) return 255;
    destinations = WORD(v380);
    faxList = fax_LoadDestinationList(in->printer, nullptr, in->faxListBytes, in->faxList, nullptr);
    perDestination = v379 == 0;
    count = perDestination ? destinations : 1;
  }
  /* Step 5: the set. */
  const INT32 b = jobhdr_GetBufferSize(in->model, in->chained);
  if (b < 0 || jhs_AllocBytes(UINT64(b), count) > 0xFFFFFFFFull) {
    fax_FreeDestinationList(faxList);
    return 1;
  }
  BYTE *s = static_cast<BYTE *>(GlobalAlloc(GPTR, size_t(jhs_AllocBytes(UINT64(b), count))));
  if (!s) {
    fax_FreeDestinationList(faxList);
    return 255;
  }
  pl_put32(s + kJhsCountOffset, DWORD(count));
  pl_put32(s + kJhsSlotSizeOffset, DWORD(b));
  pl_put32(s + kJhsSlotsOffset, kJhsHeadSize);
  pl_put32(s + kJhsTable1Offset, DWORD(jhs_Table1Offset(UINT64(b), count)));
  pl_put32(s + kJhsTable2Offset, DWORD(jhs_Table2Offset(UINT64(b), count)));
  const WORD ids = in->monitorJobIds ? pl_get16(in->monitorJobIds) : 0;
  /* Step 6: each header. */
  int result = 1;
  for (UINT64 i = 0; i < count && result == 1; ++i) {
    JobHeaderContext c = base;
    JobHeaderFaxRange range{};
    if (in->faxJob) {
      range.first = perDestination ? WORD(i) : 0;
      range.last = perDestination ? WORD(i) : WORD(destinations - 1);
      range.list = faxList;
      c.faxRange = &range;
    }
    if (in->monitorJobIds) {
      c.monitorAvailable = jobmon_IsAvailable() ? 1 : 0;
      if (i < ids) memcpy(c.monitorJobId, in->monitorJobIds + 2 + kJobIdBytes * i, kJobIdBytes);
      c.monitorJobId[kJobIdBytes - 1] = 0;
    }
    BYTE *slot = s + jhs_SlotOffset(UINT64(b), i);
    const INT32 n = jobhdr_Build(in->model, in->chained, &c, reinterpret_cast<char *>(slot + kJhsSlotTextOffset));
    if (n < 0) {
      result = 255;
      break;
    }
    pl_put32(slot, DWORD(n));
    pl_put32(s + jhs_Table1Offset(UINT64(b), count) + 4 * i, c.bktpOffset);
    pl_put32(s + jhs_Table2Offset(UINT64(b), count) + 4 * i, DWORD(c.side2Offset));
  }
  fax_FreeDestinationList(faxList);
  if (result != 1) {
    GlobalFree(s);
    return result;
  }
  *set = s;
  *bytes = DWORD(jhs_PayloadBytes(UINT64(b), count));
  return 1;
}

}  // namespace pdrv
