/*
 * devid.cpp - the device ID's hardware id and the INF's DriverVer
 * (devid.h).  Both read text from outside the system (a printer, the
 * media's INF): every length is bounded and nothing is trusted.
 */
#include "devid.h"

#include "kernel32.h"

namespace devid {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Only `key` is raised to upper case, so `name` must be passed in capitals or it can never match.
bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (Upper(key[i]) != name[i]) return false;
  return true;
}

// The result is a view into the caller's bytes, so it lives only as long as they do.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/* Reads a decimal number of 1 to `digits` digits at `at`; false when
 * there is none or it is larger than `max`. */
bool Number(std::u16string_view t, size_t *at, size_t digits, unsigned max, unsigned *out) {
  unsigned v = 0;
  size_t n = 0;
  // A digit past the limit is left unread for the caller's next check: with `digits` 2, "123/"
  // stops at '3' and then fails the test for '/'. The limit, at most 5 here, also keeps `v` from
  // overflowing.
  while (*at < t.size() && n < digits && t[*at] >= u'0' && t[*at] <= u'9') {
    v = v * 10 + unsigned(t[*at] - u'0');
    ++*at;
    ++n;
  }
  if (n == 0 || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

bool HardwareIdOf(std::string_view id, std::u16string *out) {
  if (id.size() > kMaxDeviceId) id = id.substr(0, kMaxDeviceId);
  std::string_view mfg, mdl;
  bool haveMfg = false, haveMdl = false;
  while (!id.empty()) {
    const size_t end = id.find(';');
    const std::string_view entry = id.substr(0, end);
    // An entry without a closing ';' is the last one; emptying `id` ends the loop after it.
    id = end == std::string_view::npos ? std::string_view() : id.substr(end + 1);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = Trim(entry.substr(0, colon)), value = Trim(entry.substr(colon + 1));
    // The flag, not the text, marks the key as seen, so an empty first value still shuts out later
    // ones, under either spelling.
    if (!haveMfg && (KeyIs(key, "MFG") || KeyIs(key, "MANUFACTURER"))) {
      mfg = value;
      haveMfg = true;
    } else if (!haveMdl && (KeyIs(key, "MDL") || KeyIs(key, "MODEL"))) {
      mdl = value;
      haveMdl = true;
    }
  }
  const size_t prefix = sizeof "USBPRINT\\" - 1;
  // A missing MFG is accepted, a missing or empty MDL is not. Each byte below becomes exactly one
  // character, so this sum is the final length.
  if (!haveMdl || mdl.empty() || prefix + mfg.size() + mdl.size() > kMaxHardwareId) return false;
  std::u16string hw = u"USBPRINT\\";
  for (std::string_view part : {mfg, mdl}) {
    for (char c : part) {
      const unsigned char u = static_cast<unsigned char>(c);
      hw += (u < 0x21 || u > 0x7E || c == ',') ? u'_' : char16_t(u);
    }
  }
  *out = hw;
  return true;
}

bool DriverVerOf(std::u16string_view t, FILETIME *date, ULONGLONG *version) {
  size_t at = 0;
  unsigned month = 0, day = 0, year = 0;
  // The short-circuit order matters: each bound is tested before `t[at++]` reads and steps over
  // the '/', and month 0 is refused before it can index `kDays`.
  if (!Number(t, &at, 2, 12, &month) || at >= t.size() || t[at++] != u'/' || !Number(t, &at, 2, 31, &day) ||
      at >= t.size() || t[at++] != u'/' || !Number(t, &at, 4, 9999, &year) || month == 0 || day == 0 ||
      year < 1601) {
    return false;
  }
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 02/29/2000 passes, 02/29/1900 does not.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  ULONGLONG v = 0;
  while (at < t.size() && t[at] == u' ') ++at;
  if (at < t.size()) {
    if (t[at++] != u',') return false;
    while (at < t.size() && t[at] == u' ') ++at;
    for (int part = 0; part < 4; ++part) {
      unsigned p = 0;
      if (!Number(t, &at, 5, 65535, &p)) return false;
      v |= ULONGLONG(p) << (48 - 16 * part);
      if (at == t.size() || t[at] != u'.') break;
      // Once the dot is consumed a number must follow, so "1.2." fails in the next round.
      ++at;
      if (part == 3) return false; /* a fifth part */
    }
    while (at < t.size() && t[at] == u' ') ++at;
    if (at != t.size()) return false;
  }
  // The zeroed time fields make the result midnight.
  SYSTEMTIME st{};
  st.wYear = WORD(year);
  st.wMonth = WORD(month);
  st.wDay = WORD(day);
  if (!SystemTimeToFileTime(&st, date)) return false;
  *version = v;
  return true;
}

}  // namespace devid
