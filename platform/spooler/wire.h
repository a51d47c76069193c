/*
 * wire.h - the spooler's records as bytes, for the spooler interface:
 * little-endian 32-bit numbers, texts as a count of UTF-16 units and the
 * units, byte strings as a count and the bytes.  The form does not depend
 * on the width of either peer.
 *
 * Decoding is strict and bounded: every read checks what is left, a count
 * larger than the rest fails, and a decoder that failed stays failed.
 */
#ifndef SPOOL_WIRE_H
#define SPOOL_WIRE_H

#include <string>
#include <vector>

#include "core.h"

namespace spool {

/* Bytes being written. */
class PL_INTERNAL WireOut {
 public:
  void U32(DWORD v);
  void U64(ULONGLONG v);
  void Str(const std::u16string &s);
  void Bytes(const std::vector<BYTE> &b);
  const std::vector<BYTE> &Data() const { return b_; }

 private:
  std::vector<BYTE> b_; /* what was written */
};

/* Bytes being read. */
class PL_INTERNAL WireIn {
 public:
  WireIn(const BYTE *p, size_t n) : p_(p), n_(n) {}
  DWORD U32();
  ULONGLONG U64();
  std::u16string Str();
  std::vector<BYTE> Bytes();
  /* True when every read succeeded and nothing is left over. */
  bool Done() const { return ok_ && at_ == n_; }
  /* True while every read succeeded. */
  bool Ok() const { return ok_; }
  /* Bytes not read yet. */
  size_t Left() const { return n_ - at_; }
  /* Marks the decoding failed. */
  void Fail() { ok_ = false; }

 private:
  bool Take(size_t n, const BYTE **p);
  const BYTE *p_;  /* the bytes          */
  size_t n_;       /* their number       */
  size_t at_ = 0;  /* bytes consumed     */
  bool ok_ = true; /* no read failed     */
};

/* One function pair per record. */
PL_INTERNAL void Put(WireOut &w, const PrinterView &v);
PL_INTERNAL void Get(WireIn &r, PrinterView *v);
PL_INTERNAL void Put(WireOut &w, const DriverRecord &v);
PL_INTERNAL void Get(WireIn &r, DriverRecord *v);
PL_INTERNAL void Put(WireOut &w, const FormRecord &v);
PL_INTERNAL void Get(WireIn &r, FormRecord *v);
PL_INTERNAL void Put(WireOut &w, const PortRecord &v);
PL_INTERNAL void Get(WireIn &r, PortRecord *v);
PL_INTERNAL void Put(WireOut &w, const MonitorRecord &v);
PL_INTERNAL void Get(WireIn &r, MonitorRecord *v);
PL_INTERNAL void Put(WireOut &w, const JobRecord &v);
PL_INTERNAL void Get(WireIn &r, JobRecord *v);
inline void Put(WireOut &w, const std::u16string &v) { w.Str(v); }
inline void Get(WireIn &r, std::u16string *v) { *v = r.Str(); }

/* A list: its count, then each record. */
template <class T>
PL_INTERNAL void Put(WireOut &w, const std::vector<T> &list) {
  w.U32(static_cast<DWORD>(list.size()));
  for (const T &t : list) {
    Put(w, t);
  }
}
template <class T>
PL_INTERNAL void Get(WireIn &r, std::vector<T> *list) {
  DWORD n = r.U32();
  list->clear();
  /* Every record takes at least 4 bytes: a count beyond what is left
   * fails before anything is allocated. */
  if (n > r.Left() / 4) {
    r.Fail();
    return;
  }
  for (DWORD i = 0; i < n && r.Ok(); ++i) {
    T t;
    Get(r, &t);
    list->push_back(std::move(t));
  }
}

/* The encoding of one value, and its decoding from a whole block (false
 * when the block is not exactly one value). */
template <class T>
std::vector<BYTE> Encode(const T &v) {
  WireOut w;
  Put(w, v);
  return w.Data();
}
template <class T>
bool Decode(const BYTE *p, size_t n, T *v) {
  WireIn r(p, n);
  Get(r, v);
  return r.Done();
}

}  // namespace spool

#endif /* SPOOL_WIRE_H */
