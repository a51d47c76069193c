/*
 * dl_player.h - the display list's opcode table and its player.
 *
 * The table holds the 72 opcodes of the display list, each with its
 * group letter, its second letter, its operand layout, whether the
 * recorder writes it or only the player knows it, and its player
 * handler; the player's three dispatch levels (group, slot, check) are
 * built from it, and the tests read it.
 *
 * dl_Play reads one recorded page from the channel's page-store read
 * position to the end of its data and turns every record back into the
 * back-end call the recorder would have made in direct mode.  Results:
 * 0 the data ended between records (or after a lone group letter); -3 an
 * unknown opcode, data ending inside a record's operands, or a record
 * whose length cannot be one the recorder wrote (a negative length, a
 * glyph record shorter than its header or above the largest glyph
 * record); -4 a handler failed otherwise (a back-end failure, an opcode
 * the player cannot replay); -1 the page store could not be read.
 */
#ifndef PDRV_RENDER_DL_PLAYER_H
#define PDRV_RENDER_DL_PLAYER_H

#include "job.h"
#include "wintypes.h"

namespace pdrv {

/* The reader of one dl_Play call (on the caller's stack). */
struct DisplayListReader {
  BYTE *buffer;           /* the read buffer                                  */
  DWORD size;             /* valid bytes in it                                */
  DWORD position;         /* next byte to read                                */
  DWORD chunk;            /* bytes asked for at each refill                   */
  OutputChannel *channel; /* whose page store is read                         */
  int status;             /* 0 reading, -2 data exhausted, -1 read error      */
};

/* A handler: operand bytes consumed (informational), or a negative
 * value: -1 failure, kDlCorrupt a record no recorder writes. */
typedef int (*DlHandler)(OutputChannel *c, DisplayListReader *r);
inline constexpr int kDlCorrupt = -3;

/* One opcode.  Layout letters, in order: b uint8, w uint16, s int16,
 * i int32, f f32, c a colour of the kind read just before it; '*'
 * marks a variable part the handler reads (counts, runs, tails). */
struct DlOpcode {
  char group;          /* 'A'-'F'                                   */
  char name;           /* the second byte                           */
  const char *layout;  /* fixed operands, '*' for a variable part   */
  bool recorded;       /* written by the recorder (else player only) */
  DlHandler handler;
};

inline constexpr int kDlOpcodeCount = 72;
/* The table, in group order. */
const DlOpcode *dl_Opcodes();
/* The opcode of two bytes, or null for an unknown one (the three
 * dispatch levels: group, slot, check). */
const DlOpcode *dl_FindOpcode(BYTE group, BYTE name);

/* The largest glyph record the text output writes: a bitmap glyph of
 * 2040 x 65535 pixels (255 bytes a row) with its 22-byte header. */
inline constexpr DWORD kDlMaxGlyphRecord = ((255u * 65535u + 25u) & ~3u);

/* Plays the page data (see the head of this file).  chunk > 0. */
int dl_Play(OutputChannel *channel, DWORD chunk, BYTE *buffer);

/* Reader primitives: 0, or -1 when the data ran out or could not be
 * read (the status says which). */
int dl_ReadU8(DisplayListReader *r, BYTE *out);
int dl_ReadU16(DisplayListReader *r, WORD *out);
int dl_ReadU32(DisplayListReader *r, DWORD *out);
int dl_ReadRgb(DisplayListReader *r, DWORD *out);
int dl_ReadGray(DisplayListReader *r, DWORD *out);
int dl_ReadBytes(DisplayListReader *r, BYTE *destination, DWORD n);
int dl_ReadU16Array(DisplayListReader *r, WORD *destination, DWORD n);
/* The variable-length signed integer of the span records: the bytes it
 * used, or -1. */
int dl_ReadVarInt(DisplayListReader *r, INT32 *out);
int dl_ReadVarTriple(DisplayListReader *r, INT32 out[3]);

}  // namespace pdrv

#endif /* PDRV_RENDER_DL_PLAYER_H */
