/*
 * wire.cpp - the spooler's records as bytes (wire.h).
 */
#include "wire.h"

#include "pl/le.h"

namespace spool {

void WireOut::U32(DWORD v) {
  BYTE b[4];
  pl_put32(b, v);
  b_.insert(b_.end(), b, b + 4);
}

void WireOut::U64(ULONGLONG v) {
  U32(static_cast<DWORD>(v));
  U32(static_cast<DWORD>(v >> 32));
}

void WireOut::Str(const std::u16string &s) {
  U32(static_cast<DWORD>(s.size()));
  for (char16_t c : s) {
    b_.push_back(static_cast<BYTE>(c));
    b_.push_back(static_cast<BYTE>(c >> 8));
  }
}

void WireOut::Bytes(const std::vector<BYTE> &b) {
  U32(static_cast<DWORD>(b.size()));
  b_.insert(b_.end(), b.begin(), b.end());
}

bool WireIn::Take(size_t n, const BYTE **p) {
  if (!ok_ || n > n_ - at_) {
    ok_ = false;
    return false;
  }
  *p = p_ + at_;
  at_ += n;
  return true;
}

DWORD WireIn::U32() {
  const BYTE *p;
  return Take(4, &p) ? pl_get32(p) : 0;
}

ULONGLONG WireIn::U64() {
  ULONGLONG lo = U32();
  return lo | (static_cast<ULONGLONG>(U32()) << 32);
}

std::u16string WireIn::Str() {
  DWORD n = U32();
  const BYTE *p;
  if (n > (n_ - at_) / 2 || !Take(size_t(n) * 2, &p)) {
    ok_ = false;
    return {};
  }
  std::u16string s(n, u'\0');
  for (DWORD i = 0; i < n; ++i) {
    s[i] = static_cast<char16_t>(pl_get16(p + 2 * i));
  }
  return s;
}

std::vector<BYTE> WireIn::Bytes() {
  DWORD n = U32();
  const BYTE *p;
  if (!Take(n, &p)) {
    return {};
  }
  return std::vector<BYTE>(p, p + n);
}

void Put(WireOut &w, const PrinterView &v) {
  for (const std::u16string *s : {&v.name, &v.share, &v.port, &v.driver, &v.comment, &v.location, &v.sepFile,
                                  &v.processor, &v.datatype, &v.parameters}) {
    w.Str(*s);
  }
  for (DWORD d : {v.attributes, v.priority, v.defaultPriority, v.startTime, v.untilTime, v.status, v.notSelected,
                  v.retry, v.cJobs, v.fullStatus}) {
    w.U32(d);
  }
  w.Bytes(v.devmode);
  w.Bytes(v.security);
  w.Bytes(v.userDevmode);
}

void Get(WireIn &r, PrinterView *v) {
  for (std::u16string *s : {&v->name, &v->share, &v->port, &v->driver, &v->comment, &v->location, &v->sepFile,
                            &v->processor, &v->datatype, &v->parameters}) {
    *s = r.Str();
  }
  for (DWORD *d : {&v->attributes, &v->priority, &v->defaultPriority, &v->startTime, &v->untilTime, &v->status,
                   &v->notSelected, &v->retry, &v->cJobs, &v->fullStatus}) {
    *d = r.U32();
  }
  v->devmode = r.Bytes();
  v->security = r.Bytes();
  v->userDevmode = r.Bytes();
}

void Put(WireOut &w, const DriverRecord &v) {
  w.U32(v.version);
  for (const std::u16string *s : {&v.name, &v.env, &v.driverPath, &v.dataFile, &v.configFile, &v.helpFile,
                                  &v.monitor, &v.defaultDatatype, &v.hardwareId}) {
    w.Str(*s);
  }
  Put(w, v.dependents);
}

void Get(WireIn &r, DriverRecord *v) {
  v->version = r.U32();
  for (std::u16string *s : {&v->name, &v->env, &v->driverPath, &v->dataFile, &v->configFile, &v->helpFile,
                            &v->monitor, &v->defaultDatatype, &v->hardwareId}) {
    *s = r.Str();
  }
  Get(r, &v->dependents);
}

void Put(WireOut &w, const FormRecord &v) {
  w.U32(v.flags);
  w.Str(v.name);
  for (LONG l : {v.cx, v.cy, v.area.left, v.area.top, v.area.right, v.area.bottom}) {
    w.U32(static_cast<DWORD>(l));
  }
}

void Get(WireIn &r, FormRecord *v) {
  v->flags = r.U32();
  v->name = r.Str();
  for (LONG *l : {&v->cx, &v->cy, &v->area.left, &v->area.top, &v->area.right, &v->area.bottom}) {
    *l = static_cast<LONG>(r.U32());
  }
}

void Put(WireOut &w, const PortRecord &v) {
  w.Str(v.name);
  w.Str(v.monitorDll);
  w.Str(v.description);
  w.U32(v.type);
}

void Get(WireIn &r, PortRecord *v) {
  v->name = r.Str();
  v->monitorDll = r.Str();
  v->description = r.Str();
  v->type = r.U32();
}

void Put(WireOut &w, const MonitorRecord &v) {
  w.Str(v.name);
  w.Str(v.env);
  w.Str(v.dll);
}

void Get(WireIn &r, MonitorRecord *v) {
  v->name = r.Str();
  v->env = r.Str();
  v->dll = r.Str();
}

void Put(WireOut &w, const JobRecord &v) {
  w.U32(v.id);
  for (const std::u16string *s : {&v.printer, &v.machine, &v.user, &v.document, &v.datatype, &v.statusText}) {
    w.Str(*s);
  }
  for (DWORD d : {v.status, v.priority, v.position, v.totalPages, v.pagesPrinted}) {
    w.U32(d);
  }
  w.U64(v.size);
  const SYSTEMTIME &t = v.submitted;
  for (WORD x : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) {
    w.U32(x);
  }
}

void Get(WireIn &r, JobRecord *v) {
  v->id = r.U32();
  for (std::u16string *s : {&v->printer, &v->machine, &v->user, &v->document, &v->datatype, &v->statusText}) {
    *s = r.Str();
  }
  for (DWORD *d : {&v->status, &v->priority, &v->position, &v->totalPages, &v->pagesPrinted}) {
    *d = r.U32();
  }
  v->size = r.U64();
  SYSTEMTIME &t = v->submitted;
  for (WORD *x : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond,
                  &t.wMilliseconds}) {
    *x = static_cast<WORD>(r.U32());
  }
}

}  // namespace spool
