// Fuzz entry: one stored page of any bytes read back as the replay reads
// it.  The input's first four bytes are the page's first-record offset
// (little-endian, 0xFFFFFFFF for none), the rest its run; the page is
// recorded into a fresh page store and then walked: display-list data up
// to each boundary, each record's header and data, until the end of the
// page or the first refusal.  Nothing may crash, loop, read outside the
// page or leave the store's file or record behind.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "channel.h"
#include "fuzz.h"
#include "kernel32.h"
#include "pl/le.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pdrv;
  if (size < 4 || size > (1u << 20)) return 0;
  OutputChannel *c = chan_Create(nullptr);
  if (!c) return 0;
  if (chan_OpenStore(c, 0, kPageRowSize, 1) == 0 && chan_BeginStoredPage(c, 0) == 0) {
    chan_StoreRaw(c, DWORD(size - 4), data + 4);
    const DWORD first = pl_get32(data);
    c->cursor.firstRecord = first;
    chan_EndStoredPage(c);
    if (chan_OpenStoredPage(c, 0) == 0) {
      std::vector<BYTE> piece(65536);
      for (int steps = 0; steps < 100000; ++steps) {
        int n;
        while ((n = chan_ReadStored(c, 1024, piece.data())) > 0) {
        }
        if (n < 0) break;
        PageRecordHeader h{};
        if (chan_NextRecord(c, &h) != 0) break;
        if (chan_RecordLength(h.kind) != int(h.length)) break;
        if (chan_ReadRecordData(c, h.length, piece.data()) != h.length) break;
      }
    }
  }
  chan_Destroy(c);
  return 0;
}
