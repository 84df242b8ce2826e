// The interpretation's scoring package step: its records, its tolerance of a
// failed build, and the package archive's checksum file.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/archive_checksum.h"
#include "vennelcore/interpretation/logs.h"
#include "vennelcore/interpretation/scoring_step.h"
#include "vennelcore/logging/experiment.h"

namespace vennelcore::interpretation {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<logging::Logger> step_logger(const std::string& dir, const std::string& id) {
  logging::ExperimentLoggerOptions o;
  o.experiment_id = id;
  o.tmp_dir = dir;
  return logging::make_experiment_logger(o);
}

class RecordingTask final : public experiment::RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override { records.push_back(progress); }
  void flush() override {}
  std::string type_name() const override { return "RecordingTask"; }
  std::string repr() const override { return "<RecordingTask>"; }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.get(Value("type")).as_string());
    return out;
  }
  std::vector<Value> records;
};

class ScoringStepTest : public test_support::EngineTest {
 protected:
  ScoringStepTest() : EngineTest("vz_interp_scoring_") {}

  // An interpretation directory with its training data and backend log, but
  // no K-LIME pipeline: every package build fails.
  ScoringStepArgs args(RecordingTask* task) {
    fs::create_directories(path("lumex_experiment_e1"));
    std::ofstream(path("lumex_experiment_e1/train.csv")) << "a,y\n1,0\n2,1\n3,0\n";
    std::ofstream(path("lumex_experiment_e1/lumex_experiment_e1.log")) << "backend\n";
    return {.task = task,
            .experiment_id = "e1",
            .tmp_dir = path("lumex_experiment_e1"),
            .train_df_path = path("lumex_experiment_e1/train.csv"),
            .target = "y",
            .classes = 2};
  }
  bool archived() const { return fs::exists(dir_ / "lumex_experiment_e1/lumex_experiment_logs_e1.zip"); }
};

TEST(ArchiveChecksum, IsTheLineSha256sumChecksAndCatchesAChangedArchive) {
  const fs::path dir = fs::temp_directory_path() / ("vz_checksum_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path zip = dir / "scorer.zip";
  std::ofstream(zip) << "abc";
  EXPECT_EQ(write_archive_checksum(zip), dir / "scorer.zip.sha256");
  std::ifstream in(dir / "scorer.zip.sha256");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  scorer.zip\n");
  EXPECT_EQ(std::system(("cd '" + dir.string() + "' && sha256sum --quiet -c scorer.zip.sha256").c_str()), 0);
  EXPECT_TRUE(archive_matches_checksum(zip));
  std::ofstream(zip) << "abd";
  EXPECT_FALSE(archive_matches_checksum(zip));
  // Checksum files that are not the one line are refused, not taken for a mismatch.
  for (const std::string bad : {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  scorer.zip\n",
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  other.zip\n",
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  scorer.zip",
                                "ba7816bf  scorer.zip\n", ""}) {
    std::ofstream(dir / "scorer.zip.sha256") << bad;
    EXPECT_THROW(archive_matches_checksum(zip), ValueError) << bad;
  }
  fs::remove(dir / "scorer.zip.sha256");
  EXPECT_THROW(archive_matches_checksum(zip), ValueError);
  fs::remove_all(dir);
}

TEST_F(ScoringStepTest, AFailedBuildIsReportedAndTheLogsAreStillArchived) {
  RecordingTask task;
  write_scoring_pipeline(args(&task));
  EXPECT_EQ(task.types(), (std::vector<std::string>{"update", "warning", "log_write_update"}));
  EXPECT_EQ(task.records[0].get(Value("message")).as_string(), "Step 3 of 3. Writing LUMEX scoring pipeline...");
  EXPECT_NE(task.records[1].get(Value("data")).as_string().find("Failed building scoring pipeline: "), std::string::npos);
  EXPECT_TRUE(archived());
  // Without a task nothing is sent, and the logs are archived all the same;
  // the workers' capture files go, the logs stay.
  fs::remove(dir_ / "lumex_experiment_e1/lumex_experiment_logs_e1.zip");
  const ScoringStepArgs quiet = args(nullptr);
  std::ofstream(path("lumex_experiment_e1/make_holdout_preds_subprocess_1.stderr")) << "a warning\n";
  std::ofstream(path("lumex_experiment_e1/make_holdout_preds_subprocess_1.stdout")) << "a line\n";
  write_scoring_pipeline(quiet);
  EXPECT_TRUE(archived());
  EXPECT_FALSE(fs::exists(path("lumex_experiment_e1/make_holdout_preds_subprocess_1.stderr")));
  EXPECT_FALSE(fs::exists(path("lumex_experiment_e1/make_holdout_preds_subprocess_1.stdout")));
  EXPECT_TRUE(fs::exists(path("lumex_experiment_e1/lumex_experiment_e1.log")));
}

// Logs that lie above the interpretation directory are copied in and
// archived; a log found nowhere is named with the place it was looked for.
TEST_F(ScoringStepTest, LogsAboveTheDirectoryAreCollectedAndMissingOnesNamed) {
  ScoringStepArgs a = args(nullptr);
  a.logger = step_logger(path("logs"), "w1");
  std::ofstream(path("vennel_experiment_e1.log")) << "run\n";
  std::ofstream(path("vennel_experiment_e1_anonymized.log")) << "run, anonymised\n";
  write_scoring_pipeline(a);
  for (const char* name : {"vennel_experiment_e1.log", "vennel_experiment_e1_anonymized.log"})
    EXPECT_TRUE(fs::exists(path(std::string("lumex_experiment_e1/") + name))) << name;
  const auto read = [](const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NE(read(path("logs/vennel_experiment_w1.log")).find("Finished collecting LUMEX logs into "), std::string::npos);
  EXPECT_TRUE(archived());
  // The run's log found nowhere: the three places are named, the backend log is still archived.
  fs::remove_all(path("lumex_experiment_e1"));
  fs::remove(path("vennel_experiment_e1.log"));
  a = args(nullptr);
  a.logger = step_logger(path("logs"), "w1");
  write_scoring_pipeline(a);
  const std::string log = read(path("logs/vennel_experiment_w1.log"));
  const std::string above = path("lumex_experiment_e1") + "/../";
  for (const std::string& line : {"Could not collect LUMEX logs into " + path("lumex_experiment_e1"),
                                 "LUMEX log file is now located here: " + above + "vennel_experiment_e1.log",
                                 "LUMEX anonymized log file is now located here: " + above +
                                     "vennel_experiment_e1_anonymized.log",
                                 "LUMEX Java log file is now located here: " + above + "lumex_experiment_e1.log"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The collection ended at the run's log: the twin above stays where it is.
  EXPECT_FALSE(fs::exists(path("lumex_experiment_e1/vennel_experiment_e1_anonymized.log")));
  EXPECT_TRUE(archived());
}

// The logs above are looked for where "<dir>/.." leads: for a directory
// given by a link, above the directory the link names.
TEST_F(ScoringStepTest, LogsAboveALinkedDirectoryAreThoseAboveItsTarget) {
  fs::create_directories(path("real/lumex_experiment_k3"));
  fs::create_directory_symlink(path("real/lumex_experiment_k3"), path("link_k3"));
  for (const char* name :
       {"vennel_experiment_k3.log", "vennel_experiment_k3_anonymized.log", "lumex_experiment_k3.log"})
    std::ofstream(path(std::string("real/") + name)) << name;
  EXPECT_TRUE(collect_lumex_logs(path("link_k3"), nullptr, "k3"));
  EXPECT_TRUE(fs::exists(path("real/lumex_experiment_k3/lumex_experiment_k3.log")));
}

TEST_F(ScoringStepTest, WithHardAssertsTheFailureEndsTheStepBeforeTheLogs) {
  set("hard_asserts", Value(true));
  RecordingTask task;
  EXPECT_ANY_THROW(write_scoring_pipeline(args(&task)));
  EXPECT_EQ(task.types(), (std::vector<std::string>{"update", "warning"}));
  EXPECT_FALSE(archived());
}

TEST_F(ScoringStepTest, TheServerHearsOfTheArchiveOnlyForOneOutputAndKLime) {
  struct Case {
    std::int64_t classes;
    const char* lime_method;
    bool told;
  };
  for (const Case c : {Case{1, "k-LIME", true}, Case{2, "k-LIME", true}, Case{3, "k-LIME", false},
                       Case{2, "LIME-SUP", false}, Case{2, "k-lime", false}}) {
    RecordingTask task;
    ScoringStepArgs a = args(&task);
    a.classes = c.classes;
    a.lime_method = c.lime_method;
    // A package already built: the builder keeps it and answers none.
    fs::create_directories(path("lumex_experiment_e1/scoring_pipeline_lumex"));
    std::ofstream(path("lumex_experiment_e1/scoring_pipeline_lumex/scorer.zip")) << "built before";
    write_scoring_pipeline(a);
    const auto types = task.types();
    ASSERT_EQ(types, c.told ? (std::vector<std::string>{"update", "scoring_update", "log_write_update"})
                            : (std::vector<std::string>{"update", "log_write_update"}))
        << c.classes << " " << c.lime_method;
    if (c.told) {
      EXPECT_TRUE(task.records[1].get(Value("data")).is_null());
    }
  }
}

// More than two classes and no experiment: the builder names an archive it
// does not make, and the step ends as a finished build, with no checksum
// of a file that is not there.
TEST_F(ScoringStepTest, AboveTwoClassesWithoutAnExperimentFinishesQuietly) {
  RecordingTask task;
  ScoringStepArgs a = args(&task);
  a.classes = 3;
  write_scoring_pipeline(a);
  EXPECT_EQ(task.types(), (std::vector<std::string>{"update", "log_write_update"}));
  EXPECT_TRUE(fs::is_directory(path("lumex_experiment_e1/scoring_pipeline_lumex/scoring-pipeline-lumex")));
  EXPECT_FALSE(fs::exists(path("lumex_experiment_e1/scoring_pipeline_lumex/scorer.zip")));
  EXPECT_FALSE(fs::exists(path("lumex_experiment_e1/scoring_pipeline_lumex/scorer.zip.sha256")));
}

}  // namespace
}  // namespace vennelcore::interpretation
