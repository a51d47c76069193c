/*
 * companion_ids.h - the class and interface of the outside companion
 * component: the driver probes for it (util_IsComServerAvailable) and
 * runs its account prompt at the start of a job.
 */
#ifndef PDRV_CORE_COMPANION_IDS_H
#define PDRV_CORE_COMPANION_IDS_H

#include "ole/com.h"
#include "wintypes.h"

namespace pdrv {

/* {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8} */
inline constexpr GUID CompanionClassId = {0x6F1C2A3B, 0x4D5E, 0x4F60, {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8}};
/* {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E9} */
inline constexpr GUID CompanionInterfaceId = {0x6F1C2A3B, 0x4D5E, 0x4F60,
                                              {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE9}};

/* The interface's own methods, after the three of IUnknown. */
struct ICompanionPrompt : IUnknown {
  /* Method 3: one parameter of the prompt.  `value` is a block of
   * zero-terminated ANSI strings (a character-range text and a label and
   * help text) ended by an extra zero. */
  virtual HRESULT WINAPI SetParameter(const char *name, const char *value) = 0;
  /* Method 4: the prompt for the parameters `names` (zero-terminated
   * names ended by an extra zero), owned by `owner`; the answer, strings
   * "name=value" each ended by a zero, goes into `answer`, which holds
   * kCompanionAnswerBytes bytes. */
  virtual HRESULT WINAPI ShowPrompt(HWND owner, const char *names, char *answer) = 0;
};

/* Bytes of the prompt's answer buffer. */
inline constexpr DWORD kCompanionAnswerBytes = 1024;

}  // namespace pdrv

#endif /* PDRV_CORE_COMPANION_IDS_H */
