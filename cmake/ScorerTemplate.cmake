# The runtime environment the vexo pipeline build copies into every
# "vexo.zip": the program vexo-runtime and its README, gathered in
# templates/vennel_scorer/vexo-pipeline/ of the build tree. Tests and runs
# from the build tree point VENNEL_SCORER_TEMPLATE_DIR at
# <build>/templates/vennel_scorer.
set(VENNEL_SCORER_TEMPLATE ${PROJECT_BINARY_DIR}/templates/vennel_scorer/vexo-pipeline)
add_custom_command(TARGET vexo-runtime POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VENNEL_SCORER_TEMPLATE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vexo-runtime> ${VENNEL_SCORER_TEMPLATE}/vexo-runtime
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/templates/vennel_scorer/vexo-pipeline/README
          ${VENNEL_SCORER_TEMPLATE}/README)
foreach(t test_scoring test_experiment test_cli)
  if(TARGET ${t})
    add_dependencies(${t} vexo-runtime)
  endif()
endforeach()
