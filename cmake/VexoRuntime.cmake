# The scoring-pipeline runtime: a library of its own (no engine dependency:
# framekit, the pipeline's generated records, libxgboost, libzip, ICU and
# protobuf) and the program vexo-runtime.
file(GLOB_RECURSE VEXO_RUNTIME_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vexo_runtime/*.cpp)
list(FILTER VEXO_RUNTIME_SOURCES EXCLUDE REGEX "/src/vexo_runtime/program/")
# The objects are compiled once, against framekit's headers only (framekit_obj
# linked from an object library passes on its usage, not its objects).
add_library(vexo_runtime_obj OBJECT ${VEXO_RUNTIME_SOURCES})
vennel_unity_later(vexo_runtime_obj ${PROJECT_SOURCE_DIR}/src)
target_include_directories(vexo_runtime_obj PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(vexo_runtime_obj SYSTEM PRIVATE ${XGBOOST_INCLUDE_DIR})
target_link_libraries(vexo_runtime_obj
  PUBLIC framekit_obj vexo_proto
  PRIVATE ${XGBOOST_LIBRARY} ${LIBZIP_LIBRARY} ICU::uc ICU::i18n nlohmann_json::nlohmann_json fmt::fmt)
# Static, on the shared framekit: a test that also links the engine then
# holds one copy of the records (the engine exports them), as protobuf
# requires, and one framekit.
add_library(vexo_runtime STATIC)
target_link_libraries(vexo_runtime PRIVATE vexo_runtime_obj PUBLIC framekit vexo_proto)

# The program holds all of the project's code it runs (framekit included),
# and only Debian's libraries stay shared, so the copy in every vexo.zip runs
# on a host without the build tree (the archive's README names the packages).
add_executable(vexo-runtime ${PROJECT_SOURCE_DIR}/src/vexo_runtime/program/main.cpp)
target_link_libraries(vexo-runtime PRIVATE vexo_runtime_obj framekit_static vexo_proto)

if(TARGET test_vexo_runtime)
  target_link_libraries(test_vexo_runtime PRIVATE vexo_runtime)
  add_dependencies(test_vexo_runtime vexo-runtime)
  # The catalogue's contract with the runtime, under a name `ctest -R vexo` finds.
  add_test(NAME vexo_runtime_kernel_for_every_op_class
           COMMAND test_vexo_runtime --gtest_filter=VexoRuntimeCatalogue.*
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(vexo_runtime_kernel_for_every_op_class PROPERTIES LABELS unit)
endif()

# The exporters' tests call the parity check (tests/vexo_runtime/check_export.h),
# which runs the runtime on their exports.
foreach(t test_vexo test_transformers test_models test_ensemble test_experiment)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE vexo_runtime)
  endif()
endforeach()
