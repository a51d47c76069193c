/*
 * ansi.cpp - records out of the A forms' conversion layer (pl/ansi.h): a
 * W answer's records packed again in their A form, measured first, then
 * written when the caller's buffer holds them.
 */
#include "pl/ansi.h"

#include <cstring>

#include "kernel32.h"

namespace pl {

namespace {

/* The A form of a list of texts each ended, then an end. */
std::string NarrowTexts(const WCHAR *w) {
  std::string a;
  for (; *w; w += std::char_traits<char16_t>::length(w) + 1) {
    a += WideToAnsi(w);
    a += '\0';
  }
  a += '\0';
  return a;
}

/* One pass over the records: the sizes alone (buf NULL) or the writing. */
size_t Pack(const AnsiRecord &layout, const BYTE *wide, size_t count, BYTE *buf) {
  if (layout.size == 0) {
    const std::string a = WideToAnsi(reinterpret_cast<const WCHAR *>(wide));
    if (buf) {
      std::memcpy(buf, a.c_str(), a.size() + 1);
    }
    return a.size() + 1;
  }
  Placer p(buf, layout.size * count);
  for (size_t i = 0; i < count; ++i) {
    const BYTE *from = wide + i * layout.size;
    std::vector<BYTE> rec(from, from + layout.size);
    for (size_t k = 0; k < layout.count; ++k) {
      const AnsiPointer &f = layout.pointers[k];
      const void *w = nullptr;
      std::memcpy(&w, rec.data() + f.offset, sizeof w);
      void *a = nullptr;
      if (w) {
        switch (f.kind) {
          case AnsiField::kText: {
            const std::string t = WideToAnsi(static_cast<const WCHAR *>(w));
            a = p.Place(t.c_str(), t.size() + 1, 1);
            break;
          }
          case AnsiField::kTexts: {
            const std::string t = NarrowTexts(static_cast<const WCHAR *>(w));
            a = p.Place(t.data(), t.size(), 1);
            break;
          }
          case AnsiField::kConverted: {
            size_t align = 1;
            const std::vector<BYTE> d = f.narrow ? f.narrow(w, &align) : std::vector<BYTE>();
            a = d.empty() ? nullptr : p.Place(d.data(), d.size(), align);
            break;
          }
        }
      }
      std::memcpy(rec.data() + f.offset, &a, sizeof a);
    }
    if (buf) {
      std::memcpy(buf + i * layout.size, rec.data(), layout.size);
    }
  }
  return p.Used();
}

}  // namespace

BOOL NarrowRecords(const AnsiRecord &layout, const BYTE *wide, size_t count, BYTE *buf, DWORD cb, DWORD *needed) {
  const size_t need = count ? Pack(layout, wide, count, nullptr) : 0;
  if (needed) {
    *needed = static_cast<DWORD>(need);
  }
  if (need == 0) {
    return TRUE;
  }
  if (!buf || need > cb) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Pack(layout, wide, count, buf);
  return TRUE;
}

WideRecord::WideRecord(const AnsiRecord &layout, const void *ansi) {
  if (!ansi) {
    return;
  }
  const BYTE *from = static_cast<const BYTE *>(ansi);
  record_.assign(from, from + layout.size);
  kept_.reserve(layout.count);
  for (size_t k = 0; k < layout.count; ++k) {
    const AnsiPointer &f = layout.pointers[k];
    const char *a = nullptr;
    std::memcpy(&a, record_.data() + f.offset, sizeof a);
    if (!a || (f.kind == AnsiField::kConverted && !f.widen)) {
      continue; /* NULL, or the same data in both forms */
    }
    std::u16string w;
    switch (f.kind) {
      case AnsiField::kText:
        w = AnsiToWide(a);
        w += u'\0';
        break;
      case AnsiField::kTexts:
        for (; *a; a += std::strlen(a) + 1) {
          w += AnsiToWide(a);
          w += u'\0';
        }
        w += u'\0';
        break;
      case AnsiField::kConverted:
        break;
    }
    const BYTE *b = reinterpret_cast<const BYTE *>(w.data());
    kept_.push_back(f.kind == AnsiField::kConverted ? f.widen(a)
                                                    : std::vector<BYTE>(b, b + w.size() * sizeof(char16_t)));
    void *p = kept_.back().empty() ? nullptr : kept_.back().data();
    std::memcpy(record_.data() + f.offset, &p, sizeof p);
  }
}

}  // namespace pl
