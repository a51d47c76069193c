/*
 * nls.cpp - locales: the profile's languages and the fields of the two
 * known locales, 1033 (en-US) and 1041 (ja-JP), as Windows answers them.
 */
#include "kernel/nls.h"

#include <string>

#include "kernel/base.h"
#include "pl/codepage.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "winerror.h"

namespace {

/* One field of the locale table. */
struct Field {
  LCTYPE type;        /* LOCALE_* field                  */
  const char *enUS;   /* its text in 1033 (UTF-8)        */
  const char *jaJP;   /* its text in 1041 (UTF-8)        */
};
constexpr Field kFields[] = {
    {LOCALE_ILANGUAGE, "0409", "0411"},
    {LOCALE_SLANGUAGE, "English (United States)", "日本語 (日本)"},
    {LOCALE_SENGLANGUAGE, "English", "Japanese"},
    {LOCALE_SABBREVLANGNAME, "ENU", "JPN"},
    {LOCALE_SNATIVELANGNAME, "English", "日本語"},
    {LOCALE_ICOUNTRY, "1", "81"},
    {LOCALE_SCOUNTRY, "United States", "日本"},
    {LOCALE_SENGCOUNTRY, "United States", "Japan"},
    {LOCALE_SABBREVCTRYNAME, "USA", "JPN"},
    {LOCALE_SNATIVECTRYNAME, "United States", "日本"},
    {LOCALE_IDEFAULTLANGUAGE, "0409", "0411"},
    {LOCALE_IDEFAULTCOUNTRY, "1", "81"},
    {LOCALE_IDEFAULTCODEPAGE, "437", "932"},
    {LOCALE_IDEFAULTANSICODEPAGE, "1252", "932"},
    {LOCALE_SLIST, ",", ","},
    {LOCALE_IMEASURE, "1", "0"},
    {LOCALE_SDECIMAL, ".", "."},
    {LOCALE_STHOUSAND, ",", ","},
    {LOCALE_SGROUPING, "3;0", "3;0"},
    {LOCALE_IDIGITS, "2", "2"},
    {LOCALE_ILZERO, "1", "1"},
    {LOCALE_SCURRENCY, "$", "¥"},
    {LOCALE_SINTLSYMBOL, "USD", "JPY"},
    {LOCALE_ICURRDIGITS, "2", "0"},
    {LOCALE_SDATE, "/", "/"},
    {LOCALE_STIME, ":", ":"},
    {LOCALE_SSHORTDATE, "M/d/yyyy", "yyyy/MM/dd"},
    {LOCALE_SLONGDATE, "dddd, MMMM d, yyyy", "yyyy'年'M'月'd'日'"},
    {LOCALE_IDATE, "0", "2"},
    {LOCALE_ILDATE, "0", "2"},
    {LOCALE_ITIME, "0", "1"},
    {LOCALE_S1159, "AM", "午前"},
    {LOCALE_S2359, "PM", "午後"},
    {LOCALE_STIMEFORMAT, "h:mm:ss tt", "H:mm:ss"},
    {LOCALE_SPOSITIVESIGN, "", ""},
    {LOCALE_SNEGATIVESIGN, "-", "-"},
    {LOCALE_SISO639LANGNAME, "en", "ja"},
    {LOCALE_SISO3166CTRYNAME, "US", "JP"},
    {LOCALE_SNAME, "en-US", "ja-JP"},
    {LOCALE_IPAPERSIZE, "1", "9"},
    {LOCALE_IFIRSTDAYOFWEEK, "6", "6"},
};

/* The language of a locale id, or 0 when it is not a known locale. */
LANGID LocaleLanguage(LCID lcid) {
  const pl::MachineProfile &p = pl::Profile();
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_NEUTRAL) {
    return p.userLangId;
  }
  if (lcid == LOCALE_SYSTEM_DEFAULT) {
    return p.systemLangId;
  }
  if (lcid == LOCALE_INVARIANT) {
    return 0x0409; /* the invariant locale answers as English here */
  }
  LANGID lang = LANGIDFROMLCID(lcid);
  if ((lcid >> 16) != SORT_DEFAULT) {
    return 0;
  }
  return (lang == 0x0409 || lang == 0x0411) ? lang : 0;
}

/* The text of a field; false with the error set when there is none. */
bool LocaleText(LCID lcid, LCTYPE type, std::u16string *text) {
  LANGID lang = LocaleLanguage(lcid);
  if (lang != 0x0409 && lang != 0x0411) {
    /* A profile language outside the table falls back to en-US. */
    if (lang == 0 && lcid != LOCALE_USER_DEFAULT && lcid != LOCALE_SYSTEM_DEFAULT && lcid != LOCALE_NEUTRAL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    lang = 0x0409;
  }
  LCTYPE field = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  /* The user's own setting of the profile's [International] section, for
   * the user's locale unless the caller asks for the locale's own. */
  static const struct {
    LCTYPE type;         /* the field            */
    const char16_t *key; /* its value name       */
  } kUserOverrides[] = {{LOCALE_IDATE, u"iDate"}};
  const bool userLocale = lcid == LOCALE_USER_DEFAULT || lcid == GetUserDefaultLCID();
  for (const auto &o : kUserOverrides) {
    if (!userLocale || (type & LOCALE_NOUSEROVERRIDE) || o.type != field) continue;
    for (const auto &[key, value] : pl::Profile().international) {
      if (key == o.key) {
        *text = value;
        return true;
      }
    }
  }
  for (const Field &f : kFields) {
    if (f.type == field) {
      *text = pl::Utf8ToUtf16(lang == 0x0411 ? f.jaJP : f.enUS);
      return true;
    }
  }
  SetLastError(ERROR_INVALID_FLAGS);
  return false;
}

/* Answers a field as a number (LOCALE_RETURN_NUMBER): a DWORD written into
 * the buffer; room in characters of C. */
template <typename C>
int DeliverNumber(const std::u16string &text, C *buf, int room) {
  const int need = static_cast<int>(sizeof(DWORD) / sizeof(C));
  DWORD v = 0;
  bool digits = !text.empty();
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      digits = false;
      break;
    }
    v = v * 10 + static_cast<DWORD>(c - u'0');
  }
  if (!digits) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (room == 0) {
    return need;
  }
  if (room < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < sizeof v; ++i) {
    reinterpret_cast<BYTE *>(buf)[i] = static_cast<BYTE>(v >> (8 * i));
  }
  return need;
}

template <typename C>
int DeliverText(const std::basic_string<C> &text, C *buf, int room) {
  int need = static_cast<int>(text.size()) + 1;
  if (room == 0) {
    return need;
  }
  if (room < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < text.size(); ++i) buf[i] = text[i];
  buf[text.size()] = 0;
  return need;
}

}  // namespace

LANGID WINAPI GetUserDefaultLangID(void) { return pl::Profile().userLangId; }
LANGID WINAPI GetSystemDefaultLangID(void) { return pl::Profile().systemLangId; }
LANGID WINAPI GetUserDefaultUILanguage(void) { return pl::Profile().uiLangId; }
LCID WINAPI GetUserDefaultLCID(void) { return MAKELCID(pl::Profile().userLangId, SORT_DEFAULT); }
LCID WINAPI GetSystemDefaultLCID(void) { return MAKELCID(pl::Profile().systemLangId, SORT_DEFAULT); }
LCID WINAPI GetThreadLocale(void) { return GetUserDefaultLCID(); }

int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  if (cchData < 0 || (cchData > 0 && !lpLCData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  if (!LocaleText(Locale, LCType, &text)) {
    return 0;
  }
  if (LCType & LOCALE_RETURN_NUMBER) {
    return DeliverNumber(text, lpLCData, cchData);
  }
  return DeliverText(text, lpLCData, cchData);
}

int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData) {
  if (cchData < 0 || (cchData > 0 && !lpLCData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  if (!LocaleText(Locale, LCType, &text)) {
    return 0;
  }
  if (LCType & LOCALE_RETURN_NUMBER) {
    return DeliverNumber(text, lpLCData, cchData);
  }
  return DeliverText(pl::WideToAnsi(text), lpLCData, cchData);
}
