/*
 * rule_derive.h - the output item (266): never chosen by the user, it
 * follows from the finishing and output items and is derived again
 * whenever a whole settings set is validated.
 */
#ifndef PDRV_RULE_DERIVE_H
#define PDRV_RULE_DERIVE_H

#include "rule_engine.h"

namespace pdrv {

/* The inputs of the mapping, each as read. */
struct OutputSettings {
  UINT32 a; /* item 4359, its low byte: the output kind of the model */
  UINT32 b; /* item 444: the finisher's output                      */
  UINT32 c; /* item 4098                                             */
  UINT32 d; /* item 331                                              */
  UINT32 e; /* item 320                                              */
  UINT32 f; /* item 321                                              */
  UINT32 g; /* item 465 = 2 (with device feature 45), else item 1328 */
  UINT32 h; /* item 448                                              */
  UINT32 k; /* item 4126                                             */
};

/* rule_ReadOutputSettings: the inputs from the blocks.  1, or 0 for a
 * missing argument, a context without printer or a failed read. */
int rule_ReadOutputSettings(DriverContext *context, DEVMODEW *settings, BYTE *printerData, OutputSettings *out);

/* rule_MapOutputCode: the value of item 266 for `in` into *value.  1, or
 * 0 for a missing argument (the blocks are not read). */
int rule_MapOutputCode(DEVMODEW *settings, BYTE *printerData, const OutputSettings *in, WORD *value);

/* rule_DeriveOutputItem: item 266 derived again and written when it
 * differs.  `change->value` must point at room for one 16-bit value; on
 * return the change holds 266, the item's type and the derived value.
 * 1 done, 0 on any failure (266 then unchanged). */
int rule_DeriveOutputItem(DriverContext *context, DEVMODEW *settings, BYTE *printerData, ItemChange *change);

}  // namespace pdrv

#endif /* PDRV_RULE_DERIVE_H */
