// The feature search end to end on the engine's own steps: the initial
// population from the gene pools, real scoring passes (in-process pools) on a
// small regression fixture of three folds, tournaments and mutation.
#include "vennelcore/evolution/search/default_hooks.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::evolution::testing {
namespace {

namespace fs = std::filesystem;
using utils::TuneLevel;

class DefaultSearchTest : public EvolutionTest {
 protected:
  // Three folds of 40 training and 20 validation rows: y = 3 x1 - x2 plus a
  // category effect.
  std::string make_folds() {
    // Each call rewrites the same paths under this one directory, which the test also passes on as
    // tmp_dir, so the folds must be on disk before the first step of the search.
    const std::string tmp = path("search");
    fs::create_directories(tmp);
    for (int f = 0; f < 3; ++f) {
      for (bool train : {true, false}) {
        const int rows = train ? 40 : 20;
        std::vector<double> x1, x2, y;
        std::vector<std::string> c1;
        for (int i = 0; i < rows; ++i) {
          // No random numbers are used, so each run sees the same data. The fold number shifts
          // both phases, while the 0.5 moves only x1 of the validation rows: row 0 of fold 0 has
          // x1 = sin(0) = 0 in training and sin(0.5), about 0.479, in validation, with x2 = cos(0)
          // = 1 in both.
          const double a = std::sin(i * 1.7 + f + (train ? 0 : 0.5)), b = std::cos(i * 0.9 + f);
          const std::string c = (i % 3 == 0) ? "a" : (i % 3 == 1 ? "b" : "c");
          x1.push_back(a);
          x2.push_back(b);
          c1.push_back(c);
          // Only category "a" moves the target; "b" and "c" both add nothing. Row 0 of fold 0 in
          // training gives 3 * 0 - 1 + 1 = 0.
          y.push_back(3 * a - b + (c == "a" ? 1.0 : 0.0));
        }
        framekit::Frame fr({framekit::Column::from_vector(x1), framekit::Column::from_vector(x2),
                            framekit::Column::from_strings(c1), framekit::Column::from_vector(y)},
                           {"x1", "x2", "c1", "y"});
        storage::write_dataframe(fr, get_data_path(TuneLevel::LARGE, tmp, f, std::nullopt, train));
      }
    }
    return tmp;
  }
};

TEST_F(DefaultSearchTest, ThreeIterationsOnRealScoring) {
  for (const char* k : {"use_dummy_pool_munging", "use_dummy_pool_training", "use_dummy_pool_score"}) {
    set(k, Value(true));
  }
  set("tournament_style", Value("uniform"));
  const std::string tmp = make_folds();
  const Value param = [] {
    Value p = models::get_params_quick(1, 1234, std::string("gbtree"));
    p.set("n_estimators", 10);
    return p;
  }();

  DefaultSearchInputs in;
  in.population.logger = logging::LoggerArg::discard();
  in.population.num_classes = 1;
  in.population.col_dict = std::make_shared<genes::ColumnMap>(
      genes::ColumnMap{{"numeric", {"x1", "x2"}}, {"categorical", {"c1"}}});
  in.population.target = "y";
  // The 3 matches the inputs x1, x2 and c1 without the target, whereas the 4 in the scoring shapes
  // below matches the written columns with y included.
  in.population.train_shape = genes::TrainShape{120, 3};
  in.population.interpretability = 5;
  in.population.time_tolerance = 5;
  in.population.param = param;
  auto scoring = std::make_shared<ScorePopulationArgs>();
  scoring->tuning = TuneLevel::LARGE;
  scoring->logger = logging::LoggerArg::discard();
  scoring->shape = {120, 4};
  scoring->train_shape = std::vector<std::int64_t>{120, 4};
  scoring->target = "y";
  // Has to agree with the number of folds written by make_folds, and the count of nine models
  // expected from iteration 0 rests on it too.
  scoring->num_validation_splits = 3;
  scoring->score_f = "RMSE";
  scoring->accuracy = 5;
  // The fold models rate their features only for an experiment's context.
  scoring->context = system::RundriverRuntimeContext::make(tmp, "exp1", tmp)->to_value();
  scoring->param = param;
  in.scoring = scoring;
  in.scoring_kwargs = Value::dict({{"tmp_dir", tmp}});

  SuggestPipelineArgs a;
  a.logger = logging::LoggerArg::discard();
  a.tmp_dir = tmp;
  a.param = param;
  a.num_individuals = 3;
  a.iterations = 2;
  a.iter_num = 0;
  a.random_state = 5;
  // RMSE is better when lower, so the search minimises and the checks below look for the smallest
  // score.
  a.maximize = false;
  a.accuracy = 5;
  a.time_tolerance = 5;
  a.interpretability = 5;
  SuggestPipeline search(a, default_search_hooks(std::move(in)));
  std::vector<PipelineValue> values;
  while (auto v = search.next()) values.push_back(*v);
  ASSERT_EQ(values.size(), 3u);                          // iterations 0, 1 and 2
  EXPECT_EQ(values[0].models_trained_evolution, 3 * 3);  // three individuals, three folds
  std::int64_t total = 0;
  for (const auto& v : values) {
    total += v.models_trained_evolution;
    // The first count is per iteration and the second runs on from the start, so both are 9 after
    // iteration 0.
    EXPECT_EQ(v.models_evolution, total);
    ASSERT_FALSE(v.pop.empty());
    // An unscored individual would throw here. A NaN in first place stays through std::min and
    // fails the finiteness check.
    double best = v.pop[0]->score().value();
    for (const auto& i : v.pop) best = std::min(best, i->score().value());
    // Exact comparison is fine because the minimum is copied from these same scores, and a tie
    // passes whichever index is reported.
    EXPECT_EQ(v.pop[static_cast<std::size_t>(v.best_id)]->score().value(), best);
    EXPECT_TRUE(std::isfinite(best));
    EXPECT_TRUE(v.genes_collection != nullptr);
  }
  EXPECT_GT(values[2].total_num_features_survived2, 0);
}

}  // namespace
}  // namespace vennelcore::evolution::testing
