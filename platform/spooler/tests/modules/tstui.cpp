/*
 * tstui.cpp - a test driver configuration module.  It logs its calls to
 * C:\tstui.log, answers a small DEVMODE (A4, its own 4 private bytes),
 * writes printer data and adds a form while the printer is initialised
 * (calls back into the spooler), merges dmCopies in the document call,
 * answers two capabilities, and refuses in DevQueryPrintEx a DEVMODE of
 * 99 copies ("Too many copies.").
 *
 * Its DrvDocumentEvent records every event in the test driver's record
 * (common.h) and acts by the script: "Event<n>" is the answer to event n
 * (1 otherwise; QUERYFILTER answers unsupported unless "Filter" lists
 * events), "Escape<n>" an escape sent from inside event n, "Pages<n>" the
 * pages started and ended inside it; CREATEDCPRE and RESETDCPRE hand out
 * a 5576-byte DEVMODE of their own (a private part of 5356 bytes) unless
 * "NoDevmode" is set.
 */
#include <cstring>
#include <string>

#include "common.h"
#include "gdi32.h"
#include "winddiui.h"

namespace {

using namespace tstmon;

const std::u16string kLog = u"C:\\tstui.log";
constexpr DWORD kSize = sizeof(DEVMODEW) + 4; /* public part and 4 private bytes */

void Default(const WCHAR *printer, DEVMODEW *dm) {
  std::memset(dm, 0, kSize);
  for (int i = 0; printer && printer[i] && i < CCHDEVICENAME - 1; ++i) {
    dm->dmDeviceName[i] = printer[i];
  }
  dm->dmSpecVersion = 0x401;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = 4;
  dm->dmFields = 0x2 | 0x100; /* DM_PAPERSIZE | DM_COPIES */
  dm->dmPaperSize = 9;
  dm->dmCopies = 1;
  std::memcpy(reinterpret_cast<BYTE *>(dm) + sizeof(DEVMODEW), "TUI!", 4);
}

}  // namespace

PLAPI BOOL WINAPI DrvConvertDevMode(LPWSTR printer, PDEVMODEW in, PDEVMODEW out, PLONG needed, DWORD mode) {
  (void)in;
  Log(kLog, "convert " + std::to_string(mode));
  if (!out || *needed < static_cast<LONG>(kSize)) {
    *needed = kSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Default(printer, out);
  *needed = kSize;
  return TRUE;
}

PLAPI BOOL WINAPI DrvPrinterEvent(LPWSTR printer, INT event, DWORD flags, LPARAM) {
  Log(kLog, "event " + std::to_string(event) + " " + Narrow(printer) + " " + std::to_string(flags));
  if (event == 3) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(printer, &h, &all)) {
      DWORD one = 1;
      SetPrinterDataW(h, const_cast<LPWSTR>(u"InitDone"), REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
      FORM_INFO_1W f{FORM_PRINTER, const_cast<LPWSTR>(u"Driver Form"), {100000, 150000}, {0, 0, 100000, 150000}};
      AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f));
      ClosePrinter(h);
    }
  }
  return TRUE;
}

PLAPI BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE info) {
  auto **names = reinterpret_cast<LPWSTR *>(info);
  Log(kLog, "upgrade " + std::to_string(level) + " " + Narrow(names[0]));
  return TRUE;
}

PLAPI LONG WINAPI DrvDocumentPropertySheets(void *info, LPARAM param) {
  auto *hdr = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(param);
  Log(kLog, std::string("sheets ") + (info ? "ui" : "none") + " " + std::to_string(hdr->fMode));
  if (info) {
    return -1;
  }
  if (!hdr->fMode || !hdr->pdmOut) {
    hdr->cbOut = kSize;
    return 1;
  }
  if (hdr->cbOut < kSize) {
    return -1;
  }
  Default(hdr->pszPrinterName, hdr->pdmOut);
  if (hdr->pdmIn && (hdr->pdmIn->dmFields & 0x100)) {
    hdr->pdmOut->dmCopies = hdr->pdmIn->dmCopies;
  }
  return 1;
}

PLAPI DWORD WINAPI DrvDeviceCapabilities(HANDLE, PWSTR device, WORD cap, void *out, PDEVMODEW) {
  Log(kLog, "caps " + std::to_string(cap) + " " + Narrow(device));
  if (cap == 2) { /* DC_PAPERS */
    if (out) {
      WORD papers[2] = {1, 9};
      std::memcpy(out, papers, sizeof papers);
    }
    return 2;
  }
  if (cap == 18) { /* DC_COPIES */
    return 99;
  }
  return static_cast<DWORD>(-1);
}

PLAPI BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
  if (!info) {
    return FALSE;
  }
  int copies = info->pDevMode ? info->pDevMode->dmCopies : 0;
  Log(kLog, "devq " + std::to_string(copies));
  if (copies != 99) {
    return TRUE;
  }
  static const char16_t kWhy[] = u"Too many copies.";
  constexpr DWORD kChars = sizeof kWhy / sizeof kWhy[0];
  info->cchNeeded = kChars;
  for (DWORD i = 0; info->pszErrorStr && i < info->cchErrorStr; ++i) {
    info->pszErrorStr[i] = i + 1 < info->cchErrorStr && i < kChars ? kWhy[i] : 0;
  }
  return FALSE;
}

/* ---- document events ---- */

namespace {

const char *const kEventNames[] = {"?",        "CREATEDCPRE", "CREATEDCPOST", "RESETDCPRE",  "RESETDCPOST",
                                   "STARTDOC", "STARTPAGE",   "ENDPAGE",      "ENDDOC",      "ABORTDOC",
                                   "DELETEDC", "ESCAPE",      "ENDDOCPOST",   "STARTDOCPOST", "QUERYFILTER"};

/* The DEVMODE this module makes: public part and private part. */
constexpr size_t kDriverDevmode = 5576;

/* A 5576-byte DEVMODE whose private bytes follow a pattern. */
DEVMODEW *NewDriverDevmode(const WCHAR *device, const DEVMODEW *app) {
  auto *dm = static_cast<DEVMODEW *>(calloc(1, kDriverDevmode));
  if (!dm) return nullptr;
  for (int i = 0; device && device[i] && i < CCHDEVICENAME - 1; ++i) dm->dmDeviceName[i] = device[i];
  dm->dmSpecVersion = 0x401;
  dm->dmDriverVersion = 0x0100;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = WORD(kDriverDevmode - sizeof(DEVMODEW));
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
  dm->dmOrientation = DMORIENT_PORTRAIT;
  dm->dmPaperSize = 9;
  dm->dmCopies = app && (app->dmFields & DM_COPIES) ? app->dmCopies : 1;
  dm->dmPrintQuality = 300;
  dm->dmYResolution = 300;
  if (app && (app->dmFields & DM_ORIENTATION)) dm->dmOrientation = app->dmOrientation;
  BYTE *priv = reinterpret_cast<BYTE *>(dm) + sizeof(DEVMODEW);
  for (size_t i = 0; i < kDriverDevmode - sizeof(DEVMODEW); ++i) priv[i] = BYTE(i * 31 + 7);
  return dm;
}

std::string DevmodeText(const DEVMODEW *dm) {
  if (!dm) return "-";
  return std::to_string(dm->dmSize) + "+" + std::to_string(dm->dmDriverExtra);
}

int depth = 0; /* events of this module's own calls (no scripted actions) */

}  // namespace

PLAPI int WINAPI DrvDocumentEvent(HANDLE printer, HDC hdc, int ev, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out) {
  const bool known = ev >= 1 && ev <= 14;
  std::string line = std::string("ui ") + (known ? kEventNames[ev] : "EVENT" + std::to_string(ev)).c_str();
  if (!printer) line += " no-printer";
  const std::string n = std::to_string(ev);
  const std::u16string wn(n.begin(), n.end());
  int answer = int(Script(u"Event" + wn, ev == DOCUMENTEVENT_QUERYFILTER ? DWORD(DOCUMENTEVENT_UNSUPPORTED)
                                                                          : DWORD(DOCUMENTEVENT_SUCCESS)));
  switch (ev) {
    case DOCUMENTEVENT_QUERYFILTER: {
      auto *f = static_cast<DOCEVENT_FILTER *>(out);
      const DWORD list = Script(u"Filter", 0); /* a bit per event */
      if (list && f && cbOut >= sizeof(DOCEVENT_FILTER)) {
        f->cElementsReturned = 0;
        for (int e = 1; e <= 14; ++e) {
          if (!(list & (1u << e))) continue;
          ++f->cElementsNeeded;
          if (f->cElementsReturned < f->cElementsAllocated) f->aDocEventCall[f->cElementsReturned++] = DWORD(e);
        }
        answer = DOCUMENTEVENT_SUCCESS;
        line += " filter=" + std::to_string(f->cElementsReturned);
      }
      break;
    }
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_RESETDCPRE: {
      const DEVMODEW *app = nullptr;
      if (ev == DOCUMENTEVENT_CREATEDCPRE) {
        const auto *pre = static_cast<const DOCEVENT_CREATEDCPRE *>(in);
        if (!pre || cbIn < sizeof *pre) break;
        app = pre->pdm;
        line += " device=" + Narrow(pre->pszDevice) + " hdc=" + (hdc ? "set" : "0");
      } else {
        app = in && cbIn >= sizeof(PDEVMODEW) ? *static_cast<PDEVMODEW *>(in) : nullptr;
      }
      line += " app=" + DevmodeText(app);
      if (answer == DOCUMENTEVENT_SUCCESS && !Script(u"NoDevmode", 0) && out && cbOut >= sizeof(PDEVMODEW)) {
        DEVMODEW *dm = NewDriverDevmode(ev == DOCUMENTEVENT_CREATEDCPRE
                                            ? static_cast<const DOCEVENT_CREATEDCPRE *>(in)->pszDevice
                                            : app ? app->dmDeviceName : nullptr,
                                        app);
        *static_cast<PDEVMODEW *>(out) = dm;
        if (dm) line += " out=" + std::to_string(kDriverDevmode) + " hash=" + Hash(dm, kDriverDevmode);
      }
      break;
    }
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST: {
      PDEVMODEW *dm = in && cbIn >= sizeof(PDEVMODEW) ? static_cast<PDEVMODEW *>(in) : nullptr;
      if (dm && *dm) {
        free(*dm);
        *dm = nullptr;
        line += " freed";
      }
      break;
    }
    case DOCUMENTEVENT_STARTDOC: {
      const DOCINFOW *di = in && cbIn >= sizeof(DOCINFOW *) ? *static_cast<const DOCINFOW *const *>(in) : nullptr;
      line += " doc=" + (di && di->lpszDocName ? Narrow(di->lpszDocName) : std::string("-"));
      break;
    }
    case DOCUMENTEVENT_STARTDOCPOST:
      line += " job=" + std::to_string(in && cbIn >= 4 ? *static_cast<const LONG *>(in) : -1);
      break;
    case DOCUMENTEVENT_ESCAPE: {
      const auto *e = static_cast<const DOCEVENT_ESCAPE *>(in);
      if (e && cbIn >= sizeof *e) line += " esc=" + std::to_string(e->iEscape) + " in=" + std::to_string(e->cjInput);
      line += " out=" + std::to_string(cbOut);
      break;
    }
    default: break;
  }
  line += " -> " + std::to_string(answer);
  Log(kDriverRecord, line);
  /* Scripted calls back into the DC, never from this module's own. */
  if (depth == 0 && hdc && answer != DOCUMENTEVENT_FAILURE) {
    ++depth;
    if (const DWORD esc = Script(u"Escape" + wn, 0)) {
      char reply[8] = {};
      const int r = ExtEscape(hdc, int(esc), 4, "ping", sizeof reply, reply);
      Log(kDriverRecord, "ui escape " + std::to_string(esc) + " -> " + std::to_string(r) + " " + std::string(reply, 4));
    }
    for (DWORD i = 0, pages = Script(u"Pages" + wn, 0); i < pages; ++i) {
      const int s = StartPage(hdc);
      Rectangle(hdc, 10, 10, 110, 60);
      const int e = EndPage(hdc);
      Log(kDriverRecord, "ui page " + std::to_string(s) + " " + std::to_string(e));
    }
    if (const DWORD call = Script(u"Call" + wn, 0)) {
      /* A call that would end or reset the DC: refused from here. */
      SetLastError(0);
      const int r = call == 1 ? EndDoc(hdc) : call == 2 ? (ResetDCW(hdc, nullptr) ? 1 : 0) : DeleteDC(hdc);
      Log(kDriverRecord, "ui call " + std::to_string(call) + " -> " + std::to_string(r) + " error " +
                             std::to_string(GetLastError()));
    }
    --depth;
  }
  return answer;
}
