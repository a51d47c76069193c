# fuzz.cmake - fuzz targets beside the code they exercise.
#
# A library's fuzz target is one line in its CMakeLists.txt and a folder:
#
#   pl_fuzz(ini fuzz/ini.cpp LIBS kernel32)
#
# fuzz/ini.cpp defines LLVMFuzzerTestOneInput, a thin entry over the real
# code; fuzz/ini/ holds its corpus: seeds of real input and every input a
# fuzzer ever crashed on, kept so it never comes back.  SEEDS names further
# seed folders made at build time (with DEPENDS, the targets that make
# them); INCLUDES, private include folders of the entry; FUZZ_FLAGS,
# libFuzzer flags of the target's fuzzing runs; CORPUS, another corpus
# folder than fuzz/NAME.  The entry has a
# fresh machine root of its own (platform/testsupport/fuzz.h).
#
# In the normal trees (and the sanitizer tree) the entry is linked with a
# replay main into fuzz_NAME_replay, and the CTest test fuzz_replay.NAME
# runs every input of the corpus through it.  In the fuzz tree (PL_FUZZ,
# clang) the entry is linked with libFuzzer into bin/fuzz_NAME; `make fuzz` runs every
# target listed in bin/fuzz_targets.txt (scripts/fuzz.sh).
define_property(GLOBAL PROPERTY PL_FUZZ_TARGETS BRIEF_DOCS "fuzz targets" FULL_DOCS "name and corpus folders")
if(PL_FUZZ)
  add_custom_target(fuzz_all)
endif()

function(pl_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "LIBS;SEEDS;DEPENDS;INCLUDES;FUZZ_FLAGS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
  if(F_CORPUS)
    get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "pl_fuzz(${name}): no corpus folder ${corpus}")
  endif()
  set(dirs ${corpus} ${F_SEEDS})
  set(exe fuzz_${name})
  if(PL_FUZZ)
    add_executable(${exe} ${F_UNPARSED_ARGUMENTS})
    target_link_libraries(${exe} PRIVATE pl_fuzzsupport ${F_LIBS})
    target_include_directories(${exe} PRIVATE ${F_INCLUDES})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${exe})
    if(F_DEPENDS)
      add_dependencies(fuzz_all ${F_DEPENDS})
    endif()
    list(JOIN dirs " " line)
    list(JOIN F_FUZZ_FLAGS "," flags)
    if(flags STREQUAL "")
      set(flags "-")
    endif()
    set_property(GLOBAL APPEND PROPERTY PL_FUZZ_TARGETS "${exe} ${flags} ${line}")
  else()
    add_executable(${exe}_replay ${F_UNPARSED_ARGUMENTS})
    target_link_libraries(${exe}_replay PRIVATE pl_fuzzreplay ${F_LIBS})
    target_include_directories(${exe}_replay PRIVATE ${F_INCLUDES})
    if(F_DEPENDS)
      add_dependencies(${exe}_replay ${F_DEPENDS})
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND ${exe}_replay ${dirs})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
  endif()
endfunction()

# bin/fuzz_targets.txt: one "name flags corpus-folder..." line per target
# (flags comma-separated, "-" for none).
function(pl_write_fuzz_list)
  if(PL_FUZZ)
    get_property(t GLOBAL PROPERTY PL_FUZZ_TARGETS)
    list(JOIN t "\n" text)
    file(GENERATE OUTPUT ${PL_BIN_DIR}/fuzz_targets.txt CONTENT "${text}\n")
  endif()
endfunction()
