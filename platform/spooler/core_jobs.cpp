/*
 * core_jobs.cpp - the spooler core's jobs: spooled into the spool folder
 * with a shadow file that a restart queues again, the job calls, and the
 * scheduling (which job a port sends next, which jobs are held, the
 * senders started).
 */
#include "core_jobs.h"

#include <algorithm>

#include "core_drivers.h"
#include "core_notify.h"
#include "core_ports.h"
#include "core_printers.h"
#include "core_sender.h"
#include "kernel32.h"
#include "pl/access.h"
#include "pl/codepage.h"
#include "pl/root.h"
#include "regutil.h"

namespace spool {

namespace {

/* A job's file in the spool folder: its id in five or more digits and the
 * extension ("SPL" data, "SHD" shadow). */
std::u16string JobFile(DWORD id, const char16_t *ext) {
  WCHAR num[16];
  int n = 0;
  char16_t digits[12];
  DWORD v = id;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  while (n < 5) {
    digits[n++] = u'0';
  }
  for (int i = 0; i < n; ++i) {
    num[i] = digits[n - 1 - i];
  }
  return SpoolDirectory() + u"\\" + std::u16string(num, static_cast<size_t>(n)) + u"." + ext;
}

/* Bytes as upper-case hexadecimal text, and back (a shadow file's SID). */
std::u16string Hex(const std::vector<BYTE> &v) {
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string out;
  for (BYTE b : v) {
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

std::vector<BYTE> Unhex(const std::u16string &s) {
  std::vector<BYTE> out;
  auto nib = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'A' + 10; };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<BYTE>(nib(s[i]) * 16 + nib(s[i + 1])));
  }
  return out;
}

}  // namespace

std::u16string Num(ULONGLONG v) {
  std::u16string out;
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  return out;
}

/* Writes a job's shadow file: what a restart needs to queue it again. */
void StoreShadow(const Job &j) {
  std::u16string f = JobFile(j.rec.id, u"SHD");
  const char16_t *sec = u"Job";
  WritePrivateProfileStringW(sec, u"Printer", j.rec.printer.c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Document", j.rec.document.c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"User", j.rec.user.c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Owner", Hex(j.ownerSid).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Status", Num(j.rec.status).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Priority", Num(j.rec.priority).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Pages", Num(j.rec.totalPages).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Size", Num(j.rec.size).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Order", Num(j.order).c_str(), f.c_str());
}

namespace {

/* A value of a shadow file's [Job] section ("" when missing). */
std::u16string ShadowValue(const std::u16string &f, const char16_t *key) {
  WCHAR buf[1024];
  DWORD n = GetPrivateProfileStringW(u"Job", key, u"", buf, 1024, f.c_str());
  return std::u16string(buf, n);
}

/* The decimal number a text starts with (0 for none). */
ULONGLONG ParseNum(const std::u16string &s) {
  ULONGLONG v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') {
      break;
    }
    v = v * 10 + static_cast<ULONGLONG>(c - u'0');
  }
  return v;
}

}  // namespace

namespace {
/* Removes every file of the spool folder that no loaded job owns: what a
 * killed run left half made (a spool file without its shadow, the
 * temporary file of a shadow rewrite).  Call with s.mu held. */
void SweepSpoolFolder(State &s) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((SpoolDirectory() + u"\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      continue;
    }
    const std::u16string f = SpoolDirectory() + u"\\" + fd.cFileName;
    bool owned = false;
    for (const Job &j : s.jobs) {
      owned = owned || NameEquals(f, j.spoolFile) || NameEquals(f, JobFile(j.rec.id, u"SHD"));
    }
    if (!owned) {
      DeleteFileW(f.c_str());
    }
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}
}  // namespace

/* Queues again the jobs whose shadow files a previous run left: a job that
 * was spooling is dropped (its writer is gone), one that was printing starts
 * again from the first byte, one held by the driver is asked again; then
 * whatever no job owns goes.  Call with s.mu held, after the printers. */
void LoadJobs(State &s) {
  WIN32_FIND_DATAW fd;
  std::u16string pattern = SpoolDirectory() + u"\\*.SHD";
  HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    SweepSpoolFolder(s);
    return;
  }
  do {
    std::u16string name(fd.cFileName);
    DWORD id = static_cast<DWORD>(ParseNum(name));
    std::u16string f = SpoolDirectory() + u"\\" + name;
    Job j;
    j.rec.id = id;
    j.rec.printer = ShadowValue(f, u"Printer");
    j.rec.document = ShadowValue(f, u"Document");
    j.rec.user = ShadowValue(f, u"User");
    j.ownerSid = Unhex(ShadowValue(f, u"Owner"));
    j.rec.status = static_cast<DWORD>(ParseNum(ShadowValue(f, u"Status")));
    j.rec.priority = static_cast<DWORD>(ParseNum(ShadowValue(f, u"Priority")));
    j.rec.totalPages = static_cast<DWORD>(ParseNum(ShadowValue(f, u"Pages")));
    j.rec.size = ParseNum(ShadowValue(f, u"Size"));
    j.order = ParseNum(ShadowValue(f, u"Order"));
    j.rec.datatype = u"RAW";
    j.rec.machine = u"\\\\" + pl::AnsiToWide(pl::Profile().computerName);
    j.spoolFile = JobFile(id, u"SPL");
    if (id == 0 || !FindPrinter(s, j.rec.printer) || (j.rec.status & (JOB_STATUS_SPOOLING | JOB_STATUS_DELETING))) {
      DeleteFileW(f.c_str());
      DeleteFileW(j.spoolFile.c_str());
      continue;
    }
    /* A held job is asked of the driver again. */
    j.rec.status &= ~static_cast<DWORD>(JOB_STATUS_PRINTING | JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ);
    s.order = std::max(s.order, j.order + 1);
    s.nextJob = std::max(s.nextJob, id + 1);
    s.jobs.push_back(j);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  SweepSpoolFolder(s);
}

void LoadJobCounter(State &s) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, kPrintKey, false, KEY_READ) == ERROR_SUCCESS) {
    s.nextJob = std::max<DWORD>(1, k.Dword(u"NextJobId", 1));
  }
}

namespace {

/* Numbers the jobs of each printer by submission, from 1.  Call with s.mu
 * held. */
void FillJobPositions(State &s) {
  std::vector<Job *> order;
  for (Job &j : s.jobs) {
    order.push_back(&j);
  }
  std::stable_sort(order.begin(), order.end(), [](const Job *a, const Job *b) { return a->order < b->order; });
  std::vector<std::pair<std::u16string, DWORD>> counts;
  for (Job *j : order) {
    DWORD n = 1;
    for (auto &c : counts) {
      if (NameEquals(c.first, j->rec.printer)) {
        n = ++c.second;
        goto set;
      }
    }
    counts.emplace_back(j->rec.printer, 1);
  set:
    j->rec.position = n;
  }
}

}  // namespace

DWORD JobCount(State &s, const std::u16string &printer) {
  DWORD n = 0;
  for (const Job &j : s.jobs) {
    n += NameEquals(j.rec.printer, printer) ? 1 : 0;
  }
  return n;
}

void RemoveJob(State &s, DWORD id) {
  for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
    if (it->rec.id == id) {
      Notify(s, it->rec.printer, PRINTER_CHANGE_DELETE_JOB);
      DeleteFileW(it->spoolFile.c_str());
      std::u16string shadow = it->spoolFile.substr(0, it->spoolFile.size() - 3) + u"SHD";
      DeleteFileW(shadow.c_str());
      s.jobs.erase(it);
      s.finished.push_back(id);
      if (s.finished.size() > 64) {
        s.finished.erase(s.finished.begin());
      }
      return;
    }
  }
}

Job *FindJob(State &s, DWORD id) {
  for (Job &j : s.jobs) {
    if (j.rec.id == id) {
      return &j;
    }
  }
  return nullptr;
}

namespace {

/* True when job j of printer p could go to the port now, its print
 * processor aside: not spooling, paused, held or sent, and its printer
 * neither paused nor offline. */
bool Sendable(const Job &j, const PrinterRecord &p) {
  const DWORD skip = JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING |
                     JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_DELETING | JOB_STATUS_RETAINED |
                     JOB_STATUS_BLOCKED_DEVQ;
  return !(j.rec.status & skip) && !(p.status & PRINTER_STATUS_PAUSED) &&
         !(p.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE);
}

/* Only winprint processes jobs: a job that could go but whose printer
 * names another processor waits, held in error with a text.  Call with
 * s.mu held. */
void HoldUnprocessable(State &s) {
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (p && Sendable(j, *p) && !NameEquals(p->processor, u"winprint")) {
      j.rec.status |= JOB_STATUS_ERROR;
      j.rec.statusText = u"print processor not available";
    }
  }
}

}  // namespace

/* The next job to send on a port: sendable, of a printer whose processor
 * is winprint; by priority, then by submission.  A query: it changes
 * nothing.  Call with s.mu held. */
Job *NextJob(State &s, const std::u16string &port) {
  Job *best = nullptr;
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (!p || !NameEquals(p->port, port) || !Sendable(j, *p) || !NameEquals(p->processor, u"winprint")) {
      continue;
    }
    if (!best || j.rec.priority > best->rec.priority ||
        (j.rec.priority == best->rec.priority && j.order < best->order)) {
      best = &j;
    }
  }
  return best;
}

/* Decides what goes: holds the jobs no processor takes, then starts a
 * sender on every port that has a ready job and none.  Call with s.mu
 * held. */
void Kick(State &s) {
  HoldUnprocessable(s);
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (!p || !NextJob(s, p->port)) {
      continue;
    }
    std::shared_ptr<PortRun> run = RunOf(s, p->port);
    if (run->sending) {
      continue;
    }
    if (!MonitorsOf(s, *p).pm) {
      continue;
    }
    run->sending = true;
    HANDLE t = CreateThread(nullptr, 0, SenderMain, new std::u16string(p->port), 0, nullptr);
    if (t) {
      CloseHandle(t);
    } else {
      run->sending = false;
    }
  }
}

DWORD StartDoc(const HandleRef &h, const std::u16string &doc, const std::u16string *output,
               const std::u16string *datatype, DWORD *jobId) {
  pl::Token token = Caller();
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  if (!(h->granted & PRINTER_ACCESS_USE)) {
    return ERROR_ACCESS_DENIED;
  }
  if (h->job) {
    return ERROR_INVALID_PRINTER_STATE;
  }
  if (output && !output->empty()) {
    return ERROR_NOT_SUPPORTED; /* output files would be written with the spooler's rights */
  }
  if (datatype && !datatype->empty() && !NameEquals(*datatype, u"RAW")) {
    return ERROR_INVALID_DATATYPE;
  }
  MakeDirectories(SpoolDirectory());
  Job j;
  j.rec.id = s.nextJob++;
  if (s.nextJob == 0) {
    s.nextJob = 1;
  }
  RegKey counter;
  if (counter.Open(HKEY_LOCAL_MACHINE, kPrintKey, true) == ERROR_SUCCESS) {
    counter.SetDword(u"NextJobId", s.nextJob);
  }
  j.rec.printer = p->name;
  j.rec.machine = u"\\\\" + pl::AnsiToWide(pl::Profile().computerName);
  pl::Account acct;
  j.rec.user = pl::AccountOfSid(token.user.data(), &acct) ? acct.name : u"";
  j.ownerSid = token.user;
  j.rec.document = doc;
  j.rec.datatype = u"RAW";
  j.rec.status = JOB_STATUS_SPOOLING;
  j.rec.priority = p->defaultPriority ? p->defaultPriority : DEF_PRIORITY;
  GetSystemTime(&j.rec.submitted);
  j.spoolFile = JobFile(j.rec.id, u"SPL");
  j.order = s.order++;
  HANDLE f = CreateFileW(j.spoolFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  StoreShadow(j);
  s.jobs.push_back(j);
  Notify(s, j.rec.printer, PRINTER_CHANGE_ADD_JOB);
  h->job = j.rec.id;
  h->jobCancelled = false;
  h->spool = f;
  *jobId = j.rec.id;
  return ERROR_SUCCESS;
}

DWORD WriteDoc(const HandleRef &h, const void *data, DWORD size, DWORD *written) {
  *written = 0;
  State &s = S();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (DWORD e = CheckHandle(s, h, true)) {
      return e;
    }
    if (!h->job) {
      return ERROR_SPL_NO_STARTDOC;
    }
    Job *j = FindJob(s, h->job);
    if (!j || (j->rec.status & JOB_STATUS_DELETING)) {
      return ERROR_PRINT_CANCELLED;
    }
  }
  if (!data && size) {
    return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> hl(h->mu);
  DWORD done = 0;
  if (size && !WriteFile(h->spool, data, size, &done, nullptr)) {
    return GetLastError();
  }
  std::lock_guard<std::mutex> lock(s.mu);
  if (Job *j = FindJob(s, h->job)) {
    j->rec.size += done;
    Notify(s, j->rec.printer, PRINTER_CHANGE_WRITE_JOB);
  }
  *written = done;
  return ERROR_SUCCESS;
}

DWORD Page(const HandleRef &h, bool start) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  if (DWORD e = CheckHandle(s, h, true)) {
    return e;
  }
  if (!h->job) {
    return ERROR_SPL_NO_STARTDOC;
  }
  Job *j = FindJob(s, h->job);
  if (!j) {
    return ERROR_PRINT_CANCELLED;
  }
  if (!start) {
    ++j->rec.totalPages;
  }
  return ERROR_SUCCESS;
}

DWORD EndDoc(const HandleRef &h, bool abort) {
  State &s = S();
  std::lock_guard<std::mutex> hl(h->mu);
  std::lock_guard<std::mutex> lock(s.mu);
  if (h->generation != s.generation) {
    return ERROR_INVALID_HANDLE;
  }
  if (!h->job) {
    return ERROR_SPL_NO_STARTDOC;
  }
  if (h->spool) {
    CloseHandle(h->spool);
    h->spool = nullptr;
  }
  DWORD id = h->job;
  h->job = 0;
  Job *j = FindJob(s, id);
  if (!j) {
    return abort ? ERROR_SUCCESS : ERROR_PRINT_CANCELLED;
  }
  if (abort || (j->rec.status & JOB_STATUS_DELETING)) {
    RemoveJob(s, id);
    return ERROR_SUCCESS;
  }
  j->rec.status &= ~static_cast<DWORD>(JOB_STATUS_SPOOLING);
  StoreShadow(*j);
  Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  Kick(s);
  return ERROR_SUCCESS;
}

DWORD GetJob(const HandleRef &h, DWORD id, JobRecord *out) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  Job *j = FindJob(s, id);
  if (!j || !NameEquals(j->rec.printer, p->name)) {
    return ERROR_INVALID_PARAMETER;
  }
  FillJobPositions(s);
  *out = j->rec;
  return ERROR_SUCCESS;
}

DWORD EnumJobs(const HandleRef &h, DWORD first, DWORD count, std::vector<JobRecord> *out) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  FillJobPositions(s);
  std::vector<const Job *> mine;
  for (const Job &j : s.jobs) {
    if (NameEquals(j.rec.printer, p->name)) {
      mine.push_back(&j);
    }
  }
  std::sort(mine.begin(), mine.end(), [](const Job *a, const Job *b) { return a->order < b->order; });
  out->clear();
  for (size_t i = first; i < mine.size() && out->size() < count; ++i) {
    out->push_back(mine[i]->rec);
  }
  return ERROR_SUCCESS;
}

DWORD SetJob(const HandleRef &h, DWORD id, DWORD command) {
  pl::Token token = Caller();
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  Job *j = FindJob(s, id);
  if (!j && (command == JOB_CONTROL_LAST_PAGE_EJECTED || command == JOB_CONTROL_SENT_TO_PRINTER) &&
      std::find(s.finished.begin(), s.finished.end(), id) != s.finished.end()) {
    return ERROR_SUCCESS; /* a repeated notice counts once */
  }
  if (!j || !NameEquals(j->rec.printer, p->name)) {
    return ERROR_INVALID_PARAMETER;
  }
  bool owner = !j->ownerSid.empty() && pl::TokenHasSid(token, j->ownerSid.data(), false);
  if (!owner && !IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  DWORD &st = j->rec.status;
  switch (command) {
    case 0:
      break;
    case JOB_CONTROL_PAUSE:
      st |= JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_RESUME:
      st &= ~static_cast<DWORD>(JOB_STATUS_PAUSED);
      break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      if (st & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
        st |= JOB_STATUS_DELETING;
        break;
      }
      RemoveJob(s, id);
      return ERROR_SUCCESS;
    case JOB_CONTROL_RESTART:
      /* A held job is asked of the driver again. */
      st = (st | JOB_STATUS_RESTART) & ~static_cast<DWORD>(JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ);
      j->rec.statusText.clear();
      break;
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
      /* The job leaves the queue once the printer has it all; before it
       * has been sent, the notice is too early and changes nothing. */
      if (st & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED)) {
        RemoveJob(s, id);
        return ERROR_SUCCESS;
      }
      if (st & JOB_STATUS_PRINTING) {
        j->ejected = true; /* during EndDocPort: the job ends when it returns */
      }
      break;
    case JOB_CONTROL_RETAIN:
      st |= JOB_STATUS_RETAINED;
      break;
    case JOB_CONTROL_RELEASE:
      st &= ~static_cast<DWORD>(JOB_STATUS_RETAINED);
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  StoreShadow(*j);
  Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  Kick(s);
  return ERROR_SUCCESS;
}

}  // namespace spool
