/*
 * msgtable.cpp - message tables of modules (RT_MESSAGETABLE), as
 * FormatMessage reads them with FORMAT_MESSAGE_FROM_HMODULE.
 *
 * A module's messages are resource 1 of type RT_MESSAGETABLE, one per
 * language, laid out as MESSAGE_RESOURCE_DATA (little-endian):
 *
 *   u32 number of blocks
 *   blocks   u32 lowest id, u32 highest id, u32 offset of the block's first
 *            entry from the start of the resource
 *   entries  u16 length of the entry in bytes (header included, a multiple
 *            of 4), u16 flags (kAnsi, kUnicode, kUtf8), the text with its
 *            NUL, padding; the entries of one block follow each other in
 *            id order
 *
 * The resource compiler (tools/rc) writes UTF-16 entries; tables with ANSI
 * or UTF-8 entries are read too.  The table is a module's data, so every
 * count and offset is checked against the resource's size before use.
 */
#include <string>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/le.h"
#include "pl/msgtable.h"
#include "pl/utf.h"

namespace {

/* Entry flags. */
constexpr uint16_t kAnsi = 0x0000;    /* text in the ANSI code page  */
constexpr uint16_t kUnicode = 0x0001; /* UTF-16LE text               */
constexpr uint16_t kUtf8 = 0x0002;    /* UTF-8 text                  */
/* Bytes of a block record. */
constexpr uint32_t kBlockSize = 12;
/* Bytes of an entry's header (length and flags). */
constexpr uint32_t kEntryHeader = 4;

/* Finds messageId in the table p[0..size).  Answers ERROR_SUCCESS with the
 * text, ERROR_MR_MID_NOT_FOUND when no block holds it, or
 * ERROR_RESOURCE_DATA_NOT_FOUND when the table is damaged on the way. */
DWORD Lookup(const unsigned char *p, DWORD size, DWORD messageId, std::u16string *text) {
  if (size < 4) {
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  uint32_t blocks = pl_get32(p);
  if (blocks > (size - 4) / kBlockSize) {
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    const unsigned char *rec = p + 4 + b * kBlockSize;
    uint32_t low = pl_get32(rec), high = pl_get32(rec + 4), off = pl_get32(rec + 8);
    if (messageId < low || messageId > high) {
      continue;
    }
    /* Walk the entries of the block up to the one asked for. */
    for (uint32_t id = low;; ++id) {
      if (off > size || size - off < kEntryHeader) {
        return ERROR_RESOURCE_DATA_NOT_FOUND;
      }
      uint32_t len = pl_get16(p + off), flags = pl_get16(p + off + 2);
      if (len < kEntryHeader || len > size - off) {
        return ERROR_RESOURCE_DATA_NOT_FOUND;
      }
      if (id != messageId) {
        off += len;
        continue;
      }
      const unsigned char *t = p + off + kEntryHeader;
      uint32_t bytes = len - kEntryHeader;
      text->clear();
      if (flags == kUnicode) {
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
          char16_t c = static_cast<char16_t>(pl_get16(t + i));
          if (!c) {
            break;
          }
          *text += c;
        }
      } else if (flags == kAnsi || flags == kUtf8) {
        uint32_t n = 0;
        while (n < bytes && t[n]) {
          ++n;
        }
        std::string_view s(reinterpret_cast<const char *>(t), n);
        *text = flags == kUtf8 ? pl::Utf8ToUtf16(s) : pl::AnsiToWide(s);
      } else {
        return ERROR_RESOURCE_DATA_NOT_FOUND;
      }
      return ERROR_SUCCESS;
    }
  }
  return ERROR_MR_MID_NOT_FOUND;
}

}  // namespace

namespace pl {

DWORD ModuleMessage(HMODULE module, DWORD messageId, DWORD languageId, std::u16string *text) {
  text->clear();
  if (languageId > 0xFFFF) {
    return ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  DWORD saved = GetLastError();
  HRSRC r = FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), static_cast<WORD>(languageId));
  DWORD err = GetLastError();
  SetLastError(saved);
  if (!r) {
    /* A module without resources or without table 1 has no messages. */
    if (err == ERROR_RESOURCE_DATA_NOT_FOUND || err == ERROR_RESOURCE_NAME_NOT_FOUND) {
      err = ERROR_RESOURCE_TYPE_NOT_FOUND;
    }
    return err;
  }
  const unsigned char *p = static_cast<const unsigned char *>(LockResource(LoadResource(module, r)));
  if (!p) {
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  return Lookup(p, SizeofResource(module, r), messageId, text);
}

}  // namespace pl
