/*
 * account.cpp - the companion component's account prompt at the start of
 * a job: the three parameters it is given (each a character-range
 * text and a label and help text from the resource file), its
 * prompt, and its answer parsed into the job's account items.
 *
 * The answer is outside input: zero-separated ANSI "name=value" strings
 * in a 1024-byte buffer that nothing says is terminated.  It is read
 * inside that buffer only; its end ends the last string.
 */
#include <string.h>

#include <string>
#include <vector>

#include "b64.h"
#include "companion_ids.h"
#include "datahelp.h"
#include "docevent_internal.h"
#include "entry_items.h"
#include "kernel32.h"
#include "model.h"
#include "ole/com.h"
#include "resfile.h"
#include "util.h"

namespace pdrv {

using namespace entry;

namespace {

constexpr WORD kIdsNames = 9263;     /* 9263-9265: the parameter names          */
constexpr WORD kIdsPrefix = 9266;    /* the range text's first string           */
constexpr WORD kIdsTexts = 9267;     /* 9267-9272: a label and a help text each */
constexpr DWORD kObscureFeature = 0x40000000; /* item 5175 kept obscured        */
/* The answer's items, in the answer's order. */
constexpr WORD kAnswerItems[3] = {5174, 5176, 5175};

/* The lists of resource strings of the three range texts. */
struct RangeSpec {
  std::vector<WORD> first;   /* joined as they are   */
  std::vector<WORD> second;  /* the second list      */
};
const RangeSpec kSpecs[3] = {{{9235, 9220, 9221}, {9222}}, {{9235, 9220}, {9233}}, {{9235, 9220}, {9233}}};

/* Resource string `id` as ANSI text; false when it is missing. */
bool AnsiString(WORD id, std::string *out) {
  WCHAR wide[512];
  if (util_LoadResString(id, wide, 512) <= 0) return false;
  char narrow[1024];
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  if (n <= 0) return false;
  out->assign(narrow, size_t(n - 1));
  return true;
}

bool ParseHex(const std::string &t, unsigned long *v) {
  if (t.empty() || t.size() > 8) return false;
  unsigned long x = 0;
  for (char c : t) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    x = x * 16 + unsigned(d);
  }
  *v = x;
  return true;
}

/* Appends a zero-terminated string to a block. */
void Put(std::string &block, const std::string &s) {
  block += s;
  block += '\0';
}

}  // namespace

std::string ddi_BuildRangeText(const std::vector<std::string> &texts, bool second) {
  std::string j;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) j += ',';
    j += texts[i];
  }
  if (second) {
    /* Every other value goes: a comma with the two characters after it,
     * then a comma kept, and so on. */
    bool drop = true;
    for (size_t pos = 0;;) {
      const size_t c = j.find(',', pos);
      if (c == std::string::npos) break;
      if (drop) {
        j.erase(c, 3);
        pos = c;
      } else {
        pos = c + 1;
      }
      drop = !drop;
    }
  }
  /* Values pair up: first-last. */
  bool hyphen = true;
  for (char &ch : j) {
    if (ch != ',') continue;
    if (hyphen) ch = '-';
    hyphen = !hyphen;
  }
  std::vector<std::string> kept;
  for (size_t start = 0; start <= j.size();) {
    size_t end = j.find(',', start);
    if (end == std::string::npos) end = j.size();
    std::string item = j.substr(start, end - start);
    const size_t dash = item.find('-');
    unsigned long a = 0, b = 0;
    if (dash != std::string::npos && ParseHex(item.substr(0, dash), &a) && ParseHex(item.substr(dash + 1), &b)) {
      if (b < a) item.clear();
      else if (a == b) item = item.substr(dash + 1);
    }
    if (!item.empty()) kept.push_back(item);
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += ',';
    out += kept[i];
  }
  return out;
}

int ddi_ApplyAccountAnswer(const BYTE *answer, DWORD bytes, const DWORD features[3], BYTE *printerData) {
  if (!answer || !printerData) return -1;
  if (bytes > kCompanionAnswerBytes) bytes = kCompanionAnswerBytes;
  int stored = 0;
  DWORD at = 0;
  for (int k = 0; k < 3 && at < bytes; ++k) {
    DWORD end = at;
    while (end < bytes && answer[end]) ++end;
    const std::string entry(reinterpret_cast<const char *>(answer + at), end - at);
    at = end + 1;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string value = entry.substr(eq + 1);
    WCHAR wide[kCompanionAnswerBytes + 1] = {};
    if (!value.empty() &&
        MultiByteToWideChar(CP_ACP, 0, value.c_str(), int(value.size()), wide, int(kCompanionAnswerBytes)) <= 0)
      continue;
    const WORD item = kAnswerItems[k];
    bool ok;
    if (item == 5175 && features && util_TestFeatureBit(features, kObscureFeature)) {
      WCHAR *obscured = nullptr;
      ok = util_ObscureText(1, wide, &obscured) && obscured && SetText(item, nullptr, printerData, obscured);
      if (obscured) GlobalFree(obscured);
    } else {
      ok = SetText(item, nullptr, printerData, wide);
    }
    b64_Wipe(wide, sizeof wide);
    if (ok) ++stored;
  }
  return stored == 3 ? 1 : -1;
}

int ddi_RunAccountPrompt(HWND owner, BYTE *printerData, DriverContext *context) {
  std::string names[3], texts[6], ranges[3][2];
  for (int i = 0; i < 3; ++i)
    if (!AnsiString(WORD(kIdsNames + i), &names[i])) return -1;
  for (int i = 0; i < 6; ++i)
    if (!AnsiString(WORD(kIdsTexts + i), &texts[i])) return -1;
  std::string prefix;
  AnsiString(kIdsPrefix, &prefix);
  std::string specs[3];
  for (int i = 0; i < 3; ++i) {
    for (int part = 0; part < 2; ++part) {
      std::vector<std::string> list;
      for (WORD id : part ? kSpecs[i].second : kSpecs[i].first) {
        std::string t;
        AnsiString(id, &t);
        list.push_back(t);
      }
      ranges[i][part] = ddi_BuildRangeText(list, part == 1);
    }
    specs[i] = prefix + ranges[i][0] + (!ranges[i][0].empty() && !ranges[i][1].empty() ? "," : "") + ranges[i][1];
  }
  const HRESULT init = CoInitialize(nullptr);
  ICompanionPrompt *companion = nullptr;
  int result = -1;
  if (SUCCEEDED(CoCreateInstance(CompanionClassId, nullptr, CLSCTX_INPROC_SERVER, CompanionInterfaceId,
                                 reinterpret_cast<void **>(&companion))) &&
      companion) {
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      std::string value;
      Put(value, specs[i]);
      Put(value, texts[2 * i]);
      Put(value, texts[2 * i + 1]);
      value += '\0';
      ok = SUCCEEDED(companion->SetParameter(names[i].c_str(), value.c_str()));
    }
    std::string block;
    for (const std::string &n : names) Put(block, n);
    block += '\0';
    BYTE answer[kCompanionAnswerBytes] = {};
    if (ok && SUCCEEDED(companion->ShowPrompt(owner, block.c_str(), reinterpret_cast<char *>(answer)))) {
      DWORD features[3] = {};
      if (context) util_ReadDeviceFeatures(&context->primary, features);
      result = ddi_ApplyAccountAnswer(answer, sizeof answer, features, printerData);
    }
    b64_Wipe(answer, sizeof answer);
    companion->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

}  // namespace pdrv
