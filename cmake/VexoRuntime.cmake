# The scoring-pipeline runtime: a library of its own (no engine dependency:
# framekit, the pipeline's generated records, libxgboost, libzip, ICU and
# protobuf) and the program vexo-runtime.
file(GLOB_RECURSE VEXO_RUNTIME_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vexo_runtime/*.cpp)
list(FILTER VEXO_RUNTIME_SOURCES EXCLUDE REGEX "/src/vexo_runtime/program/")
# Static: a program or test that also links the engine then holds one copy
# of the records (the engine exports them), as protobuf requires.
add_library(vexo_runtime STATIC ${VEXO_RUNTIME_SOURCES})
vennel_unity_later(vexo_runtime ${PROJECT_SOURCE_DIR}/src)
target_include_directories(vexo_runtime PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(vexo_runtime SYSTEM PRIVATE ${XGBOOST_INCLUDE_DIR})
target_link_libraries(vexo_runtime
  PUBLIC framekit vexo_proto
  PRIVATE ${XGBOOST_LIBRARY} ${LIBZIP_LIBRARY} ICU::uc ICU::i18n nlohmann_json::nlohmann_json fmt::fmt)

add_executable(vexo-runtime ${PROJECT_SOURCE_DIR}/src/vexo_runtime/program/main.cpp)
target_link_libraries(vexo-runtime PRIVATE vexo_runtime)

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
