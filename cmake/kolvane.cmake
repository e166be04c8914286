# Build helpers shared by every directory.

# Sources of directories for the current target: *.cpp without tests and
# fuzzers, without the other platform's files.
function(kolvane_sources out dirs)
  set(src)
  foreach(dir ${dirs})
    file(GLOB dir_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND src ${dir_src})
  endforeach()
  list(FILTER src EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  if(WIN32)
    list(FILTER src EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER src EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${out} ${src} PARENT_SCOPE)
endfunction()

# One test binary per library, from the *_test.cpp files of its directories,
# run as one ctest test (under Wine each process start costs more than the
# tests inside). `limit` is ctest's time limit in seconds: about three times
# what the program takes on a loaded two-core machine, and more than its
# watchdog's limit for one test beyond that, so that a hang is named by the
# watchdog rather than cut short by ctest. With SHARDED the program is run
# by kolvane_test_shard in parts instead; with NATIVE_SHARDED only in the
# native build.
function(kolvane_tests name dirs lib limit)
  cmake_parse_arguments(PARSE_ARGV 4 arg "SHARDED;NATIVE_SHARDED" "" "")
  set(src)
  foreach(dir ${dirs})
    file(GLOB dir_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
    if(WIN32)
      list(FILTER dir_src EXCLUDE REGEX "_posix_test\\.cpp$")
    else()
      list(FILTER dir_src EXCLUDE REGEX "_win_test\\.cpp$")
    endif()
    list(APPEND src ${dir_src})
  endforeach()
  if(NOT src)
    return()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${lib} GTest::gtest GTest::gmock kolvane_test_main)
  # A test program compiles as one unit. Apart, each test unit spent most of
  # its time on what they all share (GoogleTest's and the JSON library's
  # templates, instantiated and sanitized again in every unit): a sanitized
  # folder built as one took about half the time, and core_tests as one unit
  # rather than one per folder took 209 s of CPU against 325 s natively and
  # 100 s against 186 s in the Windows build (about 2 GB at most, natively).
  # So each test file keeps its helpers in a namespace named after the file
  # (`namespace files_tests { namespace { ... } }`), where they are found
  # before any other file's.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_definitions(${name} PRIVATE KOLVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kolvane_warnings(${name})
  kolvane_test_code(${name})
  if(arg_SHARDED OR (arg_NATIVE_SHARDED AND NOT WIN32))
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
  if(NOT WIN32)
    # The tests name their scratch folders, so two checkouts tested side by
    # side on one machine would meet in one /tmp and remove each other's files.
    # Each build keeps them in a folder of its own.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT TMPDIR=${CMAKE_BINARY_DIR}/test-tmp)
  endif()
endfunction()

# One part of a test program as a ctest test of its own, PROGRAM.PART: the
# tests that the GoogleTest filter names, within `limit` seconds, holding
# the ctest resource locks named after it (none: it may run beside anything).
function(kolvane_test_shard program part filter limit)
  add_test(NAME ${program}.${part} COMMAND ${program} --gtest_brief=1 "--gtest_filter=${filter}")
  set_tests_properties(${program}.${part} PROPERTIES TIMEOUT ${limit})
  if(NOT WIN32)
    # parts of one program run at once: each keeps its scratch folders apart
    set(scratch ${CMAKE_BINARY_DIR}/test-tmp/${program}.${part})
    file(MAKE_DIRECTORY ${scratch})
    set_tests_properties(${program}.${part} PROPERTIES ENVIRONMENT TMPDIR=${scratch})
  endif()
  if(ARGN)
    set_tests_properties(${program}.${part} PROPERTIES RESOURCE_LOCK "${ARGN}")
  endif()
endfunction()

# Test code is compiled for a quick build rather than quick code: in the
# Windows build -Og, where the release flags' -Os spent most of a test unit's
# compile time optimizing test bodies that run once (the products' libraries
# keep -Os). The sanitized native build keeps its debugging level.
function(kolvane_test_code target)
  if(WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()

function(kolvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # GCC 12 reports "const char*" + std::string as an overlapping memcpy at -O2 (a false positive).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A link inside the private include folder.
function(kolvane_link_include name target)
  file(MAKE_DIRECTORY ${KOLVANE_GEN}/include)
  file(CREATE_LINK ${target} ${KOLVANE_GEN}/include/${name} SYMBOLIC)
endfunction()

# A text file as a C++ constant `extern const char NAME[]`.
function(kolvane_embed_text file name out)
  file(READ ${file} text)
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated from ${file}.
extern const char ${name}[];
const char ${name}[] = R\"kolvane_text(${text})kolvane_text\";
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

# The product libraries compile their units in batches, as each test program
# does as a whole: apart, most units spent most of their time on the same
# headers (the JSON library's templates above all). By default a library is
# one batch: the four libraries took 141 s of CPU against 207 s in batches of
# eight natively, and 99 s against 148 s in the Windows build (under 1.1 GB
# for one unit). So file-local helpers of one library need names of their
# own. KOLVANE_UNITY=OFF compiles every unit apart.
option(KOLVANE_UNITY "Compile the product libraries' units in batches" ON)
set(KOLVANE_UNITY_BATCH 0 CACHE STRING "Units in one batch of a product library (0: all)")
# The JSON value model's header, and the JSON library under it, precompiled
# once for all the product libraries of the Windows build, where it took
# their CPU time in batches from 114 s to 94 s (in the sanitized native build
# the code, not the header, takes the time: 157 s against 161 s). Only where
# no compiler cache is in front of the compiler (a clean build, as CI's): a
# cache already keeps whole units, and it would not keep those that read a
# precompiled header.
if(CMAKE_CXX_COMPILER_LAUNCHER OR NOT WIN32)
  set(kolvane_pch_default OFF)
else()
  set(kolvane_pch_default ON)
endif()
option(KOLVANE_PCH "Precompile core/script/value.h for the product libraries" ${kolvane_pch_default})
function(kolvane_product_units target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${KOLVANE_UNITY}
                        UNITY_BUILD_BATCH_SIZE ${KOLVANE_UNITY_BATCH})
  if(KOLVANE_PCH)
    if(target STREQUAL kolvane_core)
      target_precompile_headers(kolvane_core PRIVATE ${CMAKE_SOURCE_DIR}/core/script/value.h)
    else()
      target_precompile_headers(${target} REUSE_FROM kolvane_core)
    endif()
  endif()
endfunction()

# A static library of the given sources over `dep`; an interface library
# while the directory has no sources yet.
function(kolvane_library name sources dep)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${dep})
    kolvane_warnings(${name})
    kolvane_product_units(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${dep})
  endif()
endfunction()

# The step types of the catalog file as a C++ table, so that the dispatcher
# and the summaries can be checked against the one list while compiling.
function(kolvane_step_type_table file out)
  file(READ ${file} json)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  set(rows "")
  foreach(i RANGE ${last})
    string(JSON type GET "${json}" ${i} type)
    string(JSON cat GET "${json}" ${i} cat)
    string(JSON block ERROR_VARIABLE no_block GET "${json}" ${i} block)
    if(no_block)
      set(block "")
    endif()
    # Every row says whether its steps may wait, so that a new type cannot
    # leave it to a default.
    string(JSON wait_kind ERROR_VARIABLE no_wait TYPE "${json}" ${i} mayWait)
    if(no_wait OR NOT wait_kind STREQUAL "BOOLEAN")
      message(FATAL_ERROR "${file}: the step type ${type} has no true or false \"mayWait\"")
    endif()
    string(JSON may_wait GET "${json}" ${i} mayWait)
    if(may_wait)
      set(may_wait true)
    else()
      set(may_wait false)
    endif()
    string(APPEND rows "    {\"${type}\", \"${cat}\", \"${block}\", ${may_wait}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated from ${file}: the step types in catalog order.
#pragma once

#include <string_view>

namespace kolvane {

struct StepTypeRow {
  std::string_view type;
  std::string_view cat;
  std::string_view block;  // \"if\", \"loop\" or empty
  bool may_wait;           // whether a step may wait on the outside world
};

inline constexpr StepTypeRow kStepTypeRows[] = {
${rows}};

}  // namespace kolvane
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
