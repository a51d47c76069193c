/*
 * pwd_replies.cpp - fuzz entry of what the watcher reads from others:
 * the first byte picks the reader.
 *   0: a DNET answer (the provider's bytes) into a redirection;
 *   1: a spooler job list (document and user names, statuses) into the
 *      SpoolerQueue value: records of {status byte, document length,
 *      user length, UTF-16 text};
 *   2: a group's PDD_PrinterNames (a multi-string) into its names.
 */
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "pwd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t which = data[0];
  ++data;
  --size;
  if (which % 3 == 2) {
    std::vector<char> buf(data, data + size);
    size_t used = 0;
    for (const std::string &n : pwd::pwd_MultiNames(buf.data(), buf.size())) {
      used += n.size() + 1;
      if (n.empty() || n.find('\0') != std::string::npos || used > size + 1) {
        __builtin_trap();
      }
    }
    return 0;
  }
  if (which % 3 == 0) {
    std::vector<char> buf(data, data + size);
    const std::string a = pwd::pwd_DnetAnswer(buf.data(), buf.size());
    if (a.size() > 127 || a == "NO") {
      __builtin_trap();
    }
    return 0;
  }
  std::vector<std::u16string> texts;
  std::vector<DWORD> statuses;
  size_t i = 0;
  while (i + 3 <= size && texts.size() < 240) {
    const DWORD status = data[i] & 1 ? JOB_STATUS_PRINTED : 0;
    const size_t dl = data[i + 1] * 2u, ul = data[i + 2];
    i += 3;
    std::u16string doc, user;
    for (size_t k = 0; k < dl && i + 1 < size; ++k, i += 2) {
      doc += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    for (size_t k = 0; k < ul && i + 1 < size; ++k, i += 2) {
      user += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    texts.push_back(doc);
    texts.push_back(user);
    statuses.push_back(status);
  }
  std::vector<JOB_INFO_1W> jobs(statuses.size());
  for (size_t j = 0; j < jobs.size(); ++j) {
    jobs[j].JobId = static_cast<DWORD>(j + 1);
    jobs[j].pDocument = texts[2 * j].data();
    jobs[j].pUserName = texts[2 * j + 1].data();
    jobs[j].Status = statuses[j];
  }
  DWORD listed = 0;
  const std::vector<BYTE> v = pwd::pwd_BuildQueue(jobs.data(), static_cast<DWORD>(jobs.size()), &listed);
  if (listed > 50 || v.size() != 4 + listed * sizeof(SpoolerQueueEntryA)) {
    __builtin_trap();
  }
  for (DWORD r = 0; r < listed; ++r) {
    SpoolerQueueEntryA row;
    std::memcpy(&row, v.data() + 4 + r * sizeof row, sizeof row);
    if (row.document[sizeof row.document - 1] != 0 || row.user[sizeof row.user - 1] != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
