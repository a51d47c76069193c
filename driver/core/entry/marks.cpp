/*
 * marks.cpp - STARTPAGE's page margins and the marks of ENDPAGE and
 * ENDDOC: the overlay text and the annotation line the rendering library
 * asks for, drawn by the settings pages' stamp drawing between the
 * drawing escapes.
 *
 * The annotation's texts come back from the rendering library in its
 * 768-byte answer: every field is read within its own room, terminated or
 * not, and the field codes are only compared, never used as indexes.
 */
#include <string.h>

#include "docevent_internal.h"
#include "entry_items.h"
#include "kernel32.h"
#include "paper_table.h"
#include "pl/le.h"
#include "resfile.h"
#include "ui_forms.h"

namespace pdrv {

using namespace entry;

namespace {

constexpr WORD kIdsPageSuffix = 5145; /* after the page number */

/* Field `f` of the answer as text, read within its room. */
std::u16string FieldText(const BYTE *a, int f, const WCHAR *pageSuffix) {
  static const struct {
    DWORD offset, units;
  } kFields[6] = {{offsetof(AnnotationData, userName), kAnnotationUserUnits},
                  {offsetof(AnnotationData, userAndHost), kAnnotationHostUnits},
                  {offsetof(AnnotationData, documentName), kAnnotationDocUnits},
                  {0, 0},
                  {offsetof(AnnotationData, date), kAnnotationDateUnits},
                  {offsetof(AnnotationData, time), kAnnotationTimeUnits}};
  if (f == 3) {
    WCHAR page[40];
    wsprintfW(page, u"%d", int(pl_get16(a + offsetof(AnnotationData, pageNumber))));
    return std::u16string(page) + (pageSuffix ? pageSuffix : u"");
  }
  std::u16string t;
  for (DWORD i = 0; i < kFields[f].units; ++i) {
    const WCHAR c = pl_get16(a + kFields[f].offset + 2 * i);
    if (!c) break;
    t += c;
  }
  return t;
}

/* The drawing of a mark between its two escapes (`code` 20483 or 20488). */
template <typename Draw>
int Framed(HDC dc, INT32 code, Draw draw) {
  const DWORD begin = 1, end = 0;
  DWORD state = 0;
  if (!esc_Send(dc, code, kEscFlagSize, &begin, kEscFlagSize, &state)) return -1;
  const int r = draw();
  esc_Send(dc, code, kEscFlagSize, &end, kEscFlagSize, &state);
  return r;
}

/* The font item of a mark (a LOGFONTW in the block), or null. */
const LOGFONTW *FontOf(WORD ddmid, const BYTE *settings) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  if (ddm_GetItem(ddmid, Dm(settings), nullptr, &type, &size, &value) != 0 || type != 9 || !value) return nullptr;
  return reinterpret_cast<const LOGFONTW *>(uintptr_t(value));
}

int DrawOverlayText(HDC dc, const BYTE *settings, const BYTE *marks) {
  return Framed(dc, DRVESC_OVERLAY_DRAWING, [&] {
    const bool sized = !On(1288, settings, nullptr);
    DWORD units = 0;
    const WCHAR *text = Text(299, settings, nullptr, &units);
    const std::u16string t = text ? std::u16string(text, units) : std::u16string();
    return uik_DrawStampText(dc, marks, WORD(Num(20, settings, nullptr)), sized ? SHORT(Num(303, settings, nullptr)) : 0,
                             FontOf(304, settings), t.c_str(), COLORREF(Num(301, settings, nullptr)),
                             On(1287, settings, nullptr) ? 75 : 0, nullptr, WORD(Num(302, settings, nullptr)),
                             sized ? 1 : 0);
  });
}

int DrawAnnotationLine(HDC dc, const BYTE *settings, const BYTE *marks) {
  BYTE answer[kAnnotationDataSize];
  if (!esc_Send(dc, DRVESC_GET_ANNOTATION, 0, nullptr, kAnnotationDataSize, answer)) return -1;
  if (pl_get32(answer) == 0) return 1;
  WCHAR suffix[64] = {};
  util_LoadResString(kIdsPageSuffix, suffix, 64);
  const std::vector<AnnotationLine> lines = ddi_BuildAnnotationLines(answer, suffix);
  return Framed(dc, DRVESC_ANNOTATION_DRAWING, [&] {
    for (const AnnotationLine &l : lines)
      if (uik_DrawStampText(dc, marks, WORD(Num(20, settings, nullptr)), SHORT(l.code), FontOf(357, settings),
                            l.text.c_str(), COLORREF(Num(373, settings, nullptr)), 0, nullptr, 0, 0) != 1)
        return -1;
    return 1;
  });
}

}  // namespace

std::vector<AnnotationLine> ddi_BuildAnnotationLines(const BYTE answer[kAnnotationDataSize],
                                                     const WCHAR *pageSuffix) {
  std::vector<AnnotationLine> lines;
  WORD codes[kAnnotationFields];
  for (DWORD f = 0; f < kAnnotationFields; ++f) codes[f] = pl_get16(answer + 4 + 2 * f);
  bool used[kAnnotationFields] = {};
  for (DWORD f = 0; f < kAnnotationFields; ++f) {
    if (codes[f] == kFieldOff || used[f]) continue;
    AnnotationLine line{codes[f], {}};
    bool first = true;
    for (DWORD g = f; g < kAnnotationFields; ++g) {
      if (codes[g] != codes[f] || used[g]) continue;
      used[g] = true;
      const std::u16string t = FieldText(answer, int(g), pageSuffix);
      if (g == 1 && t.empty()) continue;
      if (!first) line.text += u" : ";
      line.text += t;
      first = false;
    }
    if (!first) lines.push_back(line);
  }
  return lines;
}

int ddi_OnStartPage(HANDLE printer, HDC dc) {
  if (!dc) return -1;
  BYTE settings[kSettingsBlockSize];
  if (!esc_Send(dc, DRVESC_GET_SETTINGS, 0, nullptr, kSettingsBlockSize, settings)) return -1;
  WORD margins[5] = {kUnknownPaperId, WORD(kDefaultMargin), WORD(kDefaultMargin), WORD(kDefaultMargin),
                     WORD(kDefaultMargin)};
  WORD paperId = 0;
  if (fdb_FormToPaperId(printer, WORD(Num(8, settings, nullptr)), &paperId) == kFormOk) {
    DocEventRecord *r = ddi_FindDocEventRecord(printer);
    WORD found[4];
    if (ddi_GetPaperMargins(printer, r ? r->context : nullptr, paperId, On(463, settings, nullptr), found) == 0) {
      margins[0] = paperId;
      memcpy(margins + 1, found, sizeof found);
    }
  }
  BYTE payload[kPageMarginsSize];
  for (int i = 0; i < 5; ++i) pl_put16(payload + 2 * i, margins[i]);
  return esc_Send(dc, DRVESC_SET_PAGE_MARGINS, kPageMarginsSize, payload, 0, nullptr) ? 1 : -1;
}

int ddi_OnEndPage(HANDLE, HDC dc, BOOL endOfDocument) {
  const DWORD which = endOfDocument ? kMarksEndOfDocument : kMarksEndOfPage;
  BYTE marks[kPageMarksSize] = {};
  if (!esc_Send(dc, DRVESC_GET_PAGE_MARKS, kEscFlagSize, &which, kPageMarksSize, marks)) return 1;
  const bool sheet = pl_get32(marks) != 0, page = pl_get32(marks + 4) != 0, annotation = pl_get32(marks + 8) != 0;
  if (!sheet && !page && !annotation) return 1;
  BYTE settings[kSettingsBlockSize];
  if (!esc_Send(dc, DRVESC_GET_SETTINGS, 0, nullptr, kSettingsBlockSize, settings)) return 1;
  int result = 1;
  bool started = false;
  if (page) result = DrawOverlayText(dc, settings, marks);
  if (sheet) {
    if (endOfDocument) started = StartPage(dc) > 0;
    result = DrawOverlayText(dc, settings, marks);
  }
  if (annotation) {
    if (endOfDocument && !started) started = StartPage(dc) > 0;
    result = DrawAnnotationLine(dc, settings, marks);
  }
  if (started) EndPage(dc);
  return result;
}

}  // namespace pdrv
