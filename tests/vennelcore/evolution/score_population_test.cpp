// The scoring pass end to end on a small regression fixture of three folds:
// two individuals (a pass-through gene; a pass-through and a
// frequency-encoding gene), on the in-process pool and on worker processes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "framekit/column.h"
#include "framekit/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/feature_cache.h"
#include "vennelcore/evolution/individual_io.h"
#include "vennelcore/evolution/score_population.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/models/default_params.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;
using core::Value;
using utils::TuneLevel;

// A seeded individual holding exactly `genes`.
IndividualPtr individual(const std::vector<GenePtr>& genes) {
  const genes::GenePool pool = testing::library_pool();
  IndividualPtr ind = testing::make_individual(pool, 7);
  for (const auto& g : genes) EXPECT_TRUE(ind->genome.add(g, "TEST", false));
  return ind;
}

GenePtr filter_gene(std::vector<std::string> cols) {
  return std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                       core::ValueMap{{Value("num_cols"), testing::texts(cols)},
                                                      {Value("output_features_to_drop"), Value::list()}});
}

// What both pool kinds must agree on (fit times are wall-clock).
std::string results_text(const Individual& ind) {
  Value imp = Value::list();
  for (const auto& r : ind.importance()->longs)
    imp.append(Value::tuple({r.LInteraction, r.LGain, r.LUnnormalizedGain}));
  Value scores = Value::list();
  for (double s : ind.scores()) scores.append(s);
  return core::py_repr(Value::tuple({*ind.score(), *ind.score_mean(), *ind.score_sd(), *ind.bootstrap_sd(),
                                     *ind.fold_sd(), scores, imp, ind.act_vs_pred()->repr()}));
}

class ScorePopulationTest : public testing::EvolutionTest {
 protected:
  // Three folds of 40 training and 20 validation rows: y = 3 x1 - x2 plus a
  // category effect.
  std::string make_folds(const std::string& name, bool with_label = false) {
    const std::string tmp = path(name);
    fs::create_directories(tmp);
    for (int f = 0; f < 3; ++f)
      for (bool train : {true, false}) {
        const int n = train ? 40 : 20;
        std::vector<double> x1, x2, y;
        std::vector<std::string> c1, label;
        for (int i = 0; i < n; ++i) {
          const double a = std::sin(i * 1.7 + f + (train ? 0 : 0.5)), b = std::cos(i * 0.9 + f);
          const std::string c = (i % 3 == 0) ? "a" : (i % 3 == 1 ? "b" : "c");
          x1.push_back(a);
          x2.push_back(b);
          c1.push_back(c);
          y.push_back(3 * a - b + (c == "a" ? 1.0 : 0.0));
          label.push_back(y.back() > 0.3 ? "yes" : "no");
        }
        framekit::Frame fr({framekit::Column::from_vector(x1), framekit::Column::from_vector(x2),
                            framekit::Column::from_strings(c1), framekit::Column::from_vector(y)},
                           {"x1", "x2", "c1", "y"});
        if (with_label)
          fr.cbind_inplace({framekit::Frame({framekit::Column::from_strings(label)}, {"label"})});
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
    a.accuracy = 5;
    a.param = models::get_params_quick(1, 1234, std::string("gbtree"));
    a.param.set("n_estimators", 20);
    a.terminate_train = true;
    a.population = {individual({filter_gene({"x1", "x2"})}),
                    individual({filter_gene({"x1"}), testing::frequent_gene("c1")})};
    return a;
  }

  void use_dummy(bool on) {
    for (const char* k : {"use_dummy_pool_munging", "use_dummy_pool_training", "use_dummy_pool_score"})
      set(k, Value(on));
  }

  Value kwargs(const std::string& tmp, Value inject = Value::none()) {
    Value k = Value::dict({{"description", "test score"}, {"tmp_dir", tmp}});
    if (!inject.is_null()) k.set(std::string(kInjectGeneFailures), inject);
    return k;
  }
};

TEST_F(ScorePopulationTest, ScoresTwoIndividualsAlikeOnBothPoolKinds) {
  std::vector<std::vector<std::string>> results;
  for (bool dummy : {true, false}) {
    use_dummy(dummy);
    const std::string tmp = make_folds(dummy ? "in_process" : "workers");
    auto r = score_population(args(), kwargs(tmp));
    ASSERT_EQ(r.new_pop.size(), 2u);
    EXPECT_EQ(r.num_tasks, 6);
    EXPECT_EQ(r.p_train, nullptr);
    // Three folds of the one frequency gene are recorded, with its gains.
    ASSERT_NE(r.genes_collection, nullptr);
    EXPECT_EQ(r.genes_collection->entries.size(), 3u);
    EXPECT_EQ(r.genes_collection->entries.front().second.gainslist.size(), 1u);
    std::vector<std::string> texts;
    for (const auto& ind : r.new_pop) {
      ASSERT_TRUE(ind->score().has_value());
      EXPECT_TRUE(std::isfinite(*ind->score()));
      EXPECT_EQ(ind->scores().size(), 3u);
      EXPECT_GT(*ind->score_sd(), 0);
      ASSERT_NE(ind->importance(), nullptr);
      EXPECT_FALSE(ind->importance()->longs.empty());
      ASSERT_NE(ind->act_vs_pred(), nullptr);
      EXPECT_EQ(ind->optimal_n_estimators().size(), 3u);
      texts.push_back(results_text(*ind));
    }
    // Features carry their gene's id; the second individual's frequency
    // feature shows in its importance and descriptions.
    bool freq = false;
    for (const auto& row : r.new_pop[1]->importance()->longs) freq = freq || row.geneid == 1;
    EXPECT_TRUE(freq);
    EXPECT_EQ(r.new_pop[1]->feature_desc()->size(), 2u);
    // Hand-off files are gone; the cache and target files stay.
    for (const auto& e : fs::directory_iterator(tmp)) {
      const std::string n = e.path().filename().string();
      EXPECT_EQ(n.find("model_results"), std::string::npos) << n;
      EXPECT_EQ(n.find("folds_data_"), std::string::npos) << n;
      EXPECT_EQ(n.find(".gene.tmp.pickle"), std::string::npos) << n;
      EXPECT_NE(n.rfind("indiv_", 0), 0u) << n;
    }
    results.push_back(texts);
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ScorePopulationTest, ScoresABinaryTargetWithItsLabels) {
  use_dummy(true);
  const std::string tmp = make_folds("binary", true);
  auto a = args();
  a.target = "label";
  a.score_f = "AUC";
  a.labels = Value::list({"no", "yes"});
  a.param = models::get_params_quick(2, 1234, std::string("gbtree"));
  a.param.set("n_estimators", 20);
  auto r = score_population(std::move(a), kwargs(tmp));
  for (const auto& ind : r.new_pop) {
    ASSERT_TRUE(ind->score().has_value());
    EXPECT_GT(*ind->score(), 0.5);
    EXPECT_LE(*ind->score(), 1.0);
    EXPECT_NE(ind->roc(), nullptr);
  }
  // One pair of target files per fold, shared by every individual.
  EXPECT_TRUE(fs::exists(get_data_path(TuneLevel::LARGE, tmp, 2, std::string("LabelEncoder"), false)));
}

TEST_F(ScorePopulationTest, ScoredIndividualsAreKeptAndNotRedone) {
  use_dummy(true);
  const std::string tmp = make_folds("kept");
  auto first = score_population(args(), kwargs(tmp));
  // The second pass rescores only the individual whose score was cleared.
  auto a = args();
  a.population = first.new_pop;
  a.population[1]->clear_score();
  const IndividualPtr kept = a.population[0];
  const double kept_score = *kept->score();
  auto r = score_population(std::move(a), kwargs(tmp));
  EXPECT_EQ(r.new_pop[0], kept);
  EXPECT_EQ(*r.new_pop[0]->score(), kept_score);
  EXPECT_EQ(r.num_tasks, 3);
  EXPECT_NE(r.new_pop[1], first.new_pop[1]);
  EXPECT_TRUE(std::isfinite(*r.new_pop[1]->score()));
}

TEST_F(ScorePopulationTest, AFailingGeneIsRetriedThenFinal) {
  use_dummy(true);
  auto count = [](const std::string& tmp) {
    std::ifstream in(tmp + "/inject_fail.FrequentGene.count");
    int n = 0;
    in >> n;
    return n;
  };
  // One failure: the second trial computes what the first left missing.
  const std::string tmp = make_folds("inject");
  auto r = score_population(args(), kwargs(tmp, Value::dict({{"FrequentGene", 1}})));
  EXPECT_TRUE(r.new_pop[1]->score().has_value());
  EXPECT_EQ(count(tmp), 1);

  // Failing in every trial ends the stage with the gene's error.
  const std::string tmp2 = make_folds("inject_always");
  EXPECT_THROW(score_population(args(), kwargs(tmp2, Value::dict({{"FrequentGene", 5}}))), RuntimeError);
  EXPECT_EQ(count(tmp2), 3);

  // With hard_asserts the first failure is final.
  set("hard_asserts", Value(true));
  const std::string tmp3 = make_folds("inject_hard");
  EXPECT_THROW(score_population(args(), kwargs(tmp3, Value::dict({{"FrequentGene", 5}}))), RuntimeError);
  EXPECT_EQ(count(tmp3), 1);
}

TEST_F(ScorePopulationTest, AnUnreadableCacheEntryIsComputedAgain) {
  use_dummy(true);
  const std::string tmp = make_folds("bad_entry");
  score_population(args(), kwargs(tmp));
  const CacheEntryPaths p = cache_entry_paths(TuneLevel::LARGE, tmp, *testing::frequent_gene("c1"), 0);
  ASSERT_TRUE(cache_entry_valid(p));
  std::ofstream(p.train_X_path, std::ios::trunc) << "cut short";
  EXPECT_FALSE(cache_entry_valid(p));
  EXPECT_FALSE(fs::exists(p.feature_desc_path));
  auto r = score_population(args(), kwargs(tmp));
  EXPECT_TRUE(cache_entry_valid(p));
  EXPECT_TRUE(std::isfinite(*r.new_pop[1]->score()));
}

TEST_F(ScorePopulationTest, ABrokenModelGetsTheWorstScore) {
  use_dummy(true);
  const std::string tmp = make_folds("nan");
  ScoringHooks h = default_scoring_hooks();
  h.fit_predict = [](const FoldFitInput& in) {
    FoldFitResult r;
    r.preds = framekit::NdArray::full(framekit::DType::float64, {in.valid_X.nrows()}, NAN);
    r.importance = {{in.train_X.names().front(), 1.0}};
    return r;
  };
  set_scoring_hooks(h);
  auto r = score_population(args(), kwargs(tmp));
  set_scoring_hooks(default_scoring_hooks());
  for (const auto& ind : r.new_pop) EXPECT_EQ(*ind->score(), INFINITY);  // RMSE: lower is better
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
  EXPECT_EQ(get_indiv_path("/t", 7), "/t/indiv_7.tmp.pickle");
  EXPECT_NE(get_feature_desc_path("/t", "/t/x.bin"), get_feature_desc_path("/t", "x.bin"));
}

}  // namespace
}  // namespace vennelcore::evolution
