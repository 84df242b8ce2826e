# How the test run shares the host: the order the tests start in, and
# OpenMP's idle threads.
#
# Order. At -j, ctest starts tests by their cost, highest first; a build
# directory learns costs from its own runs (Testing/Temporary/
# CTestCostData.txt), but a fresh clone has none and starts tests in the order
# they are defined, binary by binary: a test of a minute defined late starts
# late and holds the run up after every other test has ended. The table gives
# the long tests a COST, so a fresh clone starts them first and the short ones
# fill the slots around them. Once a run has recorded its own times, ctest
# uses those instead.
#
# binary | tests (a regex on the test name) | seconds. A binary of "-" is a
# test added by name (add_test) rather than discovered in a binary. The first
# row that matches a test gives its cost; tests no row matches cost nothing.
# Every test of 5 s or more has a row, with its seconds in RelWithDebInfo
# (ctest -j 4 on 15 cores beside other builds, 2026-12), rounded: only the
# order matters, so they need no care beyond that. A suite whose tests are
# all that long has one row.
set(VENNEL_TEST_COST
  "test_cli | ^CliVexo\\.DefaultKnobEnsembleScoresAsTheEngine$ | 114"
  "test_cli | ^CliScoringPackage\\. | 110"
  "test_cli | ^CliReportLumex\\.InterpretabilitySectionIsWholeAndItsPartialDependenceCached$ | 77"
  "test_cli | ^LumexFrameCli\\. | 63"
  "test_cli | ^Cli\\.InterpretTsWritesItsFilesForOneTwoAndThreeGroupColumns$ | 39"
  "test_cli | ^LumexCli\\.AnExperimentModelIsInterpretedUnderItsSanitisedNamesWithItsTransformedFrame$ | 32"
  "test_cli | ^CliVexo\\.TargetEncodedCategoriesScoreAsTheEngine$ | 27"
  "test_cli | ^LumexCli\\.BinaryThreeClassAndRegressionRunsLeaveTheirFilesAndNoBackend$ | 26"
  "test_cli | ^Cli\\.TerminatedExperimentFailsNamingTheSignalAndCleansUp$ | 16"
  "test_cli | ^Cli\\.ExperimentOnATimeSeriesRunsTheLagGenesAndHoldout$ | 12"
  "test_cli | ^CliReport\\.DumpsTheSectionsOfAFinishedExperiment$ | 11"
  "test_cli | ^Cli\\.ImportOfPipesDevicesAndOutputs$ | 11"
  "test_cli | ^Cli\\.InterpretTsRefusesAnExperimentWithoutTestData$ | 9"
  "test_cli | ^Cli\\.RundriverRunsAnExperimentOnACsv$ | 7"
  "test_cli | ^Cli\\.ExperimentOnAFullDiskFailsWithItsFirstFailure$ | 5"
  "test_forkwell | ^ForkwellService\\.LateAnswersAreDroppedAndHungChildrenKilled$ | 6"
  "test_lumex | ^ReportFinalModel\\. | 12"
  "test_vennel_torch | ^TextNet\\.TrainingLowersTheLossAndPredictionsMatchTheTarget$ | 20"
  "test_vennel_torch | ^TextNet\\.DefaultGraphsListTheirLayersAndShapes$ | 13"
  "test_vennel_torch | ^TextNet\\.SeedFixesTheWeightsAndKernelsHaveTheGlorotSpread$ | 5"
  "test_ensemble | ^SmartSampling\\.KeepsTheMinorityAndLeavesNothingOfTheNestedRun$ | 12"
  "test_ensemble | ^StackedFit\\.InjectedWorkerCrashesFailTheFitAndLeaveNoFile$ | 8"
  "test_evolution | ^FeatselRun\\.featselPermutationSchemePrunesNoiseUnderBothSettings$ | 19"
  "test_experiment | ^Runpresets\\.ProcessesTheCallerKeepsSurviveTheCleanUp$ | 30"
  "test_experiment | ^FeatselExperiment\\. | 14"
  "test_experiment | ^FinalPipeline\\.StoredModelIsMovableAndPredictsInAWorkerProcess$ | 11"
  "test_experiment | ^Runpresets\\.DefaultKnobsComeFromTheDataOrFallBackToFive$ | 10"
  "test_experiment | ^Overfitting\\.ScoreRunsTheSweepAndKeepsTheCallersMap$ | 10"
  "test_experiment | ^Rundriver\\.BadInputFailsWithReason$ | 9"
  "test_experiment | ^Runpresets\\.DummyAndTestingModes$ | 8"
  "test_experiment | ^Runpresets\\.GivenKnobsAreReportedAndTurnedIntoParameters$ | 8"
  "test_experiment | ^FinalPipeline\\.RecheckRefitsTheMungingAndComparesStoredTestPredictionsWithoutTheTarget$ | 5"
  "test_interpretation | ^ExperimentModeTest\\.ContributionsAddUpToTheMarginAndTheBackendRunFollows$ | 8"
  "test_ondemand | ^OndemandEnvironmentTest\\.PrimedScorersAnswerRowsOutsideTheSample$ | 17"
  "test_models | ^TextNetwork\\.SmallFitOnTheLibraryReloadsWithTheSamePredictions$ | 10"
  "test_models | ^DeviceProbes\\.InstalledProbeSkipsWithoutGpusAndRunsAWorkerWithThem$ | 10"
  "test_pools | ^StallTest\\.StalledWorkersAreAskedForTheirStacksBeforeTheyAreEnded$ | 37"
  "test_pools | ^MppoolTest\\.ProtectedTaskWhoseWorkerDiesRunsAgainOnANewWorker$ | 11"
  "test_pools | ^StallTest\\.PoolThatKeepsDeliveringIsNotJudgedByTheAgeOfTheWait$ | 9"
  "test_pools | ^OnetaskTest\\.CrashedTaskIsRetriedInANewWorker$ | 8"
  "test_pools | ^WorkerOutputs\\.AnEndedPoolLeavesItsReportsBesideItsDirectory$ | 8"
  "test_pools | ^StallTest\\.BusyTaskIsNeverEnded$ | 5"
  "test_report | ^ReportSections\\.DumpsEqualTheirGoldens$ | 124"
  "test_report | ^HistPages\\.PagesOfFourPanels$ | 10"
  "test_report | ^Interpretability\\.ReportShowsTheSectionInBothForms$ | 34"
  "test_report | ^ReportDriver\\.ConcurrentBuildsLeaveAValidSummaryArchive$ | 30"
  "test_report | ^ReportDriver\\.MarkdownReportIsArchivedBesideTheSummaryAndReplacesItsEntry$ | 12"
  "test_report | ^ReportDriver\\.DocxReportPlacesPicturesAtTheirWidthsAndKeepsDataTextLiteral$ | 6"
  "test_report | ^ReportDriver\\.ContextHoldsTheSectionsAndTheSettingsThatMayBeShown$ | 5"
  "test_scoring | ^ScoringTestRunPackage\\.ScoresAsTheEngineInProcessOverHttpAndTcp$ | 105"
  "test_system | ^StackDump\\.AThreadThatAnswersLateAndARequestDuringADump$ | 5"
  "test_worker | ^ServiceNodes\\. | 17"
  "test_worker | ^ServiceObjectStore\\.DownloadStagesOnceAndMissingObjectsLeaveNothing$ | 12"
  "test_worker | ^ServiceObjectStore\\.UploadNamesObjectsBelowTheDataDirectory$ | 12"
  "test_worker | ^ServiceEndToEnd\\.RundriverStagesRunsUploadsAndReportsDone$ | 8"
  "test_worker | ^ServiceObjectStore\\.UploadRunStopsAtTheFirstUnreadableFile$ | 8"
  "test_worker | ^ServiceNode\\.TheProgramServesUntilItsTimeOutOrSigint$ | 7"
  "- | ^lumex_library$ | 30"
  "- | ^default_path_end_to_end$ | 240"
  "- | ^readme_commands_end_to_end$ | 200"
  "- | ^data_kind_iris_make_run_knobs$ | 90"
  "- | ^data_kind_ | 60"
  "- | ^layer_order$ | 6")

# OpenMP. The engine starts its workers with OpenMP's idle threads spinning
# only briefly (system/openmp_wait.h), which suits a host whose cores the
# engine's own fits share; a parallel test run crowds the host far past its
# cores, each test process fitting models itself with a team per core. Left
# spinning, those teams take the cores that the other tests of the run are
# waiting for: one feature-selection test took 100 s beside a busy run and
# 5 s with its idle threads asleep. Every test runs with
# OMP_WAIT_POLICY=PASSIVE, which the workers it starts inherit.
set(_vennel_test_environment "OMP_WAIT_POLICY=set:PASSIVE")

# Gives every test its environment and, where a row matches, its cost. Called
# once every test is defined: the tests added by name get theirs now, the
# discovered ones through a test include read after the discovered tests.
function(vennel_test_run)
  get_property(added DIRECTORY PROPERTY TESTS)
  foreach(t ${added})
    set_tests_properties(${t} PROPERTIES ENVIRONMENT_MODIFICATION "${_vennel_test_environment}")
  endforeach()
  get_property(binaries DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  list(FILTER binaries INCLUDE REGEX "^test_")
  set(script "# Generated by cmake/VennelTestRun.cmake.\n")
  set(costed "")
  foreach(binary "-" ${binaries})
    set(rows "")
    foreach(row ${VENNEL_TEST_COST})
      string(REPLACE " | " ";" f "${row}")
      list(GET f 0 b)
      list(GET f 1 pattern)
      list(GET f 2 seconds)
      if(NOT b STREQUAL binary)
        continue()
      endif()
      if(binary STREQUAL "-")
        # The first row that matches a test gives its cost, as for the tests
        # of a binary.
        foreach(t ${added})
          if(t MATCHES "${pattern}" AND NOT t IN_LIST costed)
            set_tests_properties(${t} PROPERTIES COST ${seconds})
            list(APPEND costed ${t})
          endif()
        endforeach()
      else()
        string(REPLACE "\\" "\\\\" pattern "${pattern}")
        string(APPEND rows "  elseif(t MATCHES \"${pattern}\")\n"
                           "    set_tests_properties(\"\${t}\" PROPERTIES COST ${seconds})\n")
      endif()
    endforeach()
    if(binary STREQUAL "-")
      continue()
    endif()
    if(rows)
      string(REGEX REPLACE "^  elseif" "  if" rows "${rows}")
      string(APPEND rows "  endif()\n")
    endif()
    string(APPEND script
      "foreach(t IN LISTS ${binary}_TESTS ${binary}_UNIT_TESTS ${binary}_SERVICE_TESTS ${binary}_SLOW_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT_MODIFICATION \"${_vennel_test_environment}\")\n"
      "${rows}"
      "endforeach()\n")
  endforeach()
  set(file ${PROJECT_BINARY_DIR}/test_run.cmake)
  file(WRITE ${file}.tmp "${script}")
  file(RENAME ${file}.tmp ${file})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
