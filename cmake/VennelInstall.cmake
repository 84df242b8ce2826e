# The programs the README's commands start, the project's libraries and the
# data the programs read, as `cmake --install <build> --prefix P` lays them
# out: programs in P/bin, libraries in P/lib, templates in P/share/vennel.
#
# Every shipped program and library finds the project's libraries relative
# to itself, in the build tree and under any prefix alike, so the one search
# path is linked in at build time and nothing is rewritten on install:
# "$ORIGIN" (the build directory, where programs and libraries lie
# together; the scoring package's wheel, which holds them in one folder;
# P/lib for the libraries) and "$ORIGIN/../lib" (P/bin for the programs).
# Debian's libraries come from the system's search path. vexo-runtime and
# forkwell link none of the project's shared libraries and need no search
# path. The programs find their data the same way (system/program_files.h):
# P/share/vennel beside P/bin, <build>/templates beside <build>/vennel.
file(RELATIVE_PATH VENNEL_LIB_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(framekit vennelcore lumex vennel_torch PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "\$ORIGIN")
set_target_properties(vennel interp-backend PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "\$ORIGIN:\$ORIGIN/${VENNEL_LIB_FROM_PROGRAM}")
set_target_properties(vexo-runtime forkwell PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "")

install(TARGETS vennel interp-backend forkwell vexo-runtime
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS framekit vennelcore lumex vennel_torch
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/templates/vennel_reportgen
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vennel)
# The scorer templates as the build gathers them (ScorerTemplate.cmake,
# ScoringPackage.cmake): the vexo pipeline's runtime and README, the
# scoring package's scripts, file templates and wheels.
install(DIRECTORY ${PROJECT_BINARY_DIR}/templates/vennel_scorer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vennel
        USE_SOURCE_PERMISSIONS)
