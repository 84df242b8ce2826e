// The deployable scoring pipeline of a fitted model: the archive's layout,
// the golden example input, the runtime scoring it like the model, reuse and
// forced rebuilds, and the paths and files a build refuses; and the
// package's scorer of the same model on frames of many row blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framekit/matrix/to_matrix.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/meta/average_model.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/experiment/final/pipeline_adapter.h"
#include "vennelcore/experiment/outputs/scoring_schema.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/config/config.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/ftrl/model.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/generate.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/package_scorer.h"
#include "vennelcore/scoring/package_job.h"
#include "vennelcore/scoring/sample.h"
#include "vennelcore/scoring/scoring_test_files.h"
#include "vennelcore/scoring/worker_tasks.h"
#include "vennelcore/system/command.h"
#include "vennelcore/system/second_user.h"
#include "vennelcore/utils/model_loading.h"
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::scoring {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
namespace fk = framekit;
using models::testing::Settings;

Value L(std::initializer_list<Value> v) {
  return Value::list(v);
}

class VexoBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    models::testing::load_settings();
    static const bool families = (models::register_xgboost_model(), true);
    (void)families;
    base_ = models::testing::scratch_dir() / ("scoring_" + std::to_string(counter_++));
    exp_ = base_ / "vennel_experiment_t";
    fs::create_directories(exp_);
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", VENNEL_BINARY_DIR "/templates/vennel_scorer", 1);
    context_ = system::RundriverRuntimeContext::make(exp_.string(), "t", exp_.string());
  }

  // y = 2 f0 + f1 - f2 / 10 on a grid; "note" is an input the model never reads.
  void fit_model(std::int64_t classes) {
    std::vector<float> f0, f1, f2;
    std::vector<double> y;
    for (int i = 0; i < 240; ++i) {
      f0.push_back(static_cast<float>((i % 7) - 2.0));
      f1.push_back(static_cast<float>((i % 5) * 1.1));
      f2.push_back(static_cast<float>((i % 11) * 5.0));
      const double v = 2 * f0.back() + f1.back() - f2.back() / 10;
      y.push_back(classes == 1 ? v : (v > 1 ? 1.0 : 0.0));
    }
    const fk::Frame X{{"f0", fk::Column::from_vector(f0)},
                      {"f1", fk::Column::from_vector(f1)},
                      {"f2", fk::Column::from_vector(f2)}};
    model_ = std::make_shared<models::XGBoostModel>(
        context_, std::nullopt, std::nullopt,
        ValueMap{{"n_gpus", 0},
                 {"objective", classes == 1 ? "reg:squarederror" : "binary:logistic"},
                 {"num_classes", classes},
                 {"n_estimators", 20},
                 {"max_depth", 3},
                 {"n_jobs", 1}});
    model_->fit(X, fk::NdArray::from_vector(y));
    experiment::save_model_file(*model_, (exp_ / "fitted_model.pickle").string());
  }

  void write_schema(bool classification, const std::string& f0_dtype = "float64",
                    const Value& labels = L({0, 1})) {
    auto col = [](std::string name, std::string raw, std::string dtype, Value levels) {
      records::TrainingColumnInputs in;
      in.name = std::move(name);
      in.raw_name = std::move(raw);
      in.dtype = std::move(dtype);
      in.sample_levels = std::move(levels);
      return Value(records::make_training_column(in));
    };
    const Value columns =
        L({col("f0", "f0", f0_dtype, L({0.5, 1.25, -2.0, 3.0})),
           col("f1", "F one", "float64", L({1.0, 2.0, 4.5})), col("y", "y", "float64", L({0.0, 1.0})),
           col("f2", "f2", "float64", L({10.0, 20.0, 30.0, 40.0, 50.0})),
           col("note", "note", "object", L({"plain", "x,y", "say \"hi\""}))});
    const auto schema = records::make_training_schema(columns, Value::dict(), "y", classification,
                                                      classification ? labels : Value(), L({"", "NA"}));
    experiment::write_scoring_schema(*schema, (exp_ / "schema.pickle").string());
  }

  BuildVexoArgs args(bool force = false) const {
    return {.fitted_model_path = "vennel_experiment_t/fitted_model.pickle",
            .force = force,
            .tmp_dir_base = base_.string(),
            .experiment_id = "t",
            .tmp_dir = exp_.string(),
            .context = context_};
  }

  static inline int counter_ = 0;
  fs::path base_, exp_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
  std::shared_ptr<models::XGBoostModel> model_;
};

TEST_F(VexoBuild, ArchiveHoldsTheRuntimePipelineAndGoldenExampleWhichItScores) {
  Settings s{{"xgb_in_subprocess", false}};
  fit_model(1);
  write_schema(false);
  const auto path = build_vexo_pipeline(args());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "vennel_experiment_t/vexo_pipeline/vexo.zip");
  // Given no logger, the build logs to the experiment's own.
  const fs::path log_file =
      fs::path(config::config().get_string("data_directory")) / logging::exp_log("t");
  EXPECT_NE(slurp(log_file).find("VEXO pipeline build completed successfully in"), std::string::npos)
      << log_file;
  const fs::path zip = base_ / *path;
  // After success the pipeline folder holds the archive alone.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(exp_ / "vexo_pipeline")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"vexo.zip"});
  const auto listing = system::run_command({"/usr/bin/unzip", "-l", zip.string()});
  ASSERT_TRUE(listing.ok()) << listing.err;
  for (const char* entry :
       {" vexo-pipeline/\n", " vexo-pipeline/vexo-runtime\n", " vexo-pipeline/pipeline.vexo\n",
        " vexo-pipeline/example.csv\n", " vexo-pipeline/README\n"})
    EXPECT_NE(listing.out.find(entry), std::string::npos) << entry << listing.out;
  // Files are deflated; folders are stored.
  const auto verbose = system::run_command({"/usr/bin/unzip", "-v", zip.string()});
  ASSERT_TRUE(verbose.ok()) << verbose.err;
  std::istringstream rows(verbose.out);
  int deflated = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.ends_with("vexo-pipeline/pipeline.vexo") || row.ends_with("vexo-pipeline/example.csv")) {
      EXPECT_NE(row.find("Defl:"), std::string::npos) << row;
      ++deflated;
    }
  }
  EXPECT_EQ(deflated, 2) << verbose.out;

  const fs::path out = base_ / "unpacked";
  ASSERT_TRUE(system::run_command({"/usr/bin/unzip", "-q", zip.string(), "-d", out.string()}).ok());
  const fs::path dir = out / "vexo-pipeline";
  EXPECT_EQ(slurp(dir / "example.csv"), slurp(VENNEL_TEST_DATA_DIR "/scoring/example.csv"));
  const auto run = system::run_command({(dir / "vexo-runtime").string(), (dir / "pipeline.vexo").string(),
                                        (dir / "example.csv").string(), (dir / "out.csv").string()});
  ASSERT_TRUE(run.ok()) << run.err;
  // The runtime's scores are the model's on the same rows.
  std::istringstream example(slurp(dir / "example.csv")), scored(slurp(dir / "out.csv"));
  std::string line;
  std::getline(example, line);
  std::getline(scored, line);
  EXPECT_EQ(line, "y");
  std::vector<float> f0, f1, f2;
  std::vector<double> got;
  while (std::getline(example, line)) {
    std::istringstream row(line);
    std::string a, b, c;
    std::getline(row, a, ',');
    std::getline(row, b, ',');
    std::getline(row, c, ',');
    f0.push_back(std::stof(a));
    f1.push_back(std::stof(b));
    f2.push_back(std::stof(c));
    std::getline(scored, line);
    got.push_back(std::stod(line));
  }
  const auto want = model_->predict(fk::Frame{{"f0", fk::Column::from_vector(f0)},
                                              {"f1", fk::Column::from_vector(f1)},
                                              {"f2", fk::Column::from_vector(f2)}});
  ASSERT_EQ(got.size(), 10u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want.get(i), 1e-5) << i;

  // An existing archive is kept; a forced rebuild replaces it.
  const auto stamp = fs::last_write_time(zip);
  EXPECT_FALSE(build_vexo_pipeline(args()));
  EXPECT_EQ(fs::last_write_time(zip), stamp);
  EXPECT_EQ(build_vexo_pipeline(args(true)), path);
  EXPECT_TRUE(fs::exists(zip));
}

// With `xgb_in_subprocess` the pipeline is written by a one-task worker; the
// archive then scores its example exactly as one built in process.
TEST_F(VexoBuild, WorkerRouteGivesTheSamePipeline) {
  install_scoring_tasks();  // as every program does at start-up
  fit_model(2);
  write_schema(true);
  const auto scored = [&](bool in_worker, const std::string& tag) {
    Settings s{{"xgb_in_subprocess", in_worker}};
    const auto path = build_vexo_pipeline(args(true));
    EXPECT_TRUE(path);
    const fs::path out = base_ / tag;
    EXPECT_TRUE(system::run_command(
                    {"/usr/bin/unzip", "-q", (base_ / path.value_or("")).string(), "-d", out.string()})
                    .ok());
    const fs::path dir = out / "vexo-pipeline";
    const auto run = system::run_command({(dir / "vexo-runtime").string(), (dir / "pipeline.vexo").string(),
                                          (dir / "example.csv").string(), (dir / "out.csv").string()});
    EXPECT_TRUE(run.ok()) << run.err;
    return slurp(dir / "example.csv") + slurp(dir / "out.csv");
  };
  const std::string here = scored(false, "in_process");
  EXPECT_NE(here.find("y.0,y.1"), std::string::npos) << here;
  EXPECT_EQ(scored(true, "in_worker"), here);
}

// The one contribution probe reads an experiment's stored fitted model (the
// file a model object reader cannot take), in a worker as in process, and a
// missing file is the caller's error.
TEST_F(VexoBuild, ContributionProbeReadsTheStoredFittedModel) {
  install_scoring_tasks();  // as every program does at start-up
  fit_model(1);
  const std::string path = (exp_ / "fitted_model.pickle").string();
  for (const bool dummy : {true, false}) {
    SCOPED_TRACE(dummy);
    Settings s{{"use_dummy_pool_onetask", dummy}};
    EXPECT_TRUE(utils::have_pred_contribs(path));
    EXPECT_TRUE(utils::have_pred_contribs(path, utils::DataShape{50, 4}));
  }
  Settings s{{"use_dummy_pool_onetask", true}, {"onetask_trials", 1}};
  EXPECT_THROW(utils::have_pred_contribs((exp_ / "absent.pickle").string()), FileNotFoundError);
}

// The build as a server job: a forced build on a path relative to the data
// directory, reported through the handle; a failing `done` is followed by
// `failed`, and failures are reported, not raised.
TEST_F(VexoBuild, JobReportsTheArchiveOrTheFailure) {
  class Recorder final : public experiment::RundriverTask {
   public:
    std::vector<std::pair<std::string, ValueMap>> reports;
    bool done_throws = false;
    void sync(const std::string&, const Value&) override {}
    void flush() override {}
    std::string type_name() const override { return "Recorder"; }
    std::string repr() const override { return "<Recorder>"; }
    void done(const ValueMap& kw) override {
      reports.emplace_back("done", kw);
      if (done_throws) throw RuntimeError("queue gone");
    }
    void failed(const ValueMap& kw) override { reports.emplace_back("failed", kw); }
  } task;
  Settings s{{"xgb_in_subprocess", false}};
  fit_model(1);
  write_schema(false);
  const std::string rel =
      (fs::relative(exp_, models::testing::scratch_dir()) / "fitted_model.pickle").string();
  ASSERT_TRUE(build_vexo_pipeline(args()));
  const auto stamp = fs::last_write_time(exp_ / "vexo_pipeline" / "vexo.zip");
  // The key names the job and its log files only: a dot or a long key is
  // no reason to refuse the build.
  const std::string key = "t.1-" + std::string(70, 'k');
  do_build_vexo_pipeline({.task = task, .model_key = key, .fitted_model_path = rel});
  ASSERT_EQ(task.reports.size(), 1U);
  EXPECT_EQ(task.reports[0].first, "done") << core::py_str(Value(task.reports[0].second));
  EXPECT_EQ(task.reports[0].second.at(Value("model_key")).as_string(), key);
  EXPECT_EQ(task.reports[0].second.at(Value("vexo_pipeline_path")).as_string(),
            (fs::relative(exp_, models::testing::scratch_dir()) / "vexo_pipeline/vexo.zip").string());
  EXPECT_NE(fs::last_write_time(exp_ / "vexo_pipeline" / "vexo.zip"), stamp);  // built anew

  task.reports.clear();
  task.done_throws = true;
  do_build_vexo_pipeline({.task = task, .model_key = "t", .fitted_model_path = rel});
  ASSERT_EQ(task.reports.size(), 2U);
  EXPECT_EQ(task.reports[1].first, "failed");
  EXPECT_NE(task.reports[1].second.at(Value("error")).as_string().find("RuntimeError: queue gone\n"),
            std::string::npos);

  task.reports.clear();
  task.done_throws = false;
  // A key that is no single file name component is refused by the logger.
  do_build_vexo_pipeline({.task = task, .model_key = "../t", .fitted_model_path = rel});
  ASSERT_EQ(task.reports.size(), 1U);
  EXPECT_EQ(task.reports[0].first, "failed");
  EXPECT_NE(task.reports[0].second.at(Value("error")).as_string().find("Invalid experiment id '../t'"),
            std::string::npos);

  task.reports.clear();
  do_build_vexo_pipeline({.task = task, .model_key = "t", .fitted_model_path = ""});
  ASSERT_EQ(task.reports.size(), 1U);
  EXPECT_EQ(task.reports[0].first, "failed");
  EXPECT_NE(
      task.reports[0].second.at(Value("error")).as_string().find("ValueError: get_absolute_path p is empty"),
      std::string::npos);
}

class KeptRecords : public logging::Handler {
 public:
  std::vector<std::pair<int, std::string>> records;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override {
    records.emplace_back(r.levelno, r.message);
  }
};

// A model with no pipeline form: the build answers "" after an error line
// (the export's own text) and the two warnings, in this order, and
// leaves no folder behind, so the next build tries again rather than
// taking the aborted one for a pipeline.
TEST_F(VexoBuild, ModelWithoutExportAbortsWithItsLinesAndLeavesNothing) {
  Settings s{{"xgb_in_subprocess", false}};
  models::register_ftrl_model();
  std::vector<double> a, y;
  for (int i = 0; i < 60; ++i) {
    a.push_back((i % 9) - 4.0);
    y.push_back(2 * a.back() + 1);
  }
  const auto model = models::make_model("FTRLModel", context_, std::nullopt, std::nullopt,
                                        ValueMap{{"n_gpus", 0}, {"num_classes", 1}, {"nepochs", 2}});
  model->fit(fk::Frame{{"f0", fk::Column::from_vector(a)}}, fk::NdArray::from_vector(y));
  experiment::save_model_file(*model, (exp_ / "fitted_model.pickle").string());
  write_schema(false);
  auto logger = std::make_shared<logging::Logger>("vexo_abort", nullptr);
  auto kept = std::make_shared<KeptRecords>();
  logger->set_level(1);
  logger->add_handler(kept);
  auto call = args();
  call.logger = logger;
  EXPECT_EQ(build_vexo_pipeline(call), std::optional<std::string>(""));
  const std::vector<std::pair<int, std::string>> tail(kept->records.end() - 3, kept->records.end());
  EXPECT_EQ(tail, (std::vector<std::pair<int, std::string>>{
                      {logging::log_levels::ERROR, "FTRL doesn't support VEXO for now."},
                      {logging::log_levels::WARNING, std::string(kNotImplemented)},
                      {logging::log_levels::WARNING, std::string(kAborted)}}));
  EXPECT_FALSE(fs::exists(exp_ / "vexo_pipeline"));
  for (const auto& e : fs::directory_iterator(exp_))
    EXPECT_EQ(e.path().filename().string().find("vexo_pipeline.tmp"), std::string::npos) << e.path();
  EXPECT_EQ(build_vexo_pipeline(args()), std::optional<std::string>(""));
  models::set_model_factory("FTRLModel", nullptr);
}

TEST_F(VexoBuild, BinaryOutputsGetTheComplementFirst) {
  Settings s{{"xgb_in_subprocess", false}};
  fit_model(2);
  write_schema(true);
  const auto w =
      generate_vexo((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string(), context_);
  EXPECT_EQ(w->frame("output")->names(), (std::vector<std::string>{"y.0", "y.1"}));
  EXPECT_EQ(w->frame("input")->names(), (std::vector<std::string>{"f0", "F one", "f2", "note"}));
  EXPECT_EQ(w->ops().back()->class_name(), "VqT_ConstBinaryOp");
}

// Labels the model's outputs do not match: the output frame refuses the
// names, and no writer is handed back.
TEST_F(VexoBuild, OutputNamesOfAnotherCountAreRefusedByTheFrame) {
  Settings s{{"xgb_in_subprocess", false}};
  fit_model(2);
  write_schema(true, "float64", L({0, 1, 2}));
  try {
    generate_vexo((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string(), context_);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Length mismatch: Expected axis has 1 elements, new values have 3 elements");
  }
}

TEST_F(VexoBuild, RefusesMissingFilesOutsidePathsAndUnknownTypes) {
  Settings s{{"xgb_in_subprocess", false}};
  fit_model(1);
  // No schema yet: the message names it, nothing is made.
  try {
    build_vexo_pipeline(args());
    ADD_FAILURE();
  } catch (const OSError& e) {
    EXPECT_NE(std::string(e.what()).find("schema.pickle"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(exp_ / "vexo_pipeline"));
  write_schema(false, "float16");
  try {
    generate_vexo((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string(), context_);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Schema column 'f0' has unknown dtype 'float16'");
  }
  // A failed build leaves no pipeline folder behind, so the next one is not skipped.
  EXPECT_THROW(build_vexo_pipeline(args()), ValueError);
  EXPECT_FALSE(fs::exists(exp_ / "vexo_pipeline"));
  auto outside = args();
  outside.fitted_model_path = (models::testing::scratch_dir() / "elsewhere.pickle").string();
  EXPECT_THROW(build_vexo_pipeline(outside), ValueError);
  auto up = args();
  up.fitted_model_path = "../elsewhere.pickle";
  EXPECT_THROW(build_vexo_pipeline(up), ValueError);
  // A missing template folder is refused by name; an empty or relative one
  // too, even where the working directory holds the templates: it would
  // let whoever controls the folder the build starts in choose what runs.
  write_schema(false);
  const char* env = std::getenv("VENNEL_SCORER_TEMPLATE_DIR");
  const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
  const std::string missing = (models::testing::scratch_dir() / "no_templates").string();
  const std::string relative =
      fs::relative(fs::path(VENNEL_BINARY_DIR) / "templates" / "vennel_scorer", fs::current_path()).string();
  ASSERT_FALSE(fs::path(relative).is_absolute());
  ASSERT_TRUE(fs::is_directory(fs::path(relative) / "vexo-pipeline"));
  for (const auto& [dir, why] :
       {std::pair<std::string, std::string>{
            "", "The scorer template folder (VENNEL_SCORER_TEMPLATE_DIR) must be an absolute path, not ''"},
        {relative, "must be an absolute path, not '" + relative + "'"},
        {missing, "(VENNEL_SCORER_TEMPLATE_DIR) '" + missing + "' does not exist"}}) {
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", dir.c_str(), 1);
    try {
      build_vexo_pipeline(args());
      ADD_FAILURE() << dir;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(exp_ / "vexo_pipeline")) << dir;
  }
  ::setenv("VENNEL_SCORER_TEMPLATE_DIR", fs::absolute(relative).c_str(), 1);
  const auto built = build_vexo_pipeline(args());
  ASSERT_TRUE(built);
  EXPECT_TRUE(fs::exists(base_ / *built));
  if (saved)
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", saved->c_str(), 1);
  else
    ::unsetenv("VENNEL_SCORER_TEMPLATE_DIR");
}

// A schema of the target alone: the example is the empty header, no rows.
TEST_F(VexoBuild, ExampleOfATargetOnlySchemaHoldsNoRows) {
  auto col = [](std::string name) {
    records::TrainingColumnInputs in;
    in.name = name;
    in.raw_name = name;
    in.dtype = "float64";
    in.sample_levels = L({0.0, 1.0});
    return Value(records::make_training_column(in));
  };
  const auto schema =
      records::make_training_schema(L({col("y")}), Value::dict(), "y", false, Value(), L({""}));
  experiment::write_scoring_schema(*schema, (exp_ / "schema.pickle").string());
  build_data_sample((exp_ / "schema.pickle").string(), exp_.string(), "example.csv");
  EXPECT_EQ(slurp(exp_ / "example.csv"), "");
}

// The example draws through the column sampler: its assertions (NaN looked
// for before None, over the whole level list) and its draw on no levels.
TEST_F(VexoBuild, ExampleLevelsRefusedAsTheColumnSamplerRefusesThem) {
  auto col = [](std::string name, Value levels) {
    records::TrainingColumnInputs in;
    in.name = name;
    in.raw_name = name;
    in.dtype = "float64";
    in.sample_levels = std::move(levels);
    return Value(records::make_training_column(in));
  };
  struct Case {
    Value levels;
    int nrows;
    std::string error;  // empty: written
  };
  const std::vector<Case> cases = {
      {.levels = L({Value(), Value(std::nan(""))}), .nrows = 10, .error = "sample data cannot contain np.nan"},
      {.levels = L({1.0, Value()}), .nrows = 10, .error = "sample data cannot contain None"},
      {.levels = L({}), .nrows = 10, .error = "empty range for randrange() (0,0, 0)"},
      {.levels = L({}), .nrows = 0, .error = ""},
  };
  for (const Case& c : cases) {
    fs::remove(exp_ / "example.csv");
    const auto schema = records::make_training_schema(L({col("x", c.levels), col("y", L({0.0, 1.0}))}),
                                                      Value::dict(), "y", false, Value(), L({""}));
    experiment::write_scoring_schema(*schema, (exp_ / "schema.pickle").string());
    try {
      build_data_sample((exp_ / "schema.pickle").string(), exp_.string(), "example.csv", c.nrows);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(slurp(exp_ / "example.csv"), "x");
    } catch (const AssertionError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_FALSE(fs::exists(exp_ / "example.csv"));
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(c.error.rfind("empty range", 0), 0u);
    }
  }
}

// Without the variable the template folder is found from the running
// program: the test program, in the build directory, finds the build tree's
// (an installed vennel finds <prefix>/share/vennel/vennel_scorer, which
// tests/cli/install_run.sh runs). A "vennel_scorer" folder that another
// user planted in a working directory all can write to is neither run nor
// read, and named by the variable it is refused before anything runs.
TEST(VexoTemplateFolder, FoundBesideTheRunningProgramNeverInTheWorkingDirectory) {
  const vennel_testing::SecondUser other("vennel_tpl_score");
  if (!other) GTEST_SKIP() << "needs root, to make a second local user with useradd";
  const char* env = std::getenv("VENNEL_SCORER_TEMPLATE_DIR");
  const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
  ::unsetenv("VENNEL_SCORER_TEMPLATE_DIR");
  const fs::path cwd = fs::current_path();
  // A shared folder such as /tmp: anyone may write, the sticky bit set.
  const fs::path dir = fs::temp_directory_path() / ("vz_template_lookup_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(other.run(dir.string(),
                      "mkdir -p vennel_scorer/vexo-pipeline && echo \"touch $PWD/ran\" >vennel_scorer/build.sh"),
            0);
  fs::current_path(dir);
  const fs::path built = fs::path(VENNEL_BINARY_DIR) / "templates" / "vennel_scorer";
  EXPECT_TRUE(fs::equivalent(scorer_template_dir(), built)) << scorer_template_dir();
  EXPECT_TRUE(fs::equivalent(checked_scorer_template_dir(), built)) << checked_scorer_template_dir();
  ::setenv("VENNEL_SCORER_TEMPLATE_DIR", (dir / "vennel_scorer").c_str(), 1);
  try {
    checked_scorer_template_dir();
    ADD_FAILURE() << "another user's folder was taken";
  } catch (const OSError& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to user " + std::to_string(other.uid())), std::string::npos)
        << e.what();
  }
  ::setenv("VENNEL_SCORER_TEMPLATE_DIR", "/elsewhere/templates", 1);
  EXPECT_EQ(scorer_template_dir(), "/elsewhere/templates");
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(dir / "ran"));
  fs::remove_all(dir);
  if (saved)
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", saved->c_str(), 1);
  else
    ::unsetenv("VENNEL_SCORER_TEMPLATE_DIR");
}

// The package's scorer of the same model: a frame of several blocks scored
// side by side gives the bits of one thread, and so does a frame of less
// than one block.
class PackageScorerBlocks : public VexoBuild {
 protected:
  // A regression stack of `members` under a mean, three folds.
  ensemble::StackedEnsemble mean_stack(std::vector<std::shared_ptr<models::MainModel>> members) {
    return ensemble::StackedEnsemble({.base_models = std::move(members),
                                      .context = context_,
                                      .meta_model = std::make_shared<ensemble::AverageModel>(context_, 1),
                                      .num_folds = 3,
                                      .seed = 11,
                                      .num_classes = 1,
                                      .target = "y",
                                      .holdout_preds_path = (exp_ / "holdout_preds").string()});
  }
};

TEST_F(PackageScorerBlocks, ManyThreadsGiveTheBitsOfOneThread) {
  for (const std::int64_t classes : {1, 2}) {
    SCOPED_TRACE(classes);
    fit_model(classes);
    // The training frame's types, which the scorer brings rows to.
    model_->dtypes = Value::dict({{"f0", "float32"}, {"f1", "float32"}, {"f2", "float32"}});
    experiment::save_model_file(*model_, (exp_ / "fitted_model.pickle").string());
    write_schema(classes == 2);
    const PackageScorer scorer((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string());
    for (const std::size_t rows : {2 * PackageScorer::kBlockRows + 101, std::size_t{300}}) {
      SCOPED_TRACE(rows);
      std::vector<double> f0, f1, f2;
      std::vector<std::optional<std::string>> note;
      for (std::size_t i = 0; i < rows; ++i) {
        f0.push_back(i % 13 == 0 ? std::nan("") : static_cast<double>(i % 9) - 3.5);
        f1.push_back(static_cast<double>(i % 6) * 0.7);
        f2.push_back(static_cast<double>((i * 7) % 60));
        note.push_back(i % 5 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 3)));
      }
      const fk::Frame X{{"f0", fk::Column::from_vector(f0)},
                        {"f1", fk::Column::from_vector(f1)},
                        {"f2", fk::Column::from_vector(f2)},
                        {"note", fk::Column::from_strings(note)}};
      const ScoredRows one = scorer.score_frame(X, {.threads = 1});
      ASSERT_EQ(one.rows, rows);
      ASSERT_EQ(one.values.size(), rows * one.names.size());
      for (const int threads : {2, 3}) {
        const ScoredRows many = scorer.score_frame(X, {.threads = threads});
        EXPECT_EQ(many.names, one.names);
        ASSERT_EQ(many.values.size(), one.values.size());
        EXPECT_EQ(std::memcmp(many.values.data(), one.values.data(), one.values.size() * sizeof(double)), 0)
            << threads << " threads";
      }
      // Three blocks ran on three copies of the model.
      if (rows > PackageScorer::kBlockRows) {
        EXPECT_EQ(scorer.block_model_copies(), 3u);
      }
    }
  }
}

// A header naming an input twice is refused at every call, also after the
// same scorer read a good header and before it reads that one again; so is
// a row longer than the header.
TEST_F(PackageScorerBlocks, AHeaderNamingAnInputTwiceIsRefusedAtEveryCall) {
  fit_model(1);
  model_->dtypes = Value::dict({{"f0", "float32"}, {"f1", "float32"}, {"f2", "float32"}});
  experiment::save_model_file(*model_, (exp_ / "fitted_model.pickle").string());
  write_schema(false);
  const PackageScorer scorer((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string());
  const std::string good = "f0,f1,f2,note\n1,2,3,a\n", twice = "f0,f1,f0,note\n1,2,3,a\n";
  EXPECT_EQ(scorer.score_csv(good, {}).rows, 1u);
  for (int call = 0; call < 2; ++call) EXPECT_THROW(scorer.score_csv(twice, {}), ValueError) << call;
  EXPECT_EQ(scorer.score_csv(good, {}).rows, 1u);
  EXPECT_THROW(scorer.score_csv(twice, {}), ValueError);
  // Rows one field longer than the header hold no row names: f0 is 1 here.
  try {
    scorer.score_csv("f0,f1,f2,note\n1,2,3,4,a\n", {});
    FAIL() << "a row longer than the header";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Too many fields on line 2"), std::string::npos) << e.what();
  }
}

// Under the package's settings a stacked ensemble whose fold models are of
// no XGBoost family (FTRL here) scores in this process: a row, and a frame
// of several blocks on copies of the model, as the ensemble predicted when
// it was fitted, with no worker program to hand anything to.
TEST_F(PackageScorerBlocks, PackageSettingsScoreAnEnsembleOfAnyFamilyInThisProcess) {
  Settings s{{"xgb_in_subprocess", false},
             {"use_dummy_pool_final_training", true},
             {"use_dummy_pool_final_predict", false},
             {"use_dummy_pool_final_munging", false}};
  // The program's tasks and model families, as the package's module installs them.
  install_engine_wiring();
  const std::size_t n = 2 * PackageScorer::kBlockRows + 101;
  std::vector<double> f0, f1, f2, y;
  for (std::size_t i = 0; i < n; ++i) {
    f0.push_back(static_cast<double>(i % 9) - 4.0);
    f1.push_back(static_cast<double>(i % 6) * 0.7);
    f2.push_back(static_cast<double>((i * 7) % 60));
    y.push_back(2 * f0.back() + f1.back() - f2.back() / 10);
  }
  const fk::Frame X{{"f0", fk::Column::from_vector(f0)},
                    {"f1", fk::Column::from_vector(f1)},
                    {"f2", fk::Column::from_vector(f2)}};
  fk::Frame train = X.rows(fk::Slice{.start = 0, .stop = 240});
  std::vector<std::shared_ptr<models::MainModel>> members;
  for (std::int64_t m = 0; m < 2; ++m)
    members.push_back(models::make_model("FTRLModel", context_, std::nullopt, std::nullopt,
                                         ValueMap{{"n_gpus", 0}, {"num_classes", 1}, {"nepochs", 2 + m}}));
  ensemble::StackedEnsemble e = mean_stack(members);
  e.fit(train, fk::NdArray::from_vector(std::vector<double>(y.begin(), y.begin() + 240)));
  const fk::NdArray want = e.predict(&X);
  e.save((exp_ / "fitted_model.pickle").string());
  write_schema(false);

  use_package_settings();
  pools::set_worker_program("/nonexistent/vennel");
  struct Restore {
    ~Restore() { pools::set_worker_program({}); }
  } restore;
  const PackageScorer scorer((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string());
  const fk::Frame with_note = fk::cbind(
      {X, fk::Frame{{"note", fk::Column::from_strings(std::vector<std::optional<std::string>>(n))}}});
  const ScoredRows row = scorer.score_frame(with_note.rows(fk::Slice{.start = 7, .stop = 8}), {.threads = 1});
  ASSERT_EQ(row.values.size(), 1u);
  EXPECT_NEAR(row.values[0], want.get(7), 1e-5);
  const ScoredRows all = scorer.score_frame(with_note, {.threads = 3});
  ASSERT_EQ(all.values.size(), n);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(all.values[i], want.get(i), 1e-5) << "row " << i;
  EXPECT_EQ(scorer.block_model_copies(), 3u);
}

// The package's settings turn the transformers' attribute files off unless
// the host has said how it wants them: QUIETFUNNEL's own value, or
// DEBUGTRANS (keep the files), stays as the host set it.
TEST(PackageSettings, TurnTheAttributeFilesOffUnlessTheHostChose) {
  models::testing::load_settings();
  struct Env {
    const char* quiet;
    const char* debug;
    const char* want_quiet;  // nullptr: QUIETFUNNEL absent afterwards
  };
  const Env cases[] = {
      {.quiet = nullptr, .debug = nullptr, .want_quiet = "1"},
      {.quiet = "", .debug = nullptr, .want_quiet = ""},
      {.quiet = nullptr, .debug = "", .want_quiet = nullptr},
      {.quiet = "0", .debug = "1", .want_quiet = "0"},
  };
  for (const Env& c : cases) {
    ::unsetenv("QUIETFUNNEL");
    ::unsetenv("DEBUGTRANS");
    if (c.quiet) ::setenv("QUIETFUNNEL", c.quiet, 1);
    if (c.debug) ::setenv("DEBUGTRANS", c.debug, 1);
    use_package_settings();
    const char* got = std::getenv("QUIETFUNNEL");
    if (c.want_quiet) {
      ASSERT_NE(got, nullptr) << "quiet " << (c.quiet ? c.quiet : "(unset)");
      EXPECT_STREQ(got, c.want_quiet);
    } else {
      EXPECT_EQ(got, nullptr);
    }
  }
  ::unsetenv("QUIETFUNNEL");
  ::unsetenv("DEBUGTRANS");
}

// A fold model's feature pipeline of one of two kinds, fitted on its fold's
// rows: "A" makes a_f0 and s, "B" makes s (another value) and b_f2; s is
// centred on the mean of f1 over the rows the pipeline was fitted on, so
// that every fold model makes it differently.
class CentringPipeline final : public models::FeaturePipeline {
 public:
  CentringPipeline(std::string kind, std::optional<double> mean) : kind_(std::move(kind)), mean_(mean) {}
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y, ValueMap& kw) override {
    const std::vector<double> v = fk::to_matrix<double>(X.select({"f1"}));
    double sum = 0;
    for (const double d : v) sum += d;
    mean_ = sum / static_cast<double>(v.size());
    return {transform(X, kw), y};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap&) override {
    const std::vector<double> v = fk::to_matrix<double>(X.select({"f0", "f1", "f2"}));
    std::vector<double> first, s, last;
    for (std::size_t i = 0; i < X.nrows(); ++i) {
      first.push_back(2 * v[3 * i]);
      s.push_back(v[3 * i + 1] - *mean_ + (kind_ == "A" ? 0.0 : 100.0));
      last.push_back(v[3 * i + 2] / 10);
    }
    if (kind_ == "A") return fk::Frame{{"a_f0", fk::Column::from_vector(first)}, {"s", fk::Column::from_vector(s)}};
    return fk::Frame{{"s", fk::Column::from_vector(s)}, {"b_f2", fk::Column::from_vector(last)}};
  }
  std::vector<std::string> original_features() const override { return {"f0", "f1", "f2"}; }
  std::vector<std::string> transformed_features() const override {
    return kind_ == "A" ? std::vector<std::string>{"a_f0", "s"} : std::vector<std::string>{"s", "b_f2"};
  }
  std::string to_bytes() const override { return mean_ ? kind_ + ":" + core::py_repr(Value(*mean_)) : kind_; }

 private:
  std::string kind_;
  std::optional<double> mean_;
};

// The example of a stacked ensemble's package runs its rows through the
// fold models' feature pipelines: each feature once, as the first fold
// model that makes it makes it (fold 0 of the first base model making it).
TEST_F(PackageScorerBlocks, AnEnsembleTransformsThroughItsFirstFoldModelsPipelines) {
  Settings s{{"xgb_in_subprocess", false},
             {"use_dummy_pool_final_training", true},
             {"use_dummy_pool_final_predict", true},
             {"use_dummy_pool_final_munging", true}};
  install_engine_wiring();
  models::set_pipeline_loader([](const std::string& bytes) -> std::shared_ptr<models::FeaturePipeline> {
    const std::size_t colon = bytes.find(':');
    return std::make_shared<CentringPipeline>(
        bytes.substr(0, colon),
        colon == std::string::npos ? std::nullopt : std::optional<double>(std::stod(bytes.substr(colon + 1))));
  });
  struct Restore {
    ~Restore() { experiment::install_pipeline_loader(); }
  } restore;
  std::vector<double> f0, f1, f2, y;
  for (int i = 0; i < 240; ++i) {
    f0.push_back((i % 9) - 4.0);
    f1.push_back((i * 13 % 17) * 0.7);
    f2.push_back((i * 7) % 60);
    y.push_back(2 * f0.back() + f1.back() - f2.back() / 10);
  }
  const fk::Frame X{{"f0", fk::Column::from_vector(f0)},
                    {"f1", fk::Column::from_vector(f1)},
                    {"f2", fk::Column::from_vector(f2)}};
  std::vector<std::shared_ptr<models::MainModel>> members;
  for (const char* kind : {"A", "B"}) {
    members.push_back(models::make_model("FTRLModel", context_, std::nullopt, std::nullopt,
                                         ValueMap{{"n_gpus", 0}, {"num_classes", 1}, {"nepochs", 2}}));
    members.back()->unfitted_pipeline_bytes = kind;
  }
  ensemble::StackedEnsemble e = mean_stack(members);
  fk::Frame train = X;  // the fit adds its target column to the frame it is given
  e.fit(train, fk::NdArray::from_vector(y));
  e.save((exp_ / "fitted_model.pickle").string());
  // The schema holds the target's record: no input of the scorer.
  write_schema(false);

  // What each fold model's own pipeline makes of the rows.
  const auto made = [&](std::int64_t fold, std::int64_t model) {
    for (const auto& [key, bytes] : e.base_models->fitted_cv_models_pickled_bytes)
      if (key.fold == fold && key.model == model) {
        const fs::path p = exp_ / "fold_model.bin";
        put(p, bytes);
        const auto m = experiment::load_model_file(p.string(), context_);
        ValueMap kw;
        return models::load_pipeline(*m->fitted_pipeline_bytes)->transform(X, kw);
      }
    ADD_FAILURE() << "no fold model " << fold << ", " << model;
    return fk::Frame{};
  };
  const fk::Frame a0 = made(0, 0), b0 = made(0, 1), a1 = made(1, 0);
  ASSERT_NE(fk::to_matrix<double>(a0.select({"s"})), fk::to_matrix<double>(a1.select({"s"})));

  use_package_settings();
  const PackageScorer scorer((exp_ / "fitted_model.pickle").string(), (exp_ / "schema.pickle").string());
  std::vector<std::string> inputs;
  for (const auto& c : scorer.inputs()) inputs.push_back(c.name);
  EXPECT_EQ(inputs, (std::vector<std::string>{"f0", "f1", "f2", "note"}));
  const fk::Frame rows = fk::cbind(
      {X, fk::Frame{{"note", fk::Column::from_strings(std::vector<std::optional<std::string>>(240))}}});
  const ScoredRows t = scorer.transform_frame(rows);
  EXPECT_EQ(t.names, (std::vector<std::string>{"a_f0", "s", "b_f2"}));
  EXPECT_EQ(t.names, scorer.transformed_features());
  ASSERT_EQ(t.rows, 240u);
  const std::vector<double> want = fk::to_matrix<double>(fk::cbind({a0, b0.select({"b_f2"})}));
  EXPECT_EQ(t.values, want);
  // A CSV row goes the same way.
  const ScoredRows one = scorer.transform_csv("f0,f1,f2,note\n" + core::py_str(Value(f0[5])) + "," +
                                              core::py_str(Value(f1[5])) + "," + core::py_str(Value(f2[5])) +
                                              ",x\n");
  ASSERT_EQ(one.rows, 1u);
  EXPECT_EQ(one.values, std::vector<double>(want.begin() + 15, want.begin() + 18));
}

}  // namespace
}  // namespace vennelcore::scoring
