# Precompiled gtest for the test binaries.
#
# Every test file includes <gtest/gtest.h>, and parsing it (with the standard
# headers it pulls in) is most of a small test file's compile. The header is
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
#
# ccache caches these compiles only with `sloppiness=pch_defines,time_macros`,
# so the PCH'd targets run ccache with that setting in the environment; it
# then serves the header and the test files from the cache across checkouts.
option(VENNEL_PCH "Compile the test binaries with a precompiled gtest" ON)

# Test sources that do not include gtest themselves (helper programs' tasks,
# servers, engine files built into a test binary) are compiled as they are.
function(_vennel_pch_skip_non_tests target)
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    if(src MATCHES "\\.cpp$" AND NOT src MATCHES "(_test|/test_main)\\.cpp$"
       AND NOT src MATCHES "^${PROJECT_BINARY_DIR}/unity/")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Runs the test binaries' compiles through ccache with the setting it needs
# for precompiled headers.
function(_vennel_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

function(vennel_test_pch)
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
