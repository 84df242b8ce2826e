#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framekit/input/compressed_input.h"
#include "recording_scorer.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/experiment/one_iteration_search.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/scoring_package_builder.h"
#include "vennelcore/experiment/outputs/vexo_builder.h"
#include "vennelcore/experiment/phases/ensemble_folds.h"
#include "vennelcore/experiment/summary_text.h"
#include "vennelcore/experiment/warning_task.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/pool.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/zip_replace.h"
#include "vennelcore/system/build_revision.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

// A scored gbtree individual whose one gene, a filter, reads `column`.
std::shared_ptr<evolution::Individual> filter_individual(const genes::ColumnMap& columns,
                                                         const genes::GenePool& pool, std::int64_t rows,
                                                         std::int64_t cols, const char* column, double score) {
  auto ind = evolution::Individual::make({.columns = std::make_shared<genes::ColumnMap>(columns),
                                          .num_classes = 2,
                                          .genepool = &pool,
                                          .target = std::string("y"),
                                          .activate = false,
                                          .seed = 3,
                                          .accuracy = 5,
                                          .time_tolerance = 5,
                                          .interpretability = 5,
                                          .train_shape = genes::TrainShape{rows, cols}});
  ind->genome.add(std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                                ValueMap{{Value("num_cols"), Value::list({Value(column)})},
                                                         {Value("output_features_to_drop"), Value::list()}}),
                  "", false);
  ind->set_special_parms(Value::dict({{Value("booster"), Value("gbtree")}}));
  ind->set_score(score);
  ind->set_score_sd(0.01);
  return ind;
}

// Rows of "a,b,c,y": a numeric feature, a text feature, an integer feature
// and a two-class target (no target unless the header ends in ",y"); row i
// is fixed by i alone.
std::string csv(int rows, const std::string& header = "a,b,c,y",
                const std::function<std::string(int)>& row = nullptr) {
  std::string out = header + "\n";
  for (int i = 0; i < rows; ++i) {
    if (row) {
      out += row(i) + "\n";
      continue;
    }
    const double a = (i * 37 % 101) / 101.0;
    out += std::to_string(a) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
           std::to_string(i % 7);
    if (header.ends_with(",y")) out += std::string(",") + (a > 0.5 ? "yes" : "no");
    out += "\n";
  }
  return out;
}

class Rundriver : public testing::EngineTest {
 protected:
  // The search's disk-limit stop is not under test here (the machine's free space varies).
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
  }
  void TearDown() override {
    set_driver_hooks({});
    testing::EngineTest::TearDown();
  }

 public:
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(path(name)) << text;
    return path(name);
  }
  RundriverArgs args(const std::string& train, const std::string& target = "y") {
    RundriverArgs a;
    a.experiment_id = "t";
    a.experiment_id_extension = "";
    a.train_data = train;
    a.target = target;
    a.classification = true;
    a.seed = 1;
    a.min_rows = 10;
    a.tmp_dir_base = (dir_ / "data").string();
    a.make_scoring_pipeline = make_python_;
    a.make_vexo_pipeline = make_vexo_;
    return a;
  }
  // The pipeline flags the runs of a test are given (none: the defaults of start-up).
  std::optional<Value> make_python_, make_vexo_;
  fs::path exp_dir() const { return dir_ / "data" / "vennel_experiment_t"; }
  std::string read(const std::string& name) const {
    return storage::read_file_bytes((exp_dir() / name).string());
  }
  bool has(const std::string& name) const { return fs::exists(exp_dir() / name); }
  // The run's log lies in the data directory, beside the experiment directory.
  std::string run_log() const { return storage::read_file_bytes((dir_ / "vennel_experiment_t.log").string()); }
};

// Validation data keep the training columns they hold: an extra column goes
// without a word, and a training feature they lack leaves the training data
// with a warning (a missing weight column does not count).
TEST_F(Rundriver, ValidationColumnsFollowTheTrainingColumns) {
  auto a = args(write("tr.csv", csv(40, "a,b,c,w,y", [](int i) {
                        return fmt::format("{},{},{},1,{}", i * 37 % 101, i % 3 ? "p" : "q", i % 7,
                                           i % 2 ? "yes" : "no");
                      })));
  a.weight_column = "w";
  a.valid_data = write("va.csv", csv(12, "a,b,y,e", [](int i) {
                         return fmt::format("{},p,{},1", i, i % 2 ? "yes" : "no");
                       }));
  a.only_do_autotune = true;
  do_rundriver(a);
  const std::string log = run_log();
  const std::string w =
      "Dropping columns from the training data, since validation set is missing columns: <<<['c']>>>.";
  EXPECT_NE(log.find(w), std::string::npos) << log;
  EXPECT_EQ(log.find("'w']>>>"), std::string::npos);
  const auto train = storage::open_dt((exp_dir() / "orig_train.bin").string());
  const auto valid = storage::open_dt((exp_dir() / "orig_valid.bin").string());
  EXPECT_FALSE(train.has_column("c"));
  EXPECT_FALSE(valid.has_column("e"));
  EXPECT_TRUE(valid.has_column("a"));
}

// An infinite validation target, however it is written, becomes a missing
// one with the validation data's other infinities, and its row is dropped
// as a row without a target is, with a warning.
TEST_F(Rundriver, InfiniteValidationTargetsDropTheirRows) {
  auto a = args(write("tr.csv", csv(40, "a,y", [](int i) { return fmt::format("{},{}", i % 9, i * 1.5); })));
  a.classification = false;
  a.valid_data = write("va.csv", csv(20, "a,y", [](int i) {
                         const char* infinite[] = {"INF", "-Infinity", "1e309"};
                         return fmt::format("{},{}", i % 9, i % 5 == 1 ? infinite[i / 5 % 3] : std::to_string(i));
                       }));
  a.only_do_autotune = true;
  do_rundriver(a);
  const std::string log = run_log();
  EXPECT_NE(log.find("Replacing inf/-inf with nan in the validation data for column: 'y'"), std::string::npos) << log;
  EXPECT_NE(log.find("Dropped 4 rows (out of 20 rows) with missing values in the validation response column."),
            std::string::npos)
      << log;
  const auto valid = storage::open_dt((exp_dir() / "orig_valid.bin").string());
  EXPECT_EQ(valid.nrows(), 16u);
}

// The search's splits are capped at `max_rows_feature_evolution` rows a
// side (stratified for a classification, drawn at random for a
// regression), and each side must keep enough non-zero weights.
TEST_F(Rundriver, SearchSplitsAreCappedAndNeedNonZeroWeights) {
  for (const bool classification : {true, false}) {
    SCOPED_TRACE(classification);
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    auto a = args(write("tr.csv", csv(120, "a,b,y", [](int i) {
                          return fmt::format("{},{},{}", i * 37 % 101, i % 3 ? "p" : "q", i % 2 ? 1 : 0);
                        })));
    a.classification = classification;
    a.num_folds = 3;
    a.only_first_fold_model = false;
    a.max_rows_feature_evolution = 30;
    a.only_do_autotune = true;
    do_rundriver(a);
    const std::string log = run_log();
    for (int k = 1; k <= 3; ++k)
      EXPECT_NE(log.find(fmt::format("Feature engineering validation split #{}: 30 / 30", k)), std::string::npos)
          << log;
    const auto valid =
        storage::open_dt((exp_dir() / files::fold_file_name(files::TuneLevel::LARGE, 0, false)).string());
    EXPECT_EQ(valid.nrows(), 30u);
  }
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  // Five rows of 120 weigh anything: a side of 40 rows needs more than 40 * 10 / 120 of them.
  auto a = args(write("tr.csv", csv(120, "a,w,y", [](int i) {
                        return fmt::format("{},{},{}", i * 37 % 101, i % 24 == 0 ? 1 : 0, i % 2 ? "yes" : "no");
                      })));
  a.weight_column = "w";
  a.num_folds = 3;
  a.only_do_autotune = true;
  try {
    do_rundriver(a);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(),
              "Weight column has too many 0 values for proper (cross-)validation. Please provide more non-zero "
              "weights.");
  }
}

// In the usual layout the experiment directory lies in the data directory,
// and the run's logs lie beside it: the logs archive holds them whole, the
// anonymised twin without the lines that name the data.
TEST_F(Rundriver, LogsArchiveHoldsTheRunsLogs) {
  auto a = args(write("train.csv", csv(40)));
  a.tmp_dir_base = dir_.string();
  do_rundriver(a);
  const fs::path exp = dir_ / "vennel_experiment_t";
  ASSERT_TRUE(fs::exists(exp / "FINISHED"));
  EXPECT_FALSE(fs::exists(exp / "vennel_experiment_t.log"));
  std::string log, anonymized;
  for (const auto& m : framekit::open_input((exp / "vennel_experiment_logs_t.zip").string())) {
    if (m.name.ends_with("/vennel_experiment_t.log")) log = std::string(m.bytes);
    if (m.name.ends_with("/vennel_experiment_t_anonymized.log")) anonymized = std::string(m.bytes);
  }
  for (const std::string* text : {&log, &anonymized}) {
    EXPECT_NE(text->find("Using seed: 1 that is fixed"), std::string::npos) << *text;
    EXPECT_NE(text->find("Collecting logs"), std::string::npos) << *text;
  }
  EXPECT_NE(log.find(" DATA   : "), std::string::npos);
  EXPECT_EQ(anonymized.find(" DATA   : "), std::string::npos);
}

TEST_F(Rundriver, FinishedRunLeavesItsFiles) {
  // The health monitor samples often enough to see this short run.
  set("ping_check_period", Value(0.05));
  set("ping_check_period_memory", Value(0.05));
  auto a = args(write("train.csv", csv(120)));
  a.test_data = write("test.csv", csv(30, "a,b,c"));
  a.num_folds = 3;
  a.only_first_fold_model = false;
  const RundriverReturn r = do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_FALSE(has("STARTED"));
  EXPECT_FALSE(has("FAILED"));
  for (const char* f :
       {"config.json", "config_overrides.pickle", "args_do_rundriver.json", "experiment_original_column.json",
        "orig_train.bin", "orig_test.bin", "summary.json", "timing.json", "vennel_experiment_summary_t.zip",
        "vennel_experiment_logs_t.zip", "rundriver_result.pickle", "experiment_column_types.json"})
    EXPECT_TRUE(has(f)) << f;
  for (const char* f : {"vennel_experiment_t.log", "vennel_experiment_t_anonymized.log"})
    EXPECT_TRUE(fs::exists(dir_ / f)) << f;
  // The three-valued text column is also offered to the one-hot encoders.
  const Value types = core::parse_py_json(read("experiment_column_types.json"));
  ASSERT_TRUE(types.as_dict().contains(Value("ohe_categorical")));
  const auto& ohe = types.as_dict().at(Value("ohe_categorical")).as_list();
  EXPECT_NE(std::find(ohe.begin(), ohe.end(), Value("b")), ohe.end()) << read("experiment_column_types.json");
  // Three folds, each with its pair of files; the tuning copy of the first.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(has(files::fold_file_name(files::TuneLevel::LARGE, k, true)));
    const auto valid =
        storage::open_dt((exp_dir() / files::fold_file_name(files::TuneLevel::LARGE, k, false)).string());
    EXPECT_EQ(valid.nrows(), 40u);
  }
  EXPECT_TRUE(has(files::fold_file_name(files::TuneLevel::SMALL, 0, true)));
  // The target is stored as label codes of the classes in ascending order.
  const auto train = storage::open_dt((exp_dir() / "orig_train.bin").string());
  EXPECT_EQ(train.column("y").ltype(), framekit::LType::int_);
  ASSERT_TRUE(r.labels());
  EXPECT_EQ(*r.labels(), (std::vector<std::string>{"no", "yes"}));
  EXPECT_EQ(read("experiment_sampling_description.json"), "{\"downsampled\": false}");
  // The arguments are recorded in the feature brain beside the experiment directories.
  bool brain_record = false;
  for (const auto& e : fs::directory_iterator(dir_ / "data" / "feature_brain"))
    brain_record = brain_record || e.path().filename().string().starts_with("args_do_rundriver.t.");
  EXPECT_TRUE(brain_record);
  // Masked settings never reach config.json.
  const Value cfg = core::parse_py_json(read("config.json"));
  EXPECT_TRUE(cfg.as_dict().contains(Value("data_directory")));
  EXPECT_FALSE(cfg.as_dict().contains(Value("redis_pwd")));
  const std::string summary = summary_text(exp_dir(), "t");
  EXPECT_NE(summary.find("Target column: y (binary"), std::string::npos);
  EXPECT_NE(summary.find("Validation scheme: stratified, 3 internal holdouts (3-fold CV)"),
            std::string::npos);
  EXPECT_EQ(summary.find("Feature evolution is not available"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  Max memory usage: "), std::string::npos);
  EXPECT_EQ(summary.find("  Max memory usage: 0 GB"), std::string::npos) << summary;
  // The preview goes into the summary archive; the loose file is an end-of-run deletion.
  const std::string preview = archived_text(exp_dir(), "t", "preview.txt");
  EXPECT_EQ(preview.rfind("Experiment: t\n\n", 0), 0u) << preview;
  EXPECT_NE(preview.find("Estimated runtime: "), std::string::npos) << preview;
  EXPECT_EQ(preview.find("Estimated runtime: *N/A*"), std::string::npos) << preview;  // the run's runtime model
  EXPECT_FALSE(has("preview.txt"));
  const std::string log = run_log();
  EXPECT_NE(log.find("Final pipeline is not available in this build."), std::string::npos);
  // Each split is announced with its sizes; the first is the tuning copy. The
  // stacked final model of a run without validation data makes its own folds.
  for (const char* line :
       {"Checking for columns with constant values.", "Feature engineering validation split #1: 80 / 40",
        "Feature engineering validation split #3: 80 / 40",
        "Doing backend tuning on data of shape (80, 4) / (40, 4)",
        "Transformers used (accuracy=", "Genes used (accuracy=", "Tournament style: ", "Collecting logs"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("Final ensemble training / validation split"), std::string::npos);
  EXPECT_LT(log.find("Collecting logs"), log.find("Deleting temporary files"));
  // The column groups are fixed with the scheme, before its splits are written.
  EXPECT_LT(log.find("Final column types"), log.find("Not doing time-based splits."));
  EXPECT_LT(log.find("Not doing time-based splits."), log.find("Feature engineering validation split #1"));
  // The host's state at the end, and the models each phase trained.
  EXPECT_NE(log.find("MemTotal:"), std::string::npos);
  EXPECT_NE(log.find("  Feature evolution: 0"), std::string::npos);
  const auto saved = storage::load_obj<RundriverReturn>((exp_dir() / "rundriver_result.pickle").string());
  EXPECT_EQ(saved.experiment_id(), "t");
  EXPECT_EQ(saved.scorer(), "AUC");
  EXPECT_EQ(fs::path(saved.path_to_logfile()), exp_dir() / "vennel_experiment_logs_t.zip");
  EXPECT_EQ(r.path_to_logfile(), saved.path_to_logfile());
  // No final pipeline ran: the record names no pipeline files that were never written.
  EXPECT_TRUE(saved.fitted_model_path().empty());
  EXPECT_TRUE(saved.unfitted_pipeline_path().empty());
  // The system line has its memory and GPU parts.
  EXPECT_TRUE(
      std::regex_search(summary, std::regex("System specs: [^,]+, [0-9]+ GB, [0-9]+ CPU cores, 0/0 GPU\n")))
      << summary;
  // "summary.json": every argument of the summary but the timers and the target transform.
  const Value sj = core::parse_py_json(read("summary.json"));
  EXPECT_EQ(sj.size(), 37u);
  for (const char* key :
       {"train_df_shape", "valid_dt_shape", "test_dt_shape", "ncol_effective", "full_feature_desc",
        "total_num_features_created", "max_cpu_memory_usage", "max_gpu_memory_usage"})
    EXPECT_TRUE(sj.as_dict().contains(Value(key))) << key;
  EXPECT_EQ(sj.get(Value("exceptional")), Value(false));
  EXPECT_EQ(sj.get(Value("test_dt_shape")).at(0), Value(30));
}

// Each bad input fails clearly: the error names what is wrong, "FAILED"
// holds the traceback ending in that text, and the data directory holds
// nothing but the experiment directory.
TEST_F(Rundriver, BadInputFailsWithReason) {
  // An unknown scorer is refused with every scorer's key, sorted.
  static const std::string unknown_scorer = [] {
    std::vector<std::string> keys;
    for (const auto& e : metrics::available_scorers()) keys.emplace_back(e.key);
    std::sort(keys.begin(), keys.end());
    std::string s = "score_f_name must be one of [";
    for (const auto& k : keys) s += (s.back() == '[' ? "'" : ", '") + k + "'";
    return s + "]";
  }();
  struct Case {
    const char* name;
    std::function<void(Rundriver&, RundriverArgs&)> setup;
    const char* message;
  };
  // A weighted regression whose file `file` (tr.csv, va.csv or te.csv)
  // holds `text` in column `column` (y or w) of its row `row` (from 0).
  const auto infinite_cell = [](std::string file, std::string column, std::string text, int row) {
    return [=](Rundriver& t, RundriverArgs& a) {
      const auto data = [&](const std::string& f, int rows) {
        return t.write(f, csv(rows, "a,w,y", [&](int i) {
                         if (f == file && i == row) return "1," + (column == "w" ? text + ",2" : "1," + text);
                         return std::to_string(i % 9) + ",1," + std::to_string(i * 1.5);
                       }));
      };
      a = t.args(data("tr.csv", 40));
      a.classification = false;
      a.weight_column = "w";
      if (file == "va.csv") a.valid_data = data("va.csv", 20);
      if (file == "te.csv") a.test_data = data("te.csv", 20);
    };
  };
  // A regression of `rows` rows in three folds, any row count allowed.
  const auto three_fold_regression = [](int rows) {
    return [rows](Rundriver& t, RundriverArgs& a) {
      a = t.args(t.write("tr.csv", csv(rows, "a,y", [](int i) {
                           return std::to_string(i) + ".5," + std::to_string(i * 1.5);
                         })));
      a.min_rows = 1;
      a.classification = false;
      a.num_folds = 3;
    };
  };
  const std::vector<Case> cases = {
      {.name = "missing target",
       .setup = [](Rundriver& t, RundriverArgs& a) { a = t.args(t.write("tr.csv", csv(40)), "yy"); },
       .message = "Target column <<<'yy'>>> is not found in training data. Closest columns: <<<['y']>>>"},
      {.name = "unknown scorer",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.score_f_name = "no_such_scorer";
           },
       .message = unknown_scorer.c_str()},
      {.name = "a scorer named as its function",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.score_f_name = "def_auc";
           },
       .message = unknown_scorer.c_str()},
      {.name = "all-missing target",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ","; })));
           },
       .message = "Training data must contain at least 10 rows"},
      {.name = "all-missing target, no minimum of rows",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ","; })));
             a.min_rows = 0;
           },
       .message = "Target column <<<'y'>>> holds only missing values"},
      {.name = "a feature named as the target becomes",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "y_v,y.v", [](int i) {
                                  return std::to_string(i % 9) + (i % 2 ? ",u" : ",v");
                                })),
                        "y.v");
           },
       .message =
           "Column names <<<'y.v'>>> and <<<'y_v'>>> are the same once special characters are replaced "
           "(<<<'y_v'>>>): rename one of them."},
      {.name = "a feature named as the weight column becomes",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "w_t,w.t,y", [](int i) {
                                  return std::to_string(i) + ",1," + (i % 2 ? "u" : "v");
                                })));
             a.weight_column = "w.t";
           },
       .message =
           "Column names <<<'w.t'>>> and <<<'w_t'>>> are the same once special characters are replaced "
           "(<<<'w_t'>>>): rename one of them."},
      {.name = "constant target",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ",k"; })));
           },
       .message = "The target column cannot be constant"},
      {.name = "weights and a target alone, the weights negative",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "w,y", [](int i) {
                                  return std::to_string(i - 1) + (i % 2 ? ",u" : ",v");
                                })));
             a.weight_column = "w";
           },
       .message = "Weight column cannot contain negative values."},
      {.name = "a weight column also listed to drop",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,w,y", [](int i) {
                                  return std::to_string(i) + ",1" + (i % 2 ? ",u" : ",v");
                                })));
             a.weight_column = "w";
             a.cols_to_drop = std::vector<std::string>{"w"};
           },
       .message = "Observation weight column is not found in training data."},
      {.name = "test data without the only feature",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,w,y", [](int i) {
                                  return std::to_string(i) + ",1" + (i % 2 ? ",u" : ",v");
                                })));
             a.weight_column = "w";
             a.test_data = t.write(
                 "te.csv", csv(10, "w,y", [](int i) { return std::string("1") + (i % 2 ? ",u" : ",v"); }));
           },
       .message = "No columns left after taking out target/ignored/weight/fold columns"},
      {.name = "every class too small for the folds",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) {
                                  return std::to_string(i) + ",c" + std::to_string(i);
                                })));
           },
       .message = "Not enough data to perform proper validation for this classification problem."},
      {.name = "one class left once the small ones went",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) {
                                  return std::to_string(i) + (i < 2 ? ",rare" : ",u");
                                })));
           },
       .message = "The target column cannot be constant"},
      {.name = "more folds than rows",
       .setup = three_fold_regression(2),
       .message = "Not enough training data to perform proper cross-validation. Please supply more data or "
                  "increase accuracy settings."},
      {.name = "a training split too small",
       .setup = three_fold_regression(5),
       .message = "Too few rows in training split"},
      {.name = "a validation split too small",
       .setup = three_fold_regression(12),
       .message = "Too few rows in validation split"},
      {.name = "constant time column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,t,y", [](int i) {
                                  return std::to_string(i) + ",2020-01-01," + (i % 2 ? "u" : "v");
                                })));
             a.time_column = "t";
           },
       .message = "Time column <<<'t'>>> cannot be constant."},
      {.name = "fold column beside a time column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.fold_column = "c";
             a.time_column = "a";
           },
       .message = "can't have fold column and time column at the same time."},
      {.name = "fold column with fewer values than folds",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.fold_column = "b";
             a.num_folds = 4;
             a.accuracy = 7;
           },
       .message =
           "Fold column <<<'b'>>> only has 3 unique values (strata), but need to have at least 4 unique "
           "values for accuracy level 7."},
      {.name = "test weights as text",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.weight_column = "c";
             a.test_data = t.write("te.csv", csv(20, "a,b,c", [](int i) {
                                     return std::to_string(i) + ",p," + (i == 3 ? "heavy" : "1");
                                   }));
           },
       .message = "Test data observation weight column must be numerical."},
      {.name = "infinite test weights",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.weight_column = "c";
             framekit::Frame test;
             test.set_column("a", framekit::Column::from_vector(std::vector<double>(20, 0.5)));
             std::vector<double> w(20, 1.0);
             w[7] = std::numeric_limits<double>::infinity();
             test.set_column("c", framekit::Column::from_vector(w));
             a.test_data = test;
           },
       .message = "Test data observation weight column cannot contain infinite values."},
      {.name = "test weights summing to zero",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.weight_column = "c";
             a.test_data =
                 t.write("te.csv", csv(20, "a,b,c", [](int i) { return std::to_string(i) + ",p,0"; }));
           },
       .message = "Test data weights cannot sum to less than 10^{-16}."},
      {.name = "no usable column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write(
                 "tr.csv", csv(40, "k,m,y", [](int i) { return std::string("1,,") + (i % 2 ? "u" : "v"); })));
           },
       .message = "No data left after dropping missing / constant columns."},
      {.name = "duplicate names",
       .setup = [](Rundriver& t, RundriverArgs& a) { a = t.args(t.write("tr.csv", csv(40, "a,a,c,y"))); },
       .message = "The training data has duplicate column names: <<<['a']>>>"},
      {.name = "validation classes differ",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.valid_data = t.write("va.csv", csv(10, "a,b,c,y", [](int i) {
                                      return "0.5,p,1," + std::string(i % 2 ? "yes" : "maybe");
                                    }));
           },
       .message =
           "Validation data must contain the same target classes as training data. Difference in class labels: "
           "<<<['maybe' 'no']>>>"},
      {.name = "validation classes differ, numbers listed by value",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,b,c,y", [](int i) {
                                  return std::to_string(i) + ",p,1," + (i % 2 ? "9" : "10");
                                })));
             a.valid_data = t.write("va.csv", csv(10, "a,b,c,y", [](int i) {
                                      return "0.5,p,1," + std::string(i % 2 ? "9" : "8");
                                    }));
           },
       .message =
           "Validation data must contain the same target classes as training data. Difference in class labels: "
           "<<<[8 10]>>>"},
      {.name = "validation classes differ, real labels in the data library's array form",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,b,c,y", [](int i) {
                                  return std::to_string(i) + ",p,1," + (i % 2 ? "1.0" : "2.5");
                                })));
             a.valid_data = t.write("va.csv", csv(10, "a,b,c,y", [](int i) {
                                      return "0.5,p,1," + std::string(i % 2 ? "1.0" : "3.0");
                                    }));
           },
       .message =
           "Validation data must contain the same target classes as training data. Difference in class labels: "
           "<<<[2.5 3. ]>>>"},
      {.name = "validation data and a fold column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.valid_data = t.write("va.csv", csv(20));
             a.fold_column = "c";
           },
       .message = "Cannot provide validation data and fold column at the same time."},
      {.name = "validation data and a time column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.valid_data = t.write("va.csv", csv(20));
             a.fold_column = "c";
             a.time_column = "a";
           },
       .message = "Cannot provide validation data and time column at the same time."},
      {.name = "a time column not in the data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.time_column = "when";
           },
       .message = "Time column <<<'when'>>> is not found in training data"},
      {.name = "a time column with a value that is no date",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "d,y", [](int i) {
                                  return (i == 30 ? std::string("someday")
                                                  : fmt::format("2020-01-{:02d}", i % 28 + 1)) +
                                         (i % 2 ? ",u" : ",v");
                                })));
             a.time_column = "d";
           },
       .message = "Time column <<<'d' (2020-01-01)>>> was not parsable as DateTime string."},
      // Each text is a date on its own; the message shows the first row's.
      {.name = "a time column of two date formats",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "d,y", [](int i) {
                                  return (i < 20 ? fmt::format("2020-01-{:02d}", i + 1)
                                                 : fmt::format("{:02d}/02/2020", i - 19)) +
                                         (i % 2 ? ",u" : ",v");
                                })));
             a.time_column = "d";
           },
       .message = "Time column <<<'d' (2020-01-01)>>> was not parsable as DateTime string."},
      // Data that are only scored or validated never change what is trained:
      // a date column they write in another format is refused, not dropped.
      {.name = "a time column whose test data write another date format",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "d,y", [](int i) {
                                  return fmt::format("2020-01-{:02d}", i % 28 + 1) + (i % 2 ? ",u" : ",v");
                                })));
             a.test_data = t.write("te.csv", csv(10, "d", [](int i) { return fmt::format("02/{:02d}/2020", i + 1); }));
             a.time_column = "d";
           },
       .message = "te.csv) write the dates of column 'd' in the format '%m/%d/%Y', the training data in "
                  "'%Y-%m-%d': write them in the training data's format"},
      {.name = "a date column whose validation data write another format",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) {
               return std::to_string(i % 5) + "," + fmt::format("2020-01-{:02d}", i % 28 + 1) + (i % 2 ? ",u" : ",v");
             };
             a = t.args(t.write("tr.csv", csv(40, "a,d,y", rows)));
             a.valid_data = t.write("va.csv", csv(20, "a,d,y", [](int i) {
                                      return std::to_string(i % 5) + "," + fmt::format("{:02d}/02/2020", i % 16 + 13) +
                                             (i % 2 ? ",u" : ",v");
                                    }));
           },
       .message =
           "va.csv) write the dates of column 'd' in the format '%d/%m/%Y', the training data in '%Y-%m-%d'"},
      // The time column takes no missing value: the advice says so.
      {.name = "a time column with an empty test cell",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "d,y", [](int i) {
                                  return fmt::format("2020-01-{:02d}", i % 28 + 1) + (i % 2 ? ",u" : ",v");
                                })));
             a.test_data = t.write("te.csv", csv(10, "d", [](int i) {
                                     return i == 3 ? std::string() : fmt::format("2020-02-{:02d}", i + 1);
                                   }));
             a.time_column = "d";
           },
       .message =
           "te.csv) hold '' in column 'd', row 4, where the time column needs a date: missing values are "
           "not supported in the time column"},
      {.name = "too few validation rows with a target",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.valid_data = t.write("va.csv", csv(12, "a,b,c,y", [](int i) {
                                      return "0.5,p,1," + std::string(i < 9 ? "" : i % 2 ? "yes" : "no");
                                    }));
           },
       .message = "Validation data must contain at least 10 rows"},
      {.name = "fold column with fewer values than folds",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,b,g,y", [](int i) {
                                  return std::to_string(i) + ",p," + std::to_string(i % 2) + "," + (i % 3 ? "no" : "yes");
                                })));
             a.fold_column = "g";
             a.num_folds = 3;
           },
       .message =
           "Fold column <<<'g'>>> only has 2 unique values (strata), but need to have at least 3 unique "
           "values for accuracy level 5."},
      {.name = "fold column that parts the classes",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             // Group 0 holds every "yes" row: a split that holds it out trains on "no" alone.
             a = t.args(t.write("tr.csv", csv(60, "a,b,g,y", [](int i) {
                                  const bool yes = i % 4 == 0;
                                  return std::to_string(i) + ",p," + (yes ? "0" : std::to_string(1 + i % 3)) + "," +
                                         (yes ? "yes" : "no");
                                })));
             a.fold_column = "g";
             a.num_folds = 3;
             a.only_first_fold_model = false;
           },
       .message =
           "Fold column <<<'g'>>> of cardinality 4 leads to validation splits that have different target "
           "class labels: <<<"},
      // Values the trained pipeline could not read are named before the
      // search: the data set, its file, the column and the value.
      {.name = "text in a numeric test column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.test_data = t.write("te.csv", csv(20, "a,b,c", [](int i) {
                                     return (i == 5 ? std::string("abc") : std::to_string(i)) + ",p,1";
                                   }));
           },
       .message = "te.csv) hold 'abc' in column 'a', row 6, where the training data hold numbers"},
      // A training column of True/False is numbers by now: the stray text is named, not the first True.
      {.name = "a stray text in a True/False validation column",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) {
               return std::to_string(i % 9) + "," + (i % 3 ? "True" : "False") + "," + (i % 2 ? "u" : "v");
             };
             a = t.args(t.write("tr.csv", csv(40, "a,flag,y", rows)));
             a.valid_data = t.write("va.csv", csv(20, "a,flag,y", [&](int i) { return i == 4 ? "1,maybe,u" : rows(i); }));
           },
       .message = "va.csv) hold 'maybe' in column 'flag', row 5, where the training data hold True/False"},
      {.name = "a stray text in the target of regression validation data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) { return std::to_string(i % 9) + "," + std::to_string(i * 1.5); };
             a = t.args(t.write("tr.csv", csv(40, "a,Price", rows)), "Price");
             a.classification = false;
             a.valid_data = t.write("va.csv", csv(20, "a,Price", [&](int i) { return i == 6 ? "1,n/a?" : rows(i); }));
           },
       .message =
           "va.csv) hold 'n/a?' in column 'Price', row 7, where the target of this regression is a number"},
      {.name = "a stray text in the target of regression test data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) { return std::to_string(i % 9) + "," + std::to_string(i * 1.5); };
             a = t.args(t.write("tr.csv", csv(40, "a,Price", rows)), "Price");
             a.classification = false;
             a.test_data = t.write("te.csv", csv(20, "a,Price", [&](int i) { return i == 2 ? "1,about 3" : rows(i); }));
           },
       .message =
           "te.csv) hold 'about 3' in column 'Price', row 3, where the target of this regression is a number"},
      // A regression target float32 cannot hold is named in each data set,
      // as a feature's is.
      {.name = "a number beyond float32 in the target of regression training data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) { return std::to_string(i % 9) + "," + std::to_string(i * 1.5); };
             a = t.args(t.write("tr.csv", csv(40, "a,Price", [&](int i) { return i == 4 ? "1,1e39" : rows(i); })),
                        "Price");
             a.classification = false;
           },
       .message =
           "tr.csv) hold '1e+39' in column 'Price', row 5, a number beyond the range of float32, in which the "
           "models learn the target"},
      {.name = "a number beyond float32 in the target of regression validation data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) { return std::to_string(i % 9) + "," + std::to_string(i * 1.5); };
             a = t.args(t.write("tr.csv", csv(40, "a,Price", rows)), "Price");
             a.classification = false;
             a.valid_data = t.write("va.csv", csv(20, "a,Price", [&](int i) { return i == 6 ? "1,-1e39" : rows(i); }));
           },
       .message = "va.csv) hold '-1e+39' in column 'Price', row 7, a number beyond the range of float32"},
      {.name = "a number beyond float32 in the target of regression test data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) { return std::to_string(i % 9) + "," + std::to_string(i * 1.5); };
             a = t.args(t.write("tr.csv", csv(40, "a,Price", rows)), "Price");
             a.classification = false;
             a.test_data = t.write("te.csv", csv(20, "a,Price", [&](int i) { return i == 2 ? "1,1e39" : rows(i); }));
           },
       .message = "te.csv) hold '1e+39' in column 'Price', row 3, a number beyond the range of float32"},
      // A weight beyond float32 would become an infinity, or a missing weight.
      {.name = "a weight beyond float32 in training data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,w,y", [](int i) {
                                  return std::to_string(i % 9) + (i == 8 ? ",1e39," : ",1,") + (i % 2 ? "u" : "v");
                                })));
             a.weight_column = "w";
           },
       .message =
           "tr.csv) hold '1e+39' in column 'w', row 9, a number beyond the range of float32, in which the "
           "models take the row weights"},
      {.name = "a weight beyond float32 in test data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             const auto rows = [](int i) { return std::to_string(i % 9) + ",1," + (i % 2 ? "u" : "v"); };
             a = t.args(t.write("tr.csv", csv(40, "a,w,y", rows)));
             a.weight_column = "w";
             a.test_data = t.write("te.csv", csv(20, "a,w", [](int i) {
                                     return std::to_string(i % 9) + (i == 1 ? ",-1e39" : ",1");
                                   }));
           },
       .message = "te.csv) hold '-1e+39' in column 'w', row 2, a number beyond the range of float32"},
      // An infinite training target or weight, however it is written, is a
      // missing one by the time the target and weights are checked, and so
      // is an infinite validation weight; an infinite test weight is not.
      {.name = "-Infinity in the target of regression training data",
       .setup = infinite_cell("tr.csv", "y", "-Infinity", 4),
       .message = "Target column cannot contain missing values. Set list of strings to be parsed as missing values "
                  "by setting TORVANE_MISSING_VALUES="},
      {.name = "1e309 in the target of regression training data",
       .setup = infinite_cell("tr.csv", "y", "1e309", 30),
       .message = "Target column cannot contain missing values."},
      {.name = "INF as a training weight",
       .setup = infinite_cell("tr.csv", "w", "INF", 8),
       .message = "Weight column cannot contain missing values. Set list of strings to be parsed as missing values "
                  "by setting TORVANE_MISSING_VALUES="},
      {.name = "1e309 as a validation weight",
       .setup = infinite_cell("va.csv", "w", "1e309", 3),
       .message = "Weight column cannot contain missing values."},
      {.name = "a negative validation weight",
       .setup = infinite_cell("va.csv", "w", "-2", 3),
       .message = "Weight column cannot contain negative values."},
      {.name = "-Infinity as a test weight",
       .setup = infinite_cell("te.csv", "w", "-Infinity", 5),
       .message = "Test data observation weight column cannot contain infinite values."},
      // An infinite test target is refused by its row, as one beyond float32
      // is: it would fail the run at its end, with a test score that is not
      // a number.
      {.name = "1e309 in the target of regression test data",
       .setup = infinite_cell("te.csv", "y", "1e309", 2),
       .message = "te.csv) hold 'inf' in column 'y', row 3, a number beyond the range of float32, in which the "
                  "models learn the target"},
      {.name = "-Infinity in the target of regression test data",
       .setup = infinite_cell("te.csv", "y", "-Infinity", 0),
       .message = "te.csv) hold '-inf' in column 'y', row 1, a number beyond the range of float32"},
      {.name = "INF in the target of regression test data",
       .setup = infinite_cell("te.csv", "y", "INF", 19),
       .message = "te.csv) hold 'inf' in column 'y', row 20, a number beyond the range of float32"},
      // A test row of a class training never had would leave the test score
      // without a word.
      {.name = "a stray class in the target of test data",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.test_data = t.write("te.csv", csv(20, "a,b,c,y", [](int i) {
                                     return "0.5,p,1," + std::string(i == 3 ? "maybe" : i % 2 ? "yes" : "no");
                                   }));
           },
       .message =
           "te.csv) hold 'maybe' in column 'y', row 4, a class the training data do not have (they have "
           "['no', 'yes']): give one of those classes there, or leave the cell empty for a row without a "
           "target"},
      // Scored and validation data hold no line the reader would pad with missing values.
      {.name = "a validation line shorter than the header",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.valid_data = t.write("va.csv", csv(20, "a,b,c,y", [](int i) {
                                      return i == 5 ? std::string("0.5,p,1") : "0.5,p,1," + std::string(i % 2 ? "yes" : "no");
                                    }));
           },
       .message =
           "The validation data hold a line with fewer fields than the header (Too few fields on line 7 of "},
      {.name = "a test line shorter than the header",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.test_data = t.write("te.csv", csv(20, "a,b,c", [](int i) {
                                     return i == 2 ? std::string("0.5,p") : std::string("0.5,p,1");
                                   }));
           },
       .message =
           "The test data hold a line with fewer fields than the header (Too few fields on line 4 of "},
      {.name = "a test header that repeats a name",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.test_data = t.write("te.csv", csv(20, "a,b,c,a", [](int i) { return "0.5,p,1," + std::to_string(i); }));
           },
       .message = "The test data has duplicate column names: <<<['a']>>>"},
      // The caller's folds: a position must count from the start of the data.
      {.name = "a caller's split with a negative position",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             RowFold f;
             for (std::int64_t i = 0; i < 39; ++i) (i < 20 ? f.first : f.second).push_back(i);
             f.second.push_back(-1);
             a.folds_indx = std::vector<std::vector<RowFold>>{{f}};
           },
       .message = "Validation split #1 holds a negative row position"},
      {.name = "a caller's split without validation rows",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             RowFold f;
             for (std::int64_t i = 0; i < 40; ++i) f.first.push_back(i);
             a.folds_indx = std::vector<std::vector<RowFold>>{{f}};
           },
       .message = "Validation split #1 has no training or no validation rows"},
      // A time column that cannot be one is named before the caller's folds are refused beside it.
      {.name = "a text time column beside the caller's folds",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.time_column = "b";
             RowFold f;
             for (std::int64_t i = 0; i < 40; ++i) (i < 30 ? f.first : f.second).push_back(i);
             a.folds_indx = std::vector<std::vector<RowFold>>{{f}};
           },
       .message = "Time column <<<'b' (p)>>> was not parsable as DateTime string."},
      {.name = "stacked ensemble on a single fold",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.ensemble_level = 1;
             a.num_ensemble_folds = 1;
           },
       .message = "Cannot do ensemble with num_ensemble_folds=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    RundriverArgs a;
    c.setup(*this, a);
    try {
      do_rundriver(a);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
    }
    ASSERT_TRUE(has("FAILED"));
    EXPECT_FALSE(has("STARTED"));
    EXPECT_FALSE(has("FINISHED"));
    const std::string tb = read("FAILED");
    EXPECT_EQ(tb.rfind("Traceback (most recent call last):", 0), 0u);
    EXPECT_NE(tb.find(c.message), std::string::npos);
    EXPECT_NE(summary_text(exp_dir(), "t").find("Experiment failed: "), std::string::npos);
    EXPECT_FALSE(has("rundriver_result.pickle"));
    // Beside the run's own directory only the feature brain, which got the
    // record of the arguments before the data were read.
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir_ / "data")) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"feature_brain", "vennel_experiment_t"}));
  }
}

// With a fold column the final ensemble is fitted on grouped folds of the
// validation scheme: no value of the column is on both sides of a split,
// each split is logged, and the summary names the scheme.
TEST_F(Rundriver, FoldColumnReachesTheFinalEnsembleFolds) {
  std::optional<std::vector<RowFold>> folds;
  set_driver_hooks({.make_search = [](const EvolutionRequest&) -> std::unique_ptr<EvolutionSearch> {
                      return std::make_unique<testing::OneIterationSearch>();
                    },
                    .fit_final = [&folds](const FinalRequest& r) -> FinalResult {
                      folds = r.ensemble_folds;
                      return FinalResult{};
                    }});
  // Group numbers written as integers, and as reals (0.0, 1.0, ...), which
  // name the same groups.
  const std::string as_reals = csv(120, "a,b,c,y", [](int i) {
    return std::to_string(i) + ".5,p," + std::to_string(i % 7) + ".0," + (i % 2 ? "yes" : "no");
  });
  for (const std::string& text : {csv(120), as_reals}) {
    SCOPED_TRACE(text.substr(0, 40));
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    folds.reset();
    const std::string train = write("train.csv", text);
    auto a = args(train);
    a.fold_column = "c";  // seven values, i % 7
    a.ensemble_level = 1;
    a.num_ensemble_folds = 3;
    do_rundriver(a);
    ASSERT_TRUE(folds);
    ASSERT_EQ(folds->size(), 3u);
    std::set<std::int64_t> held_out;
    for (const auto& [tr, va] : *folds) {
      std::set<std::int64_t> train_groups, valid_groups;
      for (const auto i : tr) train_groups.insert(i % 7);
      for (const auto i : va) valid_groups.insert(i % 7);
      for (const auto g : valid_groups) EXPECT_FALSE(train_groups.count(g)) << g;
      held_out.insert(va.begin(), va.end());
    }
    EXPECT_EQ(held_out.size(), 120u);  // every row is held out once
    const std::string log = run_log();
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string line = "Final ensemble training / validation split #" + std::to_string(k + 1) + ": " +
                               std::to_string((*folds)[k].first.size()) + " / " +
                               std::to_string((*folds)[k].second.size());
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // The scheme line names no fold column: a classification's is stratified.
    EXPECT_NE(summary_text(exp_dir(), "t").find("Validation scheme: stratified, "), std::string::npos)
        << summary_text(exp_dir(), "t");
  }
}

// A side of a split keeps too few weights when its non-zero ones are at most
// the fraction of its rows (equality fails too) and it holds a zero weight;
// a missing weight counts as non-zero.
TEST(SplitWeights, TooFewNonZeroWeightsAtOrBelowTheFraction) {
  const framekit::Column w = framekit::Column::from_vector(std::vector<double>{0, 0, 1, std::nan(""), 2, 0});
  struct Case {
    std::vector<std::int64_t> rows;
    double fraction;
    bool too_few;
  };
  const Case cases[] = {
      {.rows = {0, 1, 2, 4}, .fraction = 0.5, .too_few = true},    // 2 of 4: equal to the fraction
      {.rows = {0, 2, 3, 4}, .fraction = 0.5, .too_few = false},   // the missing weight counts
      {.rows = {0, 1, 5}, .fraction = 0.0, .too_few = true},       // none at all
      {.rows = {2, 4}, .fraction = 0.99, .too_few = false},
      // Data of exactly the least row count: the fraction is 1, and only a
      // side that holds a zero weight has too many.
      {.rows = {2, 3, 4}, .fraction = 1.0, .too_few = false},
      {.rows = {2, 3, 5}, .fraction = 1.0, .too_few = true},
  };
  for (const auto& c : cases) EXPECT_EQ(too_few_nonzero_weights(w, c.rows, c.fraction), c.too_few) << c.fraction;
}

// With validation data the final ensemble is validated on the one split of
// the training rows then the validation rows, and that split is logged.
TEST_F(Rundriver, ValidationDataIsTheFinalEnsemblesOneSplit) {
  std::optional<std::vector<RowFold>> folds;
  set_driver_hooks({.make_search = [](const EvolutionRequest&) -> std::unique_ptr<EvolutionSearch> {
                      return std::make_unique<testing::OneIterationSearch>();
                    },
                    .fit_final = [&folds](const FinalRequest& r) -> FinalResult {
                      folds = r.ensemble_folds;
                      return FinalResult{};
                    }});
  auto a = args(write("train.csv", csv(80)));
  a.valid_data = write("valid.csv", csv(30));
  a.ensemble_level = 1;
  do_rundriver(a);
  ASSERT_TRUE(folds);
  ASSERT_EQ(folds->size(), 1u);
  EXPECT_EQ(folds->front().first.size(), 80u);
  EXPECT_EQ(folds->front().second.front(), 80);
  EXPECT_NE(run_log().find("Final ensemble training / validation split #1: 80 / 30"),
            std::string::npos);
}

// With every model family switched off or ruled out by the knobs the run
// trains the family of `default_booster`, and says so as a warning rather
// than silently. (With that family switched off too the run fails at the
// start.)
TEST_F(Rundriver, EveryFamilyRuledOutFallsBackToTheDefaultBoosterWithAWarning) {
  for (const char* key : {"enable_lightgbm", "enable_tensorflow", "enable_rulefit", "enable_ftrl"})
    set(key, Value("off"));
  // XGBoost and GLM on "auto": accuracy 0 is below XGBoost's switch, and
  // interpretability 5 below GLM's.
  auto a = args(write("train.csv", csv(60)));
  a.accuracy = 0;
  a.interpretability = 5;
  do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_NE(run_log()
                .find("No model family is enabled for these settings (every enable_* setting is off or rules its "
                      "family out): training gbtree models, the family of default_booster"),
            std::string::npos);
}

// The bundled example: a text two-class target.
TEST_F(Rundriver, RunsOnTheBundledExample) {
  auto a = args(VENNEL_SOURCE_DIR "/examples/credit_data.csv", "Status");
  const RundriverReturn r = do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  ASSERT_TRUE(r.labels());
  EXPECT_EQ(r.labels()->size(), 2u);
  const auto valid =
      storage::open_dt((exp_dir() / files::fold_file_name(files::TuneLevel::LARGE, 0, false)).string());
  EXPECT_EQ(valid.column("Status").ltype(), framekit::LType::int_);
}

TEST_F(Rundriver, DownsamplesToMaxRows) {
  auto a = args(write("train.csv", csv(400)));
  a.max_rows = 100;
  do_rundriver(a);
  const auto train = storage::open_dt((exp_dir() / "orig_train.bin").string());
  EXPECT_LE(train.nrows(), 100u);
  const Value desc = core::parse_py_json(read("experiment_sampling_description.json"));
  EXPECT_TRUE(desc.as_dict().at(Value("downsampled")).as_bool());
}

// Imbalance-aware down-sampling of a two-class target: the rows get weights
// that restore the class proportions, in an internal weight column, and that
// column is checked and described as a weight column is.
TEST_F(Rundriver, ReweightedRowsAreCheckedAsObservationWeights) {
  auto a = args(write("train.csv", csv(600, "a,b,c,y", [](int i) {
                        return fmt::format("{},{},{},{}", (i * 37 % 101) / 101.0, i % 3 ? "p" : "q", i % 7,
                                           i % 10 == 0 ? "rare" : "common");
                      })));
  a.max_rows = 200;
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  const auto train = storage::open_dt((exp_dir() / "orig_train.bin").string());
  ASSERT_TRUE(train.has_column("___internal_weight_column___"));
  // 540 of 600 rows are common, 60 rare; the sample keeps the 60 rare rows
  // and 140 common ones: a common row weighs 540 / 140.
  const auto w = train.column("___internal_weight_column___").to_scalars();
  const auto y = train.column("y").to_scalars();
  std::set<double> rare, common;
  for (std::size_t i = 0; i < w.size(); ++i)
    (y[i].as_int() == 1 ? rare : common).insert(std::round(w[i].as_double() * 1000) / 1000);
  EXPECT_EQ(rare, std::set<double>{1.0});
  EXPECT_EQ(common, std::set<double>{std::round(540.0 / 140.0 * 1000) / 1000});
  const std::string log = run_log();
  EXPECT_NE(log.find("Stats for weight column '___internal_weight_column___':"), std::string::npos);
  EXPECT_NE(log.find("Checking observation weights..."), std::string::npos);
}

// A server task: progress through `sync`, exactly one completion message,
// and a failure that reaches the server instead of the caller.
class RecordingTask : public RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override { records.push_back(progress); }
  void flush() override {}
  void done(const ValueMap& kw) override {
    completions.push_back("done");
    result = kw.at(Value("progress"));
  }
  void failed(const ValueMap& kw) override {
    completions.push_back("failed");
    error = kw.at(Value("error")).as_string();
  }
  void aborted(const ValueMap&) override { completions.push_back("aborted"); }
  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task>"; }
  std::vector<Value> records;
  std::vector<std::string> completions;
  std::string error;
  Value result;
};

// The data phase is one traced span that the tuning closes; each data set
// is read under its own stage, whose title the progress reports leave
// alone, and a run that asks for the tuning alone ends before the shift check.
TEST_F(Rundriver, DataPhaseIsTracedAndItsStagesTitled) {
  auto a = args(write("train.csv", csv(60)));
  a.valid_data = write("valid.csv", csv(30));
  a.valid_data_name = "holdout set";
  a.test_data = write("test.csv", csv(20, "a,b,c"));
  a.only_do_autotune = true;
  auto task = std::make_shared<RecordingTask>();
  a.task = task;
  std::vector<std::string> titles;
  system::set_proctitle_observer([&titles](const std::string& t) { titles.push_back(t); });
  struct Unobserve {
    ~Unobserve() { system::set_proctitle_observer({}); }
  } unobserve;
  do_rundriver(a);
  ASSERT_EQ(task->completions, (std::vector<std::string>{"done"}));
  const auto title_at = [&titles](const std::string& stage) {
    const auto it = std::find(titles.begin(), titles.end(), "vennel-t-" + stage);
    return it == titles.end() ? std::string::npos : static_cast<std::size_t>(it - titles.begin());
  };
  const std::size_t setup = title_at("rundriver:_Setup"),
                    train = title_at("rundriver:loading_training_data_into_memory"),
                    valid = title_at("rundriver:loading_validation_data_into_memory"),
                    test = title_at("rundriver:loading_test_data_into_memory"),
                    test_names = title_at("rundriver:test_data_nan_replace"),
                    tuning = title_at("rundriver:model_tuning");
  ASSERT_NE(tuning, std::string::npos);
  EXPECT_LT(setup, train);
  EXPECT_LT(train, valid);
  EXPECT_LT(valid, test);
  EXPECT_LT(test, test_names);
  EXPECT_LT(test_names, tuning);
  for (const auto& t : titles) EXPECT_EQ(t.find("Ingesting"), std::string::npos) << t;
  EXPECT_EQ(title_at("rundriver:check_distribution_shift"), std::string::npos);
  // Trace events in the order sent, and where the planned iterations went.
  std::vector<std::string> spans;
  std::size_t begin = 0, end = 0, planned = 0;
  for (std::size_t i = 0; i < task->records.size(); ++i) {
    const Value& r = task->records[i];
    const std::string type = r.get(Value("type")).as_string();
    if (type == "trace_events") {
      const Value e = r.get(Value("data")).get(Value("trace_events")).at(0);
      if (e.get(Value("name")).as_string() != "data preparation") continue;
      spans.push_back(e.get(Value("ph")).as_string());
      (spans.back() == "B" ? begin : end) = i + 1;
    }
    if (type == "update" && r.as_dict().contains(Value("max_iterations")) && !planned) planned = i + 1;
  }
  EXPECT_EQ(spans, (std::vector<std::string>{"B", "E"}));
  EXPECT_LT(begin, end);
  EXPECT_LT(end, planned);
  const std::string log = run_log();
  for (const char* line : {"Validation data file name: holdout set", "Using framekit version '0.1.0', git revision '"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_TRUE(log.find("Using framekit 'auto' strategy.") != std::string::npos ||
              log.find("Using framekit 'write' strategy.") != std::string::npos)
      << log;
  EXPECT_EQ(log.find("Checking for data shift..."), std::string::npos);
  // The data summary's stage is a title only.
  EXPECT_NE(title_at("rundriver:Processing_data."), std::string::npos);
  EXPECT_EQ(log.find("Processing data.\n"), std::string::npos);
  // A run that ends after the backend tuning times its data preparation, not the tuning it left.
  const std::string timing = read("timing.json");
  EXPECT_NE(timing.find("Data preparation"), std::string::npos) << timing;
  EXPECT_EQ(timing.find("Model and feature tuning"), std::string::npos) << timing;
}

// The final model is one more point of the progress: its record carries the
// final individual's curves, and the result record the final pipeline's.
TEST_F(Rundriver, TheFinalModelIsReportedWithItsCurves) {
  const testing::TuningScoresNothing no_tuning;
  const genes::ColumnMap columns{{"numeric", {"a", "c"}}};
  const auto pool = genes::GenePool::make(
      {.nclasses = 2, .interpretability = 5, .col_dict = columns, .train_shape = genes::TrainShape{40, 3}});
  auto fin = filter_individual(columns, pool, 40, 3, "a", 0.7);
  fin->set_roc(records::two_point_roc());
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final =
           [&](const FinalRequest&) {
             return FinalResult{.valid_score = 0.7,
                                .valid_score_sd = 0.01,
                                .models_trained = 7,  // not the planned count
                                .valid_roc = records::two_point_roc(),
                                .full_feature_desc = Value::dict({{Value("f1"), Value("a as is")}}),
                                .final_individual = fin};
           }});
  auto task = std::make_shared<RecordingTask>();
  auto a = args(write("train.csv", csv(40)));
  a.task = task;
  do_rundriver(a);
  std::vector<Value> progress;
  for (const auto& r : task->records)
    if (r.as_dict().at(Value("type")).as_string() == "rundriver") progress.push_back(r.get(Value("data")));
  ASSERT_EQ(progress.size(), 2u);
  const Value& final_record = progress.back();
  // One iteration past the search's last.
  EXPECT_EQ(progress.front().get(Value("iteration")), Value(0));
  EXPECT_EQ(final_record.get(Value("iteration")), Value(1));
  EXPECT_EQ(final_record.get(Value("roc")).get(Value("auc")), Value(0.5));
  // The score history holds the tuning's batches, then the search's
  // iteration, then the final model's point.
  const Value& scores = final_record.get(Value("scores"));
  const std::size_t points = scores.get(Value("iteration")).size();
  ASSERT_GE(points, 2u);
  EXPECT_EQ(scores.get(Value("best")).size(), points);
  for (std::size_t i = 0; i < points; ++i) EXPECT_EQ(scores.get(Value("best")).at(i), Value(1)) << i;
  EXPECT_EQ(scores.get(Value("model_types")).at(points - 1), Value("[XGBoost]"));
  // The final pipeline adds its planned models to the count, not what its fit reports.
  const std::string scored = final_record.get(Value("message")).as_string();
  EXPECT_EQ(scored.rfind("Scored 2/", 0), 0u) << scored;
  // The search's record had no curve: the empty ROC stood in.
  EXPECT_TRUE(progress.front().get(Value("roc")).get(Value("auc")).is_null());
  const Value& result = task->result.get(Value("data"));
  EXPECT_EQ(result.get(Value("valid_roc")).get(Value("auc")), Value(0.5));
  EXPECT_TRUE(result.get(Value("test_roc")).get(Value("auc")).is_null());
  EXPECT_NE(summary_text(exp_dir(), "t").find("  Feature engineering: 0 features scored (1 selected)"),
            std::string::npos);
}

TEST_F(Rundriver, OutcomesReachTheCaller) {
  const std::string good = write("train.csv", csv(40));
  const std::string bad = write("bad.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ",k"; }));
  {
    SCOPED_TRACE("a server task's failure");
    auto task = std::make_shared<RecordingTask>();
    auto a = args(bad);
    a.task = task;
    EXPECT_NO_THROW(do_rundriver(a));
    EXPECT_EQ(task->completions, (std::vector<std::string>{"failed"}));
    EXPECT_EQ(task->error, "The target column cannot be constant");
    EXPECT_TRUE(has("FAILED"));
    EXPECT_TRUE(has("rundriver_result.pickle"));
  }
  {
    SCOPED_TRACE("a server task's success");
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    auto task = std::make_shared<RecordingTask>();
    auto a = args(good);
    a.task = task;
    do_rundriver(a);
    EXPECT_EQ(task->completions, (std::vector<std::string>{"done"}));
    // The result record: its 22 fields, paths relative to the base directory,
    // "" for prediction files that were not written.
    ASSERT_TRUE(task->result.is_dict());
    EXPECT_EQ(task->result.as_dict().at(Value("type")).as_string(), "rundriver_result");
    const ValueMap& data = task->result.as_dict().at(Value("data")).as_dict();
    EXPECT_EQ(data.size(), 22u);
    // The log file path names the logs archive, which exists.
    EXPECT_EQ(data.at(Value("log_file_path")).as_string(),
              "vennel_experiment_t/vennel_experiment_logs_t.zip");
    EXPECT_TRUE(has("vennel_experiment_logs_t.zip"));
    EXPECT_EQ(data.at(Value("test_predictions_path")).as_string(), "");
    EXPECT_EQ(data.at(Value("summary_path")).as_string(),
              "vennel_experiment_t/vennel_experiment_summary_t.zip");
    bool scorer_announced = false;
    for (const auto& r : task->records)
      scorer_announced = scorer_announced || r.as_dict().at(Value("type")).as_string() == "rundriver_init";
    EXPECT_TRUE(scorer_announced);
  }
  {
    SCOPED_TRACE("an end after tuning as requested");
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    auto a = args(good);
    a.only_do_autotune = true;
    EXPECT_NO_THROW(do_rundriver(a));
    EXPECT_TRUE(has("FINISHED"));
    EXPECT_FALSE(has("FAILED"));
  }
  {
    SCOPED_TRACE("test mode raises after the end stage");
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    auto a = args(bad);
    a.testing = true;
    set("log_level", Value(2));  // debug lines in the experiment log
    EXPECT_THROW(do_rundriver(a), InvalidDataError);
    EXPECT_TRUE(has("FAILED"));
    EXPECT_TRUE(has("vennel_experiment_summary_t.zip"));
    // Test mode repeats the failure line at info and at debug level.
    const std::string log = run_log();
    bool info = false, debug = false;
    std::size_t from = 0;
    while (from < log.size()) {
      const std::size_t end = std::min(log.find('\n', from), log.size());
      const std::string line = log.substr(from, end - from);
      if (line.find("Experiment t FAILED with") != std::string::npos) {
        info = info || line.find("INFO") != std::string::npos;
        debug = debug || line.find("DEBUG") != std::string::npos;
      }
      from = end + 1;
    }
    EXPECT_TRUE(info) << log;
    EXPECT_TRUE(debug) << log;
  }
}

// Without a base directory of its own the run's result paths are relative to
// the data directory of start-up, also when its experiment directory lies
// elsewhere below it.
TEST_F(Rundriver, ResultPathsAreRelativeToTheBaseNotToTheExperimentsParent) {
  const fs::path exp = dir_ / "elsewhere" / "run";
  fs::create_directories(exp);
  auto task = std::make_shared<RecordingTask>();
  auto a = args(write("train.csv", csv(40)));
  a.tmp_dir_base.reset();
  a.tmp_dir = exp.string();
  a.task = task;
  do_rundriver(a);
  ASSERT_EQ(task->completions, (std::vector<std::string>{"done"}));
  const Value& data = task->result.get(Value("data"));
  EXPECT_EQ(data.get(Value("log_file_path")).as_string(), "elsewhere/run/vennel_experiment_logs_t.zip");
  EXPECT_EQ(data.get(Value("summary_path")).as_string(), "elsewhere/run/vennel_experiment_summary_t.zip");
}

// A null task given by the caller is no server: the run fails as one
// without a task does, by its error.
TEST_F(Rundriver, AGivenNullTaskFailsAsNoTask) {
  auto a = args(write("bad.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ",k"; })));
  a.task = std::make_shared<NoOpTask>();
  EXPECT_THROW(do_rundriver(a), InvalidDataError);
  EXPECT_TRUE(has("FAILED"));
}

// With hard_asserts on, a requested vexo pipeline the final pipeline cannot
// make fails a run without a server task at its very end, once the result
// is stored; a server task's run still returns.
TEST_F(Rundriver, AVexoPipelineThatCouldNotBeMadeFailsTheEndUnderHardAsserts) {
  set("hard_asserts", Value(true));
  make_vexo_ = Value(true);
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final = [](const FinalRequest&) { return FinalResult{.pipeline_can_vexo = false}; }});
  const std::string good = write("train.csv", csv(40));
  try {
    do_rundriver(args(good));
    ADD_FAILURE() << "the run returned";
  } catch (const InvalidSoftError& e) {
    EXPECT_STREQ(e.what(), "Requested vexo but couldn't make it");
  }
  EXPECT_TRUE(has("rundriver_result.pickle"));
  EXPECT_TRUE(has("FINISHED"));
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  auto a = args(good);
  a.task = std::make_shared<RecordingTask>();
  EXPECT_NO_THROW(do_rundriver(a));
  // Without hard_asserts the run only warns.
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  set("hard_asserts", Value(false));
  EXPECT_NO_THROW(do_rundriver(args(good)));
}

// A vexo pipeline the final pipeline cannot make is given up with a
// warning before the scoring pipelines start: asked for alone, it starts none.
TEST_F(Rundriver, AVexoPipelineThatCannotBeMadeAloneStartsNoScoringPipelines) {
  make_python_ = Value(false);
  make_vexo_ = Value(true);
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final = [](const FinalRequest&) { return FinalResult{.pipeline_can_vexo = false}; }});
  auto a = args(write("train.csv", csv(40)));
  auto task = std::make_shared<RecordingTask>();
  a.task = task;
  do_rundriver(a);
  const std::string log = run_log();
  EXPECT_NE(log.find("Requested vexo, but cannot make vexo for this pipeline"), std::string::npos) << log;
  EXPECT_EQ(log.find("Creating scoring pipelines"), std::string::npos) << log;
}

TEST_F(Rundriver, ScoringPipelineBuildsAreAnnouncedAndGuarded) {
  make_python_ = Value(true);
  make_vexo_ = Value(true);
  const std::string model = write("fitted.pickle", "model");
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final = [model](const FinalRequest&) { return FinalResult{.fitted_model_path = model}; }});
  const ScoringPackageBuilder old_package = scoring_package_builder();
  const VexoBuilder old_vexo = vexo_builder();
  struct Restore {
    ScoringPackageBuilder package;
    VexoBuilder vexo;
    ~Restore() {
      set_scoring_package_builder(package);
      set_vexo_builder(vexo);
    }
  } restore{old_package, old_vexo};
  std::string package_failure;
  bool vexo_fails = false;
  int vexo_builds = 0;
  // The contribution probe of the fitted model, answered here: its answer
  // reaches the package build.
  std::vector<utils::OnetaskRequest> probes;
  bool contribs = false;
  std::vector<bool> package_contribs;
  utils::set_onetask_call([&](const utils::OnetaskRequest& r) {
    probes.push_back(r);
    return Value(contribs);
  });
  struct RestoreProbe {
    ~RestoreProbe() { pools::install_onetask_call(); }
  } restore_probe;
  set_scoring_package_builder([&](const ScoringPackageRequest& r) -> std::optional<std::string> {
    package_contribs.push_back(r.have_pred_contribs);
    if (!package_failure.empty()) throw RuntimeError(package_failure);
    const fs::path base(r.tmp_dir_base);
    storage::zip_replace_entry(base / "scorer.zip", base / r.fitted_model_path, "scoring-pipeline/model.pickle");
    return "scorer.zip";
  });
  set_vexo_builder([&](const VexoBuildRequest& r) -> std::optional<std::string> {
    ++vexo_builds;
    if (!vexo_fails) return "vexo.zip";
    fs::create_directories(fs::path(r.tmp_dir) / "vexo_pipeline" / "part");
    throw RuntimeError("vexo broke");
  });
  const std::string good = write("train.csv", csv(40));
  const auto again = [&] { fs::remove_all(dir_ / "data"); };

  do_rundriver(args(good));
  // Probed once, with the stall reference scaled by the training data's size.
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].task, "have_pred_contribs_subprocess");
  EXPECT_EQ(probes[0].args.as_tuple().at(0), Value(model));
  EXPECT_EQ(probes[0].stalled_time_ref, 40 * 4 / config::config().get_double("stalled_time_nrowscols_ref") *
                                            config::config().get_double("stalled_time_ref"));
  EXPECT_EQ(package_contribs, std::vector<bool>{false});
  // The package gains the experiment's summary archive beside its module.
  EXPECT_EQ(storage::zip_entry_names(dir_ / "data" / "scorer.zip"),
            (std::vector<std::string>{"scoring-pipeline/model.pickle",
                                      "scoring-pipeline/vennel_experiment_summary_t.zip"}));
  contribs = true;
  std::string log = run_log();
  for (const char* line : {"Creating scoring pipelines", "Building Python scoring pipeline...",
                           "Finished building scoring pipeline", "Building VEXO pipeline...",
                           "Finished building VEXO pipeline"})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  // A failed package build is a warning; the vexo build still runs, and a
  // failed one leaves no pipeline folder.
  again();
  package_failure = "no wheel\n  at the wheel's step";
  vexo_fails = true;
  vexo_builds = 0;
  RundriverArgs failing = args(good);
  const auto task = std::make_shared<RecordingTask>();
  failing.task = task;
  do_rundriver(failing);
  // The console, which saw the builds announced, has one line for each failure.
  std::vector<std::string> warnings;
  for (const auto& r : task->records)
    if (r.as_dict().at(Value("type")).as_string() == "warning") warnings.push_back(r.get(Value("data")).as_string());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Failed building scoring pipeline: no wheel"), warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Failed building VEXO pipeline: vexo broke"), warnings.end());
  log = run_log();
  EXPECT_NE(log.find("Failed building scoring pipeline: "), std::string::npos);
  EXPECT_NE(log.find("no wheel"), std::string::npos);
  EXPECT_NE(log.find("Failed building VEXO pipeline: "), std::string::npos);
  EXPECT_EQ(vexo_builds, 1);
  EXPECT_FALSE(has("vexo_pipeline"));
  EXPECT_EQ(package_contribs, (std::vector<bool>{false, true}));
  // The result tells a failed vexo build (empty text) from none built (null).
  const Value& failed_result = task->result.get(Value("data"));
  EXPECT_EQ(failed_result.get(Value("vexo_pipeline_path")), Value(""));
  again();
  make_vexo_ = Value(false);
  package_failure.clear();
  const auto unasked = std::make_shared<RecordingTask>();
  RundriverArgs no_vexo = args(good);
  no_vexo.task = unasked;
  do_rundriver(no_vexo);
  EXPECT_TRUE(unasked->result.get(Value("data")).get(Value("vexo_pipeline_path")).is_null());
  EXPECT_EQ(unasked->result.get(Value("data")).get(Value("scoring_pipeline_path")), Value("scorer.zip"));
  make_vexo_ = Value(true);
  package_failure = "no wheel\n  at the wheel's step";

  // A model that gave NaN is refused whatever hard_asserts says, before the vexo build.
  again();
  package_failure = "Out of range float values are not JSON compliant: nan";
  vexo_builds = 0;
  try {
    do_rundriver(args(good));
    ADD_FAILURE() << "the run returned";
  } catch (const Exception& e) {
    // Raised in the traced scoring-pipeline step: a plain error from it.
    EXPECT_TRUE(is_or_caused_by<InvalidDataError>(e));
    EXPECT_STREQ(e.what(), "NaN values detected in scoring pipeline. Unstable model - will not be exported.");
  }
  EXPECT_EQ(vexo_builds, 0);

  // Under hard_asserts a failed build's error leaves the run.
  again();
  set("hard_asserts", Value(true));
  package_failure = "no wheel";
  try {
    do_rundriver(args(good));
    ADD_FAILURE() << "the run returned";
  } catch (const Exception& e) {
    EXPECT_TRUE(is_or_caused_by<RuntimeError>(e));
    EXPECT_STREQ(e.what(), "no wheel");
  }
  EXPECT_EQ(vexo_builds, 0);

  // A vexo build that ends without a pipeline and without an error is no
  // failure at the end, even under hard_asserts: it has said why itself.
  again();
  package_failure.clear();
  set_vexo_builder([&](const VexoBuildRequest&) -> std::optional<std::string> {
    ++vexo_builds;
    return std::nullopt;
  });
  EXPECT_NO_THROW(do_rundriver(args(good)));
  EXPECT_EQ(vexo_builds, 1);
  EXPECT_TRUE(has("FINISHED"));
}

// Under a relative data directory (the default "./tmp") the clean-up before
// the final pipeline spares the frames the final fit reads; the one at the
// end removes them, and the run's own copies of its data as it read them
// (columns it dropped, the target's labels) stay for the report.
TEST_F(Rundriver, TheFramesOfTheFinalFitSurviveAndTheDataAsReadOutliveTheRun) {
  struct CwdGuard {
    fs::path was = fs::current_path();
    ~CwdGuard() { fs::current_path(was); }
  } guard;
  fs::current_path(dir_);
  auto a = args(write("train.csv", csv(60)));
  a.tmp_dir_base = "./data";
  a.valid_data = write("valid.csv", csv(20));
  a.test_data = write("test.csv", csv(30));
  a.cols_to_drop = std::vector<std::string>{"c"};
  std::vector<std::string> missing_at_final;
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final =
           [&](const FinalRequest& r) {
             for (const std::string& p : {r.base.train_dt_path, *r.valid_dt_path, *r.test_dt_path})
               if (!fs::exists(p)) missing_at_final.push_back(p);
             return FinalResult{.pipeline_can_vexo = false};
           }});
  do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_EQ(missing_at_final, std::vector<std::string>{});
  for (const char* gone : {"orig_train.bin", "orig_valid.bin", "orig_test.bin"})
    EXPECT_FALSE(has(gone)) << gone;
  struct Copy {
    std::string_view name;
    std::size_t rows;
  };
  for (const Copy& c :
       {Copy{.name = files::kInputTrain, .rows = 60}, Copy{.name = files::kInputValid, .rows = 20},
        Copy{.name = files::kInputTest, .rows = 30}}) {
    SCOPED_TRACE(c.name);
    const auto f = storage::open_dt((exp_dir() / c.name).string());
    EXPECT_EQ(f.nrows(), c.rows);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c", "y"}));
    EXPECT_EQ(f.column("y").get(0).to_string(), "no");
  }
}

// The training and test frames go right after the final fit, also when a
// debug setting keeps the other frame files (the validation frame here).
TEST_F(Rundriver, TheTrainingAndTestFramesGoAfterTheFinalFitWhateverTheDebugSettings) {
  set("debug_feature_cache_files", Value(true));
  auto a = args(write("train.csv", csv(60)));
  a.valid_data = write("valid.csv", csv(20));
  a.test_data = write("test.csv", csv(30));
  bool present_at_final = false;
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final =
           [&](const FinalRequest& r) {
             present_at_final = fs::exists(r.base.train_dt_path) && fs::exists(*r.test_dt_path);
             return FinalResult{.pipeline_can_vexo = false};
           }});
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED"));
  EXPECT_TRUE(present_at_final);
  EXPECT_FALSE(has("orig_train.bin"));
  EXPECT_FALSE(has("orig_test.bin"));
  EXPECT_TRUE(has("orig_valid.bin"));
}

// A weight column stays in the data; a scorer named in lower case is the
// registry's, announced once the test data have been aligned (after their
// warning about missing columns).
TEST_F(Rundriver, WeightColumnStaysAndTheScorerIsAnnouncedAfterTheTestData) {
  auto a = args(write("train.csv", csv(60, "a,b,c,w,y", [](int i) {
    const double x = (i * 37 % 101) / 101.0;
    return std::to_string(x) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
           std::to_string(i % 7) + "," + std::to_string(1 + i % 4) + "," + (x > 0.5 ? "yes" : "no");
  })));
  // Two of the training features (rows of two fields: three under a header
  // of two would put the text of b under a).
  a.test_data = write("test.csv", csv(20, "a,b", [](int i) { return std::to_string(i / 20.0) + ",p"; }));
  a.weight_column = "w";
  a.score_f_name = "auc";
  auto task = std::make_shared<RecordingTask>();
  a.task = task;
  set_driver_hooks({.make_search = [](const EvolutionRequest&) {
    return std::make_unique<testing::OneIterationSearch>();
  }});
  do_rundriver(a);
  ASSERT_EQ(task->completions, (std::vector<std::string>{"done"}));
  EXPECT_TRUE(storage::open_dt((exp_dir() / "orig_train.bin").string()).has_column("w"));
  std::size_t missing_warning = 0, announced = 0;
  for (std::size_t i = 0; i < task->records.size(); ++i) {
    const ValueMap& r = task->records[i].as_dict();
    const std::string type = r.at(Value("type")).as_string();
    if (type == "warning" && r.at(Value("data")).as_string().find("test set is missing columns") != std::string::npos)
      missing_warning = i + 1;
    if (type == "rundriver_init") {
      announced = i + 1;
      EXPECT_EQ(r.at(Value("data")), Value(ValueMap{{Value("scorer"), Value("AUC")}}));
    }
  }
  EXPECT_GT(missing_warning, 0u);
  EXPECT_GT(announced, missing_warning);
}

// User names with reserved characters are sanitised in every frame, with the
// user's names kept in the schema; numeric features (integers included)
// take the working precision while the target keeps its own type.
TEST_F(Rundriver, SanitisesNamesAndSetsPrecision) {
  auto a = args(write("train.csv", csv(60, "a.x,b,c:n,y")));
  a.test_data = write("test.csv", csv(20, "a.x,b,c:n"));
  std::vector<std::string> raw;
  // The frame files are read while the final pipeline would use them.
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final =
           [&](const FinalRequest& r) {
             for (const auto& f : {r.base.train_dt_path, *r.test_dt_path}) {
               SCOPED_TRACE(f);
               const auto frame = storage::open_dt(f);
               EXPECT_TRUE(frame.has_column("a_x"));
               EXPECT_TRUE(frame.has_column("c_n"));
               EXPECT_EQ(frame.column("a_x").stype(), framekit::SType::float32);
               EXPECT_EQ(frame.column("c_n").stype(), framekit::SType::float32);
             }
             EXPECT_EQ(storage::open_dt(r.base.train_dt_path).column("y").ltype(), framekit::LType::int_);
             for (const auto& c : r.schema) raw.push_back(c->get("raw_name").as_string());
             return FinalResult{};
           }});
  do_rundriver(a);
  EXPECT_EQ(raw, (std::vector<std::string>{"a.x", "b", "c:n", "y"}));
}

// Usage hits: the preview and the summary always go to the hooks (masked),
// the scores and the outcome only when the caller gave its start time.
TEST_F(Rundriver, UsageHitsFollowTheStartTime) {
  std::vector<std::string> hits;
  set_usage_hooks(
      {.track_preview = [&](const std::string&) { hits.push_back("preview"); },
       .track_summary =
           [&](const std::string& msg) {
             EXPECT_NE(msg.find("[XXXXX]"), std::string::npos);
             hits.push_back("summary");
           },
       .track_score = [&](std::int64_t, const std::string& scorer, std::optional<double>,
                          std::optional<double>) { hits.push_back("score " + scorer); },
       .track_aborted = [&](std::int64_t) { hits.push_back("aborted"); },
       .track_stopped = [&](std::int64_t) { hits.push_back("stopped"); },
       .track_success = [&](std::int64_t) { hits.push_back("success"); },
       .track_failed = [&](const UsageFailure& f, std::int64_t) { hits.push_back("failed " + f.message); }});
  struct Reset {
    ~Reset() { set_usage_hooks({}); }
  } reset;
  const std::string good = write("train.csv", csv(40));
  auto a = args(good);
  do_rundriver(a);
  EXPECT_EQ(hits, (std::vector<std::string>{"preview", "summary"}));
  hits.clear();
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  a.start_time_millis = 1000;
  do_rundriver(a);
  EXPECT_EQ(hits, (std::vector<std::string>{"preview", "summary", "score AUC", "success"}));
  hits.clear();
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  auto bad = args(write("bad.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ",k"; })));
  bad.start_time_millis = 1000;
  bad.task = std::make_shared<RecordingTask>();
  do_rundriver(bad);
  EXPECT_EQ(hits, (std::vector<std::string>{"summary", "failed The target column cannot be constant"}));
}

// Numeric training columns that move together reach the user as a warning.
TEST_F(Rundriver, CorrelatedFeaturesAreReported) {
  set("compute_correlation", Value(true));
  auto task = std::make_shared<RecordingTask>();
  auto a =
      args(write("train.csv", csv(60, "a,d,y", [](int i) {
                   return std::to_string(i) + ".5," + std::to_string(3 * i + 1) + ".5," + (i % 2 ? "u" : "v");
                 })));
  a.task = task;
  do_rundriver(a);
  std::vector<std::string> warnings;
  for (const auto& r : task->records)
    if (r.as_dict().at(Value("type")).as_string() == "warning")
      warnings.push_back(r.as_dict().at(Value("data")).as_string());
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                         [](const std::string& w) {
                           return w.starts_with(
                               "Highly correlated features in train dataset: ['Features d and a in train");
                         }),
            warnings.end());
  EXPECT_TRUE(has("train_corr.json"));
}

TEST_F(Rundriver, RefusesTheDirectoryOfAnotherExperiment) {
  const std::string train = write("train.csv", csv(40));
  auto first = args(train);
  do_rundriver(first);
  const std::string before = read("args_do_rundriver.json");
  auto second = args(train);
  second.experiment_id = "other";
  second.tmp_dir = exp_dir().string();
  EXPECT_THROW(do_rundriver(second), FileExistsError);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_EQ(read("args_do_rundriver.json"), before);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_other.log"));
}

// A finished experiment is never overwritten by a second run of its id:
// the second run is refused before it writes anything, and only a resume of
// that experiment may work in its directory again.
TEST_F(Rundriver, RefusesToRunAFinishedExperimentAgain) {
  const std::string train = write("train.csv", csv(40));
  do_rundriver(args(train));
  ASSERT_TRUE(has("FINISHED"));
  std::vector<std::pair<std::string, std::string>> before;
  for (const char* f : {"args_do_rundriver.json", "summary.json", "FINISHED", "vennel_experiment_summary_t.zip",
                        "rundriver_result.pickle"})
    before.emplace_back(f, read(f));
  const std::string log_before = run_log();
  try {
    do_rundriver(args(train));
    ADD_FAILURE() << "no error";
  } catch (const FileExistsError& e) {
    EXPECT_NE(e.message().find("Experiment t has already finished in "), std::string::npos) << e.message();
  }
  for (const auto& [name, text] : before) EXPECT_EQ(read(name), text) << name;
  EXPECT_EQ(run_log(), log_before);
  EXPECT_FALSE(has("STARTED"));
  auto resume = args(train);
  resume.resumed_experiment_id = "t";
  do_rundriver(resume);
  EXPECT_TRUE(has("FINISHED"));
}

// A directory another run holds refuses a run at once, naming the running
// experiment, and the refused run writes and removes nothing there; once the
// holder is gone the directory takes a run again, whose lock file is neither
// a status file nor in its archives.
TEST_F(Rundriver, ADirectoryInUseRefusesASecondRun) {
  const std::string train = write("train.csv", csv(40));
  const auto listing = [this] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(exp_dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  fs::create_directories(exp_dir());
  {
    const auto running = ExperimentDirLock::take(exp_dir().string(), "t");
    for (const char* id : {"t", "other"}) {
      SCOPED_TRACE(id);
      auto second = args(train);
      second.experiment_id = id;
      second.tmp_dir = exp_dir().string();
      try {
        do_rundriver(second);
        ADD_FAILURE() << "no error";
      } catch (const FileExistsError& e) {
        EXPECT_NE(e.message().find("Experiment t is running in " + exp_dir().string() + " (process " +
                                   std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << e.message();
      }
      EXPECT_EQ(listing(), std::vector<std::string>{"experiment.lock"});
    }
  }
  do_rundriver(args(train));
  const auto names = listing();
  std::vector<std::string> statuses;
  for (const char* s : {"STARTED", "FINISHED", "FAILED"})
    if (std::find(names.begin(), names.end(), s) != names.end()) statuses.emplace_back(s);
  EXPECT_EQ(statuses, std::vector<std::string>{"FINISHED"});
  for (const char* zip : {"vennel_experiment_summary_t.zip", "vennel_experiment_logs_t.zip"})
    for (const auto& member : storage::zip_entry_names(exp_dir() / zip))
      EXPECT_EQ(member.find("experiment.lock"), std::string::npos) << zip;
}

// A set-up failure is found before the directory is made when the arguments
// show it (a seed the generators cannot take); one that comes after
// "STARTED" (too little disk) leaves "STARTED" and reaches the caller.
TEST_F(Rundriver, SetUpFailuresReachTheCallerAndKeepStarted) {
  const std::string train = write("train.csv", csv(40));
  auto bad_seed = args(train);
  bad_seed.seed = -1;
  try {
    do_rundriver(bad_seed);
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Seed must be between 0 and 2**32 - 1");
  }
  EXPECT_FALSE(fs::exists(exp_dir()));

  // A boosting library in the driver's own process, where workers should
  // hold it, stops the run before it takes a directory.
  set("xgb_in_subprocess", Value(true));
  set("debug_tvnmodel_level", Value(1));
  models::set_device_probe_hooks({.can_do_gpus = {},
                                  .run_probe = {},
                                  .check_no_xgboost_or_lightgbm = [] { pools::check_no_xgboost_or_lightgbm(); }});
  struct Unhook {
    ~Unhook() { models::set_device_probe_hooks({}); }
  } unhook;
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  try {
    do_rundriver(args(train));
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.message().find("xgboost already in same process when calling"), std::string::npos) << e.message();
  }
  EXPECT_FALSE(fs::exists(exp_dir()));
  set("xgb_in_subprocess", Value(false));
  set("debug_tvnmodel_level", Value(0));

  set("disk_limit_gb", Value(1e9));
  try {
    do_rundriver(args(train));
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.message().find("Not enough disk space: Need at least "), std::string::npos) << e.message();
  }
  EXPECT_TRUE(has("STARTED"));
  EXPECT_FALSE(has("FAILED"));
}

// A search that reports one iteration at a time; it leaves a "STOP" file
// after `stop_after` iterations.
class ScriptedSearch : public EvolutionSearch {
 public:
  ScriptedSearch(std::string tmp_dir, int stop_after)
      : tmp_dir_(std::move(tmp_dir)), stop_after_(stop_after) {}
  std::optional<IterationRecord> next() override {
    if (iter_ >= 20) return std::nullopt;
    ++iter_;
    if (iter_ == stop_after_) std::ofstream(files::in_dir(tmp_dir_, files::kStop)) << "";
    IterationRecord r;
    r.iter_num = iter_;
    r.best_score = 0.6 + 0.01 * iter_;
    r.best_score_sd = 0.05;
    r.best_model_type = "XGBoostModel";
    r.models_evolution = 4 * iter_;
    r.state = std::make_shared<int>(iter_);
    return r;
  }
  int iter_ = 0;

 private:
  std::string tmp_dir_;
  int stop_after_;
};

// Worker output a pool left in its own directory (a pool still running, or
// one that ended without its clean-up) reaches the logs archive's details/,
// empty captures too, and none stays in the experiment directory.
TEST_F(Rundriver, WorkerOutputEndsUpInTheLogsArchive) {
  set_driver_hooks({.make_search = [](const EvolutionRequest& r) -> std::unique_ptr<EvolutionSearch> {
    const fs::path diag = fs::path(r.tmp_dir) / "pool_diagnostics_lost";
    fs::create_directories(diag);
    std::ofstream(diag / "gene_1.5.stderr") << "worker warning\n";
    std::ofstream(diag / "gene_1.5.stdout") << "";
    return std::make_unique<testing::OneIterationSearch>();
  }});
  do_rundriver(args(write("train.csv", csv(40))));
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_FALSE(has("pool_diagnostics_lost"));
  for (const auto& e : fs::directory_iterator(exp_dir()))
    EXPECT_FALSE(e.path().string().find(".std") != std::string::npos) << e.path();
  std::vector<std::string> members;
  for (const auto& m : framekit::open_input((exp_dir() / "vennel_experiment_logs_t.zip").string()))
    members.push_back(m.name.substr(m.name.rfind('/', m.name.rfind('/') - 1) + 1));
  EXPECT_NE(std::find(members.begin(), members.end(), "details/gene_1.5.stderr"), members.end())
      << ::testing::PrintToString(members);
  EXPECT_NE(std::find(members.begin(), members.end(), "details/gene_1.5.stdout"), members.end())
      << ::testing::PrintToString(members);
}

TEST_F(Rundriver, StopFileEndsTheSearchAfterItsIteration) {
  const testing::TuningScoresNothing no_tuning;
  int iterations_run = 0;
  std::optional<FinalRequest> final_seen;
  set_driver_hooks({.make_search =
                        [&](const EvolutionRequest& r) {
                          EXPECT_EQ(r.folds.size(), 1u);
                          EXPECT_TRUE(fs::exists(r.train_dt_path));
                          auto s = std::make_unique<ScriptedSearch>(r.tmp_dir, 3);
                          struct Counting : EvolutionSearch {
                            std::unique_ptr<ScriptedSearch> inner;
                            int* count;
                            std::optional<IterationRecord> next() override {
                              auto r = inner->next();
                              if (r) ++*count;
                              return r;
                            }
                          };
                          auto c = std::make_unique<Counting>();
                          c->inner = std::move(s);
                          c->count = &iterations_run;
                          return c;
                        },
                    .fit_final =
                        [&](const FinalRequest& r) {
                          final_seen = r;
                          EXPECT_EQ(r.schema.size(), 4u);  // a, b, c and the target
                          FinalResult f;
                          f.valid_score = 0.7;
                          f.valid_score_sd = 0.01;
                          f.valid_score_msg = "\nFinal scores (internal) +/- stddev:\nAUC 0.7";
                          f.test_score_msg = "\nFinal test scores";
                          return f;
                        }});
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 20;
  auto task = std::make_shared<RecordingTask>();
  a.task = task;
  do_rundriver(a);
  EXPECT_EQ(iterations_run, 3);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_TRUE(has("STOP"));
  ASSERT_TRUE(final_seen);
  EXPECT_EQ(*std::static_pointer_cast<int>(final_seen->state), 3);
  const std::string summary = summary_text(exp_dir(), "t");
  EXPECT_NE(summary.find("Validation score: AUC = 0.61 +/- 0.05 (baseline)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Validation score: AUC = 0.7 +/- 0.01 (final pipeline)"), std::string::npos);
  // The final pipeline's score tables close the text, after the summary's lines.
  EXPECT_TRUE(summary.ends_with("Test score:       AUC = N/A\n\nFinal scores (internal) +/- stddev:\nAUC 0.7"
                                "\nFinal test scores\n"))
      << summary;
  // The server gets the summary's lines, its score lines included, without the tables.
  std::string gui;
  for (const auto& r : task->records)
    if (r.get(Value("type")).as_string() == "update" && r.as_dict().contains(Value("message")) &&
        r.get(Value("message")).as_string().starts_with("Experiment: "))
      gui = r.get(Value("message")).as_string();
  EXPECT_TRUE(gui.ends_with("\nTest score:       AUC = N/A")) << gui;
  EXPECT_NE(run_log().find("Final scores (internal) +/- stddev:"), std::string::npos);
  // Every listing of the column groups counts: a, b and c, one of them
  // listed in two groups.
  const Value json = core::parse_py_json(read("summary.json"));
  EXPECT_EQ(core::py_repr(json.as_dict().at(Value("ncol_effective"))), "4") << read("summary.json");
  EXPECT_EQ(json.as_dict().at(Value("num_validation_splits")), Value(1));
  EXPECT_NE(run_log().find("stopped early by a STOP file"), std::string::npos);
  // Written after the final pipeline, deleted with the other end-of-run texts.
  EXPECT_FALSE(has("gene_summary.txt"));
  EXPECT_FALSE(has("summary.txt"));
  // The final pipeline owns the fold files: they are gone once it ran.
  EXPECT_FALSE(has(files::fold_file_name(files::TuneLevel::LARGE, 0, true)));
}

// The final population is sampled by the search's tournament: at the
// "model" style a stacked ensemble takes the best of each model family
// before the second best of any, as many as it has base models per fold;
// a single model takes the best alone.
TEST_F(Rundriver, FinalPopulationIsSampledByTournament) {
  auto individual = [](double score, const char* booster) {
    auto ind = std::make_shared<evolution::Individual>();
    ind->set_score(score);
    ind->set_score_sd(0.01);
    ind->special_parms() = Value::dict({{"booster", booster}});
    return ind;
  };
  const evolution::Population pop{individual(0.9, "gbtree"), individual(0.85, "gbtree"),
                                  individual(0.8, "gblinear"), individual(0.7, "gbtree")};
  // The search names its first individual the best; here the tournament
  // draws another one.
  const evolution::Population outscored{individual(0.8, "gblinear"), individual(0.9, "gbtree")};
  struct Case {
    const char* name;
    const evolution::Population& pop;
    std::int64_t level;
    evolution::Population want;
    const char* line;
    const char* types;  // the final point's model types in the progress record
  };
  const Case cases[] = {
      {.name = "ensemble",
       .pop = pop,
       .level = 2,
       .want = {pop[0], pop[2]},
       .line = "Final population size after sampling: 2 with models_final=6 and num_ensemble_folds=3",
       .types = "[XGBoost, GLM]"},
      {.name = "single model",
       .pop = pop,
       .level = 0,
       .want = {pop[0]},
       .line = "Final population size after sampling: 1 with models_final=1 and num_ensemble_folds=3",
       .types = "[XGBoost]"},
      {.name = "single model, the best outscored",
       .pop = outscored,
       .level = 0,
       .want = {outscored[1]},
       .line = "Final population size after sampling: 1 with models_final=1 and num_ensemble_folds=3",
       .types = "[XGBoost]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    evolution::Population seen;
    set_driver_hooks({.make_search =
                          [&](const EvolutionRequest&) {
                            return std::make_unique<testing::OneIterationSearch>(c.pop, 0.9);
                          },
                      .fit_final =
                          [&](const FinalRequest& r) {
                            seen = r.population;
                            FinalResult f;
                            f.valid_score = 0.7;
                            f.valid_score_sd = 0.01;
                            f.final_individual = c.pop[0];
                            return f;
                          }});
    auto task = std::make_shared<RecordingTask>();
    auto a = args(write("train.csv", csv(60)));
    a.accuracy = 8;
    a.interpretability = 5;
    a.ensemble_level = c.level;
    a.num_ensemble_folds = 3;
    a.task = task;
    do_rundriver(a);
    EXPECT_EQ(seen, c.want);
    Value final_record;
    for (const auto& r : task->records)
      if (r.as_dict().at(Value("type")).as_string() == "rundriver") final_record = r.get(Value("data"));
    ASSERT_FALSE(final_record.is_null());
    const Value& types = final_record.get(Value("scores")).get(Value("model_types"));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.at(types.size() - 1), Value(c.types));
    const std::string log = run_log();
    EXPECT_NE(log.find(fmt::format("Final population size before sampling: {}", c.pop.size())),
              std::string::npos);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

// The scoring schema lists the columns any individual of the last
// population reads, even where the single final model (the best individual)
// reads fewer, and the target last; the weight column is no training column
// of the schema.
TEST_F(Rundriver, TheScoringSchemaListsTheColumnsOfTheWholeLastPopulation) {
  const testing::TuningScoresNothing no_tuning;
  const genes::ColumnMap columns{{"numeric", {"a", "c"}}};
  const auto pool = genes::GenePool::make(
      {.nclasses = 2, .interpretability = 5, .col_dict = columns, .train_shape = genes::TrainShape{40, 4}});
  auto reading = [&](const char* column, double score) {
    return filter_individual(columns, pool, 40, 4, column, score);
  };
  const evolution::Population pop{reading("a", 0.9), reading("c", 0.7)};
  evolution::Population fitted;
  set_driver_hooks({.make_search =
                        [&](const EvolutionRequest&) {
                          return std::make_unique<testing::OneIterationSearch>(pop, 0.9);
                        },
                    .fit_final =
                        [&](const FinalRequest& r) {
                          fitted = r.population;
                          return FinalResult{
                              .valid_score = 0.7, .valid_score_sd = 0.01, .final_individual = pop[0]};
                        }});
  auto a = args(write("train.csv", csv(40, "a,b,c,w,y", [](int i) {
                        const double x = (i * 37 % 101) / 101.0;
                        return std::to_string(x) + "," + std::string(1, static_cast<char>('p' + i % 3)) +
                               "," + std::to_string(i % 7) + "," + std::to_string(1 + i % 4) + "," +
                               (x > 0.5 ? "yes" : "no");
                      })));
  a.weight_column = "w";
  a.ensemble_level = 0;
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  EXPECT_EQ(fitted, evolution::Population{pop[0]});
  const auto schema = records::Record::load("ModelTrainingSchema",
                                            storage::load_obj<Value>((exp_dir() / "schema.pickle").string()));
  std::vector<std::string> names;
  for (const auto& c : schema->get("columns").as_sequence())
    names.push_back(records::read_record(c, "TrainingColumn")->get("name").as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "y"}));
  // The final pipeline's feature names, a plain list in the order of its
  // description map.
  const Value& transformed = schema->get("transformed_columns");
  ASSERT_TRUE(transformed.is_list());
  std::vector<std::string> want, got;
  if (pop[0]->feature_desc())
    for (const auto& [name, desc] : *pop[0]->feature_desc()) want.push_back(name);
  for (const auto& v : transformed.as_sequence()) got.push_back(v.as_string());
  EXPECT_EQ(got, want);
}

// A "STOP" file an earlier run left in the directory is no request to this
// run: the search runs all its iterations, and the file stays.
TEST_F(Rundriver, StopFileFromAnEarlierRunIsIgnored) {
  int iterations_run = 0;
  set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
    struct Counting : EvolutionSearch {
      ScriptedSearch inner{"", 0};
      int* count = nullptr;
      std::optional<IterationRecord> next() override {
        if (inner.iter_ >= 4) return std::nullopt;
        auto rec = inner.next();
        ++*count;
        return rec;
      }
    };
    EXPECT_TRUE(fs::exists(files::in_dir(r.tmp_dir, files::kStop)));
    auto c = std::make_unique<Counting>();
    c->count = &iterations_run;
    return c;
  }});
  fs::create_directories(exp_dir());
  const fs::path stop = exp_dir() / "STOP";
  std::ofstream(stop) << "";
  fs::last_write_time(stop, fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 20;
  a.early_stopping_rounds = 0;
  do_rundriver(a);
  EXPECT_EQ(iterations_run, 4);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_TRUE(fs::exists(stop));
  EXPECT_EQ(run_log().find("stopped early by a STOP file"), std::string::npos);
}

// Test data keep the training columns they have: an extra column (an id)
// is left out, and a training feature the test data lack leaves the
// training and validation frames with a warning; the experiment goes on.
TEST_F(Rundriver, TestDataWithOtherColumnsAreAligned) {
  auto a = args(write("train.csv", csv(60)));
  a.valid_data = write("valid.csv", csv(20));
  a.test_data = write("test.csv", csv(20, "id,b,a", [](int i) {
                        return std::to_string(1000 + i) + "," + std::string(1, static_cast<char>('p' + i % 3)) +
                               "," + std::to_string(i / 20.0);
                      }));
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  EXPECT_NE(run_log()
                .find("Dropping columns from the training data, since test set is missing columns: <<<['c']>>>."),
            std::string::npos);
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_test.bin").string()).names(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_train.bin").string()).names(),
            (std::vector<std::string>{"a", "b", "y"}));
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_valid.bin").string()).names(),
            (std::vector<std::string>{"a", "b", "y"}));
  // The final model is fitted on the one split of the validation data.
  EXPECT_NE(run_log().find("Final ensemble training / validation split #1: 60 / 20"),
            std::string::npos);
}

// The test target and weights as the final fit is given them, and the test
// file's columns: the file holds neither of them.
struct HeldTest {
  std::optional<framekit::Column> y, w;
  std::vector<std::string> file_columns;
  framekit::LType train_y = framekit::LType::obj;
};
void hold_test_target(HeldTest& seen) {
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final =
           [&seen](const FinalRequest& r) {
             seen = {.y = r.orig_test_y,
                     .w = r.test_w,
                     .file_columns = storage::open_dt(*r.test_dt_path).names(),
                     .train_y = storage::open_dt(r.base.train_dt_path).column("y").ltype()};
             return FinalResult{.pipeline_can_vexo = false};
           }});
}

// A classification's test rows without a target are kept and predicted:
// their codes stay missing, the other rows take the training codes.
TEST_F(Rundriver, TestRowsWithoutATargetAreKept) {
  HeldTest held;
  hold_test_target(held);
  auto a = args(write("train.csv", csv(60)));
  a.test_data = write("test.csv", csv(20, "a,b,c,y", [](int i) {
                        const double x = (i * 37 % 101) / 101.0;
                        const std::string y = i % 4 == 0 ? "" : x > 0.5 ? "yes" : "no";
                        return std::to_string(x) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
                               std::to_string(i % 7) + "," + y;
                      }));
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  EXPECT_EQ(held.file_columns, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(held.y.has_value());
  const framekit::Column& y = *held.y;
  ASSERT_EQ(y.nrows(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    const double x = (static_cast<int>(i) * 37 % 101) / 101.0;
    if (i % 4 == 0)
      EXPECT_TRUE(y.is_na(i)) << i;
    else
      EXPECT_EQ(y.get(i).as_int(), x > 0.5 ? 1 : 0) << i;
  }
}

// The test weights are held apart as the target is, all 1 for test data
// without them; neither column stays in the test file.
TEST_F(Rundriver, TestWeightsAreHeldApartFromTheTestFile) {
  const auto weighted = [](int i) {
    const double x = (i * 37 % 101) / 101.0;
    return std::to_string(x) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
           std::to_string(i % 7) + "," + std::to_string(1 + i % 2) + "," + (x > 0.5 ? "yes" : "no");
  };
  for (const bool test_weights : {true, false}) {
    SCOPED_TRACE(test_weights);
    fs::remove_all(dir_ / "data");
    HeldTest held;
    hold_test_target(held);
    auto a = args(write("train.csv", csv(60, "a,b,c,w,y", weighted)));
    a.weight_column = "w";
    a.test_data =
        test_weights ? write("test.csv", csv(20, "a,b,c,w,y", weighted)) : write("test.csv", csv(20));
    do_rundriver(a);
    ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
    EXPECT_EQ(held.file_columns, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(held.y.has_value());
    ASSERT_TRUE(held.w.has_value());
    ASSERT_EQ(held.w->nrows(), 20u);
    for (std::size_t i = 0; i < 20; ++i)
      EXPECT_EQ(held.w->get(i).as_double(), test_weights ? 1.0 + i % 2 : 1.0) << i;
  }
}

// Test data whose numbers turn a training column of integers into reals:
// the validation file, written before, is retyped with the training frame
// and replaced (its retyped copy moved onto it); the test data's own name
// is logged.
TEST_F(Rundriver, TestDataRetypingTrainingRetypesTheValidationFile) {
  auto a = args(write("train.csv", csv(60)));
  a.valid_data = write("valid.csv", csv(20));
  a.test_data = write("test.csv", csv(20, "a,b,c", [](int i) {
                        return std::to_string(i / 20.0) + "," + std::string(1, static_cast<char>('p' + i % 3)) +
                               "," + std::to_string(i % 7) + ".5";
                      }));
  a.test_data_name = "holdout rows";
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  EXPECT_NE(run_log().find("Test data file name: holdout rows"), std::string::npos);
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_train.bin").string()).column("c").ltype(), framekit::LType::real);
  const auto valid = storage::open_dt((exp_dir() / "orig_valid.bin").string());
  EXPECT_EQ(valid.column("c").ltype(), framekit::LType::real);
  EXPECT_EQ(valid.column("c").get(3).as_double(), 3.0);
  EXPECT_FALSE(fs::exists(exp_dir() / "orig_valid.2.bin"));
}

// "Checking test data ..." is the first word on test data once they are
// read: a value they are refused for follows it.
TEST_F(Rundriver, CheckingTestDataIsLoggedBeforeTheTestValuesAreChecked) {
  const auto rows = [](int i) { return std::to_string(i % 9) + "," + std::to_string(i * 1.5); };
  auto a = args(write("tr.csv", csv(40, "a,Price", rows)), "Price");
  a.classification = false;
  a.test_data = write("te.csv", csv(20, "a,Price", [&](int i) { return i == 2 ? "1e39,1" : rows(i); }));
  EXPECT_ANY_THROW(do_rundriver(a));
  const std::string log = run_log();
  const auto checking = log.find("Checking test data ...");
  ASSERT_NE(checking, std::string::npos);
  EXPECT_LT(checking, log.find("a number beyond the range of float32"));
}

// Test data holding the fold column (here with groups training never had)
// keep it, as every training column they hold, in the test shape and file;
// the run does not trip over it.
// The test data keep the training frame's columns, which the fold column
// has left.
TEST_F(Rundriver, TestDataLoseTheFoldColumnWithTheTrainingFrame) {
  auto a = args(write("train.csv", csv(70)));
  a.fold_column = "c";
  a.num_folds = 3;
  a.test_data = write("test.csv", csv(20, "a,b,c,y", [](int i) {
                        const double x = (i * 37 % 101) / 101.0;
                        return std::to_string(x) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
                               std::to_string(100 + i) + "," + (x > 0.5 ? "yes" : "no");
                      }));
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_test.bin").string()).names(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(run_log().find("Test data: (20, 2)"), std::string::npos) << run_log();
}

// A column constant in the training data leaves the validation data at once,
// as it leaves the training data: the validation shape logged with the data
// summary already lacks it.
TEST_F(Rundriver, ValidationDataLoseTheConstantTrainingColumns) {
  const auto with_k = [](bool constant) {
    return [constant](int i) {
      const double x = (i * 37 % 101) / 101.0;
      return std::to_string(x) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
             std::to_string(i % 7) + "," + std::to_string(constant ? 1 : i) + "," + (x > 0.5 ? "yes" : "no");
    };
  };
  auto a = args(write("train.csv", csv(60, "a,b,c,k,y", with_k(true))));
  a.valid_data = write("valid.csv", csv(20, "a,b,c,k,y", with_k(false)));
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  EXPECT_NE(run_log().find("Validation data (with target): (20, 4)"), std::string::npos);
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_valid.bin").string()).names(),
            (std::vector<std::string>{"a", "b", "c", "y"}));
}

// Rows of "k,a,y" for a regression on a training text column `k`: row i
// holds level `levels[i % size]`, and y is a plus the level's offset.
std::string level_rows(int rows, const std::string& levels, bool target = true) {
  std::string out = target ? "k,a,y\n" : "k,a\n";
  for (int i = 0; i < rows; ++i) {
    const char k = levels[static_cast<std::size_t>(i) % levels.size()];
    const double a = (i * 37 % 101) / 101.0;
    const double offset = k == 'x' ? -5.0 : 5.0 * (k - '1');
    out += fmt::format("{},{:.4f}", k, a) + (target ? fmt::format(",{:.4f}", a + offset) : "") + "\n";
  }
  return out;
}

// A training text column meets validation and test files whose values of it
// all read as numbers: the frames the later phases read hold the file's
// texts ("1", never "1.0", which no training row holds), and the test rows
// are scored as they are when the same file holds one text value more (so
// that the column reads as text).
TEST_F(Rundriver, NumberLikeValuesOfATrainingTextColumnKeepTheirTexts) {
  set("check_distribution_shift", Value(false));
  const std::string train = write("train.csv", level_rows(80, "123x"));
  const std::string valid = write("valid.csv", level_rows(21, "321"));
  const std::string test = write("test.csv", level_rows(21, "213", false));
  std::string test_text = level_rows(21, "213", false);
  test_text += "x,0.5000\n";
  const std::string test_with_text = write("test_x.csv", test_text);
  const auto column_texts = [](const std::string& file) {
    std::vector<std::string> out;
    for (const auto& v : storage::open_dt(file).column("k").to_scalars()) out.push_back(v.to_string());
    return out;
  };
  std::vector<std::string> valid_k, test_k;
  auto a = args(train);
  a.classification = false;
  a.valid_data = valid;
  a.test_data = test;
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final =
           [&](const FinalRequest& r) {
             valid_k = column_texts(*r.valid_dt_path);
             test_k = column_texts(*r.test_dt_path);
             return FinalResult{.pipeline_can_vexo = false};
           }});
  do_rundriver(a);
  ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
  std::vector<std::string> want_valid, want_test;
  for (int i = 0; i < 21; ++i) {
    want_valid.push_back(std::string(1, "321"[i % 3]));
    want_test.push_back(std::string(1, "213"[i % 3]));
  }
  EXPECT_EQ(valid_k, want_valid);
  EXPECT_EQ(test_k, want_test);

  // The same experiment with the engine's search and final model, without validation data,
  // once per test file.
  set_driver_hooks({});
  install_engine_search();
  install_engine_final();
  std::vector<std::vector<double>> preds;
  for (const std::string& file : {test, test_with_text}) {
    auto b = args(train);
    b.classification = false;
    b.test_data = file;
    b.experiment_id = preds.empty() ? "n" : "s";
    b.num_individuals = 2;
    b.iterations = 1;
    b.accuracy = 1;
    b.time_tolerance = 1;
    do_rundriver(b);
    const fs::path dir = dir_ / "data" / ("vennel_experiment_" + *b.experiment_id);
    ASSERT_TRUE(fs::exists(dir / "FINISHED")) << file;
    const auto p = storage::open_dt((dir / "test_preds.bin").string());
    std::vector<double> col;
    for (std::size_t i = 0; i < 21; ++i) col.push_back(p.column(0).get(i).as_double());
    // The fitted model scores the file's rows as the experiment did.
    if (preds.empty()) {
      const auto model = load_final_model(
          (dir / "fitted_model.pickle").string(),
          system::RundriverRuntimeContext::make(dir_.string(), *b.experiment_id, dir.string()));
      const framekit::NdArray again =
          score_test_framekit_frame(*model, storage::import_to_dt(file), std::nullopt, false, false, false, {});
      ASSERT_EQ(again.rows(), 21u);
      for (std::size_t i = 0; i < 21; ++i) EXPECT_NEAR(again.get(i), col[i], 1e-5) << i;
    }
    preds.push_back(std::move(col));
  }
  EXPECT_EQ(preds[0], preds[1]);
  EXPECT_NE(*std::min_element(preds[0].begin(), preds[0].end()), *std::max_element(preds[0].begin(), preds[0].end()));
}

// Rows that share a fold-column value never sit on both sides of a split.
// A fold column fixes the folds even when the caller also gives fold lists.
TEST_F(Rundriver, AFoldColumnComesBeforeTheCallersFolds) {
  auto a = args(write("train.csv", csv(90)));
  a.fold_column = "c";
  a.only_first_fold_model = false;
  RowFold f;
  for (std::int64_t i = 0; i < 90; ++i) (i < 60 ? f.first : f.second).push_back(i);
  a.folds_indx = std::vector<std::vector<RowFold>>{{f}};
  a.only_do_autotune = true;
  do_rundriver(a);
  const std::string log = run_log();
  EXPECT_NE(log.find("Stratifying data into 3 folds using column 'c'"), std::string::npos);
  EXPECT_NE(log.find("Feature engineering validation split #3: "), std::string::npos);
  EXPECT_EQ(log.find("Feature engineering validation split #4: "), std::string::npos);
  EXPECT_EQ(log.find("Number of validation splits"), std::string::npos);
}

// Group numbers as integers, or as reals that are no whole numbers: each
// value becomes its index among the distinct values in ascending order, and
// the column leaves the training frame, so neither the training file nor the
// fold files hold it. Row i (told apart by its value of a) is in group i % 7.
TEST_F(Rundriver, FoldColumnKeepsItsGroupsTogether) {
  std::map<double, std::int64_t> group_of;
  for (int i = 0; i < 70; ++i) group_of[std::stod(std::to_string((i * 37 % 101) / 101.0))] = i % 7;
  const std::string as_reals = csv(70, "a,b,c,y", [](int i) {
    const double x = (i * 37 % 101) / 101.0;
    return std::to_string(x) + ",p," + std::to_string(i % 7) + ".25," + (x > 0.5 ? "yes" : "no");
  });
  for (const std::string& text : {csv(70), as_reals}) {
    SCOPED_TRACE(text.substr(0, 40));
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    auto a = args(write("train.csv", text));
    a.fold_column = "c";
    a.num_folds = 3;
    a.only_first_fold_model = false;
    do_rundriver(a);
    ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
    EXPECT_FALSE(storage::open_dt((exp_dir() / "orig_train.bin").string()).has_column("c"));
    std::set<std::int64_t> all;
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const auto side = [&](bool train) {
        std::set<std::int64_t> values;
        const auto f =
            storage::open_dt((exp_dir() / files::fold_file_name(files::TuneLevel::LARGE, k, train)).string());
        EXPECT_FALSE(f.has_column("c"));
        for (const auto& v : f.column("a").to_scalars()) {
          const auto at = group_of.lower_bound(v.as_double() - 1e-5);  // stored as float32
          EXPECT_TRUE(at != group_of.end() && at->first - v.as_double() < 1e-5) << v.as_double();
          if (at != group_of.end()) values.insert(at->second);
        }
        return values;
      };
      const auto tr = side(true), va = side(false);
      EXPECT_FALSE(va.empty());
      for (const auto v : va) EXPECT_FALSE(tr.count(v)) << v;
      all.insert(va.begin(), va.end());
    }
    EXPECT_EQ(all, (std::set<std::int64_t>{0, 1, 2, 3, 4, 5, 6}));
    const std::string log = run_log();
    EXPECT_NE(log.find("Checking fold column..."), std::string::npos);
    EXPECT_NE(log.find("Stratifying data into 3 folds using column 'c'"), std::string::npos);
    EXPECT_NE(log.find("Cardinality of fold column 'c': 7"), std::string::npos);
  }
}

// The training shape is taken once the fold column has left the training
// frame, and before the test data take columns away.
TEST_F(Rundriver, TrainingShapeIsTakenBeforeTheTestDataAreAligned) {
  struct Case {
    const char* name;
    bool fold_column;
    const char* test_header;
    const char* shape;
  };
  for (const Case& c : {Case{.name = "fold column", .fold_column = true, .test_header = "a,b,c", .shape = "[60, 3]"},
                        Case{.name = "test data without b", .fold_column = false, .test_header = "a,c",
                             .shape = "[60, 4]"}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    auto a = args(write("train.csv", csv(60)));
    if (c.fold_column) a.fold_column = "c";
    a.test_data = write("test.csv", std::string(c.test_header) == "a,b,c"
                                        ? csv(20, "a,b,c")
                                        : csv(20, c.test_header, [](int i) {
                                            return std::to_string(i / 20.0) + "," + std::to_string(i % 7);
                                          }));
    do_rundriver(a);
    ASSERT_TRUE(has("FINISHED")) << (has("FAILED") ? read("FAILED") : "");
    const Value sj = core::parse_py_json(read("summary.json"));
    EXPECT_EQ(core::py_repr(sj.as_dict().at(Value("train_df_shape"))), c.shape) << read("summary.json");
  }
}

// An experiment that ends without a final model says why in the log; the
// summary has no line for it (no feature line): here a search that gave no
// individual.
TEST_F(Rundriver, AnExperimentWithoutAModelSaysWhy) {
  struct Empty : EvolutionSearch {
    std::optional<IterationRecord> next() override { return std::nullopt; }
  };
  set_driver_hooks({.make_search = [](const EvolutionRequest&) { return std::make_unique<Empty>(); },
                    .fit_final =
                        [](const FinalRequest&) {
                          ADD_FAILURE() << "nothing to fit";
                          return FinalResult{};
                        }});
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 5;
  do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  const std::string why = "No final model: the feature evolution left no individual to fit.";
  EXPECT_NE(run_log().find(why), std::string::npos);
  const std::string summary = summary_text(exp_dir(), "t");
  EXPECT_EQ(summary.find(why), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Note:"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Feature engineering:"), std::string::npos) << summary;
}

// A resume that finds nothing to resume from runs a short experiment and says so.
TEST_F(Rundriver, ResumeWithoutStoredPopulationRunsShort) {
  const testing::TuningScoresNothing no_tuning;
  set("feature_brain_level", Value(3));
  std::int64_t planned = -1;
  set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
    // The search's own iterations follow those the tuning ran.
    planned = r.iterations - r.iter_num;
    return std::make_unique<testing::OneIterationSearch>();
  }});
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 20;
  a.resumed_experiment_id = "earlier";
  auto task = std::make_shared<testing::WarningTask>();
  a.task = task;
  do_rundriver(a);
  EXPECT_EQ(planned, 1);
  EXPECT_NE(run_log()
                .find("WARNING: Chose to resume a specific experiment that did not have enough data"),
            std::string::npos);
  // The warning is queued without a flush of its own.
  const auto at = std::find_if(task->events.begin(), task->events.end(), [](const std::string& e) {
    return e.starts_with("warning: WARNING: Chose to resume");
  });
  ASSERT_NE(at, task->events.end());
  ASSERT_NE(at + 1, task->events.end());
  EXPECT_NE(*(at + 1), "flush");
}

// The GPU tool works at set-up and stops working during the search: each
// later iteration warns.
TEST_F(Rundriver, GpuToolLostDuringTheSearchWarns) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const fs::path ok = dir_ / "smi_ok";
  std::ofstream(ok) << "";
  std::ofstream(bin / "nvidia-smi") << "#!/bin/sh\n[ -e " + ok.string() +
                                           " ] && exit 0\necho NVML busy\nexit 9\n";
  fs::permissions(bin / "nvidia-smi", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  struct RestorePath {
    std::string p;
    ~RestorePath() { ::setenv("PATH", p.c_str(), 1); }
  } restore{old_path};
  set("check_nvidia_smi_during_experiment", Value(true));
  set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
    fs::remove(ok);  // gone before the first iteration is checked
    return std::make_unique<ScriptedSearch>(r.tmp_dir, 2);
  }});
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 20;
  do_rundriver(a);
  const std::string log = run_log();
  const std::string warning =
      "nvidia-smi ran successfully at start of experiment and no longer works.  Possibly  Error: NVML busy";
  std::size_t warnings = 0;
  for (auto p = log.find(warning); p != std::string::npos; p = log.find(warning, p + 1)) ++warnings;
  EXPECT_EQ(warnings, 2u);
}

// A class with too few rows for the folds leaves the training data with a
// warning, before the target and the weights are counted: the run goes on
// with the other classes.
TEST_F(Rundriver, ClassesTooSmallForTheFoldsLeaveTheDataFirst) {
  auto a = args(write("train.csv", csv(60, "a,w,y", [](int i) {
                        return std::to_string(i) + ".5" + (i == 7 ? ",0.5,rare" : i % 2 ? ",2,u" : ",3,v");
                      })));
  a.weight_column = "w";
  a.only_do_autotune = true;
  auto task = std::make_shared<RecordingTask>();
  a.task = task;
  do_rundriver(a);
  ASSERT_EQ(task->completions, (std::vector<std::string>{"done"}));
  const std::string log = run_log();
  EXPECT_NE(log.find("Need at least 5 examples per class in column 'y', but found only 1 for class 'rare'"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Cardinality of target column 'y': 2"), std::string::npos);
  // The weights are counted over the 59 rows that stay: the removed row's 0.5 is not the smallest.
  const std::size_t from = log.find("Stats for weight column 'w':");
  ASSERT_NE(from, std::string::npos);
  const std::string stats = log.substr(from, log.find("(non-zeros values only)", from) - from);
  EXPECT_NE(stats.find("count    59\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("min      2\n"), std::string::npos) << stats;
  // The summary gives the cleaned training frame's shape.
  const Value sj = core::parse_py_json(read("summary.json"));
  EXPECT_EQ(sj.get(Value("train_df_shape")), Value::list({Value(59), Value(3)})) << read("summary.json");
}

// Set-up logs the arguments as they stand after it (the directory it made
// included) in one record, and the revision the engine was built from: a
// "git" on the search path (a user's repository, or a failing one that
// prints its error on the console) is never run.
TEST_F(Rundriver, SetUpLogsItsArgumentsInOneRecordAndTheEnginesOwnRevision) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "git") << "#!/bin/sh\ntouch '" << (dir_ / "git_ran").string() << "'\necho 0123abc\n";
  fs::permissions(bin / "git", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  struct RestorePath {
    std::string p;
    ~RestorePath() { ::setenv("PATH", p.c_str(), 1); }
  } restore{old_path};
  auto a = args(write("train.csv", csv(20)));
  RundriverState st;
  phase_setup(a, st);
  EXPECT_FALSE(fs::exists(dir_ / "git_ran"));
  // The tests are built from a checkout, so the build knows its revision.
  ASSERT_TRUE(system::build_revision());
  EXPECT_EQ(system::build_revision()->size(), 40U);
  EXPECT_EQ(st.setup.githash, system::build_revision());
  const std::string log = run_log();
  EXPECT_NE(log.find("githash: " + *system::build_revision()), std::string::npos);
  EXPECT_NE(log.find("function name \"do_rundriver\""), std::string::npos);
  EXPECT_NE(
      log.find("['    task = None', '    experiment_id = t', '    train_data = " + path("train.csv") + "'"),
      std::string::npos);
  EXPECT_NE(log.find("'    target = y', '    classification = True'"), std::string::npos);
  EXPECT_NE(log.find("'    tmp_dir = " + exp_dir().string() + "'"), std::string::npos);
}

// The final pipeline's scores are checked: a missing validation score takes
// the best individual's, a clearly worse one than the baseline is a warning,
// and a test score that is not finite fails the run.
TEST_F(Rundriver, FinalScoresAreChecked) {
  const testing::TuningScoresNothing no_tuning;
  struct Case {
    const char* name;
    FinalResult result;
    const char* expected;  // in the log, or in "FAILED"
    bool fails;
    const char* score_label = nullptr;  // of the summary's validation score
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The final model's point of the score history is reported before the
  // checks: the report refuses an infinite score first.
  const auto infinite = std::make_shared<evolution::Individual>();
  infinite->set_score(inf);
  infinite->set_score_sd(0.01);
  const std::vector<Case> cases = {
      {.name = "no validation score",
       .result = {},
       .expected = "setting training score (internal validation) to the score of the best individual: 0.62",
       .fails = false,
       .score_label = "Validation score: AUC = 0.62 +/- "},
      {.name = "worse than the baseline",
       .result = {.valid_score = 0.2, .valid_score_sd = 0.01},
       .expected = "Final pipeline (AUC=0.2) is estimated to perform significantly worse than the baseline "
                   "pipeline (AUC=0.61)",
       .fails = false,
       .score_label = "0.2 +/- 0.01 (final pipeline)"},
      {.name = "a test score that is not finite",
       .result = {.valid_score = 0.7, .valid_score_sd = 0.01, .test_score = inf},
       .expected = "invalid test score: inf",
       .fails = true},
      {.name = "an infinite final score",
       .result = {.valid_score = inf, .valid_score_sd = 0.01, .final_individual = infinite},
       .expected = "Best individual has invalid score: inf",
       .fails = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    set_driver_hooks(
        {.make_search =
             [](const EvolutionRequest& r) { return std::make_unique<ScriptedSearch>(r.tmp_dir, 2); },
         .fit_final = [&c](const FinalRequest&) { return c.result; }});
    auto a = args(write("train.csv", csv(60)));
    a.test_data = write("test.csv", csv(20, "a,b,c"));
    a.iterations = 20;
    if (c.fails) {
      EXPECT_ANY_THROW(do_rundriver(a));
      EXPECT_NE(read("FAILED").find(c.expected), std::string::npos);
    } else {
      do_rundriver(a);
      EXPECT_NE(run_log().find(c.expected), std::string::npos);
      const std::string summary = summary_text(exp_dir(), "t");
      EXPECT_NE(summary.find(c.score_label), std::string::npos) << summary;
      // The summary calls it the final pipeline's, whichever it is.
      EXPECT_EQ(summary.find("(best individual"), std::string::npos) << summary;
      const std::size_t line = summary.find(c.score_label);
      ASSERT_NE(line, std::string::npos) << summary;
      EXPECT_EQ(summary.substr(summary.find('\n', line) - 16, 16), "(final pipeline)") << summary;
    }
  }
  EXPECT_NE(summary_text(exp_dir(), "t").find("Experiment failed: "), std::string::npos);
}

// The disk filling up: the status says so and no partial file stays.
// SIGTERM or SIGINT during the search: the run is no failure ("STARTED"
// stays, no "FAILED" banner, no result and no word to the task), the end
// stage still runs and removes the temporaries, and the caller gets the
// interruption; a failure the interrupt caused (a pool whose workers went
// with a Ctrl-C) counts as the interruption.
TEST_F(Rundriver, InterruptedRunKeepsStartedCleansUpAndRaises) {
  struct Restore {
    ~Restore() {
      for (int sig : {SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
      system::clear_interrupt();
    }
  } restore;
  system::install_interrupt_handlers();
  struct Case {
    int sig;
    bool then_fail;  // the search fails once the signal is noted
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, true}}) {
    SCOPED_TRACE(c.sig);
    system::clear_interrupt();
    set_driver_hooks({.make_search = [c](const EvolutionRequest& r) {
      struct Signalled : EvolutionSearch {
        std::string dir;
        Case c{};
        bool done = false;
        std::optional<IterationRecord> next() override {
          if (std::exchange(done, true)) return std::nullopt;
          storage::write_file_replace(dir + "/genes_0.tmp.pickle", "x");
          ::raise(c.sig);
          if (c.then_fail) throw RuntimeError("Subprocess failed:\nworkers gone");
          IterationRecord rec;
          rec.best_score = 0.6;
          rec.state = std::make_shared<int>(0);
          return rec;
        }
      };
      auto s = std::make_unique<Signalled>();
      s->dir = r.tmp_dir;
      s->c = c;
      return s;
    }});
    auto a = args(write("train.csv", csv(60)));
    auto task = std::make_shared<RecordingTask>();
    a.task = task;
    std::string message;
    try {
      do_rundriver(a);
    } catch (const Interrupted& e) {
      message = e.message();
    }
    const std::string name = c.sig == SIGTERM ? "SIGTERM" : "SIGINT";
    EXPECT_EQ(message, "Interrupted by " + name);
    EXPECT_TRUE(has("STARTED"));
    EXPECT_FALSE(has("FAILED"));
    EXPECT_FALSE(has("FINISHED"));
    EXPECT_TRUE(task->completions.empty()) << task->completions.front();
    EXPECT_FALSE(has("rundriver_result.pickle"));
    EXPECT_EQ(run_log().find("FAILED with"), std::string::npos);
    // The end stage ran: the summary is written, without a failure line.
    ASSERT_TRUE(has("summary.json"));
    EXPECT_EQ(summary_text(exp_dir(), "t").find("Experiment failed: "), std::string::npos);
    EXPECT_FALSE(has("genes_0.tmp.pickle"));
    // No copy of the training rows stays: neither the cleaned frames nor the fold files.
    for (const auto& e : fs::directory_iterator(exp_dir()))
      EXPECT_NE(e.path().extension(), ".bin") << e.path();
    EXPECT_EQ(system::interrupt_signal(), c.sig);
  }
}

// A step that never looks at a pending SIGTERM (one long library call):
// after the grace period the run ends as one that took the signal up
// ("STARTED" stays), its temporaries go, and the process ends by the signal.
TEST_F(Rundriver, ASignalEndsAStepThatNeverLooksWithinTheGracePeriod) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this body again: the parent's directory
  // reaches it through the environment.
  constexpr const char* kShared = "VZ_RUNDRIVER_INTERRUPT_DIR";
  if (std::getenv(kShared) == nullptr) ::setenv(kShared, dir_.c_str(), 1);
  const fs::path base = fs::path(std::getenv(kShared)) / "data";
  const fs::path exp = base / "vennel_experiment_t";
  EXPECT_EXIT(
      {
        system::set_interrupt_grace(std::chrono::milliseconds(300));
        system::install_interrupt_handlers();
        set_driver_hooks({.make_search = [](const EvolutionRequest& r) {
          struct Stuck : EvolutionSearch {
            std::string dir;
            std::optional<IterationRecord> next() override {
              storage::write_file_replace(dir + "/genes_0.tmp.pickle", "x");
              ::raise(SIGTERM);
              std::this_thread::sleep_for(std::chrono::seconds(30));
              std::_Exit(3);
            }
          };
          auto s = std::make_unique<Stuck>();
          s->dir = r.tmp_dir;
          return s;
        }});
        auto a = args(write("train.csv", csv(60)));
        a.tmp_dir_base = base.string();
        do_rundriver(a);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  ::unsetenv(kShared);
  EXPECT_TRUE(fs::exists(exp / "STARTED"));
  EXPECT_FALSE(fs::exists(exp / "FAILED"));
  EXPECT_FALSE(fs::exists(exp / "genes_0.tmp.pickle"));
}

TEST_F(Rundriver, FullDiskFailsWithReason) {
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=160k") != 0)
    GTEST_SKIP() << "cannot mount a small file system";
  // Detached rather than unmounted: a file the failed run still holds open
  // would make a plain unmount fail and leave the mount behind.
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  auto a = args(write("train.csv", csv(8000)));
  a.tmp_dir_base = mnt.string();
  ::testing::internal::CaptureStderr();
  EXPECT_ANY_THROW(do_rundriver(a));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The log that the full disk refuses says so once, not with every record.
  std::size_t logging_errors = 0;
  for (auto at = err.find("--- Logging error ---"); at != std::string::npos;
       at = err.find("--- Logging error ---", at + 1))
    ++logging_errors;
  EXPECT_LE(logging_errors, 2u) << err;
  const fs::path d = mnt / "vennel_experiment_t";
  ASSERT_TRUE(fs::exists(d / "FAILED"));
  EXPECT_NE(
      storage::read_file_bytes((d / "FAILED").string()).find("disk of the experiment directory is full"),
      std::string::npos);
  for (const auto& e : fs::directory_iterator(d)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n.find(".tmp") == std::string::npos && n.rfind(".", 0) != 0) << n;
    EXPECT_NE(e.path().extension(), ".stack") << n;
  }
}

// With every family this build can train switched off, the run fails
// before its preview could name a family, rather than train the one that is off.
TEST_F(Rundriver, NoTrainableFamilyFailsBeforeThePreview) {
  // This binary's test family stands in for FTRL: switched off as well, and
  // the GLM family with it.
  set("enable_xgboost", Value("off"));
  set("enable_ftrl", Value("off"));
  set("enable_glm", Value("off"));
  auto a = args(write("train.csv", csv(40)));
  try {
    do_rundriver(a);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.message().find("No model family can be trained"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find("'gbtree' (default_booster)"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(has("FAILED"));
  EXPECT_EQ(archived_text(exp_dir(), "t", "preview.txt"), "");
}

// The preview, the log and the summary of a regression tell the run it
// makes: the family it trains, no tuning or pre-pruning it skips, one final
// model and the target transform its pipelines take.
TEST_F(Rundriver, RegressionRunTunesBackendAndTargetTransform) {
  auto a = args(write("train.csv", csv(80, "a,b,c,y", [](int i) {
                        return std::to_string(i % 9) + ",p," + std::to_string(i % 4) + "," +
                               std::to_string(1.0 + (i % 9) * (i % 9) * 0.5 + (i % 4));
                      })));
  a.classification = false;
  a.accuracy = 5;
  a.interpretability = 10;
  a.auto_tune_backend = true;
  a.auto_tune_target_transform = true;
  do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  const std::string log = run_log();
  EXPECT_NE(log.find("Auto-tuning found optimal settings: lossguide"), std::string::npos);
  EXPECT_NE(log.find("Regression target transformer tuning..."), std::string::npos);
  EXPECT_NE(log.find("Target transform: TargetTransformer_"), std::string::npos);
  EXPECT_NE(log.find("Target transform search: end : Duration:"), std::string::npos);
  // Interpretability 10: identity, unit box and log, one row each.
  const std::string board = read("target_transform_tuning_leaderboard.txt");
  EXPECT_EQ(board.rfind("Target transform tuning leaderboard (scorer=RMSE):\n+----+", 0), 0u) << board;
  EXPECT_EQ(std::count(board.begin(), board.end(), '\n'), 8) << board;
  for (const char* kind : {"TargetTransformer_identity", "TargetTransformer_unit_box", "TargetTransformer_log"})
    EXPECT_NE(board.find(kind), std::string::npos) << kind << "\n" << board << run_log();
  const std::string json = read("target_transform_tuning_leaderboard.json");
  EXPECT_EQ(json.rfind("{\n    \"job order\": {\n        \"0\": ", 0), 0u) << json;
  EXPECT_NE(json.find("\"isbest\": {"), std::string::npos);
  // The summary names the transform the run chose.
  const std::size_t first_row = board.find("|  0 |");
  ASSERT_NE(first_row, std::string::npos);
  std::string chosen = board.substr(board.find("TargetTransformer_", first_row) + 18);
  chosen = chosen.substr(0, chosen.find(' '));
  const std::string expected =
      chosen == "identity" ? "Target column: y (regression)" : "Target column: y (regression, " + chosen + "-transformed)";
  EXPECT_NE(summary_text(exp_dir(), "t").find(expected), std::string::npos) << summary_text(exp_dir(), "t");
}

// The preview, the log and the summary of a regression tell the run it
// makes: the family it trains, the feature-selection strategy its knobs give
// (the tuned individuals fill the population, so no pre-pruning model is
// counted), the stacked final pipeline and the target transform its
// pipelines take.
TEST_F(Rundriver, RegressionRunIsDescribedAsItRuns) {
  auto a = args(write("train.csv", csv(60, "a,b,c,y", [](int i) {
                        return std::to_string(i % 9) + ",p," + std::to_string(i % 4) + "," +
                               std::to_string(i * 0.5);
                      })));
  a.classification = false;
  a.accuracy = 8;
  a.interpretability = 8;
  do_rundriver(a);
  const std::string preview = archived_text(exp_dir(), "t", "preview.txt");
  for (const char* line :
       {"- Feature evolution: *XGBoost*", "- Final pipeline: *Ensemble (6 models), 3-fold CV*",
        "- Feature pre-pruning strategy: FS", "XGBoost models to train:", "- Final pipeline: *6*"})
    EXPECT_NE(preview.find(line), std::string::npos) << line << "\n" << preview;
  const std::string log = run_log();
  EXPECT_EQ(log.find("Feature pre-pruning: 3"), std::string::npos);
  EXPECT_NE(summary_text(exp_dir(), "t").find("Target column: y (regression, unit_box-transformed)"),
            std::string::npos)
      << summary_text(exp_dir(), "t");
}

// A failed run's summary holds only what the run reached and what this
// build lacks: no target kind before the classes were counted, and no note
// about a final pipeline that the build has.
TEST_F(Rundriver, FailedRunSummaryClaimsNothingItDidNotReach) {
  set_driver_hooks({.fit_final = [](const FinalRequest&) -> FinalResult { throw RuntimeError("unused"); }});
  auto a = args(write("train.csv", csv(40)), "yy");
  EXPECT_ANY_THROW(do_rundriver(a));
  const std::string summary = summary_text(exp_dir(), "t");
  EXPECT_NE(summary.find("Experiment failed: "), std::string::npos);
  EXPECT_EQ(summary.find("Target column:"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Final pipeline is not available"), std::string::npos) << summary;
}

// A server task whose stop and abort flags the test (or its search) sets.
class FlaggedTask : public RecordingTask {
 public:
  bool is_aborted() override { return abort_flag; }
  bool is_stopped() override { return stop_flag; }
  bool abort_flag = false, stop_flag = false;
};

// A search of one iteration past the tuning's that keeps its one scored
// individual (of score `score`); `on_next` runs as the iteration ends.
class KeptIndividualSearch : public EvolutionSearch {
 public:
  KeptIndividualSearch(std::int64_t iter_num, std::function<void()> on_next = {}, double score = 0.6)
      : iter_num_(iter_num), on_next_(std::move(on_next)), score_(score) {}
  std::optional<IterationRecord> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    if (on_next_) on_next_();
    auto ind = std::make_shared<evolution::Individual>();
    ind->set_score(score_);
    ind->set_score_sd(0.01);
    ind->special_parms() = Value::dict({{"booster", "gbtree"}});
    IterationRecord r;
    r.iter_num = iter_num_ + 1;
    r.best_score = score_;
    r.best_score_sd = 0.01;
    r.best_model_type = "XGBoostModel";
    r.models_trained_evolution = 7;
    r.models_evolution = 7;
    r.state = std::make_shared<int>(0);
    r.population = {ind};
    r.best_id = 0;
    return r;
  }

 private:
  std::int64_t iter_num_;
  std::function<void()> on_next_;
  double score_;
  bool done_ = false;
};

// A STOP file names itself as the reason only when nothing else ended the
// search: with a perfect score in the same iteration the warning is the
// perfect score's.
TEST_F(Rundriver, AStopFileGivesWayToTheIterationsOwnReason) {
  for (const double score : {0.6, 1.0}) {
    SCOPED_TRACE(score);
    fs::remove_all(dir_ / "data");
    set_driver_hooks({.make_search = [score](const EvolutionRequest& r) {
      const std::string stop = files::in_dir(r.tmp_dir, files::kStop);
      return std::make_unique<KeptIndividualSearch>(
          r.iter_num, [stop] { std::ofstream(stop) << ""; }, score);
    }});
    auto a = args(write("train.csv", csv(60)));
    a.iterations = 5;
    auto task = std::make_shared<RecordingTask>();
    a.task = task;
    do_rundriver(a);
    std::vector<std::string> warnings;
    for (const auto& r : task->records)
      if (r.get(Value("type")).as_string() == "warning") warnings.push_back(r.get(Value("data")).as_string());
    const std::string expected = score == 1.0 ? "Model achieved best possible score" : "stopped early by a STOP file";
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.find("STOP file") != std::string::npos; }),
              score == 1.0 ? 0 : 1)
        << ::testing::PrintToString(warnings);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const std::string& w) { return w.find(expected) != std::string::npos; }))
        << ::testing::PrintToString(warnings);
  }
}

// An iteration's new estimate of the models to train is logged before the
// iteration's importance files and feature-brain checkpoint are written.
TEST_F(Rundriver, TheNewModelEstimateIsLoggedBeforeTheIterationsFiles) {
  set("log_level", Value(2));  // the importance dump's line is a debug line
  set_driver_hooks({.make_search = [](const EvolutionRequest& r) {
    return std::make_unique<KeptIndividualSearch>(r.iter_num);
  }});
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 5;
  do_rundriver(a);
  const std::string log = run_log();
  const auto estimate = log.find("Updated total models to train from ");
  const auto dump = log.find("Pickling individual to file: ");
  ASSERT_NE(estimate, std::string::npos) << log;
  ASSERT_NE(dump, std::string::npos) << log;
  EXPECT_LT(estimate, dump);
}

// A user's stop, alone or with an abort: the warning names it, and the new
// model total is logged after it.
TEST_F(Rundriver, AUsersStopLogsTheNewModelTotalAfterItsWarning) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "stopped and aborted" : "stopped");
    fs::remove_all(dir_ / "data");
    auto task = std::make_shared<FlaggedTask>();
    set_driver_hooks({.make_search = [task, abort](const EvolutionRequest& r) {
      return std::make_unique<KeptIndividualSearch>(r.iter_num, [task, abort] {
        task->stop_flag = true;
        task->abort_flag = abort;
      });
    }});
    auto a = args(write("train.csv", csv(60)));
    a.iterations = 5;
    a.task = task;
    do_rundriver(a);
    const std::string log = run_log();
    const auto warning = log.find(abort ? "Training is aborted by user." : "Training is stopped by user.");
    ASSERT_NE(warning, std::string::npos) << log;
    EXPECT_NE(log.find("Now only training ", warning), std::string::npos) << log.substr(warning);
  }
}

// The final phase is timed from its start, also when it fits no model (no
// final pipeline in the build, or an abort before it): its timer is in
// timing.json with no models trained.
TEST_F(Rundriver, TheFinalPhaseIsTimedWithoutAFinalModel) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "no final pipeline");
    fs::remove_all(dir_ / "data");
    auto task = std::make_shared<FlaggedTask>();
    set_driver_hooks({.make_search = [task, abort](const EvolutionRequest& r) {
      return std::make_unique<KeptIndividualSearch>(r.iter_num, [task, abort] { task->abort_flag = abort; });
    }});
    auto a = args(write("train.csv", csv(60)));
    a.iterations = 5;
    a.task = task;
    do_rundriver(a);
    const Value timing = core::parse_py_json(read("timing.json"));
    ASSERT_TRUE(timing.as_dict().contains(Value("Final pipeline training"))) << read("timing.json");
    EXPECT_EQ(timing.get(Value("Final pipeline training")).get(Value("models")), Value(0));
  }
}

// A failing brain import leaves the run going, without a word.
TEST_F(Rundriver, BrainImportFailureGoesOnWithoutAWord) {
  set("feature_brain_level", Value(3));
  // The resume finds nothing to resume from, and its warning cannot be sent.
  class RefusingTask : public RecordingTask {
   public:
    void sync(const std::string& key, const Value& progress) override {
      const Value data = progress.get(Value("data"), Value());
      if (data.is_string() && data.as_string().starts_with("WARNING: Chose to resume"))
        throw ValueError("no warnings today");
      RecordingTask::sync(key, progress);
    }
  };
  auto a = args(write("train.csv", csv(60)));
  a.resumed_experiment_id = "earlier";
  a.task = std::make_shared<RefusingTask>();
  do_rundriver(a);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_EQ(run_log().find("no warnings today"), std::string::npos);
}

// The record of the arguments goes to the feature brain before the data are
// read: a run refused for its data has written it too, with the caller's
// column names as given.
TEST_F(Rundriver, TheBrainRecordIsWrittenBeforeTheData) {
  auto a = args(write("train.csv", csv(60)), "no such target");
  EXPECT_ANY_THROW(do_rundriver(a));
  EXPECT_TRUE(has("FAILED"));
  std::vector<fs::path> records;
  for (const auto& e : fs::directory_iterator(dir_ / "data" / "feature_brain"))
    if (e.path().filename().string().starts_with("args_do_rundriver.t.")) records.push_back(e.path());
  ASSERT_EQ(records.size(), 1u);
  const Value record = storage::load_obj_unsafe<Value>(records[0].string());
  EXPECT_EQ(record.get(Value("target")), Value("no such target"));
}

// An id that cannot name feature-brain files keeps the run out of the shared
// brain: not even the record of its arguments is written there.
TEST_F(Rundriver, AnIdUnfitForTheBrainWritesNothingThere) {
  auto a = args(write("train.csv", csv(60)));
  a.experiment_id = "t.x";
  do_rundriver(a);
  EXPECT_TRUE(fs::exists(dir_ / "data" / "vennel_experiment_t.x" / "FINISHED"));
  std::vector<std::string> brain_files;
  if (fs::exists(dir_ / "data" / "feature_brain"))
    for (const auto& e : fs::directory_iterator(dir_ / "data" / "feature_brain"))
      brain_files.push_back(e.path().filename().string());
  EXPECT_EQ(brain_files, std::vector<std::string>{});
  EXPECT_NE(storage::read_file_bytes((dir_ / "vennel_experiment_t.x.log").string())
                .find("cannot name feature-brain files"),
            std::string::npos);
}

}  // namespace
}  // namespace vennelcore::experiment
