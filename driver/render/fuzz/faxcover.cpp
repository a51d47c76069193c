// Fuzz entry: a fax destination list of any bytes as the escape hands it
// on (checked, then each destination's record laid out), or a
// destination record of any bytes with cover items of any values after
// it, laid out as the cover's texts.  Nothing may crash or read outside
// the input; every item holds a terminated text of at most 127 ANSI
// bytes, and there are never more items than their room.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fax.h"
#include "faxjob.h"
#include "fuzz.h"
#include "kernel32.h"

namespace {

void Check(const BYTE *record, const pdrv::FaxCoverRecord &cover, const pdrv::FaxSenderRecord &sender) {
  using namespace pdrv;
  CoverTextItem items[kCoverItemsMax];
  int count = -1;
  if (!job_LayoutCoverText(record, &cover, &sender, items, &count)) return;
  if (count < 0 || count > kCoverItemsMax) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    size_t n = 0;
    while (n < 129 && items[i].text[n]) ++n;
    if (n == 129) __builtin_trap();
    char ansi[512];
    const int bytes = WideCharToMultiByte(CP_ACP, 0, items[i].text, int(n), ansi, sizeof ansi, nullptr, nullptr);
    if (bytes > kCoverLineBytes) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pdrv;
  if (size > (1u << 17)) return 0;
  WORD count = 0;
  if (BYTE *list = fax_LoadDestinationList(nullptr, nullptr, DWORD(size), data, &count)) {
    /* A list the check accepted: every destination's record within it. */
    const FaxCoverRecord cover{};
    const FaxSenderRecord sender{};
    BYTE record[kFaxRecordSize];
    for (DWORD i = 0; i <= count; ++i) {
      if (fax_RecordOf(list, count, i, record) == 0) Check(record, cover, sender);
      else if (i < count) __builtin_trap();
    }
    fax_FreeDestinationList(list);
    return 0;
  }
  std::vector<BYTE> record(kFaxRecordSize, 0);
  memcpy(record.data(), data, size < kFaxRecordSize ? size : kFaxRecordSize);
  const uint8_t *rest = size > kFaxRecordSize ? data + kFaxRecordSize : nullptr;
  const size_t left = size > kFaxRecordSize ? size - kFaxRecordSize : 0;
  /* The cover and sender records from what follows (as raw fields). */
  FaxCoverRecord cover{};
  FaxSenderRecord sender{};
  const size_t coverBytes = offsetof(FaxCoverRecord, strings);
  if (rest) memcpy(&cover, rest, left < coverBytes ? left : coverBytes);
  const size_t senderAt = coverBytes, senderBytes = sizeof sender;
  if (left > senderAt) memcpy(&sender, rest + senderAt, left - senderAt < senderBytes ? left - senderAt : senderBytes);
  /* The records' texts end inside their fields, as the item reads make them. */
  cover.title[5] = cover.recipient[29] = 0;
  for (auto &s : cover.sender) s[209] = 0;
  sender.prefixA[6] = sender.prefixB[6] = 0;
  cover.strings = nullptr;
  Check(record.data(), cover, sender);
  return 0;
}
