# Precompiled gtest for the test binaries.
#
# Every test file includes <gtest/gtest.h>, and parsing it (with the standard
# headers it pulls in) is about 2 CPU-s of every test file's compile. The header is
# compiled once and every test file is compiled with it loaded, the way
# `-include` would: no test file sees a name it did not already see through
# its own include of gtest.
#
# GCC uses a precompiled header only when the compile's flags are those the
# header was built with, as far as they affect it (-fPIE, optimisation, the
# sanitizers, -fopenmp); the test binaries share those flags, so one header
# serves them all (built by a small program of its own), and a binary built with
# OpenMP gets one of its own. A header that cannot be used is otherwise
# skipped and the text header read instead; CMake compiles with
# -Winvalid-pch, so that is a warning, and an error under -Werror.
# Measured (GCC 12, RelWithDebInfo, ccache off, 51 test files of four
# binaries): 424 CPU-s without, 369 with (13 % less, about 1.1 CPU-s a file);
# in batches of eight, 194 and 186 (4 %), since a batch parses gtest once.
#
# ccache caches these compiles only with `sloppiness=pch_defines,time_macros`,
# so the PCH'd targets run ccache with that setting in the environment; it
# then serves the header and the test files from the cache across checkouts.
# GCC writes a different header each time it builds one, so the test files
# hit only against a header the cache itself served: a header rebuilt with
# the cache off makes their next compiles miss once.
option(VENNEL_PCH "Compile the test binaries with a precompiled gtest" ON)

# The engine's precompiled standard headers and fmt.
#
# Nearly every engine file includes fmt (through core/errors.h) and a handful
# of standard headers; parsing them is about 2 CPU-s of a compile that takes
# 4 to 15. With VENNEL_ENGINE_PCH on, the engine's object libraries compile
# with them precompiled, loaded ahead of each file as `-include` would; no project
# header is among them, so an edit of the engine rebuilds the header never.
# Measured (as the test binaries' header): 48 engine files 332 CPU-s without,
# 251 with (24 %); in batches, 40 files 77 and 66 (14 %).
# A file compiled so sees these headers' names without including them, and
# its generated code may differ in order and inlining (the same behaviour,
# but the optimiser's warnings may differ, and the program's bytes), so it is
# on by default for the test build (RelWithDebInfo) only; the release
# program, whose outputs are compared byte for byte, and the sanitizer
# builds compile as before.
set(_vennel_engine_pch_default OFF)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT VENNEL_TSAN AND NOT VENNEL_SANITIZE)
  set(_vennel_engine_pch_default ON)
endif()
option(VENNEL_ENGINE_PCH "Compile the engine with precompiled standard headers and fmt" ${_vennel_engine_pch_default})
set(VENNEL_ENGINE_PCH_HEADERS
  <algorithm> <chrono> <cmath> <filesystem> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <string> <unordered_map> <utility> <vector> <fmt/format.h>)

# Test sources that do not include gtest themselves (helper programs' tasks,
# servers, engine files built into a test binary) are compiled as they are.
function(_vennel_pch_skip_non_tests target)
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    string(FIND "${src}" "${PROJECT_BINARY_DIR}/unity/" batch)
    if(src MATCHES "\\.cpp$" AND NOT src MATCHES "(_test|/test_main)\\.cpp$" AND NOT batch EQUAL 0)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Runs the compiles of a target with a precompiled header through ccache with
# the setting ccache needs for them.
function(_vennel_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# The engine's object library, and the interpretation library's, which is
# compiled as the engine is.
function(_vennel_engine_pch)
  if(NOT VENNEL_ENGINE_PCH OR NOT TARGET vennelcore_obj)
    return()
  endif()
  foreach(t vennelcore_obj lumex_obj)
    if(NOT TARGET ${t})
      continue()
    endif()
    # Files generated into the build (embedded data) are compiled as they are.
    get_target_property(sources ${t} SOURCES)
    foreach(src ${sources})
      string(FIND "${src}" "${PROJECT_SOURCE_DIR}/src/" in_src)
      string(FIND "${src}" "${PROJECT_BINARY_DIR}/unity/" batch)
      if(src MATCHES "\\.cpp$" AND NOT in_src EQUAL 0 AND NOT batch EQUAL 0)
        set_source_files_properties(${src} TARGET_DIRECTORY ${t}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    _vennel_pch_launcher(${t})
    # GCC 12 reports -Warray-bounds inside std::string's move and operator+
    # (its char_traits::copy of a short string) where no bound is passed:
    # the known false positive of that release, which the header's other
    # inlining brought out in three files (metrics/average.cpp,
    # metrics/confusion.cpp, vexo/ops/count_vectorizer_op.cpp; each now builds
    # its string in place). It stays a warning in these targets, as
    # -Wrestrict does everywhere (VennelOptions.cmake).
    if(VENNEL_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${t} PRIVATE -Wno-error=array-bounds)
    endif()
    if(t STREQUAL "vennelcore_obj")
      target_precompile_headers(${t} PRIVATE ${VENNEL_ENGINE_PCH_HEADERS})
    else()
      target_precompile_headers(${t} REUSE_FROM vennelcore_obj)
    endif()
  endforeach()
endfunction()

# Called once every target is defined.
function(vennel_pch)
  _vennel_engine_pch()
  _vennel_test_pch()
endfunction()

function(_vennel_test_pch)
  if(NOT VENNEL_PCH)
    return()
  endif()
  get_property(all DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(tests "")
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^test_" AND type STREQUAL "EXECUTABLE")
      list(APPEND tests ${t})
    endif()
  endforeach()
  if(NOT tests)
    return()
  endif()
  # The header is built by a small program of its own, compiled as the test
  # binaries are (their options, from the first of them), so that no test
  # binary waits for another to build.
  list(GET tests 0 first)
  get_target_property(options ${first} COMPILE_OPTIONS)
  set(main ${PROJECT_BINARY_DIR}/tests/pch_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(vennel_test_pch ${main})
  target_compile_options(vennel_test_pch PRIVATE ${options})
  target_link_libraries(vennel_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(vennel_test_pch PRIVATE <gtest/gtest.h>)
  _vennel_pch_launcher(vennel_test_pch)
  foreach(t ${tests})
    _vennel_pch_skip_non_tests(${t})
    _vennel_pch_launcher(${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    if("OpenMP::OpenMP_CXX" IN_LIST libs)
      # -fopenmp defines _OPENMP, which gtest's header tests.
      target_precompile_headers(${t} PRIVATE <gtest/gtest.h>)
    else()
      target_precompile_headers(${t} REUSE_FROM vennel_test_pch)
    endif()
  endforeach()
endfunction()
