// The interpretation scoring package around its build script: the steps in
// their log order, the script's arguments, the K-LIME pipeline's column
// order in the Thrift row, the merge of the experiment's archive, and the
// logger the build makes for itself when given none. The template folder,
// the K-LIME archive and the experiment's archive are small ones of the
// test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/scoring/lumex_package.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/schema.h"
#include "vennelcore/scoring/scoring_test_files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/system/command.h"

namespace vennelcore::scoring {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;

void zip_of(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(p.parent_path());
  storage::ZipWriter zip(p);
  for (const auto& [n, d] : entries) zip.add_bytes(n, d);
  zip.close();
}

class LumexPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    models::testing::load_settings();
    base_ = models::testing::scratch_dir() / ("lumex_package_" + std::to_string(counter_++));
    lumex_ = base_ / "lumex_run.1";
    templates_ = base_ / "templates";
    put(lumex_ / "train.csv", "a,b,y\n1,x,0\n2,y,1\n3,x,0\n");
    zip_of(lumex_ / "klime_vexo.zip", {{"model.ini", "[columns]\nb\na\nmodel_pred\n"}});
    zip_of(base_ / "vennel_experiment_e" / "scoring_pipeline" / "scorer.zip",
           {{"scoring-pipeline/", ""}, {"scoring-pipeline/x.py", "x"}});
    const fs::path src = templates_ / "scoring-pipeline-lumex";
    put(src / "scoring.thrift", "$$module_hash $$score_type\n$$row_struct_doc\n$$row_struct\n");
    put(src / "requirements.txt", "$$framekit_wheel $$vennel_wheel $$xgboost_wheel\n");
    put(src / "environment.yml", "$$vennel_wheel\n");
    put(src / "example.py",
        "$$module_name\n$$record_format\n$$score_samples\n$$bin_samples\n$$score_batch_samples\n");
    put(src / "example_shapley.py", "$$module_name\n$$record_format\n$$lumexdf_samples\n");
    put(src / "http_server.py", "$$module_name $$module_hash\n$$destructure_matrix\n$$json_row\n");
    put(src / "tcp_server.py", "$$module_name $$module_hash\n$$destructure_row\n$$destructure_rows\n");
    put(src / "setup.py", "$$module_name\n");
    put(src / "example_client.py",
        "$$record_format\n$$score_samples\n$$bin_samples\n$$score_batch_samples\n");
    put(src / "run_http_client.sh", "$$record_format\n$$score_samples\n$$score_batch_samples\n");
    put(src / "qiro4gpu-1.0.whl", "");
    put(templates_ / "build_lumex.sh",
        "set -e\nprintf '%s\\n' \"$@\" >args.txt; zip -q scorer.zip args.txt; printf 'built\\r\\n\\nok'\n");
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", templates_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VENNEL_SCORER_TEMPLATE_DIR"); }

  BuildLumexPackageArgs args() const {
    return {.lumex_path = lumex_.string(),
            .vaz_model_path = "vennel_experiment_e",
            .use_raw_features = false,
            .classes = 2,
            .orig_dt_path = (lumex_ / "train.csv").string(),
            .target = "y",
            .force = true,
            .tmp_dir_base = base_.string()};
  }

  // Gives `a` a logger of its own at `level`; the returned handler keeps its
  // INFO and higher lines.
  static std::shared_ptr<testing::InfoLines> watch(BuildLumexPackageArgs& a, int level) {
    auto logger = logging::get_logger("lumex_package_test_" + std::to_string(loggers_++));
    logger->set_level(level);
    logger->propagate = false;
    auto seen = std::make_shared<testing::InfoLines>();
    logger->add_handler(seen);
    a.logger = logging::LoggerArg(logger);
    return seen;
  }

  static inline int counter_ = 0, loggers_ = 0;
  fs::path base_, lumex_, templates_;
};

TEST_F(LumexPackage, BuildsEachFileInOrderAndMergesTheExperimentsArchive) {
  auto a = args();
  const auto seen = watch(a, logging::log_levels::DEBUG);
  const auto zip = build_lumex_scoring_package(a);
  ASSERT_TRUE(zip);
  EXPECT_EQ(*zip, "lumex_run.1/scoring_pipeline_lumex/scorer.zip");

  // The build's own lines, in order (the schema capture may log between them).
  const std::vector<std::string> expected = {"Creating LUMEX scoring package named scoring_lumex_run_1",
                                             "Building scoring wheel...",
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
                                             "built",
                                             "",
                                             "ok",
                                             "LUMEX scoring wheel build completed successfully.",
                                             "Merging LUMEX scoring package with VAZ scoring package"};
  auto at = seen->lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, seen->lines.end(), line);
    ASSERT_NE(at, seen->lines.end()) << "missing or out of order: '" << line << "'";
    ++at;
  }
  const auto shapley = std::find(seen->lines.begin(), seen->lines.end(), "Writing example_shapley.py...");
  EXPECT_EQ(shapley, seen->lines.end());  // only with raw features

  const fs::path pkg = lumex_ / "scoring_pipeline_lumex";
  const fs::path mod = pkg / "scoring-pipeline-lumex";
  // Eight script arguments, the two flags as lower-case text.
  EXPECT_EQ(slurp(pkg / "args.txt"),
            templates_.string() + "\n" + (lumex_ / "schema.pickle").string() + "\n" +
                (base_ / "vennel_experiment_e" / "config_overrides.pickle").string() + "\n" +
                (lumex_ / "klime_vexo.zip").string() + "\nscoring_lumex_run_1\n" + python_executable() +
                "\nfalse\ntrue\n");
  // The Thrift row follows the K-LIME pipeline's column order, not the frame's.
  const std::string thrift = slurp(mod / "scoring.thrift");
  EXPECT_NE(thrift.find(" * @param b, b\n * @param a, a\n    1: optional string b,\n    2: optional "),
            std::string::npos)
      << thrift;
  EXPECT_EQ(slurp(mod / "requirements.txt"), "None None qiro4gpu-1.0.whl\n");
  const std::string example = slurp(mod / "example.py");
  EXPECT_NE(example.find("print(lumex_scorer.score_reason_codes(["), std::string::npos);
  EXPECT_NE(example.find("print(lumex_scorer.quantile_bin_row(["), std::string::npos);
  EXPECT_NE(slurp(mod / "run_http_client.sh").find("\"method\": \"score_reason_codes\""), std::string::npos);
  EXPECT_FALSE(fs::exists(mod / "example_shapley.py"));
  const auto list = system::run_command({"/usr/bin/unzip", "-Z1", (pkg / "scorer.zip").string()});
  ASSERT_TRUE(list.ok()) << list.err;
  EXPECT_EQ(list.out, "args.txt\nscoring-pipeline/\nscoring-pipeline/x.py\n");
}

TEST_F(LumexPackage, WithoutALoggerTheBuildLogsToTheInterpretationsExperimentLogger) {
  auto a = args();
  static int n = 0;
  const std::string id = "lumex_package_log_" + std::to_string(n++);
  a.experiment_id = id;
  a.vaz_model_path.clear();
  a.target.reset();
  const mode_t umask_before = ::umask(022);
  const auto built = build_lumex_scoring_package(a);
  ::umask(umask_before);
  ASSERT_TRUE(built);
  // The script's own archive, nothing merged into it: the owner's alone.
  EXPECT_EQ(fs::status(lumex_ / "scoring_pipeline_lumex" / "scorer.zip").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // No target given: the schema's target is none, and no column is taken for it.
  const Value stored = storage::load_obj<Value>((lumex_ / "schema.pickle").string());
  EXPECT_TRUE(stored.as_dict().at(Value("target")).is_null());
  EXPECT_TRUE(read_training_schema((lumex_ / "schema.pickle").string()).targets.empty());
  // The id's log file in the data directory holds the build's lines.
  const fs::path log =
      fs::path(config::config().get_string("data_directory")) / ("vennel_experiment_" + id + ".log");
  const std::string text = slurp(log);
  EXPECT_NE(text.find("Creating LUMEX scoring package named scoring_lumex_run_1"), std::string::npos) << log;
  EXPECT_NE(text.find("LUMEX scoring wheel build completed successfully."), std::string::npos);
  EXPECT_EQ(text.find("Merging LUMEX"), std::string::npos);  // no experiment to merge
}

TEST_F(LumexPackage, WithoutABaseTheResultIsRelativeToTheDataDirectory) {
  auto a = args();
  a.tmp_dir_base.reset();
  a.vaz_model_path.clear();
  a.logger = logging::LoggerArg::discard();
  const auto zip = build_lumex_scoring_package(a);
  ASSERT_TRUE(zip);
  EXPECT_EQ(*zip, base_.filename().string() + "/lumex_run.1/scoring_pipeline_lumex/scorer.zip");
}

// An interpretation directory outside the base is built there; its result
// climbs out of the base.
TEST_F(LumexPackage, AnInterpretationOutsideTheBaseGivesAPathThatClimbs) {
  auto a = args();
  a.tmp_dir_base = (base_ / "other").string();
  a.vaz_model_path.clear();
  a.logger = logging::LoggerArg::discard();
  const auto zip = build_lumex_scoring_package(a);
  ASSERT_TRUE(zip);
  EXPECT_EQ(*zip, "../lumex_run.1/scoring_pipeline_lumex/scorer.zip");
  EXPECT_TRUE(fs::exists(lumex_ / "scoring_pipeline_lumex" / "scorer.zip"));
}

// An experiment without its scoring package: the merge fails on the missing
// archive, after its line, whether or not a K-LIME module was built.
TEST_F(LumexPackage, AMissingExperimentArchiveFailsTheMerge) {
  fs::remove(base_ / "vennel_experiment_e" / "scoring_pipeline" / "scorer.zip");
  // The forced builds fail: the earlier package stays as it was.
  const fs::path pkg = lumex_ / "scoring_pipeline_lumex";
  zip_of(pkg / "scorer.zip", {{"old.txt", "an earlier build's"}});
  for (const int classes : {2, 3}) {
    auto a = args();
    const auto seen = watch(a, logging::log_levels::INFO);
    a.classes = classes;
    EXPECT_THROW(build_lumex_scoring_package(a), ValueError) << classes;
    ASSERT_FALSE(seen->lines.empty()) << classes;
    EXPECT_EQ(seen->lines.back(), "Merging LUMEX scoring package with VAZ scoring package") << classes;
    const auto list = system::run_command({"/usr/bin/unzip", "-Z1", (pkg / "scorer.zip").string()});
    EXPECT_EQ(list.out, "old.txt\n") << classes;
  }
}

// A script that ends with status 0 but leaves no archive has built
// nothing: the build fails naming the missing archive, before the
// completion line, and the earlier package stays.
TEST_F(LumexPackage, AScriptThatLeavesNoArchiveFailsTheBuild) {
  put(templates_ / "build_lumex.sh", "printf 'no archive\\n'\n");
  const fs::path pkg = lumex_ / "scoring_pipeline_lumex";
  zip_of(pkg / "scorer.zip", {{"old.txt", "an earlier build's"}});
  for (const bool merge : {false, true}) {
    auto a = args();
    if (!merge) a.vaz_model_path.clear();
    const auto seen = watch(a, logging::log_levels::INFO);
    try {
      build_lumex_scoring_package(a);
      ADD_FAILURE() << merge;
    } catch (const RuntimeError& e) {
      EXPECT_STREQ(e.what(), "Scoring module wheel build ended with status 0 but left no scorer.zip") << merge;
    }
    for (const auto& line : seen->lines) {
      EXPECT_NE(line, "LUMEX scoring wheel build completed successfully.") << merge;
      EXPECT_NE(line, "Merging LUMEX scoring package with VAZ scoring package") << merge;
    }
    const auto list = system::run_command({"/usr/bin/unzip", "-Z1", (pkg / "scorer.zip").string()});
    EXPECT_EQ(list.out, "old.txt\n") << merge;
  }
}

// An existing package folder, whatever it holds (here the two empty folders
// of a build above two classes), is a package: without force the build
// stops at one warning, leaves it and returns none.
TEST_F(LumexPackage, AnExistingPackageFolderIsKeptWithoutForce) {
  const fs::path pkg = lumex_ / "scoring_pipeline_lumex";
  fs::create_directories(pkg / "scoring-pipeline-lumex");
  auto a = args();
  a.force = false;
  const auto seen = watch(a, logging::log_levels::DEBUG);
  EXPECT_FALSE(build_lumex_scoring_package(a));
  EXPECT_EQ(seen->lines, std::vector<std::string>{"LUMEX Scoring package already exists"});
  EXPECT_TRUE(fs::is_empty(pkg / "scoring-pipeline-lumex"));
  EXPECT_FALSE(fs::exists(lumex_ / "schema.pickle"));
  // A build leaves nothing of its own in the interpretation's directory but
  // the package folder and the schema.
  fs::remove_all(pkg);
  a.force = true;
  ASSERT_TRUE(build_lumex_scoring_package(a));
  for (const auto& e : fs::directory_iterator(lumex_))
    EXPECT_NE(e.path().filename().string().rfind(".scoring_pipeline_lumex", 0), 0u) << e.path();
}

// A forced build of more than two classes with no experiment to merge
// removes the earlier package and leaves the two empty folders; the result
// names the archive's place all the same.
TEST_F(LumexPackage, AForcedBuildAboveTwoClassesRemovesTheEarlierPackage) {
  const fs::path pkg = lumex_ / "scoring_pipeline_lumex";
  zip_of(pkg / "scorer.zip", {{"old.txt", "an earlier build's"}});
  put(pkg / "scoring-pipeline-lumex" / "scoring.thrift", "old");
  auto a = args();
  const auto seen = watch(a, logging::log_levels::INFO);
  a.classes = 3;
  a.vaz_model_path.clear();
  EXPECT_EQ(build_lumex_scoring_package(a), "lumex_run.1/scoring_pipeline_lumex/scorer.zip");
  EXPECT_EQ(seen->lines, (std::vector<std::string>{"LUMEX Scoring package already exists",
                                                   "Clobbering existing lumex scoring package..."}));
  EXPECT_FALSE(fs::exists(pkg / "scorer.zip"));
  ASSERT_TRUE(fs::is_directory(pkg / "scoring-pipeline-lumex"));
  EXPECT_TRUE(fs::is_empty(pkg / "scoring-pipeline-lumex"));
}

// More than two classes: no K-LIME module and none of its build's lines;
// the merge alone says what it does. The result is the archive's place
// either way; without an experiment nothing is there.
TEST_F(LumexPackage, AboveTwoClassesOnlyTheMergeIsLogged) {
  for (const bool with_experiment : {true, false}) {
    auto a = args();
    const auto seen = watch(a, logging::log_levels::DEBUG);
    a.classes = 3;
    if (!with_experiment) a.vaz_model_path.clear();
    fs::remove_all(lumex_ / "scoring_pipeline_lumex");
    const auto zip = build_lumex_scoring_package(a);
    EXPECT_EQ(zip, "lumex_run.1/scoring_pipeline_lumex/scorer.zip");
    EXPECT_EQ(fs::exists(lumex_ / "scoring_pipeline_lumex" / "scorer.zip"), with_experiment);
    EXPECT_EQ(seen->lines, with_experiment
                               ? std::vector<std::string>{"Merging LUMEX scoring package with VAZ scoring package"}
                               : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vennelcore::scoring
