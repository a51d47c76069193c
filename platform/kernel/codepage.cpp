/*
 * codepage.cpp - code-page conversion through iconv.
 *
 * One iconv descriptor is opened per conversion (they are not thread-safe
 * and the texts the layer converts are short).  Characters that do not map
 * become '?' when encoding; undecodable bytes become U+FFFD.
 */
#include "pl/codepage.h"

#include <errno.h>
#include <iconv.h>

#include "pl/root.h"
#include "pl/utf.h"

namespace {

/* iconv's name of a Windows code page, or nullptr if unknown. */
const char *IconvName(UINT cp) {
  switch (cp) {
    case 1252: return "CP1252";
    case 932: return "CP932";
    case 437: return "CP437";
    case 850: return "CP850";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return nullptr;
  }
}

}  // namespace

namespace pl {

UINT ResolveCodePage(UINT cp) {
  if (cp == 0 /* CP_ACP */ || cp == 3 /* CP_THREAD_ACP */) {
    return Profile().ansiCodePage;
  }
  if (cp == 1 /* CP_OEMCP */) {
    return Profile().oemCodePage;
  }
  return cp;
}

std::u16string AnsiToWide(std::string_view s, UINT cp) {
  cp = ResolveCodePage(cp);
  if (cp == 65001) {
    return Utf8ToUtf16(s);
  }
  const char *name = IconvName(cp);
  std::u16string out;
  if (!name) {
    for (unsigned char c : s) {
      out.push_back(c);
    }
    return out;
  }
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == (iconv_t)-1) {
    for (unsigned char c : s) {
      out.push_back(c);
    }
    return out;
  }
  char *in = const_cast<char *>(s.data());
  size_t inLeft = s.size();
  while (inLeft > 0) {
    char buf[256];
    char *o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    for (char *p = buf; p + 1 < o; p += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
    }
    if (r == (size_t)-1 && errno != E2BIG) {
      out.push_back(0xFFFD); /* undecodable or truncated sequence */
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

std::string WideToAnsi(std::u16string_view s, UINT cp) {
  cp = ResolveCodePage(cp);
  if (cp == 65001) {
    return Utf16ToUtf8(s);
  }
  const char *name = IconvName(cp);
  std::string out;
  iconv_t cd = name ? iconv_open(name, "UTF-16LE") : (iconv_t)-1;
  if (cd == (iconv_t)-1) {
    for (char16_t c : s) {
      out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    return out;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    /* One character (with its surrogate partner) at a time, so an
     * unmappable one is replaced and the rest goes on. */
    char16_t unit[2] = {s[i], 0};
    size_t units = 1;
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size()) {
      unit[1] = s[++i];
      units = 2;
    }
    char inBuf[4];
    for (size_t k = 0; k < units; ++k) {
      inBuf[2 * k] = static_cast<char>(unit[k] & 0xFF);
      inBuf[2 * k + 1] = static_cast<char>(unit[k] >> 8);
    }
    char *in = inBuf;
    size_t inLeft = units * 2;
    char buf[8];
    char *o = buf;
    size_t oLeft = sizeof buf;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == (size_t)-1) {
      out.push_back('?');
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buf, o - buf);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace pl
