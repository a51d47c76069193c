/*
 * qvrender_calls.cpp - every back-end function the stand-in does not
 * draw with: journaled, faulted as its data file says, and answered 0
 * for a live job (1 without one).  The functions the stand-in implements
 * (qvrender.cpp) take the place of these.
 */
#include "standin.h"

#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {
template <typename R>
R Generic(const char *name) {
  if constexpr (std::is_pointer_v<R>) {
    return R();
  } else {
    qvrender::Job *job = qvrender::CurrentJob();
    if (!job) return 1;
    return qvrender::Called(job, name) ? 1 : 0;
  }
}
}  // namespace

extern "C" {
#define QV_GENERIC(slot, name, result, params) \
  PLAPI __attribute__((weak)) result WINAPI name params { return Generic<result>(#name); }
KR_FUNCTIONS(QV_GENERIC)
#undef QV_GENERIC
}
