# The standalone scoring package's Python side: the extension `_vennel`
# (the engine's scoring of a stored model and the HTTP server), and the
# target `scorer_template`, which gathers in <build>/templates/vennel_scorer
# what every package is built from: build.sh, the file templates, the run
# scripts, and the `vennel` and `framekit` wheels (built offline with pip).

pybind11_add_module(_vennel MODULE NO_EXTRAS ${PROJECT_SOURCE_DIR}/src/pyvennel/module.cpp)
target_link_libraries(_vennel PRIVATE vennelcore framekit httpserve)
# The wheel holds the engine's libraries beside the extension.
set_target_properties(_vennel PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "\$ORIGIN"
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/pyvennel)
target_link_options(_vennel PRIVATE -Wl,--no-as-needed)

set(VENNEL_SCORER_DIR ${PROJECT_BINARY_DIR}/templates/vennel_scorer)
set(VENNEL_SCORER_SRC ${PROJECT_SOURCE_DIR}/templates/vennel_scorer)
file(GLOB VENNEL_SCORER_FILES CONFIGURE_DEPENDS
  ${VENNEL_SCORER_SRC}/build.sh ${VENNEL_SCORER_SRC}/build_lumex.sh ${VENNEL_SCORER_SRC}/pack_zip.py
  ${VENNEL_SCORER_SRC}/scoring-pipeline/*
  ${VENNEL_SCORER_SRC}/scoring-pipeline-lumex/* ${VENNEL_SCORER_SRC}/static/*)
file(GLOB VENNEL_PYVENNEL_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/pyvennel/python/*/*.py ${PROJECT_SOURCE_DIR}/src/pyvennel/*.py
  ${PROJECT_SOURCE_DIR}/src/pyvennel/make_wheels.sh)
set(VENNEL_WHEELS_STAMP ${PROJECT_BINARY_DIR}/pyvennel/wheels.stamp)
add_custom_command(OUTPUT ${VENNEL_WHEELS_STAMP}
  COMMAND bash ${PROJECT_SOURCE_DIR}/src/pyvennel/make_wheels.sh ${PROJECT_SOURCE_DIR}/src/pyvennel
          $<TARGET_FILE:_vennel> $<TARGET_FILE:vennelcore> $<TARGET_FILE:framekit> $<TARGET_FILE:lumex>
          $<TARGET_FILE:vennel_torch> $<TARGET_FILE:vennel> $<TARGET_FILE:vexo-runtime>
          ${PROJECT_BINARY_DIR}/pyvennel/stage ${VENNEL_SCORER_DIR}/scoring-pipeline ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E touch ${VENNEL_WHEELS_STAMP}
  DEPENDS _vennel vennelcore framekit lumex vennel_torch vennel vexo-runtime ${VENNEL_PYVENNEL_FILES}
  COMMENT "Building the scoring package's vennel and framekit wheels"
  VERBATIM)
set(VENNEL_TEMPLATES_STAMP ${PROJECT_BINARY_DIR}/pyvennel/templates.stamp)
add_custom_command(OUTPUT ${VENNEL_TEMPLATES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VENNEL_SCORER_DIR}/scoring-pipeline
          ${VENNEL_SCORER_DIR}/scoring-pipeline-lumex ${VENNEL_SCORER_DIR}/static
  COMMAND ${CMAKE_COMMAND} -E copy ${VENNEL_SCORER_SRC}/build.sh ${VENNEL_SCORER_SRC}/build_lumex.sh
          ${VENNEL_SCORER_SRC}/pack_zip.py ${VENNEL_SCORER_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VENNEL_SCORER_SRC}/scoring-pipeline-lumex
          ${VENNEL_SCORER_DIR}/scoring-pipeline-lumex
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VENNEL_SCORER_SRC}/scoring-pipeline ${VENNEL_SCORER_DIR}/scoring-pipeline
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VENNEL_SCORER_SRC}/static ${VENNEL_SCORER_DIR}/static
  COMMAND ${CMAKE_COMMAND} -E touch ${VENNEL_TEMPLATES_STAMP}
  DEPENDS ${VENNEL_SCORER_FILES}
  COMMENT "Gathering the scorer templates"
  VERBATIM)
add_custom_target(scorer_template ALL DEPENDS ${VENNEL_WHEELS_STAMP} ${VENNEL_TEMPLATES_STAMP})
foreach(t test_scoring test_cli)
  if(TARGET ${t})
    add_dependencies(${t} scorer_template)
  endif()
endforeach()

# A test of the package's Python code, run by the system's Python with its
# ResourceWarnings as errors: a test script under tests/pyvennel and its
# arguments.
function(vennel_python_test name script)
  add_test(NAME ${name}
           COMMAND ${VENNEL_SYSTEM_PYTHON} -W error::ResourceWarning ${PROJECT_SOURCE_DIR}/tests/pyvennel/${script}
                   ${ARGN})
endfunction()

# The Thrift TCP server's limits, on loopback, with the system's Python and
# its thrift package (where it has one).
find_program(VENNEL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VENNEL_SYSTEM_PYTHON)
  execute_process(COMMAND ${VENNEL_SYSTEM_PYTHON} -c "import thrift" RESULT_VARIABLE VENNEL_PYTHON_THRIFT
                  OUTPUT_QUIET ERROR_QUIET)
  if(VENNEL_PYTHON_THRIFT EQUAL 0)
    vennel_python_test(thrift_tcp_server_limits thrift_server_test.py
                       ${PROJECT_SOURCE_DIR}/src/pyvennel/python/vennel/thrift_server.py)
    # The reader of a call's records, on code the thrift compiler makes.
    find_program(VENNEL_THRIFT_COMPILER thrift)
    if(VENNEL_THRIFT_COMPILER)
      vennel_python_test(thrift_tcp_server_field_types thrift_rows_test.py
                         ${PROJECT_SOURCE_DIR}/src/pyvennel/python/vennel ${VENNEL_THRIFT_COMPILER})
    endif()
  endif()
  # The package's frame library reads a CSV as the engine does.
  execute_process(COMMAND ${VENNEL_SYSTEM_PYTHON} -c "import pandas" RESULT_VARIABLE VENNEL_PYTHON_PANDAS
                  OUTPUT_QUIET ERROR_QUIET)
  if(VENNEL_PYTHON_PANDAS EQUAL 0)
    vennel_python_test(scoring_framekit_fread framekit_fread_test.py ${PROJECT_SOURCE_DIR}/src/pyvennel/python)
  endif()
  vennel_python_test(scoring_row_batches row_batches_test.py
                     ${PROJECT_SOURCE_DIR}/src/pyvennel/python/vennel/row_batches.py)
  vennel_python_test(scoring_http_requests rpc_test.py ${PROJECT_SOURCE_DIR}/src/pyvennel/python/vennel/rpc.py)
endif()
