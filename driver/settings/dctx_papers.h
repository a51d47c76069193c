/*
 * dctx_papers.h - the driver context's paper answers under the names the
 * defaults code was written against; they are driver_context.h's.
 */
#ifndef PDRV_DCTX_PAPERS_H
#define PDRV_DCTX_PAPERS_H

#include "driver_context.h"

namespace pdrv {

inline constexpr int kPaperByCode = kDctxByCode; /* the paper code          */
inline constexpr int kPaperBySize = kDctxBySize; /* the first size pair     */
inline constexpr int kPaperByName = kDctxByName; /* the paper's name        */

}  // namespace pdrv

#endif /* PDRV_DCTX_PAPERS_H */
