/*
 * player_seam.cpp - the least of the display-list player the replay
 * needs (replay_player.h), as a weak default: the page's show and end
 * operations.  The display-list player's dl_Play takes its place.
 */
#include "backend.h"
#include "recorder.h"
#include "replay_player.h"

namespace pdrv {

__attribute__((weak)) int dl_Play(OutputChannel *channel, DWORD, BYTE *) {
  if (!channel) return -1;
  for (;;) {
    BYTE op[2];
    const int n = chan_ReadStored(channel, 2, op);
    if (n == 0) return 0;
    if (n != 2) return n < 0 ? -1 : -3;
    const WORD code = WORD((op[0] << 8) | op[1]);
    int r;
    if (code == DlOp('F', 'B')) r = be_ShowPage(channel);
    else if (code == DlOp('E', 'D')) r = be_EndPage(channel);
    else return -3;
    if (r != 0) return -4;
  }
}

}  // namespace pdrv
