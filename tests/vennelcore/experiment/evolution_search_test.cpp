#include "vennelcore/experiment/driver/evolution_search.h"
#include "recording_scorer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vennelcore/core/pyjson.h"
#include "vennelcore/evolution/search/gene_limits.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/summary_text.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

// The driver over the engine's evolution loop, with a population builder of
// small individuals and a scorer whose scores rise with each new individual.
class EvolutionSearchRun : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("tournament_style", Value("uniform"));
    set("mutation_rate", Value(-1));
    set("extra_mutation_level", Value(-1));
    set("disk_limit_gb", Value(0));
    set("enable_target_encoding", Value(false));
  }
  void TearDown() override {
    set_driver_hooks({});
    testing::EngineTest::TearDown();
  }
  evolution::SearchHooks hooks() {
    evolution::SearchHooks h;
    h.get_population = [this](const evolution::PopulationRequest& r) {
      evolution::Population out;
      for (std::int64_t k = 0; k < r.num; ++k)
        out.push_back(named.make("i" + std::to_string(made++), std::nullopt));
      return out;
    };
    h.score_population = [this](evolution::ScoreRequest r) {
      evolution::ScoreOutcome o;
      for (const auto& i : r.population) {
        if (i->score()) continue;
        i->set_score(0.5 + 0.01 * static_cast<double>(++scored));
        i->set_score_sd(0.02);
        auto desc = std::make_shared<transformers::DescMap>();
        desc->set("a", "d");
        desc->set("b", "d");
        i->set_feature_desc(desc);
        ++o.models_trained;
      }
      o.population = std::move(r.population);
      o.genes_collection = r.genes_collection;
      o.p_train = std::move(r.p_train);
      return o;
    };
    return h;
  }
  // 60 rows of two numeric columns and a two-class target whose class
  // changes with the row index modulo `period`.
  void write_train(int period = 2) {
    std::string text = "a,b,y\n";
    for (int i = 0; i < 60; ++i)
      text += std::to_string(i) + "," + std::to_string(i % 5) + "," + (i % period ? "u" : "v") + "\n";
    std::ofstream(path("train.csv")) << text;
  }
  // The driver's arguments for a small classification run on that file.
  RundriverArgs small_run(const std::string& id) {
    RundriverArgs a;
    a.experiment_id = id;
    a.experiment_id_extension = "";
    a.train_data = path("train.csv");
    a.target = "y";
    a.classification = true;
    a.seed = 3;
    a.min_rows = 10;
    a.tmp_dir_base = (dir_ / "data").string();
    return a;
  }
  evolution::testing::Named named;
  int made = 0, scored = 0;
};

TEST_F(EvolutionSearchRun, DriverRunsTheLoopToItsPlannedIterations) {
  const testing::TuningScoresNothing no_tuning;
  set("log_level", Value(2));  // debug lines in the experiment log
  install_suggest_pipeline([this](const EvolutionRequest& r) {
    EXPECT_EQ(r.score_f_name, "AUC");
    EXPECT_TRUE(r.maximize);
    return hooks();
  });
  write_train();
  RundriverArgs a = small_run("e");
  a.iterations = 3;
  a.num_individuals = 3;
  a.early_stopping_rounds = 0;
  do_rundriver(a);
  const auto d = dir_ / "data" / "vennel_experiment_e";
  EXPECT_TRUE(std::filesystem::exists(d / "FINISHED"));
  const std::string log = storage::read_file_bytes((dir_ / "vennel_experiment_e.log").string());
  // The model and feature tuning's two batches come first, then iterations
  // 2 to 5: the first of them scores the initial population.
  EXPECT_NE(log.find("Recipe: Rundriver (5 iterations, 3 individuals)"), std::string::npos);
  EXPECT_NE(log.find("Best individual with XGBoost model has 3 transformers creating 2 features"),
            std::string::npos);
  EXPECT_EQ(log.find("Feature evolution is not available"), std::string::npos);
  // The loop's own genes summary after its last iteration (0 to 5): epochs 6.
  const auto genes_summary = log.find("#Experiment: e, ");
  ASSERT_NE(genes_summary, std::string::npos);
  EXPECT_NE(log.find(", epochs=6\n#"), std::string::npos) << log.substr(genes_summary, 300);
  const std::string summary = summary_text(d, "e");
  EXPECT_NE(summary.find("Validation score: AUC = 0.53 +/- 0.02 (baseline)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  Feature evolution: "), std::string::npos);
}

// The driver hands the search its early-stopping scale after each value: a
// flat score history over the half window (scale above 1) raises the
// mutation rate as a search about to stop early.
TEST_F(EvolutionSearchRun, TheSearchSeesTheDriversEarlyStoppingScale) {
  const testing::TuningScoresNothing no_tuning;
  set("log_level", Value(2));  // debug lines in the experiment log
  install_suggest_pipeline([this](const EvolutionRequest& r) {
    EXPECT_TRUE(r.stop_early_scale != nullptr);
    evolution::SearchHooks h = hooks();
    h.score_population = [](evolution::ScoreRequest q) {
      evolution::ScoreOutcome o;
      for (const auto& i : q.population) {
        if (i->score()) continue;
        i->set_score(0.5);
        i->set_score_sd(0.02);
        auto desc = std::make_shared<transformers::DescMap>();
        desc->set("a", "d");
        i->set_feature_desc(desc);
        ++o.models_trained;
      }
      o.population = std::move(q.population);
      o.genes_collection = q.genes_collection;
      o.p_train = std::move(q.p_train);
      return o;
    };
    return h;
  });
  write_train();
  RundriverArgs a = small_run("flat");
  a.iterations = 8;
  a.num_individuals = 3;
  a.early_stopping_rounds = 4;  // the half window is judged from the third score on
  do_rundriver(a);
  const auto d = dir_ / "data" / "vennel_experiment_flat";
  EXPECT_TRUE(std::filesystem::exists(d / "FINISHED"));
  const std::string log = storage::read_file_bytes((dir_ / "vennel_experiment_flat.log").string());
  std::string seen;
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);)
    if (l.find("Best Score") != std::string::npos || l.find("stop early") != std::string::npos ||
        l.find("converged") != std::string::npos || l.find("Starting Iteration") != std::string::npos)
      seen += l + "\n";
  EXPECT_NE(log.find("Best Score not improving enough, about to stop early: mutation_rate="),
            std::string::npos)
      << seen;
}

// No iterations of the search's own (the time knob at 0): the model and
// feature tuning still runs, and its batches are the run's only
// iterations, so the search scores its starting population once and
// iterates no further; the final model is fitted on that population.
TEST_F(EvolutionSearchRun, WithoutIterationsTheStartingPopulationIsFitted) {
  const testing::TuningScoresNothing no_tuning;
  install_suggest_pipeline([this](const EvolutionRequest&) { return hooks(); });
  std::shared_ptr<void> fitted;
  DriverHooks h = driver_hooks();
  h.fit_final = [&fitted](const FinalRequest& r) {
    fitted = r.state;
    return FinalResult{.valid_score = 0.7, .valid_score_sd = 0.01};
  };
  set_driver_hooks(h);
  write_train();
  RundriverArgs a = small_run("e");
  a.iterations = 0;
  a.time_tolerance = 0;
  a.num_individuals = 3;
  do_rundriver(a);
  const auto d = dir_ / "data" / "vennel_experiment_e";
  EXPECT_TRUE(std::filesystem::exists(d / "FINISHED"));
  ASSERT_TRUE(fitted);
  const auto& pop = static_cast<const SearchState*>(fitted.get())->value.pop;
  ASSERT_EQ(pop.size(), 3u);
  for (const auto& ind : pop) EXPECT_TRUE(ind->score());
  EXPECT_EQ(made, 3);
  EXPECT_EQ(scored, 3);
  const std::string summary = summary_text(d, "e");
  EXPECT_NE(summary.find("Validation score: AUC = 0.7 +/- 0.01 (final pipeline)"), std::string::npos) << summary;
  const std::string log = storage::read_file_bytes((dir_ / "vennel_experiment_e.log").string());
  EXPECT_EQ(log.find("No final model"), std::string::npos);
  EXPECT_EQ(log.find("Final pipeline is not available"), std::string::npos);
}

// The engine's own search: every iteration leaves the best individual's
// importance files and the feature-brain checkpoint; a later experiment on
// the same columns starts from the stored population.
TEST_F(EvolutionSearchRun, EngineRunsFeedTheFeatureBrain) {
  set("feature_brain_level", Value(4));
  install_engine_search();
  write_train(3);
  auto run = [&](const std::string& id) {
    RundriverArgs a = small_run(id);
    a.iterations = 1;
    a.num_individuals = 2;
    a.accuracy = 1;
    a.time_tolerance = 1;
    do_rundriver(a);
    return dir_ / "data" / ("vennel_experiment_" + id);
  };
  const auto first = run("e");
  for (const char* f : {"FINISHED", "features.txt", "features.json", "coefs.txt", "features_orig.txt",
                        "best_individual.pickle", "best_population.pickle", "genes_collection.pickle"})
    EXPECT_TRUE(std::filesystem::exists(first / f)) << f;
  bool stored = false;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data" / "feature_brain"))
    stored = stored || e.path().filename().string().starts_with("best_population.e.");
  EXPECT_TRUE(stored);
  const auto second = run("f");
  const std::string log = storage::read_file_bytes((dir_ / "vennel_experiment_f.log").string());
  EXPECT_NE(log.find("Importing best individual (from population) for Vennel brain caching level 4"),
            std::string::npos);
  EXPECT_NE(log.find("for final model is directly obtained from Vennel brain cache"), std::string::npos);
}

// The stored population is matched against the backend tuning's individual:
// a later experiment without backend tuning has nothing to match with and
// imports none of it.
TEST_F(EvolutionSearchRun, NoBackendTuningImportsNoStoredPopulation) {
  set("feature_brain_level", Value(4));
  install_engine_search();
  write_train(3);
  auto run = [&](const std::string& id, bool backend) {
    RundriverArgs a = small_run(id);
    a.iterations = 1;
    a.num_individuals = 2;
    a.accuracy = 1;
    a.time_tolerance = 1;
    a.auto_tune_backend = backend;
    do_rundriver(a);
    return dir_ / "data" / ("vennel_experiment_" + id);
  };
  const auto first = run("e", true);
  ASSERT_TRUE(std::filesystem::exists(first / "best_population.pickle"));
  const auto second = run("f", false);
  EXPECT_TRUE(std::filesystem::exists(second / "FINISHED"));
  const std::string log = storage::read_file_bytes((dir_ / "vennel_experiment_f.log").string());
  EXPECT_EQ(log.find("Importing best individual (from population)"), std::string::npos);
}

// A refit of a resumed experiment starts from that experiment's stored
// population and is judged against its own final model, not against the
// scores of its tuning.
TEST_F(EvolutionSearchRun, ARefitIsJudgedAgainstItsOwnFinalModel) {
  set("feature_brain_level", Value(3));
  install_engine_search();
  write_train(3);
  auto run = [&](const std::string& id, const std::string& resumed, std::int64_t time_tolerance) {
    RundriverArgs a = small_run(id);
    a.iterations = 1;
    a.num_individuals = 2;
    a.accuracy = 1;
    a.time_tolerance = time_tolerance;
    a.resumed_experiment_id = resumed;
    do_rundriver(a);
    return dir_ / "data" / ("vennel_experiment_" + id);
  };
  run("e", "", 1);
  DriverHooks h = driver_hooks();
  h.fit_final = [](const FinalRequest& r) {
    const evolution::IndividualPtr fin = r.population.at(0);
    fin->set_score(0.42);
    fin->set_score_sd(0.02);
    return FinalResult{.valid_score = 0.42, .valid_score_sd = 0.02, .final_individual = fin};
  };
  set_driver_hooks(h);
  const auto refit = run("f", "e", 0);
  ASSERT_TRUE(std::filesystem::exists(refit / "FINISHED"));
  const std::string log = storage::read_file_bytes((dir_ / "vennel_experiment_f.log").string());
  ASSERT_NE(log.find("for final model is directly obtained from Vennel brain cache"), std::string::npos);
  const Value summary = core::parse_py_json(storage::read_file_bytes((refit / "summary.json").string()));
  EXPECT_EQ(summary.get(Value("baseline_score")), Value(0.42));
  EXPECT_EQ(summary.get(Value("baseline_sd")), Value(0.02));
}

// The search's gene limits come from the XGBoost memory estimate over the
// request's shapes: the individuals' columns (no target, no weights), the
// largest fold's validation rows, and the search's model parameters.
TEST_F(EvolutionSearchRun, SearchLimitsFollowTheMemoryEstimate) {
  EvolutionRequest r;
  r.train_shape = {1000, 12};
  r.weight_column = "w";
  r.num_classes = 2;
  r.disable_gpus = true;
  r.evolve_folds = {{{0, 1, 2}, {3, 4}}, {{3, 4}, {0, 1, 2}}};
  const Value param =
      Value::dict({{"booster", "gbtree"}, {"max_depth", 6}, {"max_leaves", 0}, {"n_gpus", 0}});
  const evolution::SetNgeneArgs a = search_limits_args(r, param);
  EXPECT_EQ(a.train_df_shape, (genes::TrainShape{1000, 10}));
  EXPECT_FALSE(a.valid_df_shape.has_value());
  EXPECT_EQ(a.max_fold_valid_rows, 3);
  EXPECT_EQ(a.num_validation_splits, 2);
  EXPECT_EQ(a.num_classes, 2);
  EXPECT_EQ(a.param, param);

  install_search_memory_estimate();
  struct Uninstall {
    ~Uninstall() { evolution::set_xgboost_memory_estimate(nullptr); }
  } uninstall;
  set("features_per_gene", Value(5));
  set("nfeatures_max", Value(37));
  const evolution::GeneLimits l = evolution::set_ngene(a);
  EXPECT_EQ(l.nfeatures_max, 37) << "the user's limit within the memory's";
  EXPECT_GE(l.ngenes_max, 1);
  // A host too small for even one more feature still leaves one.
  set("nfeatures_max", Value(-1));
  set("nfeatures_max_factor", Value(1e-12));
  EXPECT_EQ(evolution::set_ngene(a).nfeatures_max, 1);
}

}  // namespace
}  // namespace vennelcore::experiment
