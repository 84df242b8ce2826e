// The model and feature tuning from a given population over a recording
// scorer: the tuned individual and parameters, the files, the fallbacks.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "experiment_test_util.h"
#include "recording_scorer.h"
#include "tuning_test_util.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/tuning/tune_params.h"

namespace vennelcore::experiment {
namespace {

using testing::bare;
using evolution::Population;
namespace fs = std::filesystem;

class TuneParamsTest : public testing::EngineTest {
 protected:
  // The args from args() hold raw pointers to these three, so they live in the fixture and outlast
  // each args object a test builds.
  ScoreHistory best_scores, best_score_sds;
  std::vector<std::string> best_types;

  // The population is captured by copy and returned whatever arguments make_population receives,
  // so tune_params works on exactly these individuals. The copy holds the same pointers, which
  // lets a test compare results with its own pop entries by identity.
  TuneParamsArgs args(Population pop, std::shared_ptr<PopulationScorer> scorer) {
    TuneParamsArgs a;
    RunModelFacts facts;
    facts.num_classes = 2;
    facts.seed = 1234;
    facts.accuracy = 7;
    facts.train_shape = {100, 6};
    a.population.param = run_model_params(facts);
    a.population.accuracy = 7;
    a.population.classes = 2;
    a.population.random_state = 1234;
    a.population.train_shape = genes::TrainShape{100, 5};
    // Plays the driver's existing individual. Its 0.6 is below the real scores the callbacks hand
    // out, so with maximize set it sorts behind them.
    a.population.population = {bare({.score = 0.6, .score_sd = 0.01})};
    a.run.best_scores = &best_scores;
    a.run.best_score_sds = &best_score_sds;
    a.run.best_types = &best_types;
    a.run.maximize = true;
    a.run.score_f = "AUC";
    a.run.score_f_name = "AUC";
    a.run.accuracy = 7;
    a.run.interpretability = 5;
    a.run.scorer = std::move(scorer);
    a.run.batch_base = 2;
    a.run.kwargs = ValueMap{{Value("tmp_dir"), Value(dir_.string())}};
    a.leaderboard_file = path("tuning_leaderboard.txt");
    a.leaderboard_simple_file = path("tuning_leaderboard_simple.txt");
    a.make_population = [pop](const TuningPopulationArgs&) { return TuningPopulation{.pop = pop, .genes_collection = {}}; };
    return a;
  }
};

TEST_F(TuneParamsTest, TunedIndividualParametersAndFiles) {
  set("tuning_share_varimp", Value("None"));
  set("tournament_style", Value("uniform"));
  Population pop = {bare({.booster = "gbtree", .seed = 1}), bare({.booster = "gbtree", .seed = 2}),
                    bare({.booster = "gbtree", .seed = 3})};
  // Only position 1 gets these two values, so finding them in best_params proves that the
  // parameters came from the chosen individual.
  pop[1]->special_parms().set(Value("max_depth"), Value(3));
  pop[1]->special_parms().set(Value("learning_rate"), Value(0.3));
  // Position 2 is the best; position 1 is within the tolerance and simpler.
  auto scorer = std::make_shared<testing::RecordingScorer>([](std::size_t, std::size_t, evolution::Individual& ind) {
    // The callback tells individuals apart by seed: 1, 2 and 3 score 0.70, 0.799 and 0.80. The top
    // two differ by 0.001, well inside the score_sd of 0.02, while 0.70 lies five of those below
    // the best.
    const double s = ind.random_state == 3 ? 0.80 : ind.random_state == 2 ? 0.799 : 0.70;
    ind.set_score(s);
    ind.set_score_sd(0.02);
    ind.set_training_time(1.0);
    ind.set_optimal_n_estimators({100, 100});
    auto desc = std::make_shared<transformers::DescMap>();
    // Seeds 1, 2 and 3 give f1, f0 and f1: two distinct names from three models, hence the 2
    // expected in features_survived_num.
    desc->set("f" + std::to_string(ind.random_state % 2), "feature");
    ind.set_feature_desc(desc);
  });
  auto a = args(pop, scorer);
  const auto r = tune_params(a);
  ASSERT_TRUE(r.tuned);
  EXPECT_EQ(r.best_individual, pop[1]);
  EXPECT_EQ(r.best_params.get("max_depth").as_int(), 3);
  EXPECT_DOUBLE_EQ(r.best_params.get("learning_rate").as_double(), 0.3);
  EXPECT_EQ(r.models_trained, 3);
  EXPECT_EQ(r.features_survived_num, 2);
  EXPECT_EQ(r.optimal_n_estimators, 100);
  EXPECT_EQ(r.pop_notfailed.size(), 3u);
  // The driver's own individual joins the re-sorted population.
  ASSERT_EQ(r.pop_likebest.size(), 4u);
  // This list is ordered by raw score, so its front is the 0.80 individual even though
  // best_individual is the 0.799 one. The two must not be treated as interchangeable.
  EXPECT_EQ(r.pop_likebest.front(), pop[2]);
  EXPECT_EQ(r.pop_likebest.back(), a.population.population.front());
  EXPECT_EQ(r.iter_num, 2);
  // The args name only the two .txt files; the .json is expected next to the first, under the same
  // stem.
  for (const char* f : {"tuning_leaderboard.txt", "tuning_leaderboard.json", "tuning_leaderboard_simple.txt"})
    EXPECT_TRUE(fs::exists(path(f))) << f;
}

TEST_F(TuneParamsTest, FallbacksWriteNoFiles) {
  set("tuning_share_varimp", Value("None"));
  {
    // With an empty population nothing is trained, and the iteration number passed in, 4, comes
    // back unchanged.
    auto a = args({}, std::make_shared<testing::RecordingScorer>());
    a.run.iter_num = 4;
    const auto r = tune_params(a);
    EXPECT_FALSE(r.tuned);
    EXPECT_EQ(r.models_trained, 0);
    EXPECT_EQ(r.iter_num, 4);
  }
  {
    // The callback sets no score. Both models still count as trained and the iteration advances,
    // but nothing can be chosen, so tuned stays false.
    auto scorer = std::make_shared<testing::RecordingScorer>([](std::size_t, std::size_t, evolution::Individual&) {});
    auto a = args({bare({}), bare({})}, scorer);
    const auto r = tune_params(a);
    EXPECT_FALSE(r.tuned);
    EXPECT_EQ(r.models_trained, 2);
    EXPECT_EQ(r.iter_num, 1);
    EXPECT_EQ(r.iterations, 1);
  }
  // Checked once for both blocks, since they share the fixture's directory.
  EXPECT_FALSE(fs::exists(path("tuning_leaderboard.txt")));
}

TEST_F(TuneParamsTest, NanScoreCountsAsUnscored) {
  set("tuning_share_varimp", Value("None"));
  // Every score NaN: the fallback after scoring, with the models trained.
  {
    auto scorer = std::make_shared<testing::RecordingScorer>(
        [](std::size_t, std::size_t, evolution::Individual& ind) { ind.set_score(std::nan("")); });
    auto a = args({bare({.seed = 1}), bare({.seed = 2})}, scorer);
    const auto r = tune_params(a);
    EXPECT_FALSE(r.tuned);
    EXPECT_EQ(r.models_trained, 2);
    EXPECT_FALSE(fs::exists(path("tuning_leaderboard.txt")));
  }
  // One NaN beside a real score: only the real one is kept as not failed.
  {
    auto scorer = std::make_shared<testing::RecordingScorer>([](std::size_t, std::size_t, evolution::Individual& ind) {
      // Seed 1, position 0, gets NaN and seed 2 gets 0.7, so a NaN that slipped into the ranking
      // would show up in either list or winner.
      ind.set_score(ind.random_state == 1 ? std::nan("") : 0.7);
      ind.set_score_sd(0.01);
      ind.set_training_time(1.0);
    });
    Population pop = {bare({.seed = 1}), bare({.seed = 2})};
    auto a = args(pop, scorer);
    const auto r = tune_params(a);
    ASSERT_TRUE(r.tuned);
    // An ASSERT, because calling front() on an empty vector is undefined.
    ASSERT_EQ(r.pop_notfailed.size(), 1u);
    EXPECT_EQ(r.pop_notfailed.front(), pop[1]);
    EXPECT_EQ(r.best_individual, pop[1]);
  }
}

}  // namespace
}  // namespace vennelcore::experiment
