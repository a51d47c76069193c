# sanitize.cmake - the instrumented trees.
#
# PL_SANITIZE (a -fsanitize list, empty in the normal trees) builds every
# target with those sanitizers, stopping at the first report
# (-fno-sanitize-recover=all); the "sanitize" preset sets address,undefined
# with leak detection on in its test preset.  PL_FUZZ builds the fuzz
# targets of cmake/fuzz.cmake: every target is instrumented for coverage
# (-fsanitize=fuzzer-no-link) and the fuzz programs link libFuzzer; the
# "fuzz" preset uses clang for it.
set(PL_SANITIZE "" CACHE STRING "sanitizers of every target (-fsanitize list); empty: none")
option(PL_FUZZ "build the fuzz targets with libFuzzer (clang)" OFF)

set(_pl_san "${PL_SANITIZE}")
if(PL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PL_FUZZ needs clang (the fuzz preset sets it)")
  endif()
  if(_pl_san STREQUAL "")
    set(_pl_san "address,undefined")
  endif()
endif()

if(NOT _pl_san STREQUAL "")
  # -Wno-error: the normal trees gate every warning.  Instrumentation adds
  # paths that GCC's flow-based warnings (-Wstringop-overflow,
  # -Wmaybe-uninitialized) misread, as GCC's manual warns against combining
  # -Werror with sanitizers; and the fuzz tree's clang warns in its own way.
  add_compile_options(-fsanitize=${_pl_san} -fno-sanitize-recover=all -fno-omit-frame-pointer -Wno-error)
  add_link_options(-fsanitize=${_pl_san})
endif()
if(PL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
