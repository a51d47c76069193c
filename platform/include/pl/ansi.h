/*
 * pl/ansi.h - the one conversion layer of the A forms.
 *
 * An A entry point of the layer converts its inputs with the profile's
 * ANSI code page, calls the body of its W form, and converts the outputs;
 * nothing else differs between the two widths, so each call has one code
 * path.  The size protocols are the W form's, counted in the A form's
 * units: an A caller's needed size is the size of the ANSI answer.
 *
 *   pl::AnsiArg name(pName);                       // text in (NULL stays NULL)
 *   std::vector<BYTE> wide;
 *   if (!pl::WideAnswer(2 * cb, &wide, [&](BYTE *b, DWORD room, DWORD *need) {
 *         return QueryBody(name.c_str(), b, room, need);   // the W body
 *       })) return FALSE;
 *   return pl::NarrowRecords(kLayout, wide.data(), 1, buf, cb, needed);   // records out
 *
 * Where Windows' A form really behaves differently (a difference callers
 * rely on), the A entry point keeps it and says so in a comment.
 */
#ifndef PL_ANSI_H
#define PL_ANSI_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pl/codepage.h"
#include "kernel/base.h"
#include "winerror.h"
#include "wintypes.h"

namespace pl {

/* An A caller's text argument as a W body takes it: NULL stays NULL. */
class AnsiArg {
 public:
  explicit AnsiArg(const char *s) : null_(s == nullptr), text_(AnsiToWide(s)) {}
  /* The text, or NULL for a NULL argument. */
  LPCWSTR c_str() const { return null_ ? nullptr : text_.c_str(); }
  LPWSTR data() { return null_ ? nullptr : text_.data(); }
  /* The text ("" for NULL). */
  const std::u16string &text() const { return text_; }
  bool null() const { return null_; }

 private:
  bool null_;            /* the argument was NULL    */
  std::u16string text_;  /* its conversion           */
};

/* An A caller's name that may be an integer atom or resource number
 * (MAKEINTATOM, MAKEINTRESOURCE: the bits above the low 16 zero), which
 * passes to the W form as it is; any other name converts as AnsiArg. */
class AnsiNameArg {
 public:
  explicit AnsiNameArg(const char *s)
      : number_(reinterpret_cast<uintptr_t>(s) <= 0xFFFF), raw_(s), text_(number_ ? nullptr : s) {}
  LPCWSTR c_str() const { return number_ ? reinterpret_cast<LPCWSTR>(raw_) : text_.c_str(); }

 private:
  bool number_;     /* an atom or number (NULL included) */
  const char *raw_; /* the argument as given             */
  AnsiArg text_;    /* a name's conversion               */
};

/* Places the data of packed records after the records themselves, each
 * at its alignment; with no buffer it only measures. */
class Placer {
 public:
  Placer(BYTE *buf, size_t fixed) : buf_(buf), cur_(fixed) {}
  /* n bytes at the next multiple of align (a power of two); where they
   * went, or NULL when measuring. */
  void *Place(const void *data, size_t n, size_t align) {
    cur_ = (cur_ + align - 1) & ~(align - 1);
    void *at = nullptr;
    if (buf_) {
      at = buf_ + cur_;
      std::memcpy(at, data, n);
    }
    cur_ += n;
    return at;
  }
  /* Bytes used so far: the size the caller needs. */
  size_t Used() const { return cur_; }
  BYTE *Buffer() const { return buf_; }

 private:
  BYTE *buf_;  /* the caller's buffer, or NULL when measuring */
  size_t cur_; /* the next free offset                       */
};

/* How many times WideAnswer asks again for an answer that keeps growing. */
inline constexpr int kWideAnswerTries = 4;

/* Calls a W body with the bytes size protocol, `wide(buffer, room,
 * &needed)` answering TRUE, or FALSE with ERROR_INSUFFICIENT_BUFFER as
 * last error and the room it needs in needed, with a buffer of its own:
 * first `hint` bytes, then the room it asked for (again while the answer
 * grows between two calls).  On success *out holds the answer's bytes;
 * the result is the W body's, with its last error. */
template <class Call>
BOOL WideAnswer(size_t hint, std::vector<BYTE> *out, Call wide) {
  constexpr size_t kMaxHint = 64u << 20; /* a first room no caller's size makes absurd */
  out->assign(hint > kMaxHint ? kMaxHint : hint, 0);
  for (int tries = 0;; ++tries) {
    DWORD needed = 0;
    const BOOL ok = wide(out->empty() ? nullptr : out->data(), static_cast<DWORD>(out->size()), &needed);
    if (ok || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= out->size() ||
        tries + 1 == kWideAnswerTries) {
      return ok;
    }
    out->assign(needed, 0);
  }
}

/* The kinds of pointer a record carries to its strings. */
enum class AnsiField : unsigned char {
  kText,      /* LPWSTR -> LPSTR                                  */
  kTexts,     /* a list of texts each ended, then an end          */
  kConverted, /* anything else: the pointer's `convert` narrows it */
};

/* One pointer of a record. */
struct AnsiPointer {
  size_t offset;   /* its place in the record         */
  AnsiField kind;  /* what it points to               */
  /* kConverted: the A form of the data the pointer points to (empty for
   * none) and the alignment it is placed at. */
  std::vector<BYTE> (*narrow)(const void *data, size_t *align);
  /* kConverted: the W form of an A caller's data (empty for none); null:
   * the data is the same in both forms and is passed as it is. */
  std::vector<BYTE> (*widen)(const void *data);
};

/* A record as the A form lays it out: the W layout, with texts narrowed. */
struct AnsiRecord {
  size_t size;                 /* bytes of one record (0: the answer is one text) */
  const AnsiPointer *pointers; /* its pointers                                    */
  size_t count;                /* how many                                        */
};

/* Packs `count` records of layout `layout` from the W answer `wide` into
 * the caller's buffer in their A form: the records, then the data their
 * pointers point to.  *needed is set to the A size; FALSE with
 * ERROR_INSUFFICIENT_BUFFER when it does not fit (or when buf is NULL and
 * something is to be written).  With size 0 the answer is one text. */
PL_INTERNAL BOOL NarrowRecords(const AnsiRecord &layout, const BYTE *wide, size_t count, BYTE *buf, DWORD cb,
                               DWORD *needed);

/* The W form of an A caller's record of layout `layout` (size > 0): its
 * bytes, every pointer pointing to the widened data this object keeps
 * (NULL stays NULL), for a W body to read while the object lives; no
 * record (data() NULL) for a NULL one. */
class PL_INTERNAL WideRecord {
 public:
  WideRecord(const AnsiRecord &layout, const void *ansi);
  WideRecord(const WideRecord &) = delete;
  WideRecord &operator=(const WideRecord &) = delete;
  BYTE *data() { return record_.empty() ? nullptr : record_.data(); }

 private:
  std::vector<BYTE> record_;              /* the W record          */
  std::vector<std::vector<BYTE>> kept_;   /* what its pointers name */
};

}  // namespace pl

#endif /* PL_ANSI_H */
