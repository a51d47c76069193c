/*
 * b64.h - base64 text and the password scrambler.
 *
 * Passwords and access codes among the settings are never stored in the
 * clear: their bytes are XORed with the 4-byte key of scramble_key.h and
 * the result base64-encoded (RFC 4648 alphabet, "=" padding), so the
 * stored form is printable text that fits a text item.  Every routine
 * answers 0 on success, -1 for a null data, output or output-length
 * pointer, -2 for a data length or capacity of 0 or less, -3 when the
 * output capacity is too small; the output length goes to *outLength.
 * Pure code (static library pdrv_b64, both trees).
 */
#ifndef PDRV_B64_H
#define PDRV_B64_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

inline constexpr int kB64Ok = 0;          /* success                       */
inline constexpr int kB64NullPointer = -1; /* data, output or length null   */
inline constexpr int kB64BadLength = -2;  /* length or capacity 0 or less  */
inline constexpr int kB64NoRoom = -3;     /* output capacity too small     */

/* b64_Scramble: XORs `length` bytes of `data` with the key into `out`
 * (which may be `data`).  Whole groups of 4 are checked against the
 * capacity one by one, the 1-3 last bytes once together; a group that
 * does not fit stops with -3 and *outLength = bytes written so far.
 * Scrambling twice gives the data back. */
int b64_Scramble(const BYTE *data, int length, BYTE *out, int *outLength, int capacity);

/* b64_Encode: base64 text of `length` bytes, 4 * ceil(length / 3)
 * characters, no terminating zero (-3 when the capacity is below that). */
int b64_Encode(const BYTE *data, int length, char *out, int *outLength, int capacity);

/* b64_Decode: the bytes of base64 text.  Reads at most `length` bytes of
 * `text`: its end counts as a terminating zero.  Whitespace (b64_IsSpace)
 * between characters is skipped, "=" ends the data; characters outside
 * the alphabet (bytes of 128 and above included) enter as the value 255.
 * The capacity must hold 3 * ((length + 3) / 4) bytes (else -3). */
int b64_Decode(const char *text, int length, BYTE *out, int *outLength, int capacity);

/* b64_IsSpace: true for bytes 9-13 and 32. */
BOOL b64_IsSpace(BYTE c);

/* b64_Wipe: zeroes `n` bytes at `p` in a way the compiler keeps, for
 * clear-text and scrambled work copies before they are given up. */
void b64_Wipe(void *p, size_t n);

}  // namespace pdrv

#endif /* PDRV_B64_H */
