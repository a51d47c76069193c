/*
 * displaylist.cpp - fuzz entry of recorded pages (the display list read
 * back from the page store): any bytes are played in chunks of the
 * input's first byte (1-64) or 1024 to a back end that only journals;
 * the play ends with one of its results, never reads past the page and
 * leaves no counted allocation behind.
 */
#include <stddef.h>
#include <stdint.h>

#include <stdlib.h>

#include <vector>

#include "dl_player.h"
#include "fake_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const DWORD chunk = data[0] & 0x40 ? 1024 : DWORD(data[0] & 0x3F) + 1;
  static KrFunctionTable table = fakebe::Table();
  static KrPathBlock path{};
  static KrColorBlock colour{};
  pdrv::BackEndState state{};
  state.functions = &table;
  state.handle = reinterpret_cast<KR_HANDLE>(&table);
  state.path = &path;
  state.colour = &colour;
  pdrv::OutputChannel channel;
  channel.mode = pdrv::kChannelDirect;
  channel.backEnd = &state;
  channel.store.assign(data + 1, data + size);
  fakebe::J() = fakebe::Journal{};
  std::vector<BYTE> buffer(chunk);
  const int r = pdrv::dl_Play(&channel, chunk, buffer.data());
  if ((r != 0 && r != -1 && r != -3 && r != -4) || channel.readPosition > channel.store.size() ||
      channel.backEndAllocations != 0)
    abort();
  return 0;
}
