/*
 * lm_fuzz_entries.cpp - the fuzz entries over the monitor's parsers.
 */
#include "lm_fuzz_entries.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "lm.h"
#include "pl/clock.h"
#include "pl/le.h"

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

/* The monitor's heap (its entry routine runs once), and a virtual clock
 * that moves on whenever a wait of the parser (its short pauses) parks,
 * so no input takes real time. */
void Ready() {
  static const bool once = [] {
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    pl::ClockSetVirtual(true, 1000000);
    std::thread([] {
      for (;;) {
        if (!pl::ClockAdvanceToNextDeadline(UINT64_MAX, 20)) {
          std::this_thread::sleep_for(std::chrono::microseconds(200)); /* nothing parked yet */
        }
      }
    }).detach();
    return true;
  }();
  (void)once;
}

/* A fresh USB port of the supported model: its store, lock and parser;
 * no client, no job.  Freed by Dispose. */
LmPortContext *FreshPort() {
  auto *ctx = static_cast<LmPortContext *>(lm_Alloc(sizeof(LmPortContext)));
  auto *lock = static_cast<CRITICAL_SECTION *>(lm_Alloc(sizeof(CRITICAL_SECTION)));
  if (!ctx || !lock) {
    std::abort();
  }
  InitializeCriticalSection(lock);
  ctx->portLock = lock;
  ctx->portName = const_cast<WCHAR *>(u"USB001");
  ctx->portKind = lm_PortKind(ctx->portName);
  ctx->featureMask = kLmSupportedFeature;
  ctx->driverModelMask = kLmSupportedFeature;
  ctx->items = lm_CreateStore();
  lm_ResetReplyState(ctx, true);
  lm_BindAnswers(ctx, false);
  return ctx;
}

void Dispose(LmPortContext *ctx) {
  lm_FreeStore(ctx->items);
  lm_ResetReplyState(ctx, true);
  lm_FreeReplyJobs(ctx);
  lm_FreeJobRecords(ctx);
  lm_Free(ctx->partialReply);
  DeleteCriticalSection(ctx->portLock);
  lm_Free(ctx->portLock);
  lm_Free(ctx);
}

/* What every port holds after any input: values the store's rules allow. */
void CheckStore(LmPortContext *ctx) {
  for (LmItemDef *r = ctx->items; r->name; ++r) {
    if (!r->value) {
      continue;
    }
    if (r->size == 0) {
      std::abort(); /* a size-0 row never holds a value */
    }
    if (r->size == kLmCountedList && pl_get32(r->value) > 64) {
      std::abort(); /* no list the monitor builds is longer */
    }
  }
  for (const char *text : {"PrinterManufacturer", "PrinterModel"}) {
    LmItemDef *r = lm_FindItemNoAlloc(text, ctx->items, ctx);
    if (r && r->value && !std::memchr(r->value, 0, kLmTextItemBytes)) {
      std::abort(); /* 63 characters at most, zero-terminated */
    }
  }
  LmItemDef *status = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx);
  if (status && status->value && (pl_get32(status->value + 4) & ~DWORD(0x81A2008Cu))) {
    std::abort(); /* word 1 holds only bits of the state table */
  }
}

/* The port monitor of the reply stream: one piece per read. */
std::deque<std::string> g_pieces;
BOOL WINAPI PieceRead(HANDLE, LPBYTE buf, DWORD cb, LPDWORD read) {
  *read = 0;
  if (g_pieces.empty()) {
    return TRUE;
  }
  std::string &p = g_pieces.front();
  *read = DWORD(p.size() < cb ? p.size() : cb);
  std::memcpy(buf, p.data(), *read);
  p.erase(0, *read);
  if (p.empty()) {
    g_pieces.pop_front();
  }
  return TRUE;
}

}  // namespace

int LmFuzzStatusId(const uint8_t *data, size_t size) {
  Ready();
  std::vector<char> text(data, data + size);
  text.push_back(0);
  LmPortContext *ctx = FreshPort();
  lm_ParseDeviceId(ctx, text.data());
  CheckStore(ctx);
  if (ctx->answers[0].size != 4 && ctx->answers[0].size != kLmUnbound) {
    std::abort();
  }
  lm_ParseDeviceIdNames(ctx, text.data());
  CheckStore(ctx);
  /* Every "STS:" value: a decode either fails or leaves the block's tail
   * zero. */
  for (const char *at = std::strstr(text.data(), "STS:"); at; at = std::strstr(at + 4, "STS:")) {
    BYTE *block = nullptr;
    if (lm_DecodeStatusField(at + 4, &block)) {
      for (DWORD i = 60; i < kLmStatusBlockBytes; ++i) {
        if (block[i]) std::abort();
      }
      lm_Free(block);
    } else if (block) {
      std::abort();
    }
  }
  Dispose(ctx);
  return 0;
}

int LmFuzzReplyStream(const uint8_t *data, size_t size) {
  Ready();
  size_t at = 0;
  const size_t splits = size ? data[at++] % 8 : 0;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < splits && at + 2 <= size; ++i, at += 2) {
    cuts.push_back(pl_get16(data + at));
  }
  const std::string stream(reinterpret_cast<const char *>(data) + at, size - at);
  g_pieces.clear();
  size_t from = 0;
  std::sort(cuts.begin(), cuts.end());
  for (size_t c : cuts) {
    if (c > from && c < stream.size()) {
      g_pieces.push_back(stream.substr(from, c - from));
      from = c;
    }
  }
  g_pieces.push_back(stream.substr(from));
  LmPortContext *ctx = FreshPort();
  ctx->pm.pfnReadPort = PieceRead;
  ctx->stateFlags = kLmPortOpen;
  ctx->onDemandQuery = 1;
  /* One queued job whose name the replies may give. */
  auto *rec = static_cast<LmJobRecord *>(lm_Alloc(sizeof(LmJobRecord)));
  rec->jobId = 7;
  std::memcpy(rec->firstName, "03AAAAAAAAAAAAAAAAAAAAAA", 24);
  std::memcpy(rec->secondName, "03AAAAAAAAAAAAAAAAAAAAAA", 24);
  ctx->jobHead = ctx->jobTail = rec;
  for (int call = 0; call < 3; ++call) {
    if (!lm_ReadAndParse(ctx, true)) {
      std::abort();
    }
    if (ctx->partialReply && std::strlen(ctx->partialReply) > kLmReplyLimit) {
      std::abort(); /* a reply carried past the limit is abandoned */
    }
    if (ctx->reply.savedText && std::strlen(ctx->reply.savedText) > kLmReplyLimit) {
      std::abort();
    }
  }
  if (!g_pieces.empty()) {
    std::abort(); /* every byte was read */
  }
  CheckStore(ctx);
  Dispose(ctx);
  return 0;
}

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

int LmFuzzCommand(const uint8_t *data, size_t size) {
  Ready();
  const size_t split = size ? std::min<size_t>(size_t(data[0]) * 2, size - 1) : 0;
  std::u16string name;
  for (size_t i = 1; i + 1 < 1 + split; i += 2) {
    name += char16_t(pl_get16(data + i));
  }
  const size_t cut = name.find(u'\0');
  if (cut != std::u16string::npos) {
    name.resize(cut);
  }
  const WCHAR *arg = nullptr;
  const int row = lm_FindCommand(name.c_str(), &arg);
  if (row < 0 ? arg != nullptr
              : (!arg || arg < name.c_str() || arg > name.c_str() + name.size())) {
    std::abort(); /* the argument is the rest of the name */
  }
  const WCHAR *again = nullptr;
  if (row >= 0 && lm_FindCommand(name.c_str(), &again) != row) {
    std::abort();
  }
  const std::string items(reinterpret_cast<const char *>(data) + (size ? 1 + split : 0),
                          size ? size - 1 - split : 0);
  LmPortContext *ctx = FreshPort();
  const DWORD bits = lm_RefreshBits(items.c_str(), nullptr, ctx);
  if (bits & ~DWORD(0xFF)) {
    std::abort(); /* refresh bits are the table's */
  }
  Dispose(ctx);
  return 0;
}
