/*
 * pack.h - how the client packs the core's records into the caller's
 * buffer: the structures first, then the strings and blocks they point
 * to, each at its alignment.  One packer serves both widths of text: in
 * ANSI mode a string is written in the ANSI code page and a DEVMODE as
 * DEVMODEA, into the same structure layout (the A and W structures differ
 * only in what their pointers point to).
 *
 * Every query runs its fill twice: once measuring (no buffer), then, when
 * the caller's buffer holds what was measured, writing.
 */
#ifndef SPOOL_PACK_H
#define SPOOL_PACK_H

#include <string>
#include <vector>

#include "core.h"
#include "kernel/base.h"
#include "winspool.h"

namespace spool {

class Packer {
 public:
  /* buf NULL: measure only.  fixed: bytes of the structures at the start. */
  Packer(BYTE *buf, size_t fixed, bool ansi) : buf_(buf), cur_(fixed), ansi_(ansi) {}
  bool writing() const { return buf_ != nullptr; }
  bool ansi() const { return ansi_; }
  /* Where structure number i of size n lies (NULL when measuring). */
  BYTE *At(size_t offset) const { return buf_ ? buf_ + offset : nullptr; }
  /* A string (always written, "" included). */
  LPWSTR Str(const std::u16string &s);
  /* A string, or NULL when it is empty. */
  LPWSTR StrOrNull(const std::u16string &s) { return s.empty() ? nullptr : Str(s); }
  /* Texts each ended, then an end; NULL for none. */
  LPWSTR MultiSz(const std::vector<std::u16string> &v);
  /* A DEVMODEW (DEVMODEA in ANSI mode); NULL for none. */
  LPDEVMODEW DevMode(const std::vector<BYTE> &dm);
  /* Bytes at pointer alignment; NULL for none. */
  void *Bytes(const std::vector<BYTE> &v);
  /* Bytes used so far: the size the caller needs. */
  size_t Used() const { return cur_; }

 private:
  void *Place(const void *data, size_t n, size_t align);
  BYTE *buf_;   /* the caller's buffer, or NULL when measuring */
  size_t cur_;  /* next free offset                            */
  bool ansi_;   /* strings in the ANSI code page               */
};

/* Runs fill(packer) measuring, then writing when cb holds it.  Sets
 * *needed; FALSE with ERROR_INSUFFICIENT_BUFFER when it does not fit. */
template <class Fill>
BOOL PackInto(BYTE *buf, DWORD cb, DWORD *needed, size_t fixed, bool ansi, Fill fill) {
  Packer measure(nullptr, fixed, ansi);
  fill(measure);
  size_t need = measure.Used();
  if (needed) {
    *needed = static_cast<DWORD>(need);
  }
  if (!buf || need > cb) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Packer write(buf, fixed, ansi);
  fill(write);
  return TRUE;
}

/* DEVMODEW <-> DEVMODEA (names through the ANSI code page, the private
 * part kept).  An empty or short input gives an empty output. */
std::vector<BYTE> DevModeWToA(const std::vector<BYTE> &w);
std::vector<BYTE> DevModeAToW(const BYTE *a);
/* The bytes of a caller's DEVMODEW (dmSize + dmDriverExtra); empty for NULL. */
std::vector<BYTE> DevModeBytes(const DEVMODEW *dm);

/* Bytes of one structure of a level, 0 for an unknown level. */
size_t PrinterLevelSize(DWORD level);
size_t DriverLevelSize(DWORD level);
size_t PortLevelSize(DWORD level);
size_t MonitorLevelSize(DWORD level);

/* Fill one structure of a level at offset `at` of the packer. */
void FillPrinter(Packer &p, DWORD level, const PrinterView &v, size_t at);
void FillDriver(Packer &p, DWORD level, const DriverRecord &d, size_t at);
void FillPort(Packer &p, DWORD level, const PortRecord &r, size_t at);
void FillMonitor(Packer &p, DWORD level, const MonitorRecord &m, size_t at);
void FillForm(Packer &p, const FormRecord &f, size_t at);
void FillJob(Packer &p, const JobRecord &j, size_t at);

/* A caller's string (NULL: ""), wide or ANSI. */
std::u16string FromW(const WCHAR *s);
std::u16string FromA(const char *s);

}  // namespace spool

#endif /* SPOOL_PACK_H */
