/*
 * lm_pjl.cpp - the monitor's own PJL around a job: the header that
 * switches on unsolicited status and names the job, the trailer that ends
 * the PJL job under the same name, the generated job name, and the look
 * at a job's first bytes that learns its language and any job name the
 * driver put there.
 *
 * These functions do no I/O: they read and write byte buffers and the job
 * fields of a port context.  Text taken from job data into the monitor's
 * own PJL lines is bounded by the line and the buffer and holds no
 * control character.
 */
#include <cstdio>
#include <cstring>

#include "lm.h"

namespace {

constexpr char kUel[] = "\x1b%-12345X";           /* universal exit language */
constexpr char kJobLine[] = "@PJL JOB";           /* job line prefix          */
constexpr char kJobAttrId[] = "@PJL SET JOBATTR=\"@JCID="; /* job identification line */
constexpr char kEnter[] = "@PJL ENTER";           /* language line prefix     */
constexpr char kPsHeader[] = "%!PS-Adobe";        /* PostScript document      */
constexpr DWORD kJobModeAt = 14;  /* after "@PJL JOB MODE="           */
constexpr DWORD kJcidAt = 18;     /* "@JCID=" in the JOBATTR line      */
constexpr DWORD kJcidValueAt = 24; /* the identification's first byte  */
constexpr DWORD kLanguageAt = 20; /* after "@PJL ENTER LANGUAGE="      */

/* Appends text to out at *n (bounded by the buffer). */
void Put(char *out, DWORD *n, const char *text, size_t len) {
  if (*n + len >= kLmHeaderBuffer) {
    len = kLmHeaderBuffer - 1 - *n;
  }
  std::memcpy(out + *n, text, len);
  *n += DWORD(len);
}
void Put(char *out, DWORD *n, const char *text) { Put(out, n, text, std::strlen(text)); }

/* The name as it goes into a line: at most 80 characters. */
size_t NameLength(const char *name) {
  size_t n = 0;
  while (name && n < kLmNameChars - 1 && name[n]) {
    ++n;
  }
  return n;
}

/* The line at `line` (`left` bytes to the buffer's end) begins with `p`. */
bool Begins(const BYTE *line, DWORD left, const char *p) {
  const size_t n = std::strlen(p);
  return left >= n && std::memcmp(line, p, n) == 0;
}

void CopyName(char *to, const char *from) {
  size_t n = NameLength(from);
  std::memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

/* lm_BuildHeader: the job header for `name` into `out` (a zero-filled
 * buffer of 1024 bytes, kLmHeaderBuffer); answers its length.  UEL, the
 * three USTATUS lines, INFO STATUS and the job line; no UEL at the end. */
DWORD lm_BuildHeader(const char *name, char *out) {
  std::memset(out, 0, kLmHeaderBuffer);
  DWORD n = 0;
  Put(out, &n, kUel);
  Put(out, &n, "@PJL USTATUS DEVICE=ON\r\n");
  Put(out, &n, "@PJL USTATUS JOB=ON\r\n");
  Put(out, &n, "@PJL USTATUS PAGE=ON\r\n");
  Put(out, &n, "@PJL INFO STATUS\r\n");
  Put(out, &n, kJobLine);
  Put(out, &n, " NAME=\"");
  Put(out, &n, name ? name : "", NameLength(name));
  Put(out, &n, "\"\r\n");
  return n;
}

/* lm_BuildTrailer: the trailer into `out` (1024 bytes); its length.
 * EOT and UEL first for a cancelled PostScript job, the EOJ line with or
 * without the name, then UEL. */
DWORD lm_BuildTrailer(const char *name, bool withName, bool postScriptPrefix, char *out) {
  std::memset(out, 0, kLmHeaderBuffer);
  DWORD n = 0;
  if (postScriptPrefix) {
    Put(out, &n, "\x04", 1);
    Put(out, &n, kUel);
  }
  Put(out, &n, "@PJL EOJ");
  if (withName) {
    Put(out, &n, " NAME=\"");
    Put(out, &n, name ? name : "", NameLength(name));
    Put(out, &n, "\"");
  }
  Put(out, &n, "\r\n");
  Put(out, &n, kUel);
  return n;
}

/* lm_Crc16Arc: CRC-16/ARC (polynomial 0xA001 reflected, initial 0, no
 * final XOR) of n bytes. */
WORD lm_Crc16Arc(const BYTE *data, size_t n) {
  WORD crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 1) ? WORD((crc >> 1) ^ 0xA001) : WORD(crc >> 1);
    }
  }
  return crc;
}

/* lm_GenerateJobName: the 24-character name into out (at least 25 bytes):
 * "03", the first 5 bytes of the computer name in hex ("00" for each
 * missing one), the CRC of the name (of "********" when it is empty or
 * cannot be read), the tick count; upper-case hexadecimal digits. */
void lm_GenerateJobName(char *out) {
  char small[255] = {};
  char *name = small;
  DWORD size = sizeof small;
  BOOL ok = GetComputerNameA(name, &size);
  if (!ok && GetLastError() == ERROR_BUFFER_OVERFLOW && size > sizeof small) {
    name = static_cast<char *>(lm_Alloc(size + 1));
    DWORD again = size + 1;
    ok = name && GetComputerNameA(name, &again);
    size = again;
  }
  size_t len = ok && name ? std::strlen(name) : 0;
  const char *crcOver = len ? name : "********";
  const WORD crc = lm_Crc16Arc(reinterpret_cast<const BYTE *>(crcOver), len ? len : 8);
  int at = std::snprintf(out, kLmNameChars, "03");
  for (size_t i = 0; i < 5; ++i) {
    at += std::snprintf(out + at, kLmNameChars - size_t(at), "%02X", i < len ? unsigned(BYTE(name[i])) : 0u);
  }
  std::snprintf(out + at, kLmNameChars - size_t(at), "%04X%08X", unsigned(crc), unsigned(GetTickCount()));
  if (name != small) {
    lm_Free(name);
  }
}

/* lm_DetectLanguage: the first job buffer of a monitored job: sets the
 * port's job-language state, may take the job name from an "@JCID="
 * line (or blank an empty one in `data`), copies the job name to the job
 * id copy where the language becomes known.  Answers the JobStatus bits
 * the job's mode line asks for. */
DWORD lm_DetectLanguage(LmPortContext *ctx, BYTE *data, DWORD length) {
  DWORD jobBits = 0;
  ctx->jobIdInData = 0;
  if (!data) {
    length = 0;
  }
  if (Begins(data, length, kUel)) {
    ctx->jobStartsWithUel = 1;
    ctx->languageLineSeen = 0;
    DWORD pos = kLmUelBytes;
    while (pos < length) {
      BYTE *line = data + pos;
      const DWORD left = length - pos;
      if (Begins(line, left, kJobLine)) {
        if (Begins(line + kJobModeAt, left > kJobModeAt ? left - kJobModeAt : 0, "PRINTER")) {
          jobBits |= kLmJobModePrinter;
        } else if (Begins(line + kJobModeAt, left > kJobModeAt ? left - kJobModeAt : 0, "DIRECTFAX")) {
          jobBits |= kLmJobModeFax;
        }
      }
      if (Begins(line, left, kJobAttrId)) {
        if (left > kJcidValueAt && line[kJcidValueAt] == '"') {
          std::memset(line + kJcidAt, ' ', 6);
        } else {
          /* The name ends at the quote, the line's end or the buffer's
           * end; one with a control character is not taken. */
          DWORD n = 0;
          bool clean = true;
          while (kJcidValueAt + n < left && n < kLmNameChars - 1) {
            const BYTE c = line[kJcidValueAt + n];
            if (c == '"' || c == '\r' || c == '\n') {
              break;
            }
            clean = clean && c >= 0x20 && c != 0x7F;
            ++n;
          }
          if (n && clean) {
            std::memcpy(ctx->jobName, line + kJcidValueAt, n);
            ctx->jobName[n] = 0;
            ctx->jobIdInData = 1;
          }
        }
      }
      if (Begins(line, left, kEnter)) {
        ctx->languageLineSeen = 1;
        const BYTE *lang = line + kLanguageAt;
        const DWORD langLeft = left > kLanguageAt ? left - kLanguageAt : 0;
        if (Begins(lang, langLeft, "POSTSCRIPT")) {
          if (ctx->jobLanguage != kLmLangPostScript) {
            ctx->jobLanguage = kLmLangPostScript;
            ctx->postScriptJob = 1;
          }
        } else if (Begins(lang, langLeft, "PCLXL") || Begins(lang, langLeft, "KRDL")) {
          ctx->jobLanguage = kLmLangPage;
          ctx->postScriptJob = 0;
        }
        CopyName(ctx->jobIdCopy, ctx->jobName);
      }
      const void *lf = std::memchr(line, '\n', left);
      if (ctx->languageLineSeen || !lf) {
        break;
      }
      pos = DWORD(static_cast<const BYTE *>(lf) - data) + 1;
    }
    if (ctx->jobLanguage == kLmLangUnknown) {
      ctx->jobLanguage = kLmLangOther;
    }
  } else if (Begins(data, length, kPsHeader)) {
    ctx->jobLanguage = kLmLangPostScript;
    ctx->postScriptJob = 1;
    CopyName(ctx->jobIdCopy, ctx->jobName);
  } else {
    ctx->jobLanguage = kLmLangOther;
    ctx->postScriptJob = 0;
    CopyName(ctx->jobIdCopy, ctx->jobName);
  }
  return jobBits;
}
