/*
 * jobinfo.cpp - the job-information comment's builder (jobinfo.h).
 */
#include "jobinfo.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

namespace pdrv {

namespace {

constexpr const char *kPrefix = "@PJL COMMENT QVJOBINFO ";
// Numbers up to 25 that have no case in Keyword (12 and 14 to 16) return false there and produce
// no line.
constexpr int kLastKeyword = 25;

const char *Name(INT32 v, std::initializer_list<const char *> names) {
  // A value outside the list, such as an unset -1, gives null, which callers turn into an empty
  // text or a default name.
  if (v < 0 || size_t(v) >= names.size()) return nullptr;
  return names.begin()[v];
}

std::string Number(const char *format, INT64 v, bool emptyBelowOne) {
  // With emptyBelowOne, zero and negative values give an empty text; without it they are printed,
  // so a count of 0 still appears.
  if (emptyBelowOne && v <= 0) return "";
  char b[64];
  snprintf(b, sizeof b, format, static_cast<long long>(v));
  return b;
}

std::string Named(const char *format, const char *name) {
  if (!name) return "";
  char b[96];
  snprintf(b, sizeof b, format, name);
  return b;
}

const char *Duplex(INT32 v) { return Name(v, {"SIMPLEX", "DUPLEX", "TUMBLE"}); }

/* The text of keyword k (a page line for 23); false when not present. */
bool Keyword(const JobInfoComment *info, int k, size_t page, std::string *text) {
  const JobInfoTotals &t = info->totals;
  const bool totals = info->totalsSet, entries = !info->pages.empty();
  switch (k) {
    case 1: *text = "VERSION=1.1.0"; return true;
    case 2: *text = "BEGIN"; return true;
    case 3:
      if (!totals) return false;
      *text = std::string("PDLTYPE=PDL[KRDL]:VERSION[") + info->version + "]";
      return true;
    case 4: *text = Named("JOBTYPE=%s", Name(t.jobType, {"PRINT", "DIRECTFAX", "INTERNETFAX", "FORMREGISTRATION"})); return totals;
    case 5:
      *text = Named("STOREDJOBTYPE=%s",
                    Name(t.storedJobType, {"IMMEDIATE", "SECURITY", "PROOF", "DELAY", "QUICKCOPY", "PERSONALBOX"}));
      return totals;
    case 6: *text = Number("JOBCOPIES=%lld", t.jobCopies, true); return totals;
    case 7: *text = Number("PAGECOPIES=%lld", t.pageCopies, true); return totals;
    case 8: *text = Named("DUPLEXTYPE=%s", Duplex(t.duplexType)); return totals;
    case 9: *text = Number("NUP=%lld", t.nUp, true); return totals;
    case 10: *text = Number("POSTER=%lld", t.poster, true); return totals;
    case 11: {
      if (!totals) return false;
      const char *type = Name(t.bookletType, {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"});
      // Types 2 and 3 carry a threshold, as in BOOKLETTYPE=TYPE[AUTODIVIDE]:THRESHOLD[5]; without
      // a positive threshold their text is empty.
      if (!type) *text = "";
      else if (t.bookletType >= 2)
        *text = t.bookletThreshold > 0 ? "BOOKLETTYPE=TYPE[" + std::string(type) + "]:THRESHOLD[" +
                                             std::to_string(t.bookletThreshold) + "]"
                                       : "";
      else *text = "BOOKLETTYPE=TYPE[" + std::string(type) + "]";
      return true;
    }
    case 13: *text = Named("PAGEORDER=%s", Name(t.pageOrder, {"1TON", "NTO1"})); return totals;
    case 17: *text = Named("SLIPSHEET=%s", Name(t.slipSheet, {"NOSLIPSHEET", "EMPTY", "COPY"})); return totals;
    case 18: *text = Named("TONERSAVE=%s", Name(t.tonerSave, {"OFF", "ON"})); return totals;
    case 19: *text = Number("PHYSICALPAGES=%lld", info->physicalPages, false); return entries;
    case 20: *text = Number("LOGICALPAGES=%lld", t.logicalPages, false); return totals;
    case 21: *text = Number("ESTIMATEDSHEETS=%lld", t.estimatedSheets, false); return totals;
    case 22: *text = "PAGEINFOBEGIN"; return entries;
    case 23: {
      if (page >= info->pages.size()) return false;
      /* A sub-field appears once any entry of the job set it. */
      bool size = false, colours = false;
      for (const JobInfoPage &p : info->pages) {
        size = size || p.size[0];
        colours = colours || (p.mode == 1 && p.colours >= 0);
      }
      const JobInfoPage &p = info->pages[page];
      // A one-sided colour A4 page from tray item 1 with 4 colours reads
      // PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[4]:INTRAY[1]:DUPLEX[SIMPLEX]. Unknown modes
      // and duplex codes fall back to UNKNOWN and SIMPLEX.
      std::string s = "PAGEINFO=";
      if (size && p.size[0]) s += std::string("SIZE[") + p.size + "]:";
      const char *mode = Name(p.mode, {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"});
      s += std::string("MODE[") + (mode ? mode : "UNKNOWN") + "]";
      if (colours && p.mode == 1 && p.colours >= 0) s += ":COLORS[" + std::to_string(p.colours) + "]";
      s += ":INTRAY[" + std::to_string(unsigned(p.inTray)) + "]";
      const char *d = Duplex(p.duplex);
      s += std::string(":DUPLEX[") + (d ? d : "SIMPLEX") + "]";
      *text = s;
      return true;
    }
    case 24: *text = "PAGEINFOEND"; return entries;
    case 25: *text = "END"; return true;
    default: return false;
  }
}

}  // namespace

// Returns null when memory runs out instead of throwing; the caller releases the object with
// jinfo_Free.
JobInfoComment *jinfo_Create() { return new (std::nothrow) JobInfoComment; }
void jinfo_Free(JobInfoComment *info) { delete info; }

void jinfo_Reset(JobInfoComment *info) {
  // Assigning a fresh object drops the pages and totals and also rewinds the line position.
  if (info) *info = JobInfoComment{};
}

INT32 jinfo_TrayCode(INT32 tray) {
  switch (tray) {
    case 7: return 0;
    case 1: case 272: return 1;
    case 3: case 271: return 2;
    case 2: case 261: return 3;
    case 257: case 262: return 4;
    case 4: case 260: return 5;
    case 265: return 201;
    case 266: return 202;
    case 267: return 203;
    // A tray item without a code of its own is reported as 32768.
    default: return 32768;
  }
}

int jinfo_AddPage(JobInfoComment *info, INT32 mode, INT32 colours, INT32 trayItem, INT32 duplex, INT32 a, INT32 b,
                  BOOL userPaper) {
  if (!info) return -1;
  JobInfoPage p{};
  p.mode = mode;
  p.colours = colours;
  p.inTray = jinfo_TrayCode(trayItem);
  p.duplex = duplex;
  // The two lengths may come in either order: 2970 and 2100 both ways give 210.0X297.0, with a
  // leading * for user paper. If the shorter is not positive, the size stays empty and the page
  // line has no SIZE field.
  const INT32 shorter = a < b ? a : b, longer = a < b ? b : a;
  if (shorter > 0) {
    char size[64];
    snprintf(size, sizeof size, "%s%d.%dX%d.%d", userPaper ? "*" : "", int(shorter / 10), int(shorter % 10),
             int(longer / 10), int(longer % 10));
    const size_t n = strlen(size);
    // The entry was zeroed above, so a size cut to 15 characters is still terminated.
    memcpy(p.size, size, n < sizeof p.size - 1 ? n : sizeof p.size - 1); /* at most 15 characters */
  }
  // A failed growth of the list becomes -1, so no exception reaches the caller.
  try {
    info->pages.push_back(p);
  } catch (...) {
    return -1;
  }
  return 0;
}

void jinfo_SetTotals(JobInfoComment *info, DWORD v, const JobInfoTotals &totals) {
  if (!info) return;
  snprintf(info->version, sizeof info->version, "%u.%u.%u", unsigned((v >> 16) & 0xFF), unsigned((v >> 8) & 0xFF),
           unsigned(v & 0xFF));
  info->totals = totals;
  info->totalsSet = true;
  // Clearing the mark makes the next jinfo_NextLines count the pages again. jinfo_AddPage does not
  // clear it, so add the pages before setting the totals.
  info->counted = false;
}

DWORD jinfo_NextLines(JobInfoComment *info, char *buffer, BOOL *more) {
  // *more stays FALSE unless a line has to wait for the next call. The buffer gets no terminating
  // null; use the returned length.
  if (more) *more = FALSE;
  if (!info || !buffer) return 0;
  if (!info->counted) {
    info->physicalPages = 0;
    // Empty sides (mode 3) are left out: five entries with two empty ones give PHYSICALPAGES=3.
    for (const JobInfoPage &p : info->pages) info->physicalPages += p.mode != 3;
    info->counted = true;
  }
  DWORD used = 0;
  while (info->nextKeyword <= kLastKeyword) {
    std::string text;
    const bool present = Keyword(info, info->nextKeyword, info->nextPage, &text);
    if (present) {
      const std::string line = kPrefix + text + "\n";
      if (line.size() > kJobInfoPiece) {
        /* A line that can never fit is dropped, not looped on. */
      } else if (used + line.size() > kJobInfoPiece) {
        // The position is not advanced here, so the line that did not fit is built again as the
        // first of the next call.
        if (more) *more = TRUE;
        return used;
      } else {
        memcpy(buffer + used, line.data(), line.size());
        used += DWORD(line.size());
      }
    }
    // Keyword 23 repeats until each page has had its line: with three pages nextPage goes 1, 2, 3
    // and the third moves on to 24. A dropped line advances too, so the loop cannot stall on it.
    if (info->nextKeyword == 23 && present && ++info->nextPage < info->pages.size()) continue;
    ++info->nextKeyword;
  }
  // Rewinding lets the caller produce the same block again; the page count is kept.
  info->nextKeyword = 1;
  info->nextPage = 0;
  return used;
}

}  // namespace pdrv
