/*
 * winmm.cpp - winmm's PlaySound and mciSendCommand as recorders
 * (mmsystem.h): one line of <root>/sound.log per call, nothing played.
 */
#include <stdio.h>

#include <string>

#include "mmsystem.h"
#include "pl/codepage.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace {

std::string Hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

BOOL Play(const std::u16string *name, DWORD flags, bool isOrdinal, uintptr_t ordinal) {
  std::string what;
  BOOL answer = TRUE;
  if (!name && !isOrdinal && !(flags & SND_MEMORY)) {
    what = "(stop)";
  } else if ((flags & SND_RESOURCE) == SND_RESOURCE) {
    what = isOrdinal ? "(resource " + std::to_string(ordinal) + ")" : "(resource " + pl::Utf16ToUtf8(*name) + ")";
  } else if (flags & SND_MEMORY) {
    what = "(memory)";
  } else if (name && (flags & SND_ALIAS) && !(flags & SND_FILENAME)) {
    what = pl::Utf16ToUtf8(*name);
  } else if (name) {
    what = pl::Utf16ToUtf8(*name);
    const DWORD a = name->empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name->c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) answer = (flags & SND_NODEFAULT) ? FALSE : TRUE;
  }
  pl::AppendToRootFile("sound.log", "PlaySound\t" + what + "\t" + Hex(flags) + "\t" + std::to_string(answer) + "\n");
  return answer;
}

}  // namespace

PLAPI BOOL WINAPI PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  const bool ord = sound && IS_INTRESOURCE(sound);
  const std::u16string name = sound && !ord ? std::u16string(pl::U16View(sound)) : std::u16string();
  return Play(sound && !ord ? &name : nullptr, flags, ord, ord ? reinterpret_cast<uintptr_t>(sound) : 0);
}

PLAPI BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  const bool ord = sound && IS_INTRESOURCE(sound);
  /* A sound in memory is bytes, not a name. */
  const std::u16string name = sound && !ord && !(flags & SND_MEMORY) ? pl::AnsiToWide(sound) : std::u16string();
  return Play(sound && !ord ? &name : nullptr, flags, ord, ord ? reinterpret_cast<uintptr_t>(sound) : 0);
}

PLAPI MCIERROR WINAPI mciSendCommandW(MCIDEVICEID device, UINT msg, DWORD_PTR flags, DWORD_PTR) {
  const MCIERROR answer = MCIERR_DEVICE_NOT_INSTALLED;
  pl::AppendToRootFile("sound.log", "mciSendCommand\t" + std::to_string(device) + "\t" + Hex(msg) + "\t" +
                                        Hex(flags) + "\t" + std::to_string(answer) + "\n");
  return answer;
}
