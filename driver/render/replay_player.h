/*
 * replay_player.h - what the replay of a stored page needs of the
 * display-list player: dl_Play plays the page data from the channel's
 * read position up to the next page record (where chan_ReadStored
 * answers 0) into the render back end.
 *
 * player_seam.cpp holds a weak default of it that plays the page's own
 * operations (show page, end page), enough for pages recorded without
 * drawing; the display-list player's own definition takes its place.
 */
#ifndef PDRV_RENDER_REPLAY_PLAYER_H
#define PDRV_RENDER_REPLAY_PLAYER_H

#include "job.h"
#include "wintypes.h"

namespace pdrv {

/* 0 when the data ended between operations; negative on failure. */
int dl_Play(OutputChannel *channel, DWORD chunk, BYTE *buffer);

}  // namespace pdrv

#endif /* PDRV_RENDER_REPLAY_PLAYER_H */
