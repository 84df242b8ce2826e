// The scoring package build around its build script: the script's contract
// (arguments, working folder, output), what a failing, silent or slow script
// leaves, forced and unforced rebuilds, and the inputs the build refuses.
// The template folder here is a small one of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/outputs/scoring_schema.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/scoring_test_files.h"
#include "vennelcore/system/second_user.h"

namespace vennelcore::scoring {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;

class PackageBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    models::testing::load_settings();
    base_ = models::testing::scratch_dir() / ("package_" + std::to_string(counter_++));
    exp_ = base_ / "vennel_experiment_t";
    templates_ = base_ / "templates";
    fs::create_directories(exp_);
    put(exp_ / "fitted_model.pickle", "model");
    write_schema("y");
    // Every template names its placeholders, so a fill that misses one fails.
    const fs::path src = templates_ / "scoring-pipeline";
    put(src / "scoring.thrift", "$$module_hash $$score_type\n$$row_struct_doc\n$$row_struct\n");
    put(src / "requirements.txt", "$$framekit_wheel $$vennel_wheel $$xgboost_wheel\n");
    put(src / "environment.yml", "$$vennel_wheel\n");
    put(src / "example.py",
        "$$module_name\n$$record_format\n$$score_samples\n$$score_batch_samples\n$$score_pred_contribs_samples\n"
        "$$score_batch_pred_contribs_samples\n$$transform_batch_samples\n");
    put(src / "http_server.py", "$$module_name $$module_hash\n$$destructure_matrix\n$$json_row\n");
    put(src / "tcp_server.py", "$$module_name $$module_hash\n$$destructure_row\n$$destructure_rows\n");
    put(src / "setup.py", "$$module_name\n");
    put(src / "example_client.py", "$$record_format\n$$score_samples\n$$score_batch_samples\n");
    put(src / "run_http_client.sh", "$$record_format\n$$score_samples\n$$score_batch_samples\n");
    put(src / "vennel-0.1-cp311.whl", "");
    put(src / "framekit-0.1-py3.WHL", "");
    fs::create_directories(src / "vennelx.whl");
    script(
        "printf '%s\\n' \"$@\" >args.txt; pwd >pwd.txt; zip -q scorer.zip args.txt; printf 'one\\r\\ntwo\\n'\n");
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", templates_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VENNEL_SCORER_TEMPLATE_DIR"); }

  void script(const std::string& body) { put(templates_ / "build.sh", "set -e\n" + body); }

  // Columns x and y of two levels each; `target` names the target.
  void write_schema(const std::string& target) const {
    records::TrainingColumnInputs x;
    x.name = x.raw_name = "x";
    x.dtype = "float64";
    x.min = Value(0.5);
    x.max = Value(2.0);
    x.sample_levels = Value::list({Value(0.5), Value(2.0)});
    records::TrainingColumnInputs y = x;
    y.name = y.raw_name = "y";
    const auto schema = records::make_training_schema(
        Value::list({Value(records::make_training_column(x)), Value(records::make_training_column(y))}),
        Value::dict(), target, false, Value(), Value::list({Value("")}));
    experiment::write_scoring_schema(*schema, (exp_ / "schema.pickle").string());
  }

  BuildScoringPipelineArgs args(bool force = false) const {
    return {.unfitted_pipeline_path = "vennel_experiment_t/unfitted.pickle",
            .fitted_model_path = "vennel_experiment_t/fitted_model.pickle",
            .num_classes = 1,
            .force = force,
            .tmp_dir_base = base_.string(),
            .experiment_id = "t"};
  }

  static inline int counter_ = 0;
  fs::path base_, exp_, templates_;
};

TEST_F(PackageBuild, RunsTheScriptInThePackageFolderAndReturnsTheArchive) {
  // A user's usual umask: the script's archive would be readable by all.
  const mode_t umask_before = ::umask(022);
  const auto zip = build_scoring_pipeline(args());
  ::umask(umask_before);
  ASSERT_TRUE(zip);
  EXPECT_EQ(*zip, "vennel_experiment_t/scoring_pipeline/scorer.zip");
  const fs::path pkg = exp_ / "scoring_pipeline";
  // The script runs in the package folder while it is built: a sibling, put in place afterwards.
  EXPECT_EQ(slurp(pkg / "pwd.txt").rfind((exp_ / "scoring_pipeline.tmp-").string(), 0), 0U)
      << slurp(pkg / "pwd.txt");
  // Eight parameters; no summary gives an empty sixth.
  EXPECT_EQ(slurp(pkg / "args.txt"), templates_.string() + "\n" + (exp_ / "unfitted.pickle").string() + "\n" +
                                         (exp_ / "fitted_model.pickle").string() + "\n" +
                                         (exp_ / "schema.pickle").string() + "\n" +
                                         (exp_ / "config_overrides.pickle").string() +
                                         "\n\nscoring_vennel_experiment_t\n" + python_executable() + "\n");
  // The archive holds the model: its owner's alone, and so is a copy of it.
  EXPECT_EQ(fs::status(pkg / "scorer.zip").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const fs::path mod = pkg / "scoring-pipeline";
  // Wheels by prefix: the capital ".WHL" counts, a folder does not, no "qiro4gpu" wheel gives None.
  EXPECT_EQ(slurp(mod / "requirements.txt"), "framekit-0.1-py3.WHL vennel-0.1-cp311.whl None\n");
  EXPECT_EQ(slurp(mod / "setup.py"), "scoring_vennel_experiment_t\n");
  EXPECT_NE(slurp(mod / "scoring.thrift")
                .find("vennel_experiment_t list<double>\n * @param x, x\n    1: optional double x,"),
            std::string::npos);
  // The target's record is no input: the row struct has no field of it.
  EXPECT_EQ(slurp(mod / "scoring.thrift").find("@param y"), std::string::npos) << slurp(mod / "scoring.thrift");
  // The schema keeps the target, so the transform example draws its values.
  EXPECT_NE(slurp(mod / "example.py").find("df['y'] = pd.Series(["), std::string::npos);
  // Nothing but the package folder is left beside the model.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(exp_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".scoring_pipeline.lock", "fitted_model.pickle", "schema.pickle",
                                            "scoring_pipeline"}));
}

// The transform example draws the target's values from the first schema
// column named as the target: a schema without one ends the build there.
TEST_F(PackageBuild, ASchemaWithoutItsTargetColumnEndsTheBuildAtTheExample) {
  write_schema("z");
  try {
    build_scoring_pipeline(args());
    ADD_FAILURE() << "a schema without its target column built a package";
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "list index out of range");
  }
  EXPECT_FALSE(fs::exists(exp_ / "scoring_pipeline" / "scorer.zip"));
}

TEST_F(PackageBuild, LogsEachStepInOrderAndWarnsBeforeReplacingAPackage) {
  ASSERT_TRUE(build_scoring_pipeline(args()));
  static int n = 0;
  auto logger = logging::get_logger("package_build_test_" + std::to_string(n++));
  logger->set_level(logging::log_levels::DEBUG);
  logger->propagate = false;
  auto seen = std::make_shared<testing::InfoLines>();
  logger->add_handler(seen);
  auto a = args(true);
  a.logger = logger;
  ASSERT_TRUE(build_scoring_pipeline(a));
  ASSERT_FALSE(seen->lines.empty());
  // The completion line carries the elapsed time; every other line is fixed.
  EXPECT_EQ(seen->lines.back().rfind("Scoring wheel build completed successfully in ", 0), 0U)
      << seen->lines.back();
  seen->lines.pop_back();
  const std::vector<std::string> expected = {
      "Creating scoring pipeline named scoring_vennel_experiment_t",
      "Scoring pipeline already exists at " + fs::absolute(exp_ / "scoring_pipeline").string(),
      "Clobbering existing scoring pipeline...",
      "Scorer templates from " + templates_.string(),
      "Creating thrift IDL...",
      "Collecting wheels...",
      "Writing requirements.txt...",
      "Writing environment.yml...",
      "Writing example.py...",
      "Writing http_server.py...",
      "Writing tcp_server.py...",
      "Writing setup.py...",
      "Writing example_client.py",
      "Writing run_http_client.sh",
      "Building scoring wheel...",
  };
  EXPECT_EQ(seen->lines, expected);
}

// No logger: the lines go to the experiment's log in the data directory. No
// base: the paths and the result are the data directory's. An empty summary
// path is refused as an empty path.
TEST_F(PackageBuild, WithoutLoggerOrBaseTheDataDirectoryServes) {
  const fs::path data = models::testing::scratch_dir();
  const std::string sub = base_.filename().string() + "/";
  BuildScoringPipelineArgs a = args();
  a.tmp_dir_base.reset();
  a.unfitted_pipeline_path = sub + a.unfitted_pipeline_path;
  a.fitted_model_path = sub + a.fitted_model_path;
  a.experiment_id = "package_build_logged";
  const fs::path log = data / "vennel_experiment_package_build_logged.log";
  fs::remove(log);
  const auto zip = build_scoring_pipeline(a);
  ASSERT_TRUE(zip);
  EXPECT_EQ(*zip, sub + "vennel_experiment_t/scoring_pipeline/scorer.zip");
  const std::string text = slurp(log);
  EXPECT_NE(text.find("Creating scoring pipeline named scoring_vennel_experiment_package_build_logged"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Scoring wheel build completed successfully in "), std::string::npos) << text;

  a.summary_path = "";
  a.force = true;
  try {
    build_scoring_pipeline(a);
    ADD_FAILURE() << "an empty summary path was taken";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "get_absolute_path p is empty");
  }
}

TEST_F(PackageBuild, AFailedScriptKeepsTheOldPackageAndNamesItsOutput) {
  ASSERT_TRUE(build_scoring_pipeline(args()));
  const fs::path zip = exp_ / "scoring_pipeline" / "scorer.zip";
  const std::string before = slurp(zip);
  EXPECT_FALSE(build_scoring_pipeline(args()));  // kept without force

  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {.script = "printf 'done\\n'; exit 2\n", .message = "Scoring module wheel build failed: b'done\\n'"},
      {.script = "exit 1\n", .message = "Scoring module wheel build failed: b''"},
      {.script = "printf \"it's \\\\ \\x01\"; exit 3\n",
       .message = "Scoring module wheel build failed: b\"it's \\\\ \\x01\""},
      {.script = "echo fine\n",
       .message = "Scoring module wheel build ended with status 0 but left no scorer.zip"},
  };
  for (const Case& c : cases) {
    script(c.script);
    try {
      build_scoring_pipeline(args(true));
      ADD_FAILURE() << c.script;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(slurp(zip), before) << c.script;
  }
  script("sleep 30\n");
  auto slow = args(true);
  slow.build_timeout = 1;
  try {
    build_scoring_pipeline(slow);
    ADD_FAILURE() << "no time-out";
  } catch (const TimeoutError& e) {
    // The command and the limit, as the caller needs them to find the script.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "The wheel build command ['bash', 'build.sh', '" + templates_.string(), 0),
              0U)
        << e.what();
    EXPECT_TRUE(std::string(e.what()).ends_with("'] did not end within 1 seconds")) << e.what();
  }
  EXPECT_EQ(slurp(zip), before);
  std::size_t siblings = 0;
  for (const auto& e : fs::directory_iterator(exp_))
    siblings += e.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(siblings, 0U);
}

TEST_F(PackageBuild, RefusesBadIdsTemplateFoldersAndModelsOutsideTheBase) {
  auto a = args();
  a.experiment_id.reset();
  EXPECT_THROW(build_scoring_pipeline(a), ValueError);
  for (const char* id : {"../x", "a b", "..", "x/y", ""}) {
    a.experiment_id = id;
    EXPECT_THROW(build_scoring_pipeline(a), ValueError) << id;
  }
  for (const char* dir : {"", "relative/templates"}) {
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", dir, 1);
    try {
      build_scoring_pipeline(args());
      ADD_FAILURE() << dir;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find("must be an absolute path"), std::string::npos) << e.what();
    }
  }
  ::setenv("VENNEL_SCORER_TEMPLATE_DIR", templates_.c_str(), 1);
  a = args();
  a.fitted_model_path = "../outside/fitted_model.pickle";
  EXPECT_THROW(build_scoring_pipeline(a), ValueError);
  EXPECT_FALSE(fs::exists(exp_ / "scoring_pipeline"));
}

// A build script another user owns, or one others can write to, is not
// run: the build is refused naming it, before the package folder is made;
// the same folder made safe again builds.
TEST_F(PackageBuild, AScriptAnotherUserCanChangeIsRefusedBeforeItRuns) {
  const vennel_testing::SecondUser other("vennel_tpl_pkg");
  if (!other) GTEST_SKIP() << "needs root, to make a second local user with useradd";
  const fs::path script_path = templates_ / "build.sh";
  script("touch '" + (base_ / "ran").string() + "'; printf x >a.txt; zip -q scorer.zip a.txt\n");
  ASSERT_EQ(::chown(script_path.c_str(), other.uid(), other.gid()), 0);
  const std::string refused = "refusing the template folder " + templates_.string() + ": ";
  const auto refuses = [&](const std::string& why) {
    try {
      build_scoring_pipeline(args());
      ADD_FAILURE() << "built";
    } catch (const OSError& e) {
      EXPECT_EQ(std::string(e.what()), refused + why);
    }
    EXPECT_FALSE(fs::exists(base_ / "ran"));
    EXPECT_FALSE(fs::exists(exp_ / "scoring_pipeline"));
  };
  refuses(script_path.string() + " belongs to user " + std::to_string(other.uid()) +
          ", not to the user running this program (0) or root");
  ASSERT_EQ(::chown(script_path.c_str(), 0, 0), 0);
  fs::permissions(script_path, fs::perms::others_write, fs::perm_options::add);
  refuses("others can write to " + script_path.string() + " (mode 646)");
  fs::permissions(script_path, fs::perms::others_write, fs::perm_options::remove);
  EXPECT_TRUE(build_scoring_pipeline(args()));
  EXPECT_TRUE(fs::exists(base_ / "ran"));
}

}  // namespace
}  // namespace vennelcore::scoring
