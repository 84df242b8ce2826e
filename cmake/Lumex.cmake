# lumex: the interpretation library, a shared library of its own on top of the
# engine (explainers, their data types and persistence). Nothing of the
# engine includes it.
vennel_object_library(lumex_obj src/lumex)
target_link_libraries(lumex_obj PUBLIC vennelcore)
target_include_directories(lumex_obj PUBLIC ${PROJECT_SOURCE_DIR}/src)
add_library(lumex SHARED)
target_link_libraries(lumex PRIVATE lumex_obj PUBLIC vennelcore)
target_link_options(lumex PRIVATE -Wl,--no-undefined)
set_target_properties(lumex PROPERTIES JOB_POOL_LINK vennel_library_link)

if(TARGET test_lumex)
  target_link_libraries(test_lumex PRIVATE lumex)
  # The backend tests start the stand-in from beside the test program.
  add_dependencies(test_lumex interp-backend)
  # The whole library's tests under one name `ctest -R lumex` finds.
  add_test(NAME lumex_library COMMAND test_lumex WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(lumex_library PROPERTIES LABELS unit)
endif()
