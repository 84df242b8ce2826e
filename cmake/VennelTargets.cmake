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
  foreach(src ${test_sources})
    get_filename_component(d ${src} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  # Sub-folders of these test folders join their parent's binary
  # (tests/vennelcore/transformers/lags -> test_transformers).
  set(joining_parents transformers)
  set(mods "")
  foreach(d ${dirs})
    get_filename_component(mod ${d} NAME)
    get_filename_component(parent ${d} DIRECTORY)
    get_filename_component(parent ${parent} NAME)
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    if(parent IN_LIST joining_parents)
      set(mod ${parent})
      get_filename_component(d ${d} DIRECTORY)
    endif()
    list(APPEND mod_srcs_${mod} ${srcs})
    list(APPEND mods ${mod})
    set(mod_dir_${mod} ${d})
  endforeach()
  list(REMOVE_DUPLICATES mods)
  foreach(mod ${mods})
    set(d ${mod_dir_${mod}})
    set(srcs ${mod_srcs_${mod}})
    list(REMOVE_DUPLICATES srcs)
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
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      PROPERTIES LABELS unit
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
