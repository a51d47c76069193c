/*
 * pack.h - how the client packs the core's records into the caller's
 * buffer: the structures first, then the strings and blocks they point
 * to, each at its alignment.  The packer writes the W structures; the A
 * forms narrow the W answer (pl/ansi.h) with the layouts below, which
 * say where each structure's pointers are: the A and W structures differ
 * only in what those point to (texts in the ANSI code page, DEVMODEA).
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
#include "pl/ansi.h"
#include "winspool.h"

namespace spool {

class Packer {
 public:
  /* buf NULL: measure only.  fixed: bytes of the structures at the start. */
  Packer(BYTE *buf, size_t fixed) : place_(buf, fixed) {}
  bool writing() const { return place_.Buffer() != nullptr; }
  /* Where structure number i of size n lies (NULL when measuring). */
  BYTE *At(size_t offset) const { return place_.Buffer() ? place_.Buffer() + offset : nullptr; }
  /* A string (always written, "" included). */
  LPWSTR Str(const std::u16string &s);
  /* A string, or NULL when it is empty. */
  LPWSTR StrOrNull(const std::u16string &s) { return s.empty() ? nullptr : Str(s); }
  /* Texts each ended, then an end; NULL for none. */
  LPWSTR MultiSz(const std::vector<std::u16string> &v);
  /* A DEVMODEW; NULL for none. */
  LPDEVMODEW DevMode(const std::vector<BYTE> &dm);
  /* Bytes at pointer alignment; NULL for none. */
  void *Bytes(const std::vector<BYTE> &v);
  /* Bytes used so far: the size the caller needs. */
  size_t Used() const { return place_.Used(); }

 private:
  void *Place(const void *data, size_t n, size_t align) { return place_.Place(data, n, align); }
  pl::Placer place_; /* the caller's buffer (or none, measuring) and its fill */
};

/* Runs fill(packer) measuring, then writing when cb holds it.  Sets
 * *needed; FALSE with ERROR_INSUFFICIENT_BUFFER when it does not fit. */
template <class Fill>
BOOL PackInto(BYTE *buf, DWORD cb, DWORD *needed, size_t fixed, Fill fill) {
  Packer measure(nullptr, fixed);
  fill(measure);
  size_t need = measure.Used();
  if (needed) {
    *needed = static_cast<DWORD>(need);
  }
  if (!buf || need > cb) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Packer write(buf, fixed);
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

/* Where the pointers of a level's structure are, for narrowing a W answer
 * into its A form (pl::NarrowRecords) and widening an A caller's record
 * (pl::WideRecord); null for an unknown level. */
const pl::AnsiRecord *PrinterLayout(DWORD level);
const pl::AnsiRecord *DriverLayout(DWORD level);
const pl::AnsiRecord *PortLayout(DWORD level);
extern const pl::AnsiRecord kFormLayout;
extern const pl::AnsiRecord kDocLayout;
extern const pl::AnsiRecord kJobLayout;
/* An answer that is one text (the driver directory). */
extern const pl::AnsiRecord kTextLayout;

/* Fill one structure of a level at offset `at` of the packer. */
void FillPrinter(Packer &p, DWORD level, const PrinterView &v, size_t at);
void FillDriver(Packer &p, DWORD level, const DriverRecord &d, size_t at);
void FillPort(Packer &p, DWORD level, const PortRecord &r, size_t at);
void FillMonitor(Packer &p, DWORD level, const MonitorRecord &m, size_t at);
void FillForm(Packer &p, const FormRecord &f, size_t at);
void FillJob(Packer &p, const JobRecord &j, size_t at);

/* A caller's string (NULL: ""). */
std::u16string FromW(const WCHAR *s);

}  // namespace spool

#endif /* SPOOL_PACK_H */
