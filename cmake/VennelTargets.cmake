include(GoogleTest)

# An OBJECT library from every .cpp below DIR; its shared library (framekit,
# vennelcore) is the one target that links the objects.
function(vennel_object_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} OBJECT ${sources})
endfunction()

# tests/framekit -> test_framekit, tests/vennelcore/core -> test_core, ...
# Each binary holds only its own tests and links the shared libraries (framekit,
# and the engine for every folder but framekit's). Tests that need
# an outside service carry the label "service"; the rest are "unit".
function(vennel_test_binaries root)
  # The paths the tests need are in a generated header, not on the command
  # line, so that a compile of any other test hits the compiler cache from
  # another checkout.
  configure_file(${root}/test_paths.h.in ${PROJECT_BINARY_DIR}/tests/test_paths.h @ONLY)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${root}/*_test.cpp)
  set(dirs "")
  # The tests of the transformers' sub-folders join the transformers binary.
  set(joined_dirs "/tests/vennelcore/transformers")
  foreach(src ${test_sources})
    get_filename_component(d ${src} DIRECTORY)
    foreach(j ${joined_dirs})
      string(REGEX REPLACE "(${j})/.*$" "\\1" d "${d}")
    endforeach()
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    get_filename_component(mod ${d} NAME)
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    foreach(j ${joined_dirs})
      if(d MATCHES "${j}$")
        file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${d}/*.cpp)
      endif()
    endforeach()
    set(target test_${mod})
    add_executable(${target} ${srcs})
    if(d MATCHES "/tests/framekit")
      # framekit stands below the engine and is tested on its own.
      target_link_libraries(${target} PRIVATE framekit GTest::gtest GTest::gtest_main GTest::gmock)
    else()
      target_link_libraries(${target} PRIVATE vennelcore GTest::gtest GTest::gtest_main GTest::gmock)
    endif()
    # Shared test helpers are included rooted at tests/ ("vennelcore/logging/logging_test_util.h");
    # "test_paths.h" comes from the build tree.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_BINARY_DIR}/tests)
    # Test code is glue around the engine: compiled for debugging (-Og) rather
    # than speed. That takes about 40 % off each test's compile; the engine
    # keeps the build type's flags. Debug builds (the sanitizers') keep -O0.
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
    if(target IN_LIST VENNEL_SERVICE_TEST_BINARIES)
      # Suites named "Service..." start servers of their own on 127.0.0.1.
      gtest_discover_tests(${target}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        TEST_FILTER "-Service*"
        PROPERTIES LABELS unit
        DISCOVERY_TIMEOUT 60)
      gtest_discover_tests(${target}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        TEST_FILTER "Service*"
        PROPERTIES LABELS service
        DISCOVERY_TIMEOUT 60)
    else()
      gtest_discover_tests(${target}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        PROPERTIES LABELS unit
        DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
