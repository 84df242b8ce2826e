#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/driver_hooks.h"
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/experiment/experiment_files.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/rundriver.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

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
    return a;
  }
  fs::path exp_dir() const { return dir_ / "data" / "vennel_experiment_t"; }
  std::string read(const std::string& name) const {
    return storage::read_file_bytes((exp_dir() / name).string());
  }
  bool has(const std::string& name) const { return fs::exists(exp_dir() / name); }
};

TEST_F(Rundriver, FinishedRunLeavesItsFiles) {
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
        "orig_train.bin", "orig_test.bin", "summary.txt", "summary.json", "timing.json",
        "rundriver_result.pickle", "experiment_column_types.json", "vennel_experiment_t.log",
        "vennel_experiment_t_anonymized.log"})
    EXPECT_TRUE(has(f)) << f;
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
  // Masked settings never reach config.json.
  const Value cfg = core::parse_py_json(read("config.json"));
  EXPECT_TRUE(cfg.as_dict().contains(Value("data_directory")));
  EXPECT_FALSE(cfg.as_dict().contains(Value("redis_pwd")));
  const std::string summary = read("summary.txt");
  EXPECT_NE(summary.find("Target column: y (binary"), std::string::npos);
  EXPECT_NE(summary.find("Validation scheme: stratified, 3 internal holdouts (3-fold CV)"),
            std::string::npos);
  EXPECT_NE(summary.find("Feature evolution is not available"), std::string::npos);
  EXPECT_NE(read("vennel_experiment_t.log").find("Final pipeline is not available in this build."),
            std::string::npos);
  const auto saved = storage::load_obj<RundriverReturn>((exp_dir() / "rundriver_result.pickle").string());
  EXPECT_EQ(saved.experiment_id(), "t");
  EXPECT_EQ(saved.scorer(), "AUC");
}

// Each bad input fails clearly: the error names what is wrong, "FAILED"
// holds the traceback ending in that text, and the data directory holds
// nothing but the experiment directory.
TEST_F(Rundriver, BadInputFailsWithReason) {
  struct Case {
    const char* name;
    std::function<void(Rundriver&, RundriverArgs&)> setup;
    const char* message;
  };
  const std::vector<Case> cases = {
      {.name = "missing target",
       .setup = [](Rundriver& t, RundriverArgs& a) { a = t.args(t.write("tr.csv", csv(40)), "yy"); },
       .message = "Target column <<<'yy'>>> is not found in training data. Closest columns: <<<['y']>>>"},
      {.name = "all-missing target",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ","; })));
           },
       .message = "Target column <<<'y'>>> holds only missing values"},
      {.name = "constant target",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) { return std::to_string(i) + ",k"; })));
           },
       .message = "The target column cannot be constant"},
      {.name = "single-row class",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40, "a,y", [](int i) {
                                  return std::to_string(i) + (i == 7 ? ",rare" : i % 2 ? ",u" : ",v");
                                })));
           },
       .message = "Class <<<'rare'>>> of target column <<<'y'>>> has a single row"},
      {.name = "too few rows for the folds",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write(
                 "tr.csv", csv(5, "a,y", [](int i) { return std::to_string(i) + (i % 2 ? ",u" : ",v"); })));
             a.min_rows = 1;
             a.num_folds = 3;
           },
       .message = "Training data has only 5 rows, too few for 3 validation folds"},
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
      {.name = "test columns differ",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.test_data =
                 t.write("te.csv", csv(10, "a,b,d", [](int i) { return std::to_string(i) + ",p,1"; }));
           },
       .message =
           "Columns of the test data differ from the training data: missing <<<['c']>>>, extra <<<['d']>>>"},
      {.name = "validation columns differ",
       .setup =
           [](Rundriver& t, RundriverArgs& a) {
             a = t.args(t.write("tr.csv", csv(40)));
             a.valid_data = t.write("va.csv", csv(10, "a,b,y,e", [](int i) {
                                      return "0.5,p," + std::string(i % 2 ? "yes" : "no") + ",1";
                                    }));
           },
       .message =
           "Columns of the validation data differ from the training data: missing <<<['c']>>>, extra <<<['e']>>>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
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
    EXPECT_NE(read("summary.txt").find("Experiment failed: "), std::string::npos);
    EXPECT_FALSE(has("rundriver_result.pickle"));
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir_ / "data"))
      entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, (std::vector<std::string>{"vennel_experiment_t"}));
  }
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
  EXPECT_FALSE(has("vennel_experiment_other.log"));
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

TEST_F(Rundriver, StopFileEndsTheSearchAfterItsIteration) {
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
                          FinalResult f;
                          f.valid_score = 0.7;
                          f.valid_score_sd = 0.01;
                          return f;
                        }});
  auto a = args(write("train.csv", csv(60)));
  a.iterations = 20;
  do_rundriver(a);
  EXPECT_EQ(iterations_run, 3);
  EXPECT_TRUE(has("FINISHED"));
  EXPECT_TRUE(has("STOP"));
  ASSERT_TRUE(final_seen);
  EXPECT_EQ(*std::static_pointer_cast<int>(final_seen->state), 3);
  const std::string summary = read("summary.txt");
  EXPECT_NE(summary.find("Validation score: AUC = 0.61 +/- 0.05 (baseline)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Validation score: AUC = 0.7 +/- 0.01 (final pipeline)"), std::string::npos);
  EXPECT_NE(read("vennel_experiment_t.log").find("stopped early by a STOP file"), std::string::npos);
  // The final pipeline owns the fold files: they are gone once it ran.
  EXPECT_FALSE(has(files::fold_file_name(files::TuneLevel::LARGE, 0, true)));
}

// The disk filling up: the status says so and no partial file stays.
TEST_F(Rundriver, FullDiskFailsWithReason) {
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=160k") != 0)
    GTEST_SKIP() << "cannot mount a small file system";
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount(p.c_str()); }
  } unmount{mnt};
  auto a = args(write("train.csv", csv(8000)));
  a.tmp_dir_base = mnt.string();
  EXPECT_ANY_THROW(do_rundriver(a));
  const fs::path d = mnt / "vennel_experiment_t";
  ASSERT_TRUE(fs::exists(d / "FAILED"));
  EXPECT_NE(
      storage::read_file_bytes((d / "FAILED").string()).find("disk of the experiment directory is full"),
      std::string::npos);
  for (const auto& e : fs::directory_iterator(d)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n.find(".tmp") == std::string::npos && n.rfind(".", 0) != 0) << n;
  }
}

}  // namespace
}  // namespace vennelcore::experiment
