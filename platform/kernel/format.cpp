/*
 * format.cpp - the one formatting engine behind swprintf, _snwprintf,
 * _snprintf, wsprintf and the inserts of FormatMessage, and FormatMessage
 * itself.
 *
 * The engine reads a format in the caller's character type, takes its
 * arguments from an ArgSource (a va_list, or the slots of FormatMessage's
 * inserts) and writes into a Sink that stores up to its room and counts
 * the rest, so callers apply their own truncation rule.  Two dialects:
 * the C run-time's (the full set) and wsprintf's (no floating point, no
 * '+' ' ' '*' flags, precision 0 meaning 1 for numbers, an unknown type
 * character copied out).  %n is never honoured: it would let a format
 * write to memory.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/base.h"
#include "kernel/memory.h"
#include "kernel/nls.h"
#include "kernel/text.h"
#include "pl/codepage.h"
#include "pl/msgtable.h"
#include "pl/utf.h"
#include "winerror.h"

namespace {

enum class Dialect { Crt, User };

/* Where the arguments come from. */
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  virtual uint64_t Int(size_t bytes) = 0; /* 4 or 8 bytes of integer   */
  virtual uintptr_t Ptr() = 0;           /* a pointer-sized value     */
  virtual double Dbl() = 0;              /* a double                  */
};

/* Arguments of a va_list (the caller's copy). */
class VaSource : public ArgSource {
 public:
  explicit VaSource(va_list *ap) : ap_(ap) {}
  uint64_t Int(size_t bytes) override {
    return bytes == 8 ? va_arg(*ap_, uint64_t) : static_cast<uint64_t>(va_arg(*ap_, unsigned int));
  }
  uintptr_t Ptr() override { return reinterpret_cast<uintptr_t>(va_arg(*ap_, void *)); }
  double Dbl() override { return va_arg(*ap_, double); }

 private:
  va_list *ap_;
};

/* FormatMessage's argument slots, read from a given one on. */
class SlotSource : public ArgSource {
 public:
  SlotSource(const std::vector<uint64_t> &slots, size_t first) : slots_(slots), next_(first) {}
  uint64_t Int(size_t) override { return Next(); }
  uintptr_t Ptr() override { return static_cast<uintptr_t>(Next()); }
  double Dbl() override { return 0.0; } /* FormatMessage has no floating point */

 private:
  uint64_t Next() { return next_ < slots_.size() ? slots_[next_++] : 0; }
  const std::vector<uint64_t> &slots_;
  size_t next_;
};

/* Output: stores up to `room` characters into buf (or appends to str),
 * counts everything. */
template <typename C>
struct Sink {
  C *buf = nullptr;                  /* caller's buffer, or nullptr       */
  size_t room = 0;                   /* characters buf can take           */
  std::basic_string<C> *str = nullptr; /* growing output instead of buf  */
  size_t count = 0;                  /* characters produced so far        */

  size_t cap = SIZE_MAX;             /* str grows to at most this         */

  void Put(C c) {
    if (str) {
      if (str->size() < cap) str->push_back(c);
    } else if (count < room) {
      buf[count] = c;
    }
    ++count;
  }
  void Put(const C *p, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(p[i]);
  }
  /* Characters that can still be stored. */
  size_t Left() const {
    if (str) return cap > str->size() ? cap - str->size() : 0;
    return room > count ? room - count : 0;
  }
  /* n copies of c, in time of what is stored: a caller's width of two
   * thousand million is counted, not looped over. */
  void Pad(C c, size_t n) {
    size_t k = n < Left() ? n : Left();
    if (str) str->append(k, c);
    else for (size_t i = 0; i < k; ++i) buf[count + i] = c;
    count += n;
  }
};

/* One parsed conversion. */
struct Spec {
  bool left = false, plus = false, blank = false, alt = false, zero = false; /* flags */
  int width = 0;          /* minimum width                              */
  int precision = -1;     /* -1: none                                   */
  int size = 0;           /* argument bytes for integers: 0 default (4), 2, 4, 8, 1 char */
  bool wide = false;      /* 'l'/'w' given (wide text or character)      */
  bool narrow = false;    /* 'h' given                                   */
  char conv = 0;          /* the conversion character                    */
};

template <typename C>
std::basic_string<C> Convert(std::u16string_view w) {
  if constexpr (sizeof(C) == 1) {
    return pl::WideToAnsi(w);
  } else {
    return std::u16string(w);
  }
}

template <typename C>
std::basic_string<C> Convert(std::string_view a) {
  if constexpr (sizeof(C) == 1) {
    return std::string(a);
  } else {
    return pl::AnsiToWide(a);
  }
}

template <typename C>
void PutField(Sink<C> &out, const Spec &s, const std::basic_string<C> &body, size_t prefixLen = 0) {
  size_t w = s.width > 0 ? static_cast<size_t>(s.width) : 0;
  size_t pad = body.size() < w ? w - body.size() : 0;
  if (s.left) {
    out.Put(body.data(), body.size());
    out.Pad(C(' '), pad);
  } else if (s.zero) {
    out.Put(body.data(), prefixLen); /* sign or 0x before the zeros */
    out.Pad(C('0'), pad);
    out.Put(body.data() + prefixLen, body.size() - prefixLen);
  } else {
    out.Pad(C(' '), pad);
    out.Put(body.data(), body.size());
  }
}

template <typename C>
void FormatInteger(Sink<C> &out, Spec s, Dialect d, ArgSource &args) {
  size_t bytes = s.size == 8 ? 8 : (s.size == -1 ? sizeof(void *) : 4);
  uint64_t raw = s.size == -1 ? args.Ptr() : args.Int(bytes);
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  bool negative = false;
  uint64_t mag;
  if (bytes == 4) {
    raw &= 0xFFFFFFFFu;
  }
  if (s.size == 2) raw &= 0xFFFFu;
  if (s.size == 1) raw &= 0xFFu;
  if (isSigned) {
    int64_t v;
    if (s.size == 2) v = static_cast<int16_t>(raw);
    else if (s.size == 1) v = static_cast<int8_t>(raw);
    else if (bytes == 8) v = static_cast<int64_t>(raw);
    else v = static_cast<int32_t>(raw);
    negative = v < 0;
    mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    mag = raw;
  }
  unsigned base = (s.conv == 'x' || s.conv == 'X' || s.conv == 'p') ? 16 : (s.conv == 'o' ? 8 : 10);
  const char *digitsSet = (s.conv == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string digits;
  for (uint64_t v = mag; v; v /= base) digits.insert(digits.begin(), digitsSet[v % base]);
  int precision = s.precision;
  if (s.conv == 'p') {
    precision = static_cast<int>(2 * sizeof(void *));
  } else if (d == Dialect::User && precision <= 0) {
    precision = 1;
  } else if (precision < 0) {
    precision = 1;
  }
  /* Zeros past what the output can still take are never seen: one more
   * than fits keeps the overflow visible without building a huge text. */
  size_t want = static_cast<size_t>(precision);
  if (want > out.Left() + 1) want = out.Left() + 1;
  if (digits.size() < want) {
    digits.insert(0, want - digits.size(), '0');
  }
  std::string prefix;
  if (negative) prefix = "-";
  else if (isSigned && s.plus) prefix = "+";
  else if (isSigned && s.blank) prefix = " ";
  if (s.alt && mag != 0 && base == 16 && s.conv != 'p') prefix += s.conv == 'x' ? "0x" : "0X";
  if (s.alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  if (s.precision >= 0 && d == Dialect::Crt) s.zero = false; /* precision wins over '0' */
  std::basic_string<C> body;
  for (char c : prefix + digits) body.push_back(static_cast<C>(c));
  PutField(out, s, body, prefix.size());
}

/* Decimal places past which every digit of a double is 0 (its exact
 * value has at most 1074 of them). */
constexpr int kFloatDigits = 1100;

/* A floating-point conversion.  The C library formats it without the
 * width and with at most kFloatDigits places; the zeros past those and
 * the width's padding go to the output through Pad, so a caller's width or
 * precision of two thousand million costs only what the output stores. */
template <typename C>
void FormatFloat(Sink<C> &out, const Spec &s, ArgSource &args) {
  double v = args.Dbl();
  /* %g keeps its trailing zeros only with '#'. */
  const bool general = s.conv == 'g' || s.conv == 'G';
  const bool expo = s.conv == 'e' || s.conv == 'E' || s.conv == 'a' || s.conv == 'A' || general;
  int precision = s.precision;
  size_t zeros = 0; /* places past kFloatDigits, all 0 */
  if (precision > kFloatDigits) {
    if ((!general || s.alt) && std::isfinite(v)) zeros = static_cast<size_t>(precision - kFloatDigits);
    precision = kFloatDigits;
  }
  std::string f = "%";
  if (s.plus) f += '+';
  if (s.blank) f += ' ';
  if (s.alt) f += '#';
  if (precision >= 0) f += "." + std::to_string(precision);
  f += s.conv;
  int n = std::snprintf(nullptr, 0, f.c_str(), v);
  if (n <= 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), f.c_str(), v);
  text.resize(static_cast<size_t>(n));
  /* Where the extra zeros go (before the exponent), and the sign and 0x
   * that '0' padding follows. */
  size_t at = expo ? text.find_first_of("eEpP") : std::string::npos;
  if (at == std::string::npos) at = text.size();
  size_t prefix = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
  if ((s.conv == 'a' || s.conv == 'A') && text.size() >= prefix + 2) prefix += 2;
  const size_t len = text.size() + zeros;
  const size_t w = s.width > 0 ? static_cast<size_t>(s.width) : 0;
  const size_t pad = len < w ? w - len : 0;
  auto put = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out.Put(static_cast<C>(text[i]));
  };
  const bool zeroPad = s.zero && !s.left && std::isfinite(v);
  if (!s.left && !zeroPad) out.Pad(C(' '), pad);
  put(0, zeroPad ? prefix : 0);
  if (zeroPad) out.Pad(C('0'), pad);
  put(zeroPad ? prefix : 0, at);
  out.Pad(C('0'), zeros);
  put(at, text.size());
  if (s.left) out.Pad(C(' '), pad);
}

/* Whether the text or character argument is in the caller's width. */
template <typename C>
bool SameWidth(const Spec &s) {
  bool upper = s.conv == 'S' || s.conv == 'C';
  bool argWide;
  if (s.narrow) argWide = false;
  else if (s.wide) argWide = true;
  else argWide = (sizeof(C) == 2) != upper;
  return argWide == (sizeof(C) == 2);
}

template <typename C>
void FormatText(Sink<C> &out, const Spec &s, Dialect d, ArgSource &args) {
  bool same = SameWidth<C>(s);
  std::basic_string<C> body;
  if (s.conv == 'c' || s.conv == 'C') {
    bool argWide = same == (sizeof(C) == 2);
    uint64_t v = args.Int(4) & (argWide ? 0xFFFFu : 0xFFu);
    if (d == Dialect::User && v == 0) {
      return; /* wsprintf writes nothing for a zero character */
    }
    if (same) {
      body.push_back(static_cast<C>(v));
    } else if (argWide) {
      char16_t ch = static_cast<char16_t>(v);
      body = Convert<C>(std::u16string_view(&ch, 1));
    } else {
      char ch = static_cast<char>(v);
      body = Convert<C>(std::string_view(&ch, 1));
    }
  } else {
    uintptr_t p = args.Ptr();
    if (!p) {
      body = Convert<C>(std::string_view("(null)"));
    } else if (same) {
      body = reinterpret_cast<const C *>(p);
    } else if (sizeof(C) == 2) {
      body = Convert<C>(std::string_view(reinterpret_cast<const char *>(p)));
    } else {
      body = Convert<C>(pl::U16View(reinterpret_cast<const WCHAR *>(p)));
    }
    if (s.precision >= 0 && body.size() > static_cast<size_t>(s.precision)) {
      body.resize(static_cast<size_t>(s.precision));
    }
  }
  Spec plain = s;
  plain.zero = d == Dialect::User ? s.zero : false;
  PutField(out, plain, body);
}

/* Formats fmt with args into out. */
template <typename C>
void Format(Sink<C> &out, Dialect d, const C *fmt, ArgSource &args) {
  if (!fmt) {
    return;
  }
  const C *p = fmt;
  while (*p) {
    if (*p != C('%')) {
      out.Put(*p++);
      continue;
    }
    ++p;
    Spec s;
    /* Flags. */
    for (;; ++p) {
      if (*p == C('-')) s.left = true;
      else if (*p == C('#')) s.alt = true;
      else if (*p == C('0')) s.zero = true;
      else if (d == Dialect::Crt && *p == C('+')) s.plus = true;
      else if (d == Dialect::Crt && *p == C(' ')) s.blank = true;
      else break;
    }
    /* Width and precision. */
    auto number = [&](int *v) {
      if (d == Dialect::Crt && *p == C('*')) {
        /* An argument width is bounded like a written one (and a negative
         * one's magnitude too, so negating it cannot overflow). */
        int32_t a = static_cast<int32_t>(args.Int(4));
        *v = a > 0x7FFFFFF ? 0x7FFFFFF : (a < -0x7FFFFFF ? -0x7FFFFFF : a);
        ++p;
        return;
      }
      int64_t n = 0;
      while (*p >= C('0') && *p <= C('9')) {
        n = n * 10 + (*p++ - C('0'));
        if (n > 0x7FFFFFF) n = 0x7FFFFFF;
      }
      *v = static_cast<int>(n);
    };
    number(&s.width);
    if (s.width < 0) {
      s.left = true;
      s.width = -s.width;
    }
    if (*p == C('.')) {
      ++p;
      s.precision = 0;
      number(&s.precision);
      if (s.precision < 0) s.precision = -1;
    }
    /* Size. */
    for (bool more = true; more;) {
      switch (static_cast<char>(*p)) {
        case 'h': s.narrow = true; s.size = (p[1] == C('h')) ? 1 : 2; p += (p[1] == C('h')) ? 2 : 1; break;
        case 'l': s.wide = true; if (p[1] == C('l')) { s.size = 8; ++p; } ++p; break;
        case 'w': s.wide = true; ++p; break;
        case 'L': ++p; break;
        case 'j': s.size = 8; ++p; break;
        case 'z': case 't': s.size = -1; ++p; break;
        case 'I':
          if (p[1] == C('6') && p[2] == C('4')) { s.size = 8; p += 3; }
          else if (p[1] == C('3') && p[2] == C('2')) { s.size = 4; p += 3; }
          else { s.size = -1; ++p; }
          break;
        default: more = false;
      }
    }
    if (!*p) {
      break;
    }
    s.conv = static_cast<char>(*p);
    C raw = *p++;
    if (s.size == 1 && s.conv != 'd' && s.conv != 'i' && s.conv != 'u' && s.conv != 'x' && s.conv != 'X' &&
        s.conv != 'o') {
      s.size = 2;
    }
    switch (s.conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'p':
        if (s.conv == 'p') s.size = -1;
        FormatInteger(out, s, d, args);
        break;
      case 'o':
        if (d == Dialect::User) { out.Put(raw); break; }
        FormatInteger(out, s, d, args);
        break;
      case 'c': case 'C': case 's': case 'S':
        FormatText(out, s, d, args);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (d == Dialect::User) { out.Put(raw); break; }
        FormatFloat(out, s, args);
        break;
      case 'n':
        args.Ptr(); /* refused: consumed, nothing written anywhere */
        break;
      default:
        out.Put(raw); /* %% and any character without meaning */
    }
  }
}

template <typename C>
int FormatCounted(C *buffer, size_t count, const C *format, va_list ap, bool terminateAlways) {
  if (!buffer && count) {
    return -1;
  }
  Sink<C> out;
  out.buf = buffer;
  out.room = count;
  va_list cp;
  va_copy(cp, ap);
  VaSource src(&cp);
  Format(out, Dialect::Crt, format, src);
  va_end(cp);
  if (out.count < count) {
    buffer[out.count] = 0;
    return static_cast<int>(out.count);
  }
  if (out.count == count && !terminateAlways) {
    return static_cast<int>(out.count);
  }
  if (terminateAlways && count > 0) {
    buffer[count - 1] = 0;
  }
  return -1;
}

/* wsprintf's limit, terminator included. */
constexpr size_t kWsprintfLimit = 1024;

template <typename C>
int WvsprintfT(C *out, const C *fmt, va_list ap) {
  if (!out || !fmt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Sink<C> sink;
  sink.buf = out;
  sink.room = kWsprintfLimit - 1;
  va_list cp;
  va_copy(cp, ap);
  VaSource src(&cp);
  Format(sink, Dialect::User, fmt, src);
  va_end(cp);
  size_t n = sink.count < sink.room ? sink.count : sink.room;
  out[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

/* ---- C run-time and wsprintf entry points ------------------------------------ */

int _vsnprintf(char *buffer, size_t count, const char *format, va_list argptr) {
  return FormatCounted(buffer, count, format, argptr, false);
}

int _snprintf(char *buffer, size_t count, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = _vsnprintf(buffer, count, format, ap);
  va_end(ap);
  return r;
}

int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list argptr) {
  return FormatCounted(buffer, count, format, argptr, false);
}

int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = _vsnwprintf(buffer, count, format, ap);
  va_end(ap);
  return r;
}

int vswprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list argptr) {
  return FormatCounted(buffer, count, format, argptr, true);
}

int swprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = vswprintf(buffer, count, format, ap);
  va_end(ap);
  return r;
}

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) { return WvsprintfT(lpOut, lpFmt, arglist); }
int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) { return WvsprintfT(lpOut, lpFmt, arglist); }

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  int r = WvsprintfT(lpOut, lpFmt, ap);
  va_end(ap);
  return r;
}

int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  int r = WvsprintfT(lpOut, lpFmt, ap);
  va_end(ap);
  return r;
}

/* ---- FormatMessage ----------------------------------------------------------- */

namespace {

/* English texts of the system's common error codes. */
struct SystemMessage {
  DWORD code;        /* the error code                        */
  const char *text;  /* its text, without the final line break */
};
constexpr SystemMessage kSystemMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {18, "There are no more files."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {216, "The image file %1 is valid, but is for a machine type other than the current machine."},
    {231, "All pipe instances are busy."},
    {232, "The pipe is being closed."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1015, "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the system's memory image of the file is corrupted, or the file could not be recovered because the alternate copy or log was absent or corrupted."},
    {1016, "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write out, or flush, one of the files that contain the system's image of the registry."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1051, "A stop control has been sent to a service that other running services are dependent on."},
    {1052, "The requested control is not valid for this service."},
    {1053, "The service did not respond to the start or control request in a timely fashion."},
    {1056, "An instance of the service is already running."},
    {1058, "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
    {1060, "The specified service does not exist as an installed service."},
    {1061, "The service cannot accept control messages at this time."},
    {1062, "The service has not been started."},
    {1063, "The service process could not connect to the service controller."},
    {1067, "The process terminated unexpectedly."},
    {1068, "The dependency service or group failed to start."},
    {1072, "The specified service has been marked for deletion."},
    {1073, "The specified service already exists."},
    {1078, "The name is already in use as either a service name or a service display name."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1326, "The user name or password is incorrect."},
    {1460, "This operation returned because the timeout period expired."},
    {1702, "The binding handle is invalid."},
    {1717, "The interface is unknown."},
    {1722, "The RPC server is unavailable."},
    {1726, "The remote procedure call failed."},
    {1783, "The stub received bad data."},
    {1796, "The specified port is unknown."},
    {1797, "The printer driver is unknown."},
    {1798, "The print processor is unknown."},
    {1801, "The printer name is invalid."},
    {1802, "The printer already exists."},
    {1804, "The specified datatype is invalid."},
    {1805, "The environment specified is invalid."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1815, "The specified resource language ID cannot be found in the image file."},
    {1905, "The printer has been deleted."},
    {3000, "The specified print monitor is unknown."},
    {3001, "The specified printer driver is currently in use."},
    {3006, "The specified print monitor has already been installed."},
    {3010, "The requested operation is successful. Changes will not be effective until the system is rebooted."},
};

/* The system text of an error code (an HRESULT of FACILITY_WIN32 too). */
DWORD SystemText(DWORD id, DWORD lang, std::u16string *text) {
  if ((id & 0xFFFF0000u) == 0x80070000u) {
    id &= 0xFFFFu;
  }
  WORD primary = PRIMARYLANGID(lang);
  if (lang != 0 && primary != LANG_NEUTRAL && primary != LANG_ENGLISH) {
    return ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  for (const SystemMessage &m : kSystemMessages) {
    if (m.code == id) {
      *text = pl::Utf8ToUtf16(m.text);
      *text += u"\r\n";
      return ERROR_SUCCESS;
    }
  }
  return ERROR_MR_MID_NOT_FOUND;
}

/* One insert of a message: its number and printf format. */
struct Insert {
  size_t pos;         /* where it starts in the text            */
  size_t len;         /* its length, %n!fmt! whole               */
  int index;          /* 1..99                                   */
  std::u16string fmt; /* "%" + the format between ! !, or "%s"   */
};

/* Finds the inserts of a message. */
std::vector<Insert> FindInserts(std::u16string_view t) {
  std::vector<Insert> found;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != u'%') continue;
    char16_t c = t[i + 1];
    if (c < u'1' || c > u'9') {
      ++i; /* an escape: skip its character */
      continue;
    }
    Insert in{i, 2, c - u'0', u"%s"};
    if (i + 2 < t.size() && t[i + 2] >= u'0' && t[i + 2] <= u'9') {
      in.index = in.index * 10 + (t[i + 2] - u'0');
      in.len = 3;
    }
    size_t after = i + in.len;
    if (after < t.size() && t[after] == u'!') {
      size_t close = t.find(u'!', after + 1);
      if (close != std::u16string_view::npos) {
        in.fmt = u"%" + std::u16string(t.substr(after + 1, close - after - 1));
        in.len = close + 1 - i;
      }
    }
    found.push_back(in);
    i += in.len - 1;
  }
  return found;
}

/* Bytes an insert's argument takes in a va_list: 8 for 64-bit integer
 * formats, else pointer size. */
bool Is64Bit(const std::u16string &fmt) {
  return fmt.find(u"I64") != std::u16string::npos || fmt.find(u"ll") != std::u16string::npos;
}

template <typename C>
std::basic_string<C> ToCaller(const std::u16string &s) {
  return Convert<C>(std::u16string_view(s));
}

/* Characters a message may expand to: Windows takes no output of more
 * than 64K, and a caller's insert width must not make an endless text. */
constexpr size_t kMessageLimit = 64 * 1024;

/* Expands a message (wide internally; inserts formatted in the caller's
 * width C).  Answers ERROR_SUCCESS or the error (ERROR_INSUFFICIENT_BUFFER
 * past kMessageLimit). */
template <typename C>
DWORD Expand(DWORD flags, const std::u16string &text, va_list *args, std::basic_string<C> *out) {
  std::vector<Insert> inserts;
  std::vector<uint64_t> slots;
  bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  if (!ignore) {
    inserts = FindInserts(text);
    int maxIndex = 0;
    for (const Insert &in : inserts) maxIndex = std::max(maxIndex, in.index);
    if (maxIndex > 0 && !args) {
      return ERROR_INVALID_PARAMETER;
    }
    /* The slots: from the array, or read from the va_list in order, each
     * as wide as the first insert of that number needs. */
    slots.assign(static_cast<size_t>(maxIndex) + 2, 0);
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      const DWORD_PTR *array = reinterpret_cast<const DWORD_PTR *>(args);
      for (int i = 0; i < maxIndex; ++i) slots[static_cast<size_t>(i)] = array[i];
    } else if (maxIndex > 0) {
      for (int i = 1; i <= maxIndex; ++i) {
        bool wide = false;
        for (const Insert &in : inserts) {
          if (in.index == i) {
            wide = Is64Bit(in.fmt);
            break;
          }
        }
        slots[static_cast<size_t>(i - 1)] = wide ? va_arg(*args, uint64_t) : va_arg(*args, uintptr_t);
      }
    }
  }
  DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  std::basic_string<C> result;
  size_t next = 0; /* index into inserts */
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (next < inserts.size() && inserts[next].pos == i) {
      const Insert &in = inserts[next++];
      Sink<C> sink;
      sink.str = &result;
      sink.cap = kMessageLimit;
      SlotSource src(slots, static_cast<size_t>(in.index - 1));
      std::basic_string<C> fmt = ToCaller<C>(in.fmt);
      Format(sink, Dialect::Crt, fmt.c_str(), src);
      i += in.len - 1;
      continue;
    }
    if (c == u'%' && i + 1 < text.size()) {
      char16_t e = text[++i];
      if (e == u'0') break;
      if (e == u'n') { result.push_back(C('\r')); result.push_back(C('\n')); }
      else if (e == u'r') result.push_back(C('\r'));
      else if (e == u't') result.push_back(C('\t'));
      else if (e >= u'1' && e <= u'9') { /* an insert left as it is */
        result.push_back(C('%'));
        result += ToCaller<C>(std::u16string(1, e));
      } else {
        result += ToCaller<C>(std::u16string(1, e));
      }
      continue;
    }
    if ((c == u'\r' || c == u'\n') && width != 0) {
      /* A line break of the text becomes a blank when lines are limited. */
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      result.push_back(C(' '));
      continue;
    }
    result += ToCaller<C>(std::u16string(1, c));
  }
  if (result.size() >= kMessageLimit) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    /* Soft line breaks: a line longer than width breaks at its last blank
     * within the width, or at the width. */
    std::basic_string<C> wrapped;
    size_t lineStart = 0;
    for (size_t i = 0; i <= result.size(); ++i) {
      if (i < result.size() && result[i] != C('\n')) continue;
      std::basic_string<C> line = result.substr(lineStart, i - lineStart);
      while (line.size() > width) {
        size_t cut = line.rfind(C(' '), width);
        size_t skip = 1;
        if (cut == std::basic_string<C>::npos || cut == 0) { cut = width; skip = 0; }
        wrapped += line.substr(0, cut);
        wrapped.push_back(C('\r'));
        wrapped.push_back(C('\n'));
        line.erase(0, cut + skip);
      }
      wrapped += line;
      if (i < result.size()) wrapped.push_back(C('\n'));
      lineStart = i + 1;
    }
    result.swap(wrapped);
  }
  *out = std::move(result);
  return ERROR_SUCCESS;
}

template <typename C>
DWORD FormatMessageT(DWORD flags, LPCVOID source, DWORD id, DWORD lang, C *buffer, DWORD size, va_list *args) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  DWORD err = ERROR_MR_MID_NOT_FOUND;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if constexpr (sizeof(C) == 1) {
      text = pl::AnsiToWide(static_cast<const char *>(source));
    } else {
      text = pl::U16View(static_cast<const WCHAR *>(source));
    }
    err = ERROR_SUCCESS;
  } else {
    if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      err = pl::ModuleMessage(static_cast<HMODULE>(const_cast<void *>(source)), id, lang, &text);
    }
    if (err != ERROR_SUCCESS && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      err = SystemText(id, lang, &text);
    }
  }
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  std::basic_string<C> out;
  va_list copy;
  va_list *argp = args;
  bool copied = false;
  if (args && !(flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)) {
    va_copy(copy, *args);
    argp = &copy;
    copied = true;
  }
  err = Expand<C>(flags, text, argp, &out);
  if (copied) {
    va_end(copy);
  }
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    size_t chars = std::max<size_t>(size, out.size() + 1);
    C *mem = static_cast<C *>(LocalAlloc(0 /* LMEM_FIXED */, chars * sizeof(C)));
    if (!mem) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(mem, out.c_str(), (out.size() + 1) * sizeof(C));
    *reinterpret_cast<C **>(buffer) = mem;
    return static_cast<DWORD>(out.size());
  }
  if (out.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(C));
  return static_cast<DWORD>(out.size());
}

}  // namespace

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list *Arguments) {
  return FormatMessageT(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                            DWORD nSize, va_list *Arguments) {
  return FormatMessageT(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}
