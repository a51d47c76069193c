/*
 * lm_fuzz_entries.cpp - the fuzz entries over the monitor's parsers.
 */
#include "lm_fuzz_entries.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lm.h"

namespace {

/* A job name fit for the monitor's PJL lines: at most 80 characters, no
 * control character, no quote. */
void CheckName(const char *name) {
  size_t n = strnlen(name, kLmNameChars);
  if (n >= kLmNameChars) {
    std::abort();
  }
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '"') {
      std::abort();
    }
  }
}

}  // namespace

int LmFuzzDetect(const uint8_t *data, size_t size) {
  static LmPortContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.jobName, "03000000000000C6A000000001", 24);
  std::vector<BYTE> buf(data, data + size);
  const DWORD bits = lm_DetectLanguage(&ctx, buf.data(), DWORD(buf.size()));
  if (bits & ~(kLmJobModePrinter | kLmJobModeFax)) {
    std::abort();
  }
  if (ctx.jobLanguage != kLmLangPostScript && ctx.jobLanguage != kLmLangPage && ctx.jobLanguage != kLmLangOther) {
    std::abort();
  }
  CheckName(ctx.jobName);
  CheckName(ctx.jobIdCopy);
  /* Only the empty "@JCID=" is rewritten, and only into blanks. */
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] != data[i] && buf[i] != ' ') {
      std::abort();
    }
  }
  char out[kLmHeaderBuffer];
  DWORD n = lm_BuildHeader(ctx.jobName, out);
  if (n >= kLmHeaderBuffer || std::memcmp(out + n - 3, "\"\r\n", 3) != 0) {
    std::abort();
  }
  n = lm_BuildTrailer(ctx.jobIdCopy, true, ctx.postScriptJob != 0, out);
  if (n >= kLmHeaderBuffer || std::memcmp(out + n - 9, "\x1b%-12345X", 9) != 0) {
    std::abort();
  }
  return 0;
}

int LmFuzzDeviceId(const uint8_t *data, size_t size) {
  static CRITICAL_SECTION lock;
  static bool ready = (InitializeCriticalSection(&lock), true);
  (void)ready;
  static LmPortContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.portLock = &lock;
  ctx.driverModelMask = uint64_t(1) << 40;
  ctx.stateFlags = kLmJobActive; /* no catch-up pushes */
  std::vector<char> text(2048, 0);
  const size_t n = size < 2047 ? size : 2047;
  std::memcpy(text.data(), data, n);
  const DWORD length = DWORD(strnlen(text.data(), n));
  const bool valid = lm_ValidDeviceId(text.data(), length);
  if (valid && length == 0) {
    std::abort();
  }
  std::vector<char> copy(text);
  const BOOL matched = lm_CheckModel(&ctx, copy.data());
  if (matched && (!ctx.modelMatched || ctx.featureMask != ctx.driverModelMask)) {
    std::abort();
  }
  if (!matched && ctx.featureMask && ctx.featureMask != ctx.driverModelMask) {
    std::abort();
  }
  return 0;
}
