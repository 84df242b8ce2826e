// The scoring pass end to end on a small regression fixture of three folds:
// two individuals (a pass-through gene; a pass-through and a
// frequency-encoding gene), on the in-process pool and on worker processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/scoring/feature_cache.h"
#include "vennelcore/evolution/scoring/injected_failures.h"
#include "vennelcore/evolution/scoring/munge.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/score_population.h"
#include "vennelcore/evolution/scoring/score_stage.h"
#include "vennelcore/evolution/scoring/train_stage.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::evolution {

// A stateful target transform: the target less its training mean. A fold's
// predictions mapped back with another fold's mean would be off by the
// difference of the two means.
struct CentredTarget : transformers::TargetStep {
  double mean = 0;
  framekit::Column transform(const framekit::Column& y) const override {
    framekit::NdArray a = framekit::column_to_ndarray(y).astype(framekit::DType::float64);
    for (size_t i = 0; i < a.size(); ++i) a.set<double>(i, a.get(i) - mean);
    return framekit::to_frame(a).column(0);
  }
  framekit::Column fit_transform(const framekit::Column& y) override {
    const framekit::NdArray a = framekit::column_to_ndarray(y);
    mean = framekit::mean(a);
    return transform(y);
  }
  framekit::Column inverse_transform(const framekit::Column& y) const override {
    framekit::NdArray a = framekit::column_to_ndarray(y).astype(framekit::DType::float64);
    for (size_t i = 0; i < a.size(); ++i) a.set<double>(i, a.get(i) + mean);
    return framekit::to_frame(a).column(0);
  }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    ar(cereal::base_class<transformers::TargetStep>(this), mean);
  }
};

}  // namespace vennelcore::evolution

VZ_REGISTER_TYPE(vennelcore::evolution::CentredTarget, "CentredTarget")
VZ_CLASS_VERSION(vennelcore::evolution::CentredTarget, 1)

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

GenePtr columns_filter_gene(std::vector<std::string> cols) {
  return std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                       core::ValueMap{{Value("num_cols"), testing::texts(cols)},
                                                      {Value("output_features_to_drop"), Value::list()}});
}

Value texts_of(const std::set<std::string>& names) {
  Value out = Value::list();
  for (const auto& n : names) out.append(n);
  return out;
}

// What both pool kinds must agree on (fit times are wall-clock); the
// actual-vs-predicted sample is drawn per individual.
std::string results_text(const Individual& ind, bool with_act_vs_pred = true) {
  Value imp = Value::list();
  for (const auto& r : ind.importance()->longs)
    imp.append(Value::tuple({r.LInteraction, r.LGain, r.LUnnormalizedGain}));
  Value scores = Value::list();
  for (double s : ind.scores()) scores.append(s);
  return core::py_repr(
      Value::tuple({*ind.score(), *ind.score_mean(), *ind.score_sd(), *ind.bootstrap_sd(), *ind.fold_sd(),
                    scores, imp, with_act_vs_pred ? ind.act_vs_pred()->repr() : std::string()}));
}

class ScorePopulationTest : public testing::EvolutionTest {
 protected:
  // Three folds of 40 training and 20 validation rows: y = 3 x1 - x2 plus a
  // category effect.
  std::string make_folds(const std::string& name, bool with_label = false, const std::string& category = "c1") {
    const std::string tmp = path(name);
    fs::create_directories(tmp);
    for (int f = 0; f < 3; ++f)
      for (bool train : {true, false}) {
        const int n = train ? 40 : 20;
        std::vector<double> x1, x2, y;
        std::vector<std::string> c1, label, label3;
        for (int i = 0; i < n; ++i) {
          const double a = std::sin(i * 1.7 + f + (train ? 0 : 0.5)), b = std::cos(i * 0.9 + f);
          const std::string c = (i % 3 == 0) ? "a" : (i % 3 == 1 ? "b" : "c");
          x1.push_back(a);
          x2.push_back(b);
          c1.push_back(c);
          y.push_back(3 * a - b + (c == "a" ? 1.0 : 0.0));
          label.push_back(y.back() > 0.3 ? "yes" : "no");
          label3.push_back(y.back() > 1.5 ? "hi" : (y.back() > -1.0 ? "mid" : "lo"));
        }
        framekit::Frame fr({framekit::Column::from_vector(x1), framekit::Column::from_vector(x2),
                            framekit::Column::from_strings(c1), framekit::Column::from_vector(y)},
                           {"x1", "x2", category, "y"});
        if (with_label)
          fr.cbind_inplace({framekit::Frame(
              {framekit::Column::from_strings(label), framekit::Column::from_strings(label3)},
              {"label", "label3"})});
        storage::write_dataframe(fr, get_data_path(TuneLevel::LARGE, tmp, f, std::nullopt, train));
      }
    return tmp;
  }

  // A two-class run on the folds' "label" column, scored by AUC with small
  // tree models.
  ScorePopulationArgs binary_args() {
    auto a = args();
    a.target = "label";
    a.score_f = "AUC";
    a.labels = Value::list({"no", "yes"});
    a.param = models::get_params_quick(2, 1234, std::string("gbtree"));
    a.param.set("n_estimators", 20);
    return a;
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
    a.context = system::RundriverRuntimeContext::make(path("work"), "exp1", path("ctx_tmp"))->to_value();
    a.population = {individual({columns_filter_gene({"x1", "x2"})}),
                    individual({columns_filter_gene({"x1"}), testing::frequent_gene("c1")})};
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
      ASSERT_EQ(ind->ladders().size(), 3u);
      EXPECT_EQ(ind->ladders().back().first, ladder_set_id(TuneLevel::LARGE, 2));
      // The actual-vs-predicted sample is drawn from the generator the
      // tasks before it left, which in the caller's process are the earlier
      // tasks of the stage: it differs between the pool kinds.
      texts.push_back(results_text(*ind, false));
    }
    // Features carry their gene's id; the second individual's frequency
    // feature shows in its importance and descriptions.
    bool freq = false;
    for (const auto& row : r.new_pop[1]->importance()->longs) freq = freq || row.geneid == 1;
    EXPECT_TRUE(freq);
    // The original columns are rated through the features built from them.
    std::set<std::string> origs;
    for (const auto& row : r.new_pop[1]->importance()->origs) origs.insert(row.OFeat);
    EXPECT_TRUE(origs.count("c1")) << core::py_repr(texts_of(origs));
    EXPECT_TRUE(origs.count("x1"));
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

// A gene too large to travel in its job's arguments goes through a file,
// which the job removes; it scores as a small one does.
TEST_F(ScorePopulationTest, ALargeGeneGoesThroughAFileAndScoresAlike) {
  use_dummy(false);
  const std::string long_name = "c" + std::string(5000, 'x');
  ASSERT_GT(storage::dumps_obj(testing::frequent_gene(long_name)->to_value()).size(), 4096u);
  std::vector<double> scores;
  for (const std::string& category : {std::string("c1"), long_name}) {
    const std::string tmp = make_folds("category_" + std::to_string(category.size()), false, category);
    auto a = args();
    a.population = {individual({columns_filter_gene({"x1"}), testing::frequent_gene(category)})};
    auto r = score_population(std::move(a), kwargs(tmp));
    ASSERT_EQ(r.new_pop.size(), 1u);
    ASSERT_TRUE(r.new_pop[0]->score().has_value());
    scores.push_back(*r.new_pop[0]->score());
    for (const auto& e : fs::directory_iterator(tmp))
      EXPECT_EQ(e.path().filename().string().find(".gene.tmp.pickle"), std::string::npos);
  }
  EXPECT_EQ(scores[0], scores[1]);
}

// The folds' bootstraps run side by side once the folds are read, or in the
// fold loop while the debug lines are on: the same scores either way.
TEST_F(ScorePopulationTest, ScoresAlikeWithTheDebugLinesOnOrOff) {
  use_dummy(true);
  std::vector<std::vector<std::string>> results;
  for (const bool debug : {false, true}) {
    logging::LoggingSettings settings = *logging::logging_settings();
    settings.debug_print = debug;
    const logging::ScopedLoggingSettings scoped(settings);
    // Individual debugging adds the column names to the workers' timing lines.
    set("debug_indiv", Value(debug));
    // Each run starts from the same generator: the in-process tasks draw
    // from what the ones before them left.
    core::process_rng().seed(7);
    auto r = score_population(args(), kwargs(make_folds(debug ? "debug_on" : "debug_off")));
    std::vector<std::string> texts;
    for (const auto& ind : r.new_pop) texts.push_back(results_text(*ind));
    results.push_back(texts);
  }
  ASSERT_EQ(results[0].size(), 2u);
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
    EXPECT_NE(ind->gains(), nullptr);
  }
  // One pair of target files per fold, shared by every individual.
  EXPECT_TRUE(fs::exists(get_data_path(TuneLevel::LARGE, tmp, 2, std::string("LabelEncoder"), false)));
}

// Thresholds: the first scoring stores fold 0's curve; a rescoring evaluates
// every fold at those thresholds and stores their average, whose areas
// follow the scorer (AUC: the individual's own score).
TEST_F(ScorePopulationTest, ARescoredIndividualReusesItsRocThresholds) {
  use_dummy(true);
  const std::string tmp = make_folds("roc", true);
  auto first = score_population(binary_args(), kwargs(tmp));
  const IndividualPtr ind = first.new_pop[1];
  ASSERT_NE(ind->roc(), nullptr);
  const Value thresholds = ind->roc()->get("thresholds");
  ASSERT_GT(thresholds.size(), 2u);
  EXPECT_EQ(ind->roc()->get("auc"), Value(*ind->score()));  // AUC: the record's area is the score

  auto a = binary_args();
  a.population = first.new_pop;
  a.always_rescore = true;
  auto again = score_population(std::move(a), kwargs(tmp));
  for (const auto& re : again.new_pop) {
    ASSERT_NE(re->roc(), nullptr);
    EXPECT_EQ(re->roc()->get("auc"), Value(*re->score()));
  }
  EXPECT_EQ(core::py_repr(again.new_pop[1]->roc()->get("thresholds")), core::py_repr(thresholds));
}

TEST_F(ScorePopulationTest, ScoresAMulticlassTargetOneClassAgainstTheRest) {
  use_dummy(true);
  const std::string tmp = make_folds("multiclass", true);
  auto a = args();
  a.target = "label3";
  a.score_f = "LOGLOSS";
  a.labels = Value::list({"hi", "lo", "mid"});
  a.param = models::get_params_quick(3, 1234, std::string("gbtree"));
  a.param.set("n_estimators", 20);
  for (auto& ind : a.population) ind->num_classes = 3;
  auto r = score_population(std::move(a), kwargs(tmp));
  for (const auto& ind : r.new_pop) {
    ASSERT_TRUE(ind->score().has_value());
    EXPECT_TRUE(std::isfinite(*ind->score()));
    ASSERT_NE(ind->roc(), nullptr);
    const records::RecordPtr cm = records::as_record(ind->roc()->get("argmax_cm"));
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(core::py_repr(cm->get("labels")), "['hi', 'lo', 'mid']");
    EXPECT_NE(ind->gains(), nullptr);
    EXPECT_EQ(ind->act_vs_pred(), nullptr);
  }
}

TEST_F(ScorePopulationTest, DumpsImportanceAndParametersOfEveryScoredIndividual) {
  use_dummy(true);
  set("dump_varimp_every_scored_indiv", Value(true));
  set("dump_modelparams_every_scored_indiv", Value(true));
  // Both dumps of an individual share one stem, also without an iteration.
  for (const std::optional<std::int64_t> iter : {std::optional<std::int64_t>(3), std::optional<std::int64_t>()}) {
    const std::string tmp = make_folds(iter ? "dumps" : "dumps_no_iter");
    auto a = args();
    a.iter_num = iter;
    // A gene switched off still counts among the genome's genes.
    std::prev(a.population[1]->genome.genes().end())->second->toggle_active(false);
    score_population(std::move(a), kwargs(tmp));
    for (int i = 0; i < 2; ++i) {
      const std::string stem = tmp + "/individual_id" + std::to_string(i) + (iter ? ".iter3" : ".iterNone");
      EXPECT_TRUE(fs::exists(stem + ".features.txt")) << stem;
      EXPECT_TRUE(fs::exists(stem + ".features.tab.txt")) << stem;
      EXPECT_FALSE(fs::exists(stem + ".tmp.pickle")) << stem;
      EXPECT_TRUE(fs::exists(stem + ".params.json")) << stem;
      EXPECT_TRUE(fs::exists(stem + ".params.tab.txt")) << stem;
      const Value params = core::parse_py_json(storage::read_file_bytes(stem + ".params.json"));
      EXPECT_EQ(core::py_repr(params.get("ngenes").get("0")), i == 1 ? "2" : "1") << stem;
    }
  }
}

TEST_F(ScorePopulationTest, EachFoldUsesItsOwnFittedTargetTransform) {
  use_dummy(true);
  // Fold targets with very different means: y plus 10 times the fold id.
  const std::string centred = make_folds("centred");
  for (const std::string& tmp : {centred})
    for (int f = 0; f < 3; ++f)
      for (bool train : {true, false}) {
        const std::string p = get_data_path(TuneLevel::LARGE, tmp, f, std::nullopt, train);
        framekit::Frame fr = storage::open_dt(p);
        framekit::NdArray y = framekit::column_to_ndarray(fr.column("y"));
        for (size_t i = 0; i < y.size(); ++i) y.set<double>(i, y.get(i) + 10.0 * f);
        fr.set_column("y", framekit::to_frame(y).column(0));
        storage::write_dataframe(fr, p);
      }
  auto a = args();
  for (auto& ind : a.population) ind->target_transformer = std::make_shared<CentredTarget>();
  auto r = score_population(std::move(a), kwargs(centred));
  for (int f = 0; f < 3; ++f) {
    const std::string train_y =
        get_data_path(TuneLevel::LARGE, centred, f, std::string("CentredTarget"), true);
    EXPECT_TRUE(fs::exists(get_tt_path(train_y))) << f;
  }
  // Predictions mapped back with another fold's mean would miss by 10 or
  // more; with the fold's own transform every fold scores well below that.
  for (const auto& ind : r.new_pop) {
    ASSERT_EQ(ind->scores().size(), 3u);
    for (double s : ind->scores()) EXPECT_LT(s, 5.0);
  }
}

// The fold target files are named by fold and level alone: ones older than
// their fold's data (an earlier split, or a run of the directory that died)
// hold other rows' targets and are written again from the data.
TEST_F(ScorePopulationTest, FoldTargetsOlderThanTheirFoldDataAreWrittenAgain) {
  use_dummy(true);
  const std::string tmp = make_folds("stale", true);
  score_population(binary_args(), kwargs(tmp));
  std::vector<std::string> targets, before;
  for (int f = 0; f < 3; ++f)
    for (bool train : {true, false}) {
      targets.push_back(get_data_path(TuneLevel::LARGE, tmp, f, std::string("LabelEncoder"), train));
      before.push_back(storage::read_file_bytes(targets.back()));
    }
  // Other rows under the same names: every label flipped, the old target
  // files an hour older than the new data.
  for (int f = 0; f < 3; ++f)
    for (bool train : {true, false}) {
      const std::string p = get_data_path(TuneLevel::LARGE, tmp, f, std::nullopt, train);
      framekit::Frame fr = storage::open_dt(p);
      std::vector<std::string> flipped;
      for (const auto& v : fr.column("label").to_scalars())
        flipped.push_back(v.as_string() == "yes" ? "no" : "yes");
      fr.set_column("label", framekit::Column::from_strings(flipped));
      storage::write_dataframe(fr, p);
    }
  for (const auto& t : targets) fs::last_write_time(t, fs::last_write_time(t) - std::chrono::hours(1));
  score_population(binary_args(), kwargs(tmp));
  for (std::size_t i = 0; i < targets.size(); ++i)
    EXPECT_NE(storage::read_file_bytes(targets[i]), before[i]) << targets[i];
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
  auto count_of = [](const std::string& tmp, const std::string& name) {
    std::ifstream in(tmp + "/inject_fail." + name + ".count");
    int n = 0;
    in >> n;
    return n;
  };
  auto count = [&](const std::string& tmp) { return count_of(tmp, "FrequentGene"); };
  // One failure: the second trial computes what the first left missing.
  const std::string tmp = make_folds("inject");
  auto r = score_population(args(), kwargs(tmp, Value::dict({{"FrequentGene", 1}})));
  EXPECT_TRUE(r.new_pop[1]->score().has_value());
  EXPECT_EQ(count(tmp), 1);

  // Failing in every trial ends the stage with the gene's error.
  const std::string tmp2 = make_folds("inject_always");
  VZ_EXPECT_RAISED_FROM(score_population(args(), kwargs(tmp2, Value::dict({{"FrequentGene", 5}}))),
                        RuntimeError);
  EXPECT_EQ(count(tmp2), 3);

  // An error in the data is tried again like any other: three trials, two
  // retry lines, then the final line and the error.
  {
    const std::string tmp_data = make_folds("inject_data_genes");
    Value data_kwargs = kwargs(tmp_data);
    data_kwargs.set(std::string(kInjectGeneDataErrors), Value::dict({{"FrequentGene", 5}}));
    ::testing::internal::CaptureStdout();
    const bool from_data_error =
        test_support::raised_from<InvalidDataError>([&] { score_population(args(), data_kwargs); });
    const std::string console = ::testing::internal::GetCapturedStdout();
    // The stage ran traced: a plain error raised from the data error.
    EXPECT_TRUE(from_data_error);
    EXPECT_EQ(count_of(tmp_data, "FrequentGene"), 3);
    EXPECT_NE(console.find("Trying engineering features again 1/2"), std::string::npos) << console;
    EXPECT_NE(console.find("Trying engineering features again 2/2"), std::string::npos) << console;
    EXPECT_NE(console.find("Failed to engineer features after 3 trials"), std::string::npos) << console;
  }
  // The training attempts retry one as any other error: once with a fit
  // that fails once, and three times, the last error raised, with one that
  // always fails. No folds-data file stays behind.
  struct FitCase {
    int failures, retries;
    bool scored;
  };
  for (const FitCase& c : {FitCase{.failures = 1, .retries = 1, .scored = true},
                           FitCase{.failures = 50, .retries = 2, .scored = false}}) {
    SCOPED_TRACE(c.failures);
    const std::string tmp_data = make_folds("inject_fit_" + std::to_string(c.failures));
    Value data_kwargs = kwargs(tmp_data);
    data_kwargs.set(std::string(kInjectFitDataErrors), Value::dict({{"fit", c.failures}}));
    ::testing::internal::CaptureStdout();
    std::optional<ScorePopulationResult> r;
    const bool from_data_error =
        test_support::raised_from<InvalidDataError>([&] { r = score_population(args(), data_kwargs); });
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(from_data_error, !c.scored);
    if (c.scored) {
      ASSERT_TRUE(r.has_value());
      EXPECT_TRUE(r->new_pop[1]->score().has_value());
    } else {
      // Each attempt's first fit fails and ends it.
      EXPECT_EQ(count_of(tmp_data, "fit"), 3);
    }
    std::size_t retries = 0;
    for (auto at = console.find("Trying training again: exception: "); at != std::string::npos;
         at = console.find("Trying training again: exception: ", at + 1))
      ++retries;
    EXPECT_EQ(retries, static_cast<std::size_t>(c.retries)) << console;
    for (const auto& e : fs::directory_iterator(tmp_data))
      EXPECT_EQ(e.path().filename().string().find("folds_data_"), std::string::npos) << e.path();
  }

  // With hard_asserts the first failure is final.
  set("hard_asserts", Value(true));
  const std::string tmp3 = make_folds("inject_hard");
  VZ_EXPECT_RAISED_FROM(score_population(args(), kwargs(tmp3, Value::dict({{"FrequentGene", 5}}))),
                        RuntimeError);
  EXPECT_EQ(count(tmp3), 1);
}

// The developers' crash switch of a gene job ends the worker that computes
// the gene, whose death fails the stage; it never ends the process that
// runs the stage itself (the in-process pool), which scores as without it.
TEST_F(ScorePopulationTest, TheGeneCrashSwitchEndsWorkersOnly) {
  set("prob_segfault_evolve_pipeline", Value(1.0));
  use_dummy(true);
  auto r = score_population(args(), kwargs(make_folds("crash_in_process")));
  ASSERT_EQ(r.new_pop.size(), 2u);
  EXPECT_TRUE(r.new_pop[1]->score().has_value());
  use_dummy(false);
  EXPECT_ANY_THROW(score_population(args(), kwargs(make_folds("crash_in_workers"))));
}

// An entry cut short, or one whose column data are damaged in place (the
// frame still opens: only its checksums tell), is removed and computed
// again; the population is scored all the same. Each damage comes once
// right after the entry passed a check and once after it passed a check
// as a settled entry, which the process remembers: a remembered check
// must not hide a later change.
TEST_F(ScorePopulationTest, AnUnreadableCacheEntryIsComputedAgain) {
  use_dummy(true);
  const struct {
    const char* name;
    void (*spoil)(const CacheEntryPaths& p);
  } cases[] = {
      {"cut short",
       [](const CacheEntryPaths& p) { std::ofstream(p.train_X_path, std::ios::trunc) << "cut short"; }},
      {"damaged column data",
       [](const CacheEntryPaths& p) {
         std::fstream f(p.train_X_path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(64 + 2);
         char c = 0;
         f.get(c);
         f.seekp(64 + 2);
         f.put(static_cast<char>(c ^ 0x5a));
       }},
      {"another gene's record",
       [](const CacheEntryPaths& p) {
         storage::save_obj(Value::tuple({Value("other"), testing::frequent_gene("c2")->to_value(), Value(0.0)}),
                           p.info_path);
       }},
  };
  int k = 0;
  const GenePtr gene = testing::frequent_gene("c1");
  // Each check runs on its own look at the files or on a look the caller
  // took just before (as the stage's counting pass does).
  auto check = [&gene](const CacheEntryPaths& p, bool own_look) {
    return own_look ? cache_entry_valid(p, gene.get()) : cache_entry_valid(p, gene.get(), cache_entry_stamps(p));
  };
  for (const bool settled : {false, true}) {
    for (const bool own_look : {true, false}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (settled ? ", settled" : ", fresh") +
                     (own_look ? "" : ", caller's look"));
        const std::string tmp = make_folds("bad_entry" + std::to_string(k++));
        score_population(args(), kwargs(tmp));
        const CacheEntryPaths p = cache_entry_paths(TuneLevel::LARGE, tmp, *gene, 0);
        if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(check(p, own_look));
        ASSERT_TRUE(check(p, own_look));
        c.spoil(p);
        EXPECT_FALSE(check(p, own_look));
        EXPECT_FALSE(fs::exists(p.feature_desc_path));
        EXPECT_FALSE(fs::exists(p.train_X_path));
        EXPECT_FALSE(cache_entry_stamps(p).has_value());
        EXPECT_FALSE(check(p, own_look));
        auto r = score_population(args(), kwargs(tmp));
        EXPECT_TRUE(check(p, own_look));
        EXPECT_TRUE(std::isfinite(*r.new_pop[1]->score()));
      }
    }
  }
}

// A gene without a seed of its own (of the catalogue, only the pass-through
// kind has none) is fitted with 42 whatever the job's seed, as the union
// that builds the final pipeline fits it; a gene with a seed keeps it.
TEST_F(ScorePopulationTest, AGeneJobSeedsOnlyGenesWithoutASeedAnd42) {
  const std::string tmp = make_folds("seedless");
  storage::save_obj(Value::list(Value::List(40, Value(1.0))),
                    get_data_path(TuneLevel::LARGE, tmp, 0, std::string("tt"), true));
  const struct {
    GenePtr gene;
    const char* seed;
  } cases[] = {{columns_filter_gene({"x1"}), "42"}, {testing::frequent_gene("c1", false, 5), "5"}};
  for (const auto& c : cases) {
    const Value r = cache_gene_subprocess(
        Value::dict({{"tuning", static_cast<std::int64_t>(TuneLevel::LARGE)},
                     {"gene", Value(core::Bytes{storage::dumps_obj(c.gene->to_value())})},
                     {"tmp_dir", tmp},
                     {"indiv_id", 0},
                     {"fold_id", 0},
                     {"target_transformer_name", "tt"},
                     {"random_state", 7},
                     {"description", "test"}}));
    const Value info = storage::load_obj<Value>(r.at(6).as_string());
    EXPECT_EQ(core::py_repr(info.at(1).get("params").get("random_state")), c.seed) << c.gene->class_name();
  }
}

// The job's keywords other than its own reach the gene's transformer: a
// frame encoder asked to run as the pandas variant names its outputs with
// the fold suffix that variant gives.
TEST_F(ScorePopulationTest, AGeneJobPassesItsFurtherKeywordsToTheTransformer) {
  const auto gene =
      std::make_shared<genes::Gene>(genes::gene_class("CvCatNumEncodeGene"),
                                    core::ValueMap{{Value("cat_cols"), testing::texts({"c1"})},
                                                   {Value("num_cols"), testing::texts({"x1"})},
                                                   {Value("func"), testing::texts({"mean"})},
                                                   {Value("min_rows"), Value()},
                                                   {Value("num_folds"), 5},
                                                   {Value("random_state"), 42},
                                                   {Value("cv_type"), "KFold"},
                                                   {Value("drop_na"), true},
                                                   {Value("output_features_to_drop"), Value::list()}});
  for (const bool pandas : {false, true}) {
    // Folds of their own: the two runs share no cache entry.
    const std::string tmp = make_folds(pandas ? "keywords_pd" : "keywords_dt");
    storage::save_obj(Value::list(Value::List(40, Value(1.0))),
                      get_data_path(TuneLevel::LARGE, tmp, 0, std::string("tt"), true));
    Value job = Value::dict({{"tuning", static_cast<std::int64_t>(TuneLevel::LARGE)},
                             {"gene", Value(core::Bytes{storage::dumps_obj(gene->to_value())})},
                             {"tmp_dir", tmp},
                             {"indiv_id", 0},
                             {"fold_id", 0},
                             {"target_transformer_name", "tt"},
                             {"description", "test"}});
    if (pandas) job.set("use_pandas", true);
    const Value r = cache_gene_subprocess(job);
    EXPECT_EQ(storage::open_dt(r.at(3).as_string()).names(),
              (std::vector<std::string>{pandas ? "CVCatNumEnc:c1:x1.mean.0" : "CVCatNumEnc:c1:x1.mean"}));
  }
}

// A gene job runs under its worker's share, raised to the munging floor even
// where the floor is above the share.
TEST(GeneJobThreads, TheShareRaisedToTheFloor) {
  const pools::ThreadBudget share(pools::ThreadShare{2});
  EXPECT_EQ(gene_job_threads(1), 2);
  EXPECT_EQ(gene_job_threads(2), 2);
  EXPECT_EQ(gene_job_threads(5), 5);
}

// The stage's clean-up removes every regular file named like a gene file,
// and a link to one; a directory or a dangling link of that name, and
// every other file, stay.
TEST_F(ScorePopulationTest, LeftOverGeneFilesGoOtherFilesStay) {
  use_dummy(true);
  const std::string tmp = make_folds("left_over");
  const std::string target = path("linked.bin");
  std::ofstream(target) << "x";
  std::ofstream(tmp + "/stray.gene.tmp.pickle") << "x";
  std::ofstream(tmp + "/other.tmp.pickle") << "x";
  fs::create_directory(tmp + "/dir.gene.tmp.pickle");
  fs::create_symlink(target, tmp + "/link.gene.tmp.pickle");
  fs::create_symlink(path("missing.bin"), tmp + "/dangling.gene.tmp.pickle");
  score_population(args(), kwargs(tmp));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp + "/stray.gene.tmp.pickle")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp + "/link.gene.tmp.pickle")));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(tmp + "/other.tmp.pickle"));
  EXPECT_TRUE(fs::is_directory(tmp + "/dir.gene.tmp.pickle"));
  EXPECT_TRUE(fs::is_symlink(tmp + "/dangling.gene.tmp.pickle"));
}

// The process titles set in this process while `run` runs.
std::vector<std::string> titles_during(const std::function<void()>& run) {
  std::mutex mu;
  std::vector<std::string> titles;
  system::set_proctitle_observer([&](const std::string& t) {
    const std::lock_guard lock(mu);
    titles.push_back(t);
  });
  try {
    run();
  } catch (...) {
    system::set_proctitle_observer({});
    throw;
  }
  system::set_proctitle_observer({});
  return titles;
}

// Every trial names its gene jobs after the title the stage started under,
// also after an earlier trial's submissions changed the title.
TEST_F(ScorePopulationTest, GeneJobTitlesOfEveryTrialStartFromTheStageTitle) {
  use_dummy(true);
  set("use_dummy_pool_munging", Value(false));
  const std::string tmp = make_folds("titles");
  const auto titles = titles_during(
      [&] { score_population(args(), kwargs(tmp, Value::dict({{"FrequentGene", 1}}))); });
  std::set<std::string> first, second;
  for (const auto& t : titles) {
    if (const auto at = t.find("-Engineering features_indiv"); at != std::string::npos)
      first.insert(t.substr(0, at));
    if (const auto at = t.find("-Engineering features trial 2/3_indiv"); at != std::string::npos)
      second.insert(t.substr(0, at));
  }
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(second, first);
}

// The fold fit's assembly runs traced: its stages show in the title.
TEST_F(ScorePopulationTest, TheFoldAssemblyRunsTraced) {
  use_dummy(true);
  const std::string tmp = make_folds("assembly_traced");
  const auto titles = titles_during([&] { score_population(args(), kwargs(tmp)); });
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
    return t.find(":assem:beginassemble_data") != std::string::npos;
  }));
}

TEST_F(ScorePopulationTest, ABrokenModelGetsTheWorstScore) {
  use_dummy(true);
  const std::string tmp = make_folds("nan");
  ScoringHooks h = default_scoring_hooks();
  h.fit_predict = [](FoldFitInput& in) {
    FoldFitResult r;
    r.preds = framekit::NdArray::full(framekit::DType::float64, {in.valid->nrows()}, NAN);
    const std::string first = in.train.names().front();
    r.importance = models::FullImportance{.short_list = {{.name = first, .depth = 0, .gain = 1.0}},
                                          .long_list = {{.name = first, .depth = 0, .gain = 1.0}}};
    return r;
  };
  set_scoring_hooks(h);
  auto r = score_population(args(), kwargs(tmp));
  set_scoring_hooks(default_scoring_hooks());
  for (const auto& ind : r.new_pop) EXPECT_EQ(*ind->score(), INFINITY);  // RMSE: lower is better
}

// A fold fit receives the task's keywords, less the task's own arguments,
// the wrapper's entries and the test seams.
TEST_F(ScorePopulationTest, FoldFitsReceiveTheTasksKeywords) {
  use_dummy(true);
  const std::string tmp = make_folds("keywords");
  std::vector<ValueMap> seen;
  ScoringHooks h = default_scoring_hooks();
  h.fit_predict = [&](FoldFitInput& in) {
    seen.push_back(in.kwargs);
    return default_scoring_hooks().fit_predict(in);
  };
  set_scoring_hooks(h);
  Value kw = kwargs(tmp);
  kw.set("inject_fit_data_errors", Value::dict({{"fit", 0}}));
  score_population(args(), kw);
  set_scoring_hooks(default_scoring_hooks());
  ASSERT_FALSE(seen.empty());
  for (const ValueMap& k : seen) {
    for (const char* key : {"tmp_dir", "max_workers", "ngenes", "ngenes_max", "trigger_size",
                            "output_features_to_drop_more", "experiment_id"})
      EXPECT_TRUE(k.contains(Value(key))) << key;
    EXPECT_EQ(k.at(Value("tmp_dir")), Value(tmp));
    for (const char* key : {"param", "labels", "target", "fold_id", "indiv_id", "description", "stalled_time_ref",
                            "proc_type", "inject_fit_data_errors"})
      EXPECT_FALSE(k.contains(Value(key))) << key;
  }
}

// A fold fit runs on as many threads as its training rows keep busy.
TEST_F(ScorePopulationTest, SmallFoldFitsRunOnFewThreads) {
  use_dummy(true);
  const std::string tmp = make_folds("threads");
  std::vector<std::int64_t> seen;
  ScoringHooks h = default_scoring_hooks();
  h.fit_predict = [&seen](FoldFitInput& in) {
    seen.push_back(in.params.get("n_jobs").as_int());
    return default_scoring_hooks().fit_predict(in);
  };
  set_scoring_hooks(h);
  // A budget of two threads for each of the six fits, whatever CPUs the
  // host lets this process use: the setting may then seat the fits side by
  // side as the pool does without it, and lowers only their threads.
  const pools::ThreadBudget budget(pools::ThreadShare{12});
  std::map<std::int64_t, std::int64_t> most;  // setting -> largest n_jobs seen
  for (const std::int64_t min_rows : {0, 60, 20000}) {
    set("search_fit_min_rows_per_thread", Value(min_rows));
    seen.clear();
    score_population(args(), kwargs(tmp));
    ASSERT_EQ(seen.size(), 6u);
    most[min_rows] = *std::max_element(seen.begin(), seen.end());
  }
  set_scoring_hooks(default_scoring_hooks());
  EXPECT_EQ(most[20000], 1);  // 120 rows
  EXPECT_LE(most[60], 2);
  EXPECT_GE(most[0], most[60]);
}

// Every task fits: individuals whose fold fits are alike (their parameters
// differ only in the note of their origin) fit one by one, and each task
// reads its genes' plan from a folds-data file of its own, written for it
// before it runs and removed when the attempt ends.
TEST_F(ScorePopulationTest, EveryTaskFitsFromItsOwnFoldsDataFile) {
  const auto alike = [this](const std::string& origin) {
    IndividualPtr ind = individual({columns_filter_gene({"x1", "x2"})});
    ind->special_parms().set("model_origin", origin);
    return ind;
  };
  std::string tmp;
  std::vector<std::set<std::string>> seen;  // folds-data files at each fit
  Value first_plan;                         // the first fit's plan
  ScoringHooks h = default_scoring_hooks();
  h.fit_predict = [&](FoldFitInput& in) {
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(tmp)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("folds_data_", 0) == 0) files.insert(n);
    }
    if (seen.empty() && !files.empty())
      first_plan = storage::load_obj<Value>((fs::path(tmp) / *files.begin()).string());
    seen.push_back(files);
    return default_scoring_hooks().fit_predict(in);
  };
  set_scoring_hooks(h);
  use_dummy(true);
  tmp = make_folds("alike_in_process");
  ScorePopulationArgs a = args();
  a.population = {alike("RANDOM"), individual({columns_filter_gene({"x1"})}), alike("DefaultIndiv")};
  auto r = score_population(std::move(a), kwargs(tmp));
  set_scoring_hooks(default_scoring_hooks());
  ASSERT_EQ(r.new_pop.size(), 3u);
  EXPECT_EQ(r.num_tasks, 9);
  // One more file at each fit, named by a fresh UUID; its plan maps each
  // gene of the individual to its fold's cache entry.
  ASSERT_EQ(seen.size(), 9u);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].size(), k + 1);
    for (const auto& n : seen[k])
      EXPECT_EQ(n.size(), std::string("folds_data_").size() + 36 + std::string(".tmp.pickle").size()) << n;
  }
  ASSERT_TRUE(first_plan.is_dict());
  EXPECT_EQ(first_plan.size(), 1u);
  EXPECT_EQ(results_text(*r.new_pop[0], false), results_text(*r.new_pop[2], false));
  for (const auto& e : fs::directory_iterator(tmp))
    EXPECT_EQ(e.path().filename().string().find("folds_data_"), std::string::npos) << e.path();
}

TEST_F(ScorePopulationTest, MissingKeywordsFailBeforeAnyWork) {
  use_dummy(true);
  EXPECT_THROW(score_population(args(), Value::dict({{"tmp_dir", path("x")}})), KeyError);
  VZ_EXPECT_RAISED_FROM(score_population(args(), Value::dict({{"description", "d"}})), KeyError);
  // The pass's directory must be private to its owner.
  const std::string shared = make_folds("shared");
  fs::permissions(shared, fs::perms::others_write, fs::perm_options::add);
  EXPECT_THROW(score_population(args(), kwargs(shared)), OSError);
  fs::create_directory_symlink(shared, path("link"));
  EXPECT_THROW(score_population(args(), kwargs(path("link"))), FileNotFoundError);
}

TEST_F(ScorePopulationTest, TheTrainingPoolFollowsThePopulationsParameters) {
  use_dummy(true);
  const std::string tmp = make_folds("pool_keywords");
  // A CPU population's pool hands out no GPUs and may run the TensorFlow
  // sub-pools' share of tasks at once; a kept pool is handed back.
  ScorePopulationArgs a = args();
  a.terminate_train = false;
  Value completed = munge(a, kwargs(tmp));
  train(completed, a, kwargs(tmp));
  ASSERT_NE(a.p_train, nullptr);
  EXPECT_FALSE(a.p_train->use_gpus);
  EXPECT_EQ(a.p_train->max_workers_tf, pools::get_max_workers_tf(std::nullopt));
  // A fold with a cached output of no active gene is refused.
  Value extra = Value::dict(completed.as_dict());
  extra.set(Value::tuple({0, 0, 99}), completed.as_dict().begin()->second);
  set("hard_asserts", Value(true));
  try {
    ScorePopulationArgs c = args();
    train(extra, c, kwargs(tmp));
    ADD_FAILURE() << "expected a failure";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "failed to collect data for each active gene");
  }
  // So is a fit whose parameters name no model family.
  ScorePopulationArgs no_family = args();
  no_family.param.erase(Value("booster"));
  EXPECT_THROW(train(completed, no_family, kwargs(tmp)), KeyError);
  set("hard_asserts", Value(false));
  // Parameters that do not say whether they use GPUs fail before any pool.
  ScorePopulationArgs b = args();
  b.param.erase(Value("n_gpus"));
  EXPECT_THROW(train(completed, b, kwargs(tmp)), KeyError);
  EXPECT_EQ(b.p_train, nullptr);
  // A record that names no individual files nothing; a short one is refused.
  Value out = Value::dict();
  train_result_func(out, Value::tuple({Value::none(), 0, Value::list(), 0, 0, 0, 0}));
  EXPECT_TRUE(out.empty());
  EXPECT_THROW(train_result_func(out, Value::tuple({1, 0, Value::list()})), IndexError);
}

// A pool kept from the last call is used again, its task count started
// afresh: each call counts only its own fits.
TEST_F(ScorePopulationTest, AKeptTrainingPoolCountsEachCallsTasksAfresh) {
  use_dummy(true);
  const std::string tmp = make_folds("kept_pool");
  ScorePopulationArgs a = args();
  a.terminate_train = false;
  const Value completed = munge(a, kwargs(tmp));
  train(completed, a, kwargs(tmp));
  ASSERT_NE(a.p_train, nullptr);
  const auto* kept = a.p_train.get();
  const std::int64_t once = a.p_train->num_tasks;
  ASSERT_GT(once, 0);
  train(completed, a, kwargs(tmp));
  EXPECT_EQ(a.p_train.get(), kept);
  EXPECT_EQ(a.p_train->num_tasks, once);
}

// Finishing a pool of worker processes shuts its executor down: a kept one
// is replaced before the next call's first attempt, which trains everything
// at once, with hard asserts on as well.
TEST_F(ScorePopulationTest, AKeptPoolOfWorkersIsReplacedBeforeTheNextCall) {
  use_dummy(false);
  set("hard_asserts", Value(true));
  const std::string tmp = make_folds("kept_workers");
  ScorePopulationArgs a = args();
  a.terminate_train = false;
  const Value completed = munge(a, kwargs(tmp));
  const TrainResult first = train(completed, a, kwargs(tmp));
  ASSERT_NE(a.p_train, nullptr);
  ::testing::internal::CaptureStdout();
  const TrainResult again = train(completed, a, kwargs(tmp));
  const std::string out = ::testing::internal::GetCapturedStdout();
  set("hard_asserts", Value(false));
  EXPECT_EQ(out.find("Trying training again"), std::string::npos) << out;
  ASSERT_NE(a.p_train, nullptr);
  EXPECT_EQ(again.num_tasks, first.num_tasks);
  EXPECT_EQ(again.model_results.size(), first.model_results.size());
  a.p_train->shutdown_and_cleanup();
}

TEST_F(ScorePopulationTest, TrainingWithoutAnyGeneOutputFailsNamingIt) {
  use_dummy(true);
  ScorePopulationArgs a = args();
  const std::string tmp = make_folds("no_features");
  try {
    train(Value::dict(), a, kwargs(tmp));
    FAIL() << "expected a failure";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "no features to build a model");
  }
}

TEST(ScoringPaths, NamesOfTheHandOffFiles) {
  // The two levels' ladders of a fold never share an id.
  EXPECT_EQ(ladder_set_id(TuneLevel::LARGE, 0), 0);
  EXPECT_NE(ladder_set_id(TuneLevel::SMALL, 0), ladder_set_id(TuneLevel::LARGE, 0));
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
