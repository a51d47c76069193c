/*
 * tstgr_esc.cpp - the private escapes of the test rendering module
 * (tstgr_esc.h).  Sizes and results are the rendering library's: a size
 * or pointer that is not right answers -1 and changes nothing; while a
 * batch holds the settings locked, the setters answer 1 and keep
 * nothing (the three keeping escapes of the transfer data refuse).
 */
#include "tstgr_esc.h"

#include <cstring>

#include "common.h"

namespace tstesc {

namespace {

using namespace tstmon;

constexpr ULONG kFail = ULONG(-1);
constexpr ULONG kSettings = 5552, kPrinterData = 5432, kAnnotation = 768, kIdentity = 2112;

ULONG In32(const void *in) {
  DWORD v;
  std::memcpy(&v, in, 4);
  return v;
}

void Out32(void *out, DWORD v) { std::memcpy(out, &v, 4); }

std::string Bytes(const void *p, ULONG n) { return std::string(static_cast<const char *>(p), n); }

/* The marks due, by the script: bit 0 sheet overlay, 1 page overlay, 2
 * annotation; the two areas fixed (300 dpi A4). */
void Marks(DWORD bits, void *out) {
  BYTE m[44] = {};
  const DWORD flags[3] = {bits & 1, (bits >> 1) & 1, (bits >> 2) & 1};
  const float areas[8] = {59, 59, 2421, 3449, 0, 0, 2480, 3508};
  std::memcpy(m, flags, 12);
  std::memcpy(m + 12, areas, 32);
  std::memcpy(out, m, 44);
}

/* The annotation answer: what was sent, with the script's flag and field
 * codes and the page number. */
void Annotation(const State &s, unsigned pages, void *out) {
  BYTE a[kAnnotation] = {};
  std::memcpy(a, s.annotation.data(), kAnnotation);
  const DWORD flag = Script(u"AnnotationFlag", In32(a));
  std::memcpy(a, &flag, 4);
  for (int i = 0; i < 6; ++i) {
    const WORD code = WORD(Script(u"Field" + std::u16string(1, char16_t(u'0' + i)), 0xFFFF));
    std::memcpy(a + 4 + 2 * i, &code, 2);
  }
  const WORD page = WORD(pages + 1);
  std::memcpy(a + 730, &page, 2);
  std::memcpy(out, a, kAnnotation);
}

/* A keeping setter: a copy of the whole input. */
ULONG KeepAll(State &s, std::string &slot, ULONG cjIn, const void *in) {
  if (!in || s.locked) return kFail;
  slot = Bytes(in, cjIn);
  return 1;
}

}  // namespace

void Init(State &s, const DEVMODEW *dm) {
  s = State{};
  if (dm && size_t(dm->dmSize) + dm->dmDriverExtra >= kSettings) s.settings = Bytes(dm, kSettings);
  s.blob = ScriptBytes(u"JobBlob");
}

void Keep(ULONG code, ULONG cjIn, const void *in) {
  std::string rec(8, '\0');
  const DWORD head[2] = {DWORD(code), in ? DWORD(cjIn) : 0};
  std::memcpy(rec.data(), head, 8);
  if (in) rec += Bytes(in, cjIn);
  Append(u"C:\\tstdrv.esc", rec.data(), DWORD(rec.size()));
}

bool Answer(State &s, bool inDoc, bool inPage, unsigned pages, ULONG code, ULONG cjIn, const void *in, ULONG cjOut,
            void *out, ULONG *result) {
  ULONG r = kFail;
  switch (code) {
    case 20481: /* GET_PAGE_MARKS */
      if (out && cjOut == 44) {
        const bool document = in && cjIn == 4 && In32(in) == 1;
        Marks(Script(document ? u"MarksDoc" : u"MarksPage", 0), out);
        r = 1;
      }
      break;
    case 20482: /* GET_SETTINGS */
      if (out && cjOut == kSettings && s.settings.size() == kSettings) {
        std::memcpy(out, s.settings.data(), kSettings);
        r = 1;
      }
      break;
    case 20483: /* OVERLAY_DRAWING */
    case 20488: /* ANNOTATION_DRAWING */ {
      DWORD &state = code == 20483 ? s.overlay : s.annotating;
      if (out && cjOut == 4) Out32(out, state);
      if (in && cjIn == 4) {
        s.overlay = code == 20483 && In32(in) == 1;
        s.annotating = code == 20488 && In32(in) == 1;
      }
      r = 1;
      break;
    }
    case 20484: /* UI_DRAW_POSITION */ r = 1; break;
    case 20485: /* SET_SETTINGS */
      if (in && s.locked) r = 1;
      else if (in && cjIn == kSettings) s.settings = Bytes(in, cjIn), r = 1;
      break;
    case 20486: /* GET_ANNOTATION */
      if (out && cjOut == kAnnotation) {
        if (s.annotation.size() == kAnnotation) {
          Annotation(s, pages, out);
          r = 1;
        } else {
          std::memset(out, 0, kAnnotation);
          const WORD page = WORD(pages);
          std::memcpy(static_cast<BYTE *>(out) + 730, &page, 2);
        }
      }
      break;
    case 20487: /* SET_ANNOTATION */
      if (in && cjIn == kAnnotation) {
        if (!s.locked) s.annotation = Bytes(in, cjIn);
        r = 1;
      }
      break;
    case 20489: /* IS_FAX_JOB */
      if (out && cjOut >= 4) {
        Out32(out, Script(u"FaxJob", 0));
        r = 1;
      } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        r = 0;
      }
      break;
    case 20490: /* GET_PAGE_COUNT */
      if (out && cjOut == 4) Out32(out, pages), r = 1;
      break;
    case 20491: /* SET_PRINTER_SETTINGS */
      if (s.locked) r = 1;
      else if (in && cjIn == kPrinterData) s.printerData = Bytes(in, cjIn), r = 1;
      break;
    case 20496: /* SET_PAGE_MARGINS */
      if (in && cjIn == 10) std::memcpy(s.margins, in, 10), r = 1;
      break;
    case 20512: /* MARK_UI_EVENTS */ s.uiEvents = 1, r = 1; break;
    case 20513: /* SETTINGS_BATCH */
      if (in && cjIn >= 2) {
        WORD v;
        std::memcpy(&v, in, 2);
        if (v == 0 && (!inDoc || inPage)) s.locked = true;
        if (v == 1) s.locked = false, s.batchDone = true;
      }
      r = 1;
      break;
    case 20515: /* SET_DOCUMENT_NAME */
      if (s.locked) r = 1;
      else if (in && cjIn) s.documentName = Bytes(in, cjIn < 522 ? cjIn : 522), r = 1;
      break;
    case 20516: /* SET_FAX_LIST */
      if (!in) r = 0;
      else if (s.locked) r = 1;
      else if (cjIn >= 1442 && std::memcmp(in, u"DFAX001", 16) == 0) s.faxList = Bytes(in, cjIn), r = 1;
      break;
    case 20517: /* SET_JOB_HEADERS */
      if (s.locked && in) r = 1;
      else if (in && cjIn >= 20) {
        const UINT64 count = In32(in), b = In32(static_cast<const BYTE *>(in) + 4);
        if (20 + (b + 8) * count <= cjIn) s.headers = Bytes(in, cjIn), r = 1;
      }
      break;
    case 20520: /* GET_JOB_STATE */
      if (out && cjOut == 12) std::memcpy(out, s.jobState, 12), r = 1;
      break;
    case 20521: /* SET_JOB_STATE */
      if (in && cjIn == 12) std::memcpy(s.jobState, in, 12), r = 1;
      break;
    case 20522: /* QUERY_JOB_STARTED */
      if (out && cjOut == 4) {
        if (s.uiEvents) Out32(out, inDoc ? 0 : 1), r = 1;
        else Out32(out, inDoc ? 1 : 0), r = inDoc ? 1 : kFail;
      }
      break;
    case 20523: /* SET_JOB_FLAG */
      if (in && cjIn == 4) s.jobFlag = In32(in), r = 1;
      break;
    case 20524: /* SET_JOB_IDENTITY */
      if (in && cjIn == kIdentity) s.identity = Bytes(in, cjIn), r = 1;
      break;
    case 20525: r = KeepAll(s, s.transferFax, cjIn, in); break;
    case 20526: /* GET_JOB_BLOB */
      if (in && out && cjIn == 2) {
        WORD sel;
        std::memcpy(&sel, in, 2);
        if (sel == 0 && cjOut == 4) Out32(out, DWORD(s.blob.size())), r = 1;
        else if (sel == 1 && !s.blob.empty() && cjOut == s.blob.size())
          std::memcpy(out, s.blob.data(), s.blob.size()), r = 1;
      }
      break;
    case 20527: r = KeepAll(s, s.marker, cjIn, in); break;
    case 20528: /* SET_JOB_PAIR */
      if (in && cjIn == 8) std::memcpy(&s.pair, in, 8), r = 1;
      break;
    case 20529: r = KeepAll(s, s.blob, cjIn, in); break;
    case 20736: /* SET_PAPER_SYSTEM */
      if (in && cjIn >= 2) std::memcpy(&s.paperSystem, in, 2), r = 1;
      break;
    default: return false;
  }
  if (Script(u"FailCode", 0) == code) r = kFail;
  *result = r;
  return true;
}

}  // namespace tstesc
