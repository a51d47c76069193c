/*
 * sample_model.h - the sample model's description pair as a dddb::Model.
 */
#ifndef QVSAMPLE_MODEL_H
#define QVSAMPLE_MODEL_H

#include "dddbuild.h"

namespace qvsample {

/* File names of the pair and of the model's resource module. */
inline constexpr const char *kPrimaryName = "QV4200.DDD";
inline constexpr const char *kChainedName = "QV4200X.DDD";

/* The sample model (format 0x1600, primary and chained file). */
dddb::Model SampleModel();
/* A 32 x 32 icon picture as a bitmap file of 4 or 8 bits per pixel. */
dddb::Bytes SampleBitmapFile(int bits);

}  // namespace qvsample

#endif /* QVSAMPLE_MODEL_H */
