/*
 * Checks the estimate of how many models an experiment trains, phase by phase, and the closing
 * report of the models it did train. The tests start from the inputs of example(), change a few of
 * them and compare the resulting counts, iterations or log lines. Numbers that other parts of the
 * engine would supply come in as callbacks, so a test can swap one without building those parts.
 * Phases are looked up by position in total_num_models_dict, so the order checked in the worked
 * example is one the later tests depend on.
 */
#include "vennelcore/evolution/search/model_count.h"

#include <gtest/gtest.h>

#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/search_test_util.h"

namespace vennelcore::evolution {
namespace {

class ModelCountTest : public test_support::EngineTest {
 protected:
  ModelCountTest() : EngineTest("vz_modelcount_") {}
  // The count of new individuals per iteration depends on extra_mutation_level, so it is pinned
  // before each test. At -1 the worked example gets 4 per iteration; a later test raises the level
  // to 3 and gets 7.
  void SetUp() override {
    EngineTest::SetUp();
    set("mutation_rate", Value(-1));
    set("extra_mutation_level", Value(-1));
  }
  // The worked example: N = 6, E = 4, L = 10, B = 4, six final models.
  static ModelCountInputs example() {
    ModelCountInputs in;
    in.total_num_models_trained1 = 12;
    in.auto_tune_target_transform = true;
    in.num_classes = 1;
    in.time_tolerance = 5;
    in.accuracy = 7;
    in.strategy = "FS";
    in.have_num_or_categorical = true;
    in.parameter_tuning_num_models = 3;
    in.num_individuals = 8;
    in.iterations = 20;
    in.num_validation_splits = 3;
    // The callbacks are read by the estimate, not here, so a test may replace one after taking the
    // example.
    in.sources = {.tuning_population_length = [] { return std::int64_t{6}; },
                  .num_target_transforms = [] { return std::int64_t{10}; },
                  .tasks_per_tuning_batch = [] { return std::int64_t{4}; },
                  .num_final_models = [] { return std::int64_t{6}; }};
    return in;
  }
};

TEST_F(ModelCountTest, WorkedExample) {
  testing::CollectingLogger log;
  ModelCountInputs in = example();
  in.logger = log.logger;
  const ModelCountEstimate e = estimate_total_num_models(in);
  // With 3 validation splits, 10 target transforms give 30 models and 6 tuning individuals give
  // 18. Evolution trains (8 + 4 * 20) * 3 = 264, and the six phases add up to 332.
  const std::vector<std::pair<std::string, std::int64_t>> phases = {
      {"Backend tuning", 12},     {"Target transform tuning", 30}, {"Model and feature tuning", 18},
      {"Feature pre-pruning", 2}, {"Feature evolution", 264},      {"Final pipeline", 6}};
  EXPECT_EQ(e.total_num_models_dict, phases);
  EXPECT_EQ(e.total_num_models_to_train, 332);
  // Tuning runs in batches of 4, rounded up: 10 target transforms take 3 iterations and 6
  // individuals take 2, on top of the 20 of the evolution.
  EXPECT_EQ(e.max_iterations_estimate, 25);
  EXPECT_EQ(e.msg,
            "Number of individuals: 8\n"
            "Estimated target transform tuning iterations: 3\n"
            "Estimated model and feature parameter tuning iterations: 2\n"
            "Estimated total (tuning + feature evolution) number of iterations: 25\n"
            "Estimated total (backend + tuning + feature evolution + final) number of models to train: 332\n"
            "Backend tuning: 12 model(s)\n"
            "Target transform tuning: 30 model(s)\n"
            "Model and feature tuning: 18 model(s)\n"
            "Feature pre-pruning: 2 model(s)\n"
            "Feature evolution: 264 model(s)\n"
            "Final pipeline: 6 model(s)\n");
  const auto info = log.messages(logging::log_levels::INFO);
  const auto debug = log.messages(logging::log_levels::DEBUG);
  // The message has 11 lines; 13 info records fit those lines between a blank record at each end.
  ASSERT_EQ(info.size(), 13u);
  ASSERT_EQ(debug.size(), 12u);
  EXPECT_EQ(info.front(), "");
  EXPECT_EQ(info.back(), "");
  EXPECT_EQ(info[1], "Number of individuals: 8");
  EXPECT_EQ(debug.back(), "");
}

TEST_F(ModelCountTest, PrePruningAndIterationRules) {
  // want_p is the expected number of pre-pruning models and want_u the expected iterations of
  // model and feature tuning, which are n / 4 rounded up: 6 gives 2, 9 gives 3 and 0 gives 0.
  struct Case {
    const char* name;
    std::optional<std::string> strategy;
    int accuracy;
    bool have_num;
    std::int64_t ptnm, n, time;
    std::int64_t want_p, want_u;
  };
  const Case cases[] = {
      {"FS without tuning, accuracy 8", "FS", 8, true, 0, 6, 5, 3, 2},
      {"FS without tuning, accuracy 9", "FS", 9, true, 0, 6, 5, 5, 2},
      {"FS, tuning covers the population", "FS", 7, true, 3, 8, 5, 0, 2},
      {"FS, no numeric or categorical columns", "FS", 9, false, 0, 6, 5, 0, 2},
      {"other strategy", std::nullopt, 9, true, 0, 6, 5, 0, 2},
      {"nine tuning individuals", std::nullopt, 7, true, 3, 9, 5, 0, 3},
      {"no tuning individuals", std::nullopt, 7, true, 3, 0, 5, 0, 0},
      {"time knob 0", std::nullopt, 7, true, 3, 9, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelCountInputs in = example();
    in.strategy = c.strategy;
    in.accuracy = c.accuracy;
    in.have_num_or_categorical = c.have_num;
    in.parameter_tuning_num_models = c.ptnm;
    in.time_tolerance = static_cast<int>(c.time);
    const std::int64_t n = c.n;
    in.sources.tuning_population_length = [n] { return n; };
    const auto e = estimate_total_num_models(in);
    EXPECT_EQ(e.total_num_models_dict[3].second, c.want_p);
    // The 10 target transforms need 3 batches of 4 whatever n is. A time knob of 0 removes the
    // tuning iterations of both kinds, leaving the 20 of the evolution.
    const std::int64_t t = c.time > 0 ? 3 : 0;
    EXPECT_EQ(e.max_iterations_estimate, 20 + t + c.want_u);
    // The model count does not follow the time knob: the last case has 0 tuning iterations and
    // still counts 3 * 9 = 27 models.
    EXPECT_EQ(e.total_num_models_dict[2].second, 3 * n);
  }
  ModelCountInputs two_class = example();
  // With two classes no target transform is tuned although auto_tune_target_transform stays true,
  // so its 3 iterations drop out of the 25.
  two_class.num_classes = 2;
  const auto e = estimate_total_num_models(two_class);
  EXPECT_EQ(e.total_num_models_dict[1].second, 0);
  EXPECT_EQ(e.max_iterations_estimate, 22);
}

// A batch size of 0 fails the estimate whenever an iteration count is due,
// also for an empty tuning population.
TEST_F(ModelCountTest, ABatchSizeOfZeroFailsWhereAnIterationCountIsDue) {
  ModelCountInputs in = example();
  // Turning target transform tuning off leaves the model tuning as the one phase that could divide
  // by the batch size, here with nothing to tune.
  in.auto_tune_target_transform = false;
  in.sources.tuning_population_length = [] { return std::int64_t{0}; };
  in.sources.tasks_per_tuning_batch = [] { return std::int64_t{0}; };
  EXPECT_THROW(estimate_total_num_models(in), ZeroDivisionError);
  // With a time knob of 0 no iteration count is due, so the zero batch size is never divided by.
  in.time_tolerance = 0;
  EXPECT_EQ(estimate_total_num_models(in).max_iterations_estimate, 20);
}

// The evolution trains its whole starting population, then the new
// individuals of each iteration, whatever the tuning scored and whatever the
// tournament style.
TEST_F(ModelCountTest, EvolutionCountsTheStartingPopulationAndTheNewIndividuals) {
  struct Case {
    const char* style;
    int extra_mutation_level;
    std::int64_t num_individuals, per_iteration;
  };
  const Case cases[] = {
      {.style = "uniform", .extra_mutation_level = 0, .num_individuals = 8, .per_iteration = 4},
      {.style = "model", .extra_mutation_level = 0, .num_individuals = 8, .per_iteration = 4},
      {.style = "model", .extra_mutation_level = 3, .num_individuals = 8, .per_iteration = 7},
      {.style = "fullstack", .extra_mutation_level = 0, .num_individuals = 1, .per_iteration = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " level " + std::to_string(c.extra_mutation_level));
    set("tournament_style", Value(c.style));
    set("extra_mutation_level", Value(c.extra_mutation_level));
    ModelCountInputs in = example();
    in.num_individuals = c.num_individuals;
    // The starting population counts once and the new individuals once per iteration, each on 3
    // splits: (8 + 7 * 20) * 3 = 444 for level 3, and (1 + 1 * 20) * 3 = 63 for the single
    // individual.
    EXPECT_EQ(estimate_total_num_models(in).total_num_models_dict[4].second,
              (c.num_individuals + c.per_iteration * 20) * 3);
  }
}

TEST_F(ModelCountTest, ReportOfModelsTrained) {
  testing::CollectingLogger log;
  // The first six numbers are the phases in order, then come features, tuning iterations and
  // evolution iterations, which the report prints first. The evolution count may be fractional and
  // is cut, not rounded: 2.9 is shown as 2.
  report_models_trained(log.logger, 1, 2, 3, 4, 2.9, 6, 70, 8, 9);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "", "Number of features created: 70", "Number of model and feature tuning iterations: 8",
                "Number of feature evolution iterations: 9", "Number of models trained",
                "  Backend tuning: 1", "  Target transform tuning: 2", "  Model and feature tuning: 3",
                "  Feature pre-pruning: 4", "  Feature evolution: 2", "  Final pipeline: 6", ""}));
}

}  // namespace
}  // namespace vennelcore::evolution
