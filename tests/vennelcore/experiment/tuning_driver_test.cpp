// The model and feature tuning inside whole experiment runs: its files, the
// feature brain handing the best individual to the next experiment, and a
// seeded tuning that comes out the same in process and in worker pools.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "experiment_test_util.h"
#include "recording_scorer.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/run_plan.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/pools/warm_workers.h"
#include "vennelcore/process/handle.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

std::string training_csv(int rows) {
  std::string out = "a,b,c,y\n";
  for (int i = 0; i < rows; ++i) {
    const double a = (i * 37 % 101) / 101.0;
    out += std::to_string(a) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," + std::to_string(i % 7) +
           "," + (a + (i % 7) * 0.05 > 0.6 ? "yes" : "no") + "\n";
  }
  return out;
}

std::string tuning_file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TuningDriverTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
    std::ofstream(path("train.csv")) << training_csv(150);
  }
  RundriverArgs args(const std::string& id) {
    RundriverArgs a;
    a.experiment_id = id;
    a.experiment_id_extension = "";
    a.train_data = path("train.csv");
    a.target = "y";
    a.classification = true;
    a.seed = 1;
    a.min_rows = 10;
    a.accuracy = 3;
    a.time_tolerance = 1;
    a.interpretability = 6;
    a.num_individuals = 2;
    a.iterations = 1;
    a.parameter_tuning_num_models = 2;
    a.tmp_dir_base = (dir_ / "data").string();
    return a;
  }
  void write_regression() {
    std::string data = "a,c,y\n";
    for (int i = 0; i < 150; ++i) {
      const double a = (i * 37 % 101) / 101.0, noise = (i * 13 % 11) / 11.0;
      data += std::to_string(a) + "," + std::to_string(i % 7) + "," + std::to_string(3 * a + noise) + "\n";
    }
    std::ofstream(path("regression.csv")) << data;
  }
  fs::path exp_dir(const std::string& id) const { return dir_ / "data" / ("vennel_experiment_" + id); }
  Value leaderboard(const std::string& id) const {
    return Value::from_json(
        nlohmann::ordered_json::parse(tuning_file_text(exp_dir(id) / "tuning_leaderboard.json")));
  }
};

TEST_F(TuningDriverTest, BrainAtLevelTwoFeedsTheNextExperiment) {
  set("feature_brain_level", Value(2));
  do_rundriver(args("first"));
  for (const char* f : {"tuning_leaderboard.txt", "tuning_leaderboard.json", "tuning_leaderboard_simple.txt"})
    EXPECT_TRUE(fs::exists(exp_dir("first") / f)) << f;
  EXPECT_EQ(leaderboard("first").get("job order").size(), 3u);  // 2 random, 1 default

  do_rundriver(args("second"));
  const std::string log = tuning_file_text(dir_ / "vennel_experiment_second.log");
  EXPECT_NE(log.find("Inserting 1 matching best brain individuals"), std::string::npos);
  // The first experiment's best individual is scored first in the second's tuning.
  const Value board = leaderboard("second");
  std::string first_scored;
  for (const auto& [row, order] : board.get("job order").as_dict())
    if (order.as_int() == 0) first_scored = board.get("model_origin").get(row).as_string();
  EXPECT_TRUE(first_scored.starts_with("BRAIN_")) << core::py_str(board.get("model_origin"));
  EXPECT_EQ(board.get("job order").size(), 4u);  // the brain individual joins the three
}

TEST_F(TuningDriverTest, TheSearchRunsItsOwnIterationsAfterTheTuningBatches) {
  // A regression tunes its target transform, then the model: each tuning adds
  // the batches it plans, and the search after them still runs only the one
  // iteration it was given (its last iteration is the batches done plus 1).
  set("feature_brain_level", Value(-1));
  write_regression();
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  std::optional<std::pair<std::int64_t, std::int64_t>> seen;  // iter_num, iterations
  set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
    seen = {r.iter_num, r.iterations};
    return std::make_unique<Empty>();
  }});
  RundriverArgs a = args("iters");
  a.train_data = path("regression.csv");
  a.classification = false;
  a.auto_tune_target_transform = true;
  do_rundriver(a);
  set_driver_hooks({});
  const std::string log = tuning_file_text(dir_ / "vennel_experiment_iters.log");
  std::string counts;  // the log's iteration counts, shown on failure
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("iterations: ") != std::string::npos && line.find("fold_id") == std::string::npos)
      counts += line.substr(line.find(": ") + 2) + "\n";
  EXPECT_EQ(counts.find("Estimated target transform tuning iterations: 0\n"), std::string::npos) << counts;
  ASSERT_TRUE(seen) << counts;
  EXPECT_GT(seen->first, 1) << counts;
  EXPECT_EQ(seen->second, seen->first + 1) << counts;
}

// The search starts its new individuals from what the tuning found: the
// tuned tree count and the best individual's gene and feature counts, as
// the tuning logged them, and goes on with the tuning's genes collection.
TEST_F(TuningDriverTest, TheSearchGetsWhatTheTuningFound) {
  set("feature_brain_level", Value(-1));
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  std::optional<EvolutionRequest> seen;
  set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
    seen = r;
    return std::make_unique<Empty>();
  }});
  do_rundriver(args("counts"));
  set_driver_hooks({});
  const std::string log = tuning_file_text(dir_ / "vennel_experiment_counts.log");
  auto logged = [&](const std::string& head) -> std::optional<std::int64_t> {
    const auto at = log.find(head);
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(log.substr(at + head.size()));
  };
  ASSERT_TRUE(seen);
  ASSERT_TRUE(logged("best_ngenes: "));
  EXPECT_EQ(seen->best_ngenes, logged("best_ngenes: "));
  EXPECT_EQ(seen->best_nfeatures, logged("best_nfeatures: "));
  EXPECT_EQ(seen->optimal_n_estimators, logged("optimal_n_estimators: "));
  EXPECT_GT(seen->best_ngenes.value_or(0), 0);
  // The default individual that fills a short starting population is built
  // from the tuned individual, which is one of the tuned population.
  ASSERT_TRUE(seen->base_individual != nullptr);
  EXPECT_NE(
      std::find(seen->initial_population.begin(), seen->initial_population.end(), seen->base_individual),
      seen->initial_population.end());
  // The genes collection goes on from the tuning's, with its created features.
  ASSERT_TRUE(seen->genes_collection != nullptr);
  EXPECT_FALSE(seen->genes_collection->features_created.empty());
}

TEST_F(TuningDriverTest, TheRunningModelCountNeverStepsBack) {
  // Backend, target-transform and parameter tuning, then the search: each
  // goes on from the models the ones before it trained.
  set("feature_brain_level", Value(-1));
  write_regression();
  RundriverArgs a = args("count");
  a.train_data = path("regression.csv");
  a.classification = false;
  a.auto_tune_backend = true;
  a.auto_tune_target_transform = true;
  do_rundriver(a);
  const std::string log = tuning_file_text(dir_ / "vennel_experiment_count.log");
  std::vector<std::int64_t> counts;
  std::string shown;
  for (std::size_t at = log.find("Scored "); at != std::string::npos; at = log.find("Scored ", at + 1)) {
    std::int64_t done = 0, total = 0;
    if (std::sscanf(log.c_str() + at, "Scored %ld/%ld models", &done, &total) != 2) continue;
    counts.push_back(done);
    shown += std::to_string(done) + "/" + std::to_string(total) + " ";
  }
  ASSERT_GE(counts.size(), 3u) << shown;  // target transform, parameter tuning, search
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << shown;
  EXPECT_NE(log.find("Target transform tuning leaderboard"), std::string::npos);
}

// A classification does not tune its target transform: the leaderboard file
// holds the one line that says so, with no line end.
TEST_F(TuningDriverTest, AClassificationSaysItsTargetTransformWasNotTuned) {
  set("feature_brain_level", Value(-1));
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  set_driver_hooks({.make_search = [](const EvolutionRequest&) { return std::make_unique<Empty>(); }});
  RundriverArgs a = args("classes");
  a.auto_tune_backend = false;
  a.parameter_tuning_num_models = 0;
  do_rundriver(a);
  set_driver_hooks({});
  EXPECT_EQ(tuning_file_text(exp_dir("classes") / "target_transform_tuning_leaderboard.txt"),
            "Target Transform tuning leaderboard: No tuning performed");
}

// The model and feature tuning runs whenever the population is short,
// even with no tuning models wanted and no time given: the builder still
// makes one random and one default individual, and the model count that
// the run and the preview share counts them.
TEST_F(TuningDriverTest, NoTuningModelsAndNoTimeStillTune) {
  set("feature_brain_level", Value(-1));
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  set_driver_hooks({.make_search = [](const EvolutionRequest&) { return std::make_unique<Empty>(); }});
  auto scorer = std::make_shared<testing::RecordingScorer>();
  set_tuning_population_scorer(scorer);
  RundriverArgs a = args("untimed");
  a.auto_tune_backend = false;
  a.parameter_tuning_num_models = 0;
  a.time_tolerance = 0;
  do_rundriver(a);
  set_tuning_population_scorer(nullptr);
  set_driver_hooks({});
  EXPECT_EQ(leaderboard("untimed").get("job order").size(), 2u);
  EXPECT_EQ(run_tuning_population_length(0, 3, 0, 6, nullptr), 2);
  EXPECT_EQ(run_tuning_population_length(-1, 7, 5, 6, nullptr), 2);
}

// A tuning that scores none of its individuals leaves no trace in the
// model counts: the end report gives the model and feature tuning no
// models, and no tuning leaderboard is written.
TEST_F(TuningDriverTest, AFailedTuningCountsNoTuningModels) {
  set("feature_brain_level", Value(-1));
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  set_driver_hooks({.make_search = [](const EvolutionRequest&) { return std::make_unique<Empty>(); }});
  std::size_t scored = 0;
  auto scorer = std::make_shared<testing::RecordingScorer>([&scored](std::size_t, std::size_t,
                                                                     evolution::Individual& ind) {
    ++scored;
    ind.set_score(std::numeric_limits<double>::quiet_NaN());
  });
  set_tuning_population_scorer(scorer);
  RundriverArgs a = args("failed");
  a.auto_tune_backend = false;  // the parameter tuning alone uses the scorer
  do_rundriver(a);
  set_tuning_population_scorer(nullptr);
  set_driver_hooks({});
  EXPECT_GT(scored, 0u);
  EXPECT_FALSE(fs::exists(exp_dir("failed") / "tuning_leaderboard.txt"));
  const std::string log = tuning_file_text(dir_ / "vennel_experiment_failed.log");
  const auto report = log.find("Number of models trained");
  ASSERT_NE(report, std::string::npos);
  EXPECT_NE(log.find("  Model and feature tuning: 0\n", report), std::string::npos) << log.substr(report);
}

// The target-transform and the parameter tuning stop on a "STOP" file made
// during the run, after the batch that saw it, but not on one an earlier
// run left in the experiment's directory.
TEST_F(TuningDriverTest, TheTuningsStopOnlyOnAStopFileOfThisRun) {
  set("feature_brain_level", Value(-1));
  write_regression();
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  set_driver_hooks({.make_search = [](const EvolutionRequest&) { return std::make_unique<Empty>(); }});
  enum class Stop { kNone, kLeftFromBefore, kMadeDuringTheRun };
  // Batches scored by each tuning, by the first word of their description.
  auto batches = [&](const std::string& id, Stop stop) {
    const fs::path stop_file = exp_dir(id) / "STOP";
    if (stop == Stop::kLeftFromBefore) {
      fs::create_directories(exp_dir(id));
      std::ofstream(stop_file) << "";
      fs::last_write_time(stop_file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    std::map<std::string, int> out;
    auto scorer = std::make_shared<testing::RecordingScorer>();
    auto stopping = std::make_shared<testing::RecordingScorer>([&](std::size_t, std::size_t, evolution::Individual& ind) {
      ind.set_score(0.5);
      ind.set_score_sd(0.01);
      std::ofstream(stop_file) << "";
    });
    const auto& used = stop == Stop::kMadeDuringTheRun ? stopping : scorer;
    set_tuning_population_scorer(used);
    RundriverArgs a = args(id);
    a.train_data = path("regression.csv");
    a.classification = false;
    a.auto_tune_backend = false;
    a.auto_tune_target_transform = true;
    a.parameter_tuning_num_models = 4;
    do_rundriver(a);
    set_tuning_population_scorer(nullptr);
    for (const auto& call : used->calls) ++out[call.description.substr(0, call.description.find(' '))];
    return out;
  };
  const auto full = batches("none", Stop::kNone);
  ASSERT_TRUE(full.contains("target") && full.contains("Parameter")) << full.size();
  ASSERT_GE(full.at("target"), 2);
  ASSERT_GE(full.at("Parameter"), 2);
  EXPECT_EQ(batches("stale", Stop::kLeftFromBefore), full);
  EXPECT_TRUE(fs::exists(exp_dir("stale") / "STOP"));
  const std::map<std::string, int> one_each{{"Parameter", 1}, {"target", 1}};
  EXPECT_EQ(batches("fresh", Stop::kMadeDuringTheRun), one_each);
  set_driver_hooks({});
}

// The backend tuning's copy of the first split: cut to max_rows_tuning rows a
// side when the training side is larger, with only the classes both cut sides
// hold (coded anew), or the split itself.
TEST_F(TuningDriverTest, TheBackendTuningCopyIsCappedByClass) {
  set("feature_brain_level", Value(-1));
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  Value searched;  // the model parameters the search is given
  set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
    searched = r.model_params;
    return std::make_unique<Empty>();
  }});
  // 150 rows; the rare class ("a", code 0, or "yes") on six of them, too
  // few for a cut of 10 rows to keep.
  const auto write = [this](const std::string& name, const std::function<std::string(int)>& y) {
    std::string out = "a,c,y\n";
    for (int i = 0; i < 150; ++i)
      out += std::to_string((i * 37 % 101) / 101.0) + "," + std::to_string(i % 7) + "," + y(i) + "\n";
    std::ofstream(path(name)) << out;
    return path(name);
  };
  const std::string three = write("three.csv", [](int i) { return i % 25 == 3 ? "a" : i % 2 ? "b" : "c"; });
  const std::string rare = write("rare.csv", [](int i) { return i % 25 == 7 ? "yes" : "no"; });
  const std::string numbers = write("numbers.csv", [](int i) { return std::to_string((i * 13 % 17) / 3.0); });
  struct Case {
    const char* name;
    std::string data;
    bool classification;
    std::int64_t max_rows_tuning;
    bool cut;
    std::vector<std::int64_t> classes{};  // the copy's target codes (classification)
  };
  const std::vector<Case> cases = {
      {.name = "three classes, cut", .data = three, .classification = true, .max_rows_tuning = 10, .cut = true,
       .classes = {0, 1}},
      {.name = "never cut", .data = three, .classification = true, .max_rows_tuning = -1, .cut = false,
       .classes = {0, 1, 2}},
      {.name = "one class left: the split", .data = rare, .classification = true, .max_rows_tuning = 10,
       .cut = false, .classes = {0, 1}},
      {.name = "regression, cut", .data = numbers, .classification = false, .max_rows_tuning = 10, .cut = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("max_rows_tuning", Value(c.max_rows_tuning));
    const std::string id = std::string("copy") + std::to_string(&c - cases.data());
    RundriverArgs a = args(id);
    a.train_data = c.data;
    a.classification = c.classification;
    a.auto_tune_backend = true;
    a.only_first_fold_model = true;
    do_rundriver(a);
    const auto read = [&](files::TuneLevel level, bool train) {
      return storage::open_dt((exp_dir(id) / files::fold_file_name(level, 0, train)).string());
    };
    const framekit::Frame small = read(files::TuneLevel::SMALL, true), large = read(files::TuneLevel::LARGE, true);
    const framekit::Frame small_valid = read(files::TuneLevel::SMALL, false);
    if (c.cut) {
      EXPECT_LE(small.nrows(), 10u);
      EXPECT_LE(small_valid.nrows(), 10u);
      EXPECT_GT(large.nrows(), 10u);
    } else {
      EXPECT_EQ(small.nrows(), large.nrows());
    }
    if (!c.classification) continue;
    std::set<std::int64_t> codes;
    for (std::size_t i = 0; i < small.nrows(); ++i) codes.insert(small.column("y").get(i).as_int());
    EXPECT_EQ(std::vector<std::int64_t>(codes.begin(), codes.end()), c.classes);
    // The search is given parameters for every class of the data.
    const std::int64_t data_classes = c.data == three ? 3 : 2;
    EXPECT_EQ(searched.get("num_classes").as_int(), data_classes) << core::py_str(searched);
  }
  set_driver_hooks({});
}

// The tuning files are the first split's: when its cut copy loses a class,
// the tuning models are told the copy's class count, unless a later split is
// small enough to need no cut, which gives them the experiment's again.
TEST_F(TuningDriverTest, TheTuningClassCountIsResetByALaterSplitWithoutACut) {
  set("feature_brain_level", Value(-1));
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  set_driver_hooks({.make_search = [](const EvolutionRequest&) { return std::make_unique<Empty>(); }});
  // Records the labels each pass over the tuning files is given.
  struct LabelsScorer final : PopulationScorer {
    testing::RecordingScorer inner;
    std::vector<std::size_t> small_labels;
    evolution::ScorePopulationResult score_population(evolution::ScorePopulationArgs args,
                                                      const Value& kwargs) override {
      if (args.tuning == utils::TuneLevel::SMALL) small_labels.push_back(args.labels.as_sequence().size());
      return inner.score_population(std::move(args), kwargs);
    }
  };
  auto scorer = std::make_shared<LabelsScorer>();
  set_tuning_population_scorer(scorer);
  // Three classes; the rare "a" on rows 3, 28, 53, 78, 103 and 128.
  const auto label = [](int i) { return i % 25 == 3 ? "a" : (i % 2 ? "b" : "c"); };
  std::string data = "a,c,y\n";
  for (int i = 0; i < 150; ++i)
    data += std::to_string((i * 37 % 101) / 101.0) + "," + std::to_string(i % 7) + "," + label(i) + "\n";
  std::ofstream(path("three.csv")) << data;
  const auto range = [](std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = from; i < to; ++i)
      if (i != 103 && i != 128) out.push_back(i);
    return out;
  };
  // The first split's validation side has no "a", so its cut copy keeps two
  // classes; the second split's 40 training rows need a cut below 40 rows.
  const struct {
    std::int64_t max_rows_tuning;
    std::size_t classes;
  } cases[] = {{50, 3}, {30, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_rows_tuning);
    set("max_rows_tuning", Value(c.max_rows_tuning));
    scorer->small_labels.clear();
    RundriverArgs a = args("tuning_classes" + std::to_string(c.max_rows_tuning));
    a.train_data = path("three.csv");
    a.auto_tune_backend = true;
    a.folds_indx =
        std::vector<std::vector<RowFold>>{{{range(0, 100), range(100, 150)}, {range(0, 40), range(40, 80)}}};
    do_rundriver(a);
    ASSERT_FALSE(scorer->small_labels.empty());
    for (const std::size_t n : scorer->small_labels) EXPECT_EQ(n, c.classes);
  }
  set_tuning_population_scorer(nullptr);
  set_driver_hooks({});
}

// A seeded tuning repeats itself on either pool kind. The kinds need not
// agree: a training task run in the caller's process leaves its generator
// there, and the tuning's next draws start from it.
TEST_F(TuningDriverTest, SeededTuningRepeatsInProcessAndInWorkers) {
  set("feature_brain_level", Value(-1));
  for (const bool in_process : {true, false}) {
    set("use_dummy_pool_training", Value(in_process));
    const std::string first = in_process ? "inproc" : "pooled";
    do_rundriver(args(first));
    do_rundriver(args(first + "_again"));
    const Value a = leaderboard(first), b = leaderboard(first + "_again");
    for (const auto& [name, column] : a.as_dict()) {
      const std::string n = name.as_string();
      if (n == "training_times" || n == "rel_time") continue;  // wall clock
      EXPECT_EQ(core::py_str(column), core::py_str(b.get(name))) << first << " " << n;
    }
  }
  // The tuning's pools are done: any process left is an idle warm worker.
  const std::vector<long> parked = pools::WarmWorkers::instance().idle_pids();
  for (const auto& child : process::Process::self().children(true))
    EXPECT_NE(std::find(parked.begin(), parked.end(), child.pid()), parked.end()) << child.pid();
}

}  // namespace
}  // namespace vennelcore::experiment
