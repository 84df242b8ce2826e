// The scoring pass end to end on a small regression fixture of three folds:
// two individuals (a pass-through gene and a frequency-encoding gene), on
// the in-process pool and on worker processes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "framekit/column.h"
#include "framekit/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/feature_cache.h"
#include "vennelcore/evolution/score_population.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;
using core::Value;
using utils::TuneLevel;

Value texts(std::initializer_list<const char*> xs) {
  Value l = Value::list();
  for (auto* x : xs) l.append(x);
  return l;
}

std::shared_ptr<genes::Gene> gene(const char* cls, const char* param, Value cols, std::int64_t idx) {
  core::ValueMap params{{Value(param), std::move(cols)}};
  if (std::string_view(cls) == "FrequentGene") {
    params.set(Value("norm"), Value(false));
    params.set(Value("random_state"), Value(42));
    params.set(Value("output_features_to_drop"), Value::list());
  }
  return std::make_shared<genes::Gene>(genes::gene_class(cls), params, true, idx);
}

class ScorePopulationTest : public test_support::EngineTest {
 protected:
  ScorePopulationTest() : EngineTest("vz_evolution_") {}

  // Three folds of 40 training and 20 validation rows: y = 3 x1 - x2 plus a
  // category effect.
  std::string make_folds(const std::string& name) {
    const std::string tmp = path(name);
    fs::create_directories(tmp);
    for (int f = 0; f < 3; ++f)
      for (bool train : {true, false}) {
        const int n = train ? 40 : 20;
        std::vector<double> x1, x2, y;
        std::vector<std::string> c1;
        for (int i = 0; i < n; ++i) {
          const double a = std::sin(i * 1.7 + f + (train ? 0 : 0.5)), b = std::cos(i * 0.9 + f);
          const std::string c = (i % 3 == 0) ? "a" : (i % 3 == 1 ? "b" : "c");
          x1.push_back(a);
          x2.push_back(b);
          c1.push_back(c);
          y.push_back(3 * a - b + (c == "a" ? 1.0 : 0.0));
        }
        framekit::Frame fr({framekit::Column::from_vector(x1), framekit::Column::from_vector(x2),
                            framekit::Column::from_strings(c1), framekit::Column::from_vector(y)},
                           {"x1", "x2", "c1", "y"});
        storage::write_dataframe(fr, get_data_path(TuneLevel::LARGE, tmp, f, std::nullopt, train));
      }
    return tmp;
  }

  ScorePopulationArgs args() {
    ScorePopulationArgs a;
    a.tuning = TuneLevel::LARGE;
    a.shape = {120, 4};
    a.train_shape = std::vector<std::int64_t>{120, 4};
    a.target = "y";
    a.num_validation_splits = 3;
    a.score_f = "RMSE";
    a.terminate_train = true;
    a.population = {
        std::make_shared<PlainIndividual>(
            std::vector{gene("FilterGene", "num_cols", texts({"x1", "x2"}), 0)}),
        std::make_shared<PlainIndividual>(std::vector{gene("FilterGene", "num_cols", texts({"x1"}), 0),
                                                      gene("FrequentGene", "cat_cols", texts({"c1"}), 1)})};
    return a;
  }

  void use_dummy(bool on) {
    for (const char* k : {"use_dummy_pool_munging", "use_dummy_pool_training", "use_dummy_pool_score"})
      set(k, Value(on));
    set("scoring_bootstrap_iters", Value(20));
  }
};

TEST_F(ScorePopulationTest, ScoresTwoIndividualsAlikeOnBothPoolKinds) {
  std::vector<Population> results;
  for (bool dummy : {true, false}) {
    use_dummy(dummy);
    const std::string tmp = make_folds(dummy ? "in_process" : "workers");
    auto r = score_population(args(), Value::dict({{"description", "test score"}, {"tmp_dir", tmp}}));
    ASSERT_EQ(r.new_pop.size(), 2u);
    EXPECT_EQ(r.num_tasks, 6);
    EXPECT_EQ(r.p_train, nullptr);
    // Three folds of the one frequency gene are recorded, with its gains.
    ASSERT_NE(r.genes_collection, nullptr);
    EXPECT_EQ(r.genes_collection->entries.size(), 3u);
    EXPECT_EQ(r.genes_collection->entries.front().second.gainslist.size(), 1u);
    for (const auto& ind : r.new_pop) {
      const IndividualScores& s = ind->scores();
      ASSERT_TRUE(s.score.has_value());
      EXPECT_TRUE(std::isfinite(*s.score));
      EXPECT_FALSE(s.failed);
      EXPECT_EQ(s.cv_scores.size(), 3u);
      EXPECT_EQ(s.cv_score_stddevs.size(), 3u);
      EXPECT_GT(s.score_sd, 0);
      EXPECT_FALSE(s.importance.empty());
      EXPECT_TRUE(s.curves.contains(Value("act_vs_pred")));
    }
    // Features carry their gene's id; the second individual's frequency
    // feature shows in its importance.
    bool freq = false;
    for (const auto& [name, g] : r.new_pop[1]->scores().importance) freq = freq || name.rfind("1_", 0) == 0;
    EXPECT_TRUE(freq);
    // Hand-off files are gone; the cache and target files stay.
    for (const auto& e : fs::directory_iterator(tmp)) {
      const std::string n = e.path().filename().string();
      EXPECT_EQ(n.find("model_results"), std::string::npos) << n;
      EXPECT_EQ(n.find("folds_data_"), std::string::npos) << n;
      EXPECT_EQ(n.find(".gene.tmp.pickle"), std::string::npos) << n;
    }
    results.push_back(r.new_pop);
  }
  for (size_t i = 0; i < 2; ++i) {
    // Everything but the wall-clock fit times.
    Value a = results[0][i]->scores().to_value();
    Value b = results[1][i]->scores().to_value();
    a.erase(Value("training_times"));
    b.erase(Value("training_times"));
    EXPECT_EQ(core::py_repr(a), core::py_repr(b)) << i;
  }
}

TEST_F(ScorePopulationTest, ScoredIndividualsAreKeptAndNotRedone) {
  use_dummy(true);
  const std::string tmp = make_folds("kept");
  auto a = args();
  IndividualScores done;
  done.score = 0.5;
  a.population[0]->store_scores(done);
  const IndividualPtr first = a.population[0];
  auto r = score_population(std::move(a), Value::dict({{"description", "d"}, {"tmp_dir", tmp}}));
  EXPECT_EQ(r.new_pop[0], first);
  EXPECT_EQ(r.num_tasks, 3);
  EXPECT_NE(r.new_pop[1]->scores().score, std::nullopt);
}

TEST_F(ScorePopulationTest, AFailingGeneIsRetriedThenFinal) {
  use_dummy(true);
  const std::string tmp = make_folds("inject");
  // One failure: the second trial computes what the first left missing.
  auto r = score_population(
      args(), Value::dict({{"description", "d"},
                           {"tmp_dir", tmp},
                           {std::string(kInjectGeneFailures), Value::dict({{"FrequentGene", 1}})}}));
  EXPECT_TRUE(r.new_pop[1]->scores().score.has_value());

  // Failing in every trial ends the stage with the gene's error.
  const std::string tmp2 = make_folds("inject_always");
  EXPECT_THROW(
      score_population(args(),
                       Value::dict({{"description", "d"},
                                    {"tmp_dir", tmp2},
                                    {std::string(kInjectGeneFailures), Value::dict({{"FrequentGene", 3}})}})),
      RuntimeError);
  std::ifstream count(tmp2 + "/inject_fail.FrequentGene.count");
  int n = 0;
  count >> n;
  EXPECT_EQ(n, 3);

  // With hard_asserts the first failure is final.
  set("hard_asserts", Value(true));
  const std::string tmp3 = make_folds("inject_hard");
  EXPECT_THROW(
      score_population(args(),
                       Value::dict({{"description", "d"},
                                    {"tmp_dir", tmp3},
                                    {std::string(kInjectGeneFailures), Value::dict({{"FrequentGene", 3}})}})),
      RuntimeError);
  std::ifstream count3(tmp3 + "/inject_fail.FrequentGene.count");
  count3 >> n;
  EXPECT_EQ(n, 1);
}

TEST_F(ScorePopulationTest, AnUnreadableCacheEntryIsComputedAgain) {
  use_dummy(true);
  const std::string tmp = make_folds("bad_entry");
  const auto g = gene("FrequentGene", "cat_cols", texts({"c1"}), 1);
  score_population(args(), Value::dict({{"description", "d"}, {"tmp_dir", tmp}}));
  const CacheEntryPaths p = cache_entry_paths(TuneLevel::LARGE, tmp, *g, 0);
  ASSERT_TRUE(cache_entry_valid(p));
  std::ofstream(p.train_X_path, std::ios::trunc) << "cut short";
  EXPECT_FALSE(cache_entry_valid(p));
  EXPECT_FALSE(fs::exists(p.feature_desc_path));
  auto r = score_population(args(), Value::dict({{"description", "d"}, {"tmp_dir", tmp}}));
  EXPECT_TRUE(cache_entry_valid(p));
  EXPECT_TRUE(std::isfinite(*r.new_pop[1]->scores().score));
}

TEST_F(ScorePopulationTest, ABrokenModelGetsTheWorstScore) {
  use_dummy(true);
  const std::string tmp = make_folds("nan");
  ScoringHooks h = default_scoring_hooks();
  h.fit_predict = [](const FoldFitInput& in) {
    FoldFitResult r;
    r.preds = framekit::NdArray::full(framekit::DType::float64, {in.valid_X.nrows()}, NAN);
    return r;
  };
  set_scoring_hooks(h);
  auto r = score_population(args(), Value::dict({{"description", "d"}, {"tmp_dir", tmp}}));
  set_scoring_hooks(default_scoring_hooks());
  for (const auto& ind : r.new_pop) {
    EXPECT_TRUE(ind->scores().failed);
    EXPECT_EQ(*ind->scores().score, INFINITY);  // RMSE: lower is better
  }
}

TEST_F(ScorePopulationTest, MissingKeywordsFailBeforeAnyWork) {
  use_dummy(true);
  EXPECT_THROW(score_population(args(), Value::dict({{"tmp_dir", path("x")}})), KeyError);
  EXPECT_THROW(score_population(args(), Value::dict({{"description", "d"}})), KeyError);
}

TEST(ScoringPaths, NamesOfTheHandOffFiles) {
  EXPECT_EQ(get_tuneidsep(TuneLevel::LARGE), ".tunelevel.large");
  EXPECT_EQ(get_tuneidsep(TuneLevel::SMALL), ".tunelevel.small");
  EXPECT_EQ(get_data_path(TuneLevel::LARGE, "/t", 0, std::nullopt, true),
            "/t/train.fold_0.tunelevel.large.bin");
  EXPECT_EQ(get_data_path(TuneLevel::LARGE, "/t/", 0, std::nullopt, false),
            "/t/valid.fold_0.tunelevel.large.bin");
  EXPECT_EQ(get_data_path(TuneLevel::LARGE, "/t", 0, std::string("LabelEncoder"), true),
            "/t/train.fold_0.LabelEncoder_y.tunelevel.large.tmp.pickle");
  EXPECT_EQ(get_tt_path("/t/a.tmp.pickle"), "/t/a.tmp.picklett.tmp.pickle");
  EXPECT_EQ(get_results_path(TuneLevel::SMALL, "/t", 3, 1),
            "/t/indiv_3_model_results.fold_1.tunelevel.small.tmp.pickle");
  EXPECT_NE(get_feature_desc_path("/t", "/t/x.bin"), get_feature_desc_path("/t", "x.bin"));
  // Two transforms of one class with different parameters name different files.
  TargetTransformState a{.name = "TargetTransformer_unit_box", .params = Value::dict({{"scale", 1e6}})};
  TargetTransformState b{.name = "TargetTransformer_unit_box", .params = Value::dict({{"scale", 10.0}})};
  EXPECT_NE(a.file_name(), b.file_name());
  EXPECT_EQ(TargetTransformState{}.file_name(), "TargetTransformer_identity");
}

}  // namespace
}  // namespace vennelcore::evolution
