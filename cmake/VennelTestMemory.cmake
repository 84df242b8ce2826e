# Memory of the tests under AddressSanitizer. There each process of a test
# takes 0.6-1.0 GB (shadow memory, quarantine, the instrumented engine), and an
# experiment starts a worker per core: one command-line experiment on 15 cores
# peaked at 12.7 GB over 17 processes (ctest -j 5, 2026-12), so a few of them
# side by side exhaust any host. Two rules keep `make asan` within the host
# at any -j:
# - the experiments of the sanitizer run take at most VENNEL_SANITIZE_CORES
#   cores (TORVANE_MAX_CORES in their environment), so their worker count no
#   longer follows the host;
# - every test holds its memory as a ctest resource ("memory", in units of
#   100 MB): the build writes test_resources.json with the host's memory less
#   room for the rest (VENNEL_SANITIZE_TEST_ROOM_MB; raise it on a shared
#   host), and `make asan` passes it with --resource-spec-file, so tests
#   start only while their budgets fit, whatever -j says. A budget larger
#   than the file holds is cut to the whole file: that test runs alone.
# ctest starts the tests of larger budgets first (COST): a large test waiting
# for room behind small ones would otherwise start only when the small tests
# around it happen to leave enough free, and the largest would run one by one
# at the end of the run.
# Peak PSS of a test's whole process tree, measured under ASan on 15 cores
# (experiments at 4) in the build at -O0 -g: median 0.9 GB, ordinary tests at
# most 3.4 GB (a network fit, three GPU probes, the forkwell service),
# command-line experiments 6.3 GB in the median and 10.6 GB at most (8-12
# processes). The build at -O1 -g1 takes much less (a whole run, 2026-12-28):
# median 0.27 GB, command-line experiments 2.3 GB in the median and 5.1 GB at
# most; the budgets of the largest tests follow those figures with a margin.
set(VENNEL_SANITIZE_CORES 4 CACHE STRING "Cores an experiment of the sanitizer test run may use")
set(_vennel_test_memory_unit_mb 100)
set(VENNEL_SANITIZE_TEST_ROOM_MB 2000 CACHE STRING
  "Memory (MB) the sanitizer test run leaves to the rest of the host")

# binary | tests (a regex on the test name) | MB | experiments (1: limited
# cores) | Python (1: the test runs the scoring package or the on-demand
# scorers, i.e. a Python interpreter over the instrumented extension; 2: no
# interpreter, but the test leaks on purpose, see its row; 3: not run under
# ASan, see its row).
# The tests that run Python keep the host's cores: the engine inside the
# interpreter would announce a TORVANE_ setting on the output they read.
# The first row that matches a test gives its budget. Experiment suites
# (their tests take seconds even in the plain build) get an experiment's
# budget, the other tests of those binaries a small worker pool's.
set(VENNEL_SANITIZE_TEST_MEMORY
  # The scoring package's own servers, Python interpreters over the
  # instrumented extension with the runtimes preloaded, never answered there
  # (curl waited 28 minutes on the HTTP server); make test runs them.
  "test_cli | ^CliScoringPackage\\. | 1200 | 0 | 3"
  "test_scoring | ^ScoringTestRunPackage\\. | 1200 | 0 | 3"
  "test_cli | ^Cli\\.ThreadCountsFollowTheCpus | 1500 | 0 | 0"
  # 2.9 GB at most at -O1 (11 processes; 7.9 GB at -O0).
  "test_cli | ^(LumexFrameCli|LumexCli|CliReportLumex)\\. | 4500 | 0 | 1"
  # 5.1 GB at -O1 (9 processes).
  "test_cli | ^(CliVexo|CliInstall)\\. | 7500 | 1 | 0"
  # 2.5 GB at most at -O1.
  "test_cli | . | 4000 | 1 | 0"
  "test_scoring | ^ScoringTestRun | 8000 | 0 | 1"
  "test_ondemand | ^OndemandEnvironmentTest\\. | 8000 | 0 | 1"
  # Builds a population for each selection strategy: 15 processes at 4 cores,
  # 5.4 GB at -O1 (14.6 GB at -O0).
  "test_experiment | ^FeatselExperiment\\.featselEachStrategyBuildsItsPopulation$ | 8000 | 1 | 0"
  "test_experiment | ^(Rundriver|RundriverTime|RundriverLagSplits|Runpresets|FinalPipeline|FeatselExperiment|Overfitting|DataChecks|BackendTuningTest|TuningDriverTest|EvolutionSearchRun|Tuning[A-Za-z]*Run)\\. | 6000 | 1 | 0"
  # Probes the GPUs in children and runs experiments: 4.9 GB measured.
  "test_experiment | ^GpuSwitch\\. | 5000 | 1 | 0"
  "test_evolution | ^(FeatselRun|ScorePopulationTest)\\. | 6000 | 1 | 0"
  "test_ensemble | ^(EnsembleExportTest|SmartSampling|StackedEnsembleTest|StackedFit)\\. | 6000 | 1 | 0"
  # Predicts the fold means in workers and in process: 1.76 GB over 7
  # processes, above the small pools' budget.
  "test_ensemble | ^FoldPredictTest\\.FoldMeansPerBaseModelInInputOrderInWorkersAndInProcess$ | 2500 | 1 | 0"
  "test_interpretation | ^(ExperimentModeTest|ScoringStepTest)\\. | 6000 | 1 | 0"
  "test_lumex | ^(ReportFinalModel|lumex_library)\\. | 6000 | 1 | 0"
  "test_scoring | ^(ScoringPackageJob|VexoBuild)\\. | 6000 | 1 | 0"
  "test_worker | ^(ServiceEndToEnd|ServiceNodes?)\\. | 6000 | 1 | 0"
  "test_experiment | . | 1500 | 1 | 0"
  "test_evolution | . | 1500 | 1 | 0"
  "test_ensemble | . | 1500 | 1 | 0"
  "test_interpretation | . | 1500 | 1 | 0"
  "test_lumex | . | 1500 | 1 | 0"
  "test_scoring | . | 1500 | 1 | 0"
  "test_ondemand | . | 1500 | 1 | 0"
  "test_worker | . | 1500 | 1 | 0"
  "test_report | . | 2500 | 0 | 0"
  # Builds a pipeline that holds its own writer, to see it refused: a cycle of
  # shared pointers, which stays allocated when the test ends.
  "test_vexo | ^SaveVexo\\.APipelineThatRunsItselfIsRefused$ | 1200 | 0 | 2"
  "test_vennel_torch | . | 3500 | 0 | 0"
  "test_gpu | . | 3500 | 0 | 0"
  "test_forkwell | . | 3000 | 0 | 0"
  "test_pools | . | 3000 | 0 | 0"
  "* | . | 1200 | 0 | 0")

# Writes the resource file and a test include, read after the discovered
# tests, that gives every test of the binaries in TARGETS its budget (and the
# experiments their cores). Only the sanitizer build has them.
function(vennel_test_memory targets)
  if(NOT VENNEL_SANITIZE)
    return()
  endif()
  math(EXPR slots "(${VENNEL_HOST_MEMORY_MB} - ${VENNEL_SANITIZE_TEST_ROOM_MB}) / ${_vennel_test_memory_unit_mb}")
  if(slots LESS 1)
    message(FATAL_ERROR "VENNEL_SANITIZE_TEST_ROOM_MB (${VENNEL_SANITIZE_TEST_ROOM_MB}) leaves no memory for the tests of a ${VENNEL_HOST_MEMORY_MB} MB host")
  endif()
  # An uninstrumented interpreter that loads the instrumented extension needs
  # the sanitizer runtimes loaded first; its own allocations at exit are not
  # the engine's leaks, so those tests run without leak detection.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_vennel_sanitizer_runtimes "${asan_runtime} ${ubsan_runtime}")
  file(WRITE ${PROJECT_BINARY_DIR}/test_resources.json
    "{\"version\": {\"major\": 1, \"minor\": 0},\n"
    " \"local\": [{\"memory\": [{\"id\": \"0\", \"slots\": ${slots}}]}]}\n")
  set(script "# Generated by cmake/VennelTestMemory.cmake.\n")
  foreach(target ${targets})
    set(rows "")
    foreach(row ${VENNEL_SANITIZE_TEST_MEMORY})
      string(REPLACE " | " ";" f "${row}")
      list(GET f 0 binary)
      if(binary STREQUAL target OR binary STREQUAL "*")
        list(GET f 1 pattern)
        string(REPLACE "\\" "\\\\" pattern "${pattern}")
        list(GET f 2 mb)
        list(GET f 3 limited)
        list(GET f 4 python)
        math(EXPR units "(${mb} + ${_vennel_test_memory_unit_mb} - 1) / ${_vennel_test_memory_unit_mb}")
        if(units GREATER slots)
          set(units ${slots})
        endif()
        string(APPEND rows "    elseif(t MATCHES \"${pattern}\")\n"
                           "      set(units ${units})\n      set(limited ${limited})\n      set(python ${python})\n")
      endif()
    endforeach()
    string(REGEX REPLACE "^    elseif" "    if" rows "${rows}")
    string(APPEND script
      "foreach(t IN LISTS ${target}_TESTS ${target}_UNIT_TESTS ${target}_SERVICE_TESTS ${target}_SLOW_TESTS)\n"
      "${rows}    endif()\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_GROUPS \"memory:\${units}\" COST \${units})\n"
      "  set(env \"\")\n"
      "  if(limited)\n"
      "    list(APPEND env \"TORVANE_MAX_CORES=${VENNEL_SANITIZE_CORES}\")\n"
      "  endif()\n"
      "  if(python EQUAL 3)\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES DISABLED TRUE)\n"
      "  endif()\n"
      "  if(python EQUAL 1)\n"
      "    list(APPEND env \"LD_PRELOAD=${_vennel_sanitizer_runtimes}\")\n"
      "  endif()\n"
      "  if(python)\n"
      "    list(APPEND env \"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1\")\n"
      "  endif()\n"
      "  if(env)\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"\${env}\")\n"
      "  endif()\n"
      "endforeach()\n")
  endforeach()
  set(file ${PROJECT_BINARY_DIR}/test_memory.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
