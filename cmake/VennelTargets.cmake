include(GoogleTest)

# An OBJECT library from every .cpp below DIR; linked by the shipped library
# and by the test binaries alike.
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
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${root}/*_test.cpp)
  set(dirs "")
  foreach(src ${test_sources})
    get_filename_component(d ${src} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    get_filename_component(mod ${d} NAME)
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    set(target test_${mod})
    add_executable(${target} ${srcs})
    if(d MATCHES "/tests/framekit")
      # framekit stands below the engine and is tested on its own.
      target_link_libraries(${target} PRIVATE framekit GTest::gtest GTest::gtest_main GTest::gmock)
    else()
      target_link_libraries(${target} PRIVATE vennelcore GTest::gtest GTest::gtest_main GTest::gmock)
    endif()
    # Shared test helpers are included rooted at tests/ ("vennelcore/logging/logging_test_util.h").
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      VENNEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      VENNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VENNEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      PROPERTIES LABELS unit
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
