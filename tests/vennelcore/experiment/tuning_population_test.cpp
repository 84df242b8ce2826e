#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/tuning/population.h"
#include "vennelcore/models/params/defaults.h"

namespace vennelcore::experiment {
namespace {

// The default-individual count reads the GLM switch from the settings.
class TuningPopulationSizes : public testing::EngineTest {};

// In these rows the total is random plus defaults, plus one when an original best is given.
// Individuals the caller already holds lower the random share and are not counted again: 8 models
// with 3 held give 5 random, and 5 + 16 + 1 = 22.
TEST_F(TuningPopulationSizes, FollowTheKnobsAndTheCallersPopulation) {
  // The inputs come first, the expected sizes last. An empty num_models appears only together with
  // testing, where the expected random count is 2 without a configured model count.
  struct Row {
    std::optional<std::int64_t> num_models;
    int accuracy;
    bool testing;
    std::size_t held;
    bool with_orig;
    std::int64_t random, defaults, total;
  };
  // With 8 models the defaults are 16 at accuracy 7, 8 at accuracy 5 and 1 at accuracy 3. Zero
  // models still give one random and one default individual, and 9 held against 8 models stops at
  // 0 random rather than going negative.
  const Row rows[] = {
      {.num_models = 8,
       .accuracy = 7,
       .testing = false,
       .held = 0,
       .with_orig = false,
       .random = 8,
       .defaults = 16,
       .total = 24},
      {.num_models = 8,
       .accuracy = 5,
       .testing = false,
       .held = 0,
       .with_orig = false,
       .random = 8,
       .defaults = 8,
       .total = 16},
      {.num_models = 8,
       .accuracy = 3,
       .testing = false,
       .held = 0,
       .with_orig = false,
       .random = 8,
       .defaults = 1,
       .total = 9},
      {.num_models = 0,
       .accuracy = 7,
       .testing = false,
       .held = 0,
       .with_orig = false,
       .random = 1,
       .defaults = 1,
       .total = 2},
      {.num_models = 8,
       .accuracy = 7,
       .testing = false,
       .held = 3,
       .with_orig = true,
       .random = 5,
       .defaults = 16,
       .total = 22},
      {.num_models = 8,
       .accuracy = 7,
       .testing = false,
       .held = 9,
       .with_orig = false,
       .random = 0,
       .defaults = 16,
       .total = 16},
      {.num_models = std::nullopt,
       .accuracy = 7,
       .testing = true,
       .held = 0,
       .with_orig = true,
       .random = 2,
       .defaults = 0,
       .total = 3},
      {.num_models = std::nullopt,
       .accuracy = 7,
       .testing = true,
       .held = 1,
       .with_orig = false,
       .random = 1,
       .defaults = 0,
       .total = 1},
  };
  for (const auto& r : rows) {
    TuningPopulationArgs a{
        .parameter_tuning_num_models = r.num_models, .accuracy = r.accuracy, .testing = r.testing};
    // The held entries are null pointers, so the size rule may use their number but must not look
    // into them.
    a.population.resize(r.held);
    if (r.with_orig) a.best_individual_orig = std::make_shared<evolution::Individual>();
    const auto s = tuning_population_sizes(a);
    SCOPED_TRACE(::testing::Message() << "accuracy " << r.accuracy << " held " << r.held);
    EXPECT_EQ(s.size_touse_random, r.random);
    EXPECT_EQ(s.size_touse_defaults, r.defaults);
    EXPECT_EQ(s.size_touse, r.total);
    // The length function has to agree with the size rule, since it answers for a population that
    // has not been built.
    EXPECT_EQ(tuning_population_length(a), r.total);  // the defaults the rule asks for, all counted
    EXPECT_EQ(s.insert_default_individual, !r.testing);
  }
}

// Outside testing mode there is no fallback for the model count. The error must name the setting
// so that a user can tell which one to fill in.
TEST_F(TuningPopulationSizes, NamesAMissingModelCount) {
  TuningPopulationArgs a{.accuracy = 7};
  try {
    (void)tuning_population_length(a);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("parameter_tuning_num_models"), std::string::npos);
  }
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// Fixture for tests that build a population. The arguments from args() write to the fixture's own
// log, so a test can read back what its builds reported.
class TuningPopulationBuild : public testing::EngineTest {
 protected:
  // The base set-up runs first, so nothing it does can replace the switch set here.
  void SetUp() override {
    EngineTest::SetUp();
    set("enable_target_encoding", Value(false));
  }
  // Describes a small regression task of 100 rows and 5 columns, with RMSE to be minimised and a
  // fixed seed of 100. Callers vary accuracy and model count and then overwrite single fields, so
  // a changed value here shifts the expectations of many tests below.
  TuningPopulationArgs args(int accuracy, std::int64_t num_models) {
    TuningPopulationArgs a;
    a.parameter_tuning_num_models = num_models;
    a.param = models::get_params_quick(1, 42, std::string("gbtree"));
    a.random_state = 100;
    a.accuracy = accuracy;
    a.time_tolerance = 5;
    a.interpretability = 5;
    a.maximize = false;
    a.score_f_name = "RMSE";
    a.disable_gpus = true;
    a.train_shape = genes::TrainShape{100, 5};
    a.ncol_effective = 5;
    a.classes = 1;
    a.col_dict = std::make_shared<genes::ColumnMap>(evolution::testing::small_columns());
    a.target = "y";
    a.logger = log.logger;
    return a;
  }
  // Shared by all builds of one test, so lines of an earlier build are still present when a later
  // one is checked.
  evolution::testing::CollectingLogger log;
};

// Tells how an individual entered the population. One without a recorded origin gives an empty
// text instead of an error, so the result can be compared directly.
std::string origin(const evolution::IndividualPtr& i) {
  return i->special_parms().get("model_origin", Value("")).as_string();
}

// Accuracy 5 with three models asks for three defaults and three candidates. The candidates are
// expected at the end in seed order, the defaults in front of them.
TEST_F(TuningPopulationBuild, CandidatesThenDefaultsAtTheFront) {
  auto a = args(5, 3);
  // Copying a Value shares the underlying map, so this handle sees what the build writes into
  // a.param. A snapshot would need deep_copy, as the testing-mode test takes.
  const Value caller = a.param;
  const auto built = make_tuning_population(a);
  const auto& pop = built.pop;
  // Guards the subtraction below, which is unsigned, and makes sure that at least one individual
  // stands in front of the three candidates.
  ASSERT_GE(pop.size(), 4u);
  // The tail: one individual per candidate, seeds counted from the build's seed.
  const std::size_t first_candidate = pop.size() - 3;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& ind = pop[first_candidate + i];
    // Comparing the first sample shows both the seed (100, 101, 102) and that the build has not
    // yet drawn from the individual's own generator. The check itself uses up that draw.
    EXPECT_EQ(ind->rnd().random_sample(),
              core::RandomState(100 + static_cast<std::int64_t>(i)).random_sample());
    EXPECT_TRUE(origin(ind) == "SEQUENCE" || origin(ind) == "RANDOM") << origin(ind);
    // The two size limits must not stay among the model parameters; the gene count is expected in
    // the individual's own field instead.
    EXPECT_FALSE(ind->special_parms().contains("ngene"));
    EXPECT_FALSE(ind->special_parms().contains("nfeatures_max"));
    EXPECT_TRUE(ind->ngene.has_value());
  }
  // Only the first candidate has a fixed origin; the later ones may be sequence or random draws.
  EXPECT_EQ(origin(pop[first_candidate]), "SEQUENCE");
  // The head: default individuals, the last inserted first.
  for (std::size_t i = 0; i < first_candidate; ++i)
    EXPECT_TRUE(origin(pop[i]).starts_with("DefaultIndiv: ") || origin(pop[i]) == "GLM_OHE")
        << origin(pop[i]);
  // Three wanted at accuracy 5 with three models: the first three combinations, last inserted first.
  ASSERT_EQ(first_candidate, 3u);
  // Insertion at the front reverses the order, so the first combination ends at index 2. Depth
  // changes before interpretability: (5, 6), then (5, 10), then (11, 6). The label says do_te:True
  // although the fixture switches target encoding off, so it must not be read as the effective
  // setting.
  EXPECT_EQ(origin(pop[2]), "DefaultIndiv: do_te:True,interp:5,depth:6,num_as_cat:False");
  EXPECT_EQ(origin(pop[1]), "DefaultIndiv: do_te:True,interp:5,depth:10,num_as_cat:False");
  EXPECT_EQ(origin(pop[0]), "DefaultIndiv: do_te:True,interp:11,depth:6,num_as_cat:False");
  // Looks past the label: the depth of 10 must have reached the model parameters too.
  EXPECT_EQ(pop[1]->special_parms().get("max_depth").as_int(), 10);
  EXPECT_EQ(pop[1]->special_parms().get("grow_policy").as_string(), "depthwise");
  // The last trial's backend stays in the caller's map.
  EXPECT_TRUE(caller.contains("model_origin"));
  EXPECT_TRUE(caller.contains("tree_method"));
  EXPECT_TRUE(
      log.has("Inserting modified default individual: do_target_encoding=True interpretability=5 "
              "num_as_cat=False max_depth=6 booster=gbtree special=False"));
}

// The linear default individual takes its parameters from the first linear
// candidate. Without one they would be a tree booster's, whose penalties
// shrink every coefficient of the linear booster to 0 (it scales them by the
// rows), so it takes the linear model's defaults with the penalty path of the
// best linear draw.
TEST_F(TuningPopulationBuild, LinearDefaultIndividualKeepsLinearPenalties) {
  // Finds the linear default by its origin and gives a null pointer when there is none, which is
  // why the callers assert on the result before using it.
  const auto linear_default = [](const evolution::Population& pop) {
    for (const auto& ind : pop)
      if (origin(ind) == "GLM_OHE") return ind;
    return evolution::IndividualPtr();
  };
  // Separates drawn candidates from inserted defaults. The linear default also has the gblinear
  // booster, so the booster alone would not tell them apart.
  const auto is_candidate = [](const evolution::IndividualPtr& ind) {
    return origin(ind) == "SEQUENCE" || origin(ind) == "RANDOM";
  };

  set("enable_glm", Value("on"));
  set("enable_xgboost", Value("off"));
  set("enable_lightgbm", Value("off"));
  // With the tree boosters off and the linear model on, linear candidates exist for the default to
  // copy from.
  auto linear_args = args(7, 8);
  linear_args.param = models::get_params_quick(1, 42, std::string("gblinear"));
  const auto with_linear = make_tuning_population(linear_args).pop;
  const auto from_linear = linear_default(with_linear);
  ASSERT_TRUE(from_linear);
  // Candidates stand in draw order, so the first match is the first linear draw, the one whose
  // penalties the default must share.
  const auto source = *std::find_if(with_linear.begin(), with_linear.end(), [&](const auto& ind) {
    return is_candidate(ind) && ind->special_parms().get("booster") == Value("gblinear");
  });
  for (const char* k : {"reg_lambda", "reg_alpha", "n_lambda"})
    EXPECT_TRUE(py_equal(from_linear->special_parms().get(k), source->special_parms().get(k))) << k;

  // "auto" leaves the linear model to the default individual alone.
  set("glm_do_lambda_search", Value(true));
  set("enable_glm", Value("auto"));
  set("enable_xgboost", Value("on"));
  set("enable_lightgbm", Value("on"));
  const auto trees = make_tuning_population(args(7, 8)).pop;
  for (const auto& ind : trees) {
    // Defaults are skipped because the linear default is a gblinear individual itself and would
    // trip the check below.
    if (!is_candidate(ind)) continue;
    ASSERT_NE(ind->special_parms().get("booster").as_string(), "gblinear");
  }
  const auto from_trees = linear_default(trees);
  ASSERT_TRUE(from_trees);
  const Value& p = from_trees->special_parms();
  EXPECT_EQ(p.get("booster").as_string(), "gblinear");
  // The best draw at accuracy 7: a path of 25 penalties from 0.05 down to
  // 1e-5 of it, L1 half the L2.
  EXPECT_DOUBLE_EQ(p.get("reg_lambda").as_double(), 0.05);
  EXPECT_DOUBLE_EQ(p.get("reg_alpha").as_double(), 0.025);
  EXPECT_EQ(p.get("n_lambda").as_int(), 25);
  EXPECT_DOUBLE_EQ(p.get("min_lambda_fraction").as_double(), 1e-5);
  // Settings outside the penalty path must come from the linear defaults. A tree booster's
  // learning rate or depth here would mean that the parameters were taken from a tree candidate.
  const Value glm = models::gblinear_default_params(true);
  for (const char* k : {"learning_rate", "max_depth", "early_stopping_rounds", "coordinate_selection"})
    EXPECT_TRUE(py_equal(p.get(k), glm.get(k))) << k << ": " << core::py_repr(p.get(k));

  // Without the path the best draw is one fit at the middle of those penalties.
  set("glm_do_lambda_search", Value(false));
  // The expected penalty is 0.1 times 10 to the power -2.5, about 0.000316: half of the five
  // decades that a factor of 1e-5 spans. A single fit also means an n_lambda of 1 instead of 25.
  const auto one_fit = linear_default(make_tuning_population(args(7, 8)).pop);
  ASSERT_TRUE(one_fit);
  EXPECT_NEAR(one_fit->special_parms().get("reg_lambda").as_double(), 0.1 * std::pow(10.0, -2.5), 1e-12);
  EXPECT_EQ(one_fit->special_parms().get("n_lambda").as_int(), 1);
}

// Testing mode gives two random individuals and no defaults; the original best makes three,
// although eight models are configured.
TEST_F(TuningPopulationBuild, TestingModeOriginalBestAndLengthOnly) {
  auto a = args(7, 8);
  a.testing = true;
  // An individual from another build serves as the original best. Its origin is erased next, so
  // that the ORIG read later can only have been written by the build under test.
  auto orig = make_tuning_population(args(3, 1)).pop.back();
  orig->special_parms().erase("model_origin");
  a.best_individual_orig = orig;
  // A deep copy is needed, because a plain copy would share the map and change along with it, and
  // the comparison below could then never fail.
  const Value before = a.param.deep_copy();
  EXPECT_EQ(tuning_population_length(a), 3);
  EXPECT_TRUE(py_equal(a.param, before));  // the length-only answer writes nothing
  const auto built = make_tuning_population(a);
  ASSERT_EQ(built.pop.size(), 3u);
  // Compares pointers: the caller's own individual is put in front, not a copy. That is why the
  // new origin and gene count can be read through orig.
  EXPECT_EQ(built.pop[0], orig);
  EXPECT_EQ(origin(orig), "ORIG");
  EXPECT_EQ(*orig->ngene, static_cast<std::int64_t>(orig->genome.genes().size()));
  EXPECT_TRUE(log.has("Inserting 1 original best individual"));
}

}  // namespace
}  // namespace vennelcore::experiment

#include "test_paths.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/tuning/population_candidates.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::experiment {
namespace {

// Stand-in neighbours with known draws: the special parameters take one
// randint(0, 1000), the gene options one randint(0, 4) unless the best is asked.
CandidateServices counting_services() {
  // Replaces the neighbours of the candidate loop so that their use of the numpy generator is
  // fixed. What is left to check is the loop's own drawing and the order of its calls. One extra
  // or missing randint here would shift all later draws away from the recording.
  return {
      .booster_updater_list =
          [](const TuningPopulationArgs&) {
            models::BoosterUpdaterList l;
            l.choices = {{"gbtree", Value(""), "hist"}, {"gblinear", Value(""), ""}, {"ftrl", Value(""), ""}};
            return l;
          },
      .random_specialparams =
          [](const models::RandomParamsArgs& r) {
            // Hands back the booster and the best flag it was called with, so these arguments can
            // show up in the compared candidates.
            return Value::dict({{Value("booster"), Value(r.booster)},
                                {Value("max_depth"), Value(core::process_rng().numpy().randint(0, 1000))},
                                {Value("best"), Value(r.get_best)}});
          },
      .clean_up_params = [](Value&) {},
      .ngene_options =
          [](const NgeneOptionsArgs& n) {
            // Asking for the best gives 4 without drawing. Otherwise the upper bound of randint is
            // exclusive as in numpy, so the pick lies between 1 and 4.
            const std::int64_t pick = n.get_best ? 4 : 1 + core::process_rng().numpy().randint(0, 4);
            return Value::dict({{Value("ngene"), Value(pick)}});
          }};
}

// Replays recorded cases that differ in seed, size and the probability of tuning the model against
// the features. Equal candidates alone would not be enough, so the state of both generators and
// the caller's parameters are compared as well.
TEST_F(TuningPopulationBuild, CandidateDrawsFollowTheRecordedSequence) {
  const Value cases = parse_py_json(
      storage::read_file_bytes(std::string(VENNEL_TEST_DATA_DIR) + "/experiment/tuning_draws.json"));
  for (const auto& c : cases.as_list()) {
    SCOPED_TRACE(core::py_str(c.get("seed")) + " p=" + core::py_str(c.get("p")));
    set("prob_tune_model_vs_features", c.get("p"));
    // Seeding must come before the draw of the random state, which is itself the first draw of the
    // recorded sequence. Leaving that draw out would shift everything after it.
    core::process_rng().seed(c.get("seed").as_int());
    auto a = args(5, c.get("size").as_int());
    a.param = Value::dict({{Value("booster"), Value("gbtree")}, {Value("learning_rate"), Value(0.1)}});
    const std::int64_t seed = core::process_rng().numpy().randint(0, 2147483647);
    EXPECT_EQ(seed, c.get("random_state").as_int());
    a.random_state = seed;
    const auto kept = draw_parameter_candidates(a, c.get("size").as_int(), counting_services());
    const Value expected = c.get("candidates");
    // Stops here on a different count, since the loop below indexes the expected list by the
    // position of the kept candidate.
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_TRUE(py_equal(kept[i], expected.at(static_cast<std::int64_t>(i))))
          << i << ": " << core::py_repr(kept[i]) << " vs "
          << core::py_repr(expected.at(static_cast<std::int64_t>(i)));
    // The loop may write into the caller's parameters, and what it leaves there is part of the
    // recording.
    EXPECT_TRUE(py_equal(a.param, c.get("param"))) << core::py_repr(a.param);
    // Both generators end where the recorded loop left them.
    EXPECT_EQ(core::process_rng().numpy().random_sample(), c.get("after").as_double());
    // The next value of a generator matches only if the loop has used it exactly as often as
    // recorded, so a superfluous draw shows up even when it changed no candidate.
    EXPECT_EQ(core::process_rng().python().random(), c.get("after_python").as_double());
  }
}

// The expected gene count is the largest option times the effective columns. With 10 columns,
// accuracy 1, 5 and 7 give factors 1, 3 and 5, so 10, 30 and 50. At 100 million rows accuracy 7
// falls from 50 to 13, and a probability of exactly 1.0 brings it down to 10.
TEST_F(TuningPopulationBuild, GeneCountOptionsFollowTheKnobsAndLimits) {
  // The effective column count is separate from the shape, which has 5 columns in all rows, so an
  // ngene of 30 for ncol 10 shows which of the two is multiplied.
  struct Row {
    int accuracy, interpretability;
    std::int64_t default_factor;
    double ncol, prob;
    std::int64_t rows;
    std::int64_t ngene;
  };
  // The best option is the largest; data long enough leaves 1.3 x columns.
  const Row rows[] = {
      {.accuracy = 1,
       .interpretability = 5,
       .default_factor = 1,
       .ncol = 10,
       .prob = 0.5,
       .rows = 100,
       .ngene = 10},
      {.accuracy = 5,
       .interpretability = 5,
       .default_factor = 1,
       .ncol = 10,
       .prob = 0.5,
       .rows = 100,
       .ngene = 30},
      {.accuracy = 7,
       .interpretability = 5,
       .default_factor = 1,
       .ncol = 10,
       .prob = 0.5,
       .rows = 100,
       .ngene = 50},
      {.accuracy = 9,
       .interpretability = 5,
       .default_factor = 2,
       .ncol = 10,
       .prob = 0.9,
       .rows = 100,
       .ngene = 60},
      {.accuracy = 7,
       .interpretability = 5,
       .default_factor = 1,
       .ncol = 10,
       .prob = 0.5,
       .rows = 100000000,
       .ngene = 13},
      {.accuracy = 7,
       .interpretability = 5,
       .default_factor = 1,
       .ncol = 10,
       .prob = 1.0,
       .rows = 100,
       .ngene = 10},
      {.accuracy = 7,
       .interpretability = 10,
       .default_factor = 1,
       .ncol = 150,
       .prob = 0.5,
       .rows = 100,
       .ngene = 150},
      // A value above 1 is taken as it is: 6 x 1.5 is not below 7, so 4 is the best option.
      {.accuracy = 9,
       .interpretability = 5,
       .default_factor = 2,
       .ncol = 10,
       .prob = 1.5,
       .rows = 100,
       .ngene = 40},
  };
  // The options as they come, with no user gene limit to clamp them.
  set("ngenes_max", Value(-1));
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "accuracy " << r.accuracy << " rows " << r.rows << " p " << r.prob);
    set("prob_tune_model_vs_features", Value(r.prob));
    // Asking for the best option takes the random choice out, so the result depends on the row
    // alone.
    const Value o = get_random_ngene_options({.train_shape = genes::TrainShape{r.rows, 5},
                                              .ncol_effective = r.ncol,
                                              .accuracy = r.accuracy,
                                              .interpretability = r.interpretability,
                                              .default_factor = r.default_factor,
                                              .get_best = true});
    EXPECT_EQ(o.get("ngene").as_int(), r.ngene);
    // The feature limit follows the gene count at five to one in these rows, for example 150 for
    // 30 genes.
    EXPECT_EQ(o.get("nfeature").as_int(), r.ngene * 5);
    // Fixes the number of returned keys, so an option added or dropped is noticed even though only
    // two are read here.
    EXPECT_EQ(o.size(), 6u);
  }
}

// A missing or empty input fails as the computation meets it: the shape
// first, then the columns, the accuracy knob, the rows, and the
// interpretability knob last.
TEST_F(TuningPopulationBuild, GeneCountOptionsFailWhereTheyMeetAMissingInput) {
  // A complete input that passes all the checks; the cases below take single parts away from it.
  const NgeneOptionsArgs full{.train_shape = genes::TrainShape{100, 5},
                              .ncol_effective = 10,
                              .accuracy = 5,
                              .interpretability = 5};
  // The flag tells which of the two error types is expected, the message its exact text in
  // Python's wording.
  struct Case {
    const char* what;
    NgeneOptionsArgs args;
    bool zero_division;
    const char* message;
  };
  // Changes a copy, so the cases do not influence one another and full stays complete.
  const auto with = [&](auto change) {
    NgeneOptionsArgs a = full;
    change(a);
    return a;
  };
  // Most cases lack two inputs at once, and the error shows which one is met first. With zero
  // columns and no accuracy, the division error proves that the columns are used before the
  // accuracy is compared. With no accuracy and zero rows, the comparison error proves that the
  // accuracy comes before the rows.
  const Case cases[] = {
      {.what = "no shape, no knobs",
       .args = with([](NgeneOptionsArgs& a) { a.train_shape.reset(), a.accuracy.reset(), a.interpretability.reset(); }),
       .zero_division = false,
       .message = "'NoneType' object is not subscriptable"},
      {.what = "no columns, no knobs",
       .args = with([](NgeneOptionsArgs& a) { a.train_shape = genes::TrainShape{100, 0}, a.accuracy.reset(); }),
       .zero_division = true,
       .message = "float division by zero"},
      {.what = "no accuracy, no rows",
       .args = with([](NgeneOptionsArgs& a) { a.train_shape = genes::TrainShape{0, 5}, a.accuracy.reset(); }),
       .zero_division = false,
       .message = "'<=' not supported between instances of 'NoneType' and 'int'"},
      {.what = "no rows, no interpretability",
       .args = with([](NgeneOptionsArgs& a) { a.train_shape = genes::TrainShape{0, 5}, a.interpretability.reset(); }),
       .zero_division = true,
       .message = "float division by zero"},
      {.what = "no interpretability",
       .args = with([](NgeneOptionsArgs& a) { a.interpretability.reset(); }),
       .zero_division = false,
       .message = "'<=' not supported between instances of 'NoneType' and 'int'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      get_random_ngene_options(c.args);
      ADD_FAILURE();
    } catch (const ZeroDivisionError& e) {
      // The handler that was reached tells the type of the error, and the flag says whether this
      // case should have ended there.
      EXPECT_TRUE(c.zero_division);
      EXPECT_STREQ(e.what(), c.message);
    } catch (const TypeError& e) {
      EXPECT_FALSE(c.zero_division);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// Stores the best of a first run, then builds for a second run and for a rerun in a used
// directory. It checks that stored individuals come to the front and that the log gives their
// number.
TEST_F(TuningPopulationBuild, BrainIndividualsOfEarlierRunsLeadThePopulation) {
  set("feature_brain_level", Value(2));
  const std::filesystem::path brain = dir_ / "feature_brain";
  // A first run's best individual, stored in the shared directory.
  auto first = make_tuning_population(args(5, 2));
  auto stored = first.pop.back();
  // Score and spread are set before the dump, so that they are part of what is stored.
  stored->set_score(0.3);
  stored->set_score_sd(0.01);
  std::filesystem::create_directories(brain);
  std::filesystem::create_directories(dir_ / "exp1");
  std::filesystem::create_directories(dir_ / "exp2");
  evolution::dump_best_brain(log.logger, *stored, first.pop, first.genes_collection,
                             evolution::make_brain_paths(dir_ / "exp1", brain, "exp1"));

  auto a = args(5, 2);
  // The second run's own directory is empty, so the one individual found must come from the shared
  // directory.
  a.best_brain_paths_and_files = evolution::make_brain_paths(dir_ / "exp2", brain, "exp2");
  const auto second = make_tuning_population(a);
  ASSERT_FALSE(second.pop.empty());
  EXPECT_EQ(origin(second.pop.front()), "BRAIN_1");
  EXPECT_TRUE(second.pop.front()->from_brain);
  EXPECT_TRUE(log.has("Inserting 1 matching best brain individuals"));
  EXPECT_EQ(*second.pop.front()->ngene, static_cast<std::int64_t>(second.pop.front()->genome.genes().size()));

  // A run that died in its directory left its best there (and a copy in the
  // shared directory): a rerun there starts from both, and the step's only
  // info line about them is their count.
  std::filesystem::create_directories(dir_ / "exp3");
  // This dump uses the paths of exp3 itself, so the rerun below finds an entry in its own
  // directory as well as in the shared one.
  evolution::dump_best_brain(log.logger, *stored, first.pop, first.genes_collection,
                             evolution::make_brain_paths(dir_ / "exp3", brain, "exp3"));
  set("feature_brain_level", Value(2));
  auto rerun = args(8, 2);
  rerun.best_brain_paths_and_files = evolution::make_brain_paths(dir_ / "exp3", brain, "exp3");
  const auto again = make_tuning_population(rerun);
  // Matches by prefix because the origins are numbered, as in BRAIN_1.
  const auto brains = std::count_if(again.pop.begin(), again.pop.end(),
                                    [](const auto& i) { return origin(i).rfind("BRAIN_", 0) == 0; });
  // More than one is needed to show that both places were searched; the exact number then goes
  // into the expected log line.
  ASSERT_GT(brains, 1);
  // The count is the build's last info line: only debug lines follow it.
  EXPECT_EQ(log.messages(20).back(),
            "Inserting " + std::to_string(brains) + " matching best brain individuals");
}

// A brain search that fails leaves the population as it was and says
// nothing; with hard_asserts on it ends the build.
TEST_F(TuningPopulationBuild, AFailedBrainSearchIsDroppedUnlessHardAsserts) {
  set("feature_brain_level", Value(2));
  set("max_num_brain_indivs", Value("many"));  // the search's own setting read fails
  const std::filesystem::path brain = dir_ / "feature_brain";
  for (const char* d : {"feature_brain", "exp2"}) std::filesystem::create_directories(dir_ / d);
  auto a = args(5, 2);
  // The reference size comes from a build without brain paths, before the search is brought in.
  const std::size_t plain = make_tuning_population(a).pop.size();
  a.best_brain_paths_and_files = evolution::make_brain_paths(dir_ / "exp2", brain, "exp2");
  // The log is shared with the build above, so only messages from this index on belong to the
  // failing search.
  const std::size_t before = log.messages().size();
  EXPECT_EQ(make_tuning_population(a).pop.size(), plain);
  for (std::size_t i = before; i < log.messages().size(); ++i)
    EXPECT_EQ(log.messages()[i].find("many"), std::string::npos) << log.messages()[i];
  set("hard_asserts", Value(true));
  // The same arguments that were tolerated above must now throw, so the only difference is the
  // hard_asserts setting.
  EXPECT_ANY_THROW((void)make_tuning_population(a));
}

// Another run's entry in the shared directory is taken only once that run
// has finished: its record there names its directory, which says so.
TEST_F(TuningPopulationBuild, BrainEntriesOfRunsStillAtWorkAreNotTaken) {
  set("feature_brain_level", Value(2));
  // Installs the check that decides whether an entry's run has finished. It stays installed after
  // the build, so it has to be taken out again at the end of the test.
  evolution::set_brain_entry_finished(brain_entry_of_finished_run);
  const std::filesystem::path brain = dir_ / "feature_brain";
  auto first = make_tuning_population(args(5, 2));
  auto stored = first.pop.back();
  stored->set_score(0.3);
  stored->set_score_sd(0.01);
  for (const char* d : {"feature_brain", "exp1", "exp2"}) std::filesystem::create_directories(dir_ / d);
  evolution::dump_best_brain(log.logger, *stored, first.pop, first.genes_collection,
                             evolution::make_brain_paths(dir_ / "exp1", brain, "exp1", "", "run-1"));
  // Links the entry to its run: the record carries the same experiment name and run id as the
  // dump, and its tmp_dir leads to the directory where the status is written.
  storage::save_obj(Value::dict({{"tmp_dir", (dir_ / "exp1").string()}}),
                    (brain / "args_do_rundriver.exp1.run-1.pickle").string());
  write_status((dir_ / "exp1").string(), files::kStarted, "");
  // Builds a new population on each call as run-2 and counts the individuals marked as coming from
  // the brain. The stored entry stays the same, so a changed count can only come from the status
  // written in between.
  const auto brain_origins = [&] {
    auto a = args(5, 2);
    a.best_brain_paths_and_files = evolution::make_brain_paths(dir_ / "exp2", brain, "exp2", "", "run-2");
    std::int64_t n = 0;
    for (const auto& i : make_tuning_population(a).pop) n += i->from_brain ? 1 : 0;
    return n;
  };
  EXPECT_EQ(brain_origins(), 0);
  // A failed run has stopped working but has not finished, so its entry is still left out. Only
  // the finished status below raises the count from 0 to 1.
  write_status((dir_ / "exp1").string(), files::kFailed, "Traceback (most recent call last):\n");
  EXPECT_EQ(brain_origins(), 0);
  write_status((dir_ / "exp1").string(), files::kFinished, "");
  EXPECT_EQ(brain_origins(), 1);
  // Removes the check so that later tests in this process do not inherit it. The expectations
  // above do not leave the test when they fail, so this line is still reached then.
  evolution::set_brain_entry_finished(nullptr);
}

}  // namespace
}  // namespace vennelcore::experiment
