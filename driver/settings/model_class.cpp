/*
 * model_class.cpp - the model class of a description and the class-2
 * mode of a job (model_class.h).
 */
#include "model_class.h"

#include "ddd_query.h"
#include "item_access.h"

namespace pdrv {
namespace {
constexpr WORD kItemJobType = 334; /* job type: 5 a fax job */
constexpr UINT64 kFaxJobType = 5;
}  // namespace

int ddd_GetModelClassOf(DddFile *primary) {
  if (!primary || !primary->isLoaded) return 0;
  BYTE b = 0xFF;
  if (ddd_ReadHeaderValue(primary, kModelClassEntry, 1, 0, &b) != kDddOk || b > 3) return 0;
  return int(b) + 1;
}

int ddd_GetModelClass(DriverContext *context) { return context ? ddd_GetModelClassOf(&context->primary) : 0; }

BOOL ddd_IsModelClass3or4(DriverContext *context) {
  const int c = ddd_GetModelClass(context);
  return c == 3 || c == 4;
}

BOOL ddm_IsClass2Mode(DriverContext *context, const DEVMODEW *devmode) {
  const int c = ddd_GetModelClass(context);
  if (c == 2) return TRUE;
  if (c != 4) return FALSE;
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  if (ddm_GetItem(kItemJobType, devmode, nullptr, &type, &size, &value) != 0) return FALSE;
  return value == kFaxJobType;
}

}  // namespace pdrv
