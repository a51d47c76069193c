/*
 * model_class.h - the model class of a description: what kind of device
 * the model is (classes 1-4 from the class byte of header entry 23), and
 * the class-2 mode of a job (a class-2 model, or a class-4 model printing
 * a fax job).
 *
 * Both driver libraries carry these (they are in the reader's sources);
 * the job mode reads its item through item_access.h.
 */
#ifndef PDRV_MODEL_CLASS_H
#define PDRV_MODEL_CLASS_H

#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

inline constexpr WORD kModelClassEntry = 23; /* header entry: one byte, 0-3 */

/* ddd_GetModelClassOf: the class of a loaded primary description: class
 * byte 0, 1, 2, 3 gives 1, 2, 3, 4; any other byte, a missing entry or a
 * file that is not loaded gives 0. */
int ddd_GetModelClassOf(DddFile *primary);
/* ddd_GetModelClass: the same for a driver context (0 for null). */
int ddd_GetModelClass(DriverContext *context);
/* ddd_IsModelClass3or4: true for classes 3 and 4. */
BOOL ddd_IsModelClass3or4(DriverContext *context);
/* ddm_IsClass2Mode: true for class 2, or for class 4 when item 334 of
 * `devmode` reads 5 (false when that read fails). */
BOOL ddm_IsClass2Mode(DriverContext *context, const DEVMODEW *devmode);

}  // namespace pdrv

#endif /* PDRV_MODEL_CLASS_H */
