# pl.cmake - the few functions every CMakeLists.txt of the project uses.
#
# Every module (shared library, plug-in or program) is written to one folder
# of the tree, bin/, with the file name Windows would give it less the
# extension: a shared library NAME becomes bin/NAME.so, a program bin/NAME.
# Modules find each other there by $ORIGIN, both in the build tree and once
# tools/machine has copied them into a machine root's system folder.
include(GoogleTest)

set(PL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PL_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PL_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH "\$ORIGIN")
set(CMAKE_INSTALL_RPATH "\$ORIGIN")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# pl_shared_library(NAME SOURCES...): a module loadable by LoadLibrary("NAME.dll").
function(pl_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  # In the fuzz tree the sanitizer and coverage runtimes are linked into the
  # fuzz program only, and a module binds to them when it is loaded.
  if(NOT PL_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  pl_register_module(library ${name})
endfunction()

# pl_program(NAME SOURCES...): a program started by CreateProcess("NAME.exe").
function(pl_program name)
  add_executable(${name} ${ARGN})
  pl_register_module(program ${name})
endfunction()

# pl_test(NAME SOURCES... [LIBS lib...]): a GoogleTest program whose every
# case CTest runs as its own process, each in a fresh machine root (the test
# main of platform/testsupport creates and removes it).
function(pl_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE pl_testmain ${T_LIBS} GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS "unit")
endfunction()

# Every module is listed in bin/modules.txt (one "kind name file" line
# each), from which tools/machine installs a build into a machine root.
define_property(GLOBAL PROPERTY PL_MODULES BRIEF_DOCS "modules of the tree" FULL_DOCS "kind:name pairs")
function(pl_register_module kind name)
  set_property(GLOBAL APPEND PROPERTY PL_MODULES "${kind} ${name} $<TARGET_FILE_NAME:${name}>")
endfunction()
function(pl_write_module_list)
  get_property(mods GLOBAL PROPERTY PL_MODULES)
  list(JOIN mods "\n" text)
  file(GENERATE OUTPUT ${PL_BIN_DIR}/modules.txt CONTENT "${text}\n")
endfunction()

# pl_bench(NAME SOURCES... [LIBS lib...]): a Google Benchmark program.
function(pl_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# pl_add_resources(TARGET FILE.rc): compiles the module's resource script
# with plrc into a C++ source of the target (one script per module; it may
# #include others).  Headers the script includes and the files it names are
# dependencies.  A program exports the directory's symbol so the loader can
# find it through GetModuleHandle(NULL).
function(pl_add_resources target rcfile)
  get_filename_component(src ${rcfile} ABSOLUTE)
  get_filename_component(stem ${rcfile} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_rc.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND $<TARGET_FILE:plrc> -I ${CMAKE_CURRENT_SOURCE_DIR} -I ${PROJECT_SOURCE_DIR}/platform/include
            -o ${out} -d ${out}.d ${src}
    DEPENDS plrc ${src}
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${rcfile} of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=pl_resource_directory)
  endif()
endfunction()
