// `vennel lumex` on tiny binary, three-class and regression inputs, with the
// stand-in backend the run starts for itself on 127.0.0.1.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <zip.h>

#include "cli/cli_support.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/file/frame_file.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

struct LumexRun {
  int status = -1;
  std::string out, err;
  fs::path dir;  // the interpretation directory
};

using vennel::cli_test::slurp;

class LumexCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vz_cli_lumex_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }

  LumexRun lumex(const std::string& id, const std::string& args, const std::string& env = "") {
    const std::string cmd = "cd '" + root_.string() + "' && " + env + " TORVANE_DATA_DIRECTORY='" + (root_ / "data").string() +
                            "' TORVANE_LUMEX_DRF_NUM_TREES=10 TORVANE_OMP_NUM_THREADS=2 '" VENNEL_BINARY_DIR
                            "/vennel' lumex --id " + id + " --seed 1 " + args + " >out.txt 2>err.txt";
    LumexRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(root_ / "out.txt");
    r.err = slurp(root_ / "err.txt");
    r.dir = root_ / "data" / ("lumex_experiment_" + id);
    return r;
  }
  static std::string fixture(const std::string& name) {
    return std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/" + name;
  }
  // Whether a stand-in backend of this test is still alive.
  bool backend_alive() const {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string cmdline = slurp(e.path() / "cmdline");
      if (cmdline.find("interp-backend") != std::string::npos && cmdline.find(root_.string()) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  fs::path root_;
};

std::vector<std::string> zip_members(const fs::path& p) {
  std::vector<std::string> out;
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out.emplace_back(zip_get_name(z, i, 0));
  zip_close(z);
  return out;
}

TEST_F(LumexCli, BinaryThreeClassAndRegressionRunsLeaveTheirFilesAndNoBackend) {
  struct Case {
    const char* id;
    const char* file;
    const char* args;
  };
  const std::vector<Case> cases = {
      {.id = "bin", .file = "lumex_binary.csv", .args = "--prediction p_yes --actual y --labels no,yes --drop id --id-columns id"},
      {.id = "multi", .file = "lumex_multiclass.csv", .args = "--prediction pred --actual y --classes 3 --drop id"},
      {.id = "reg", .file = "lumex_regression.csv", .args = "--prediction pred --actual price --drop id --cluster c --qbin-count 1 --qbin-cols x2"},
  };
  for (const auto& c : cases) {
    // The binary and the binned regression runs build their scoring
    // packages too; the other is pointed at a template folder that does not
    // exist (the program would otherwise find the build tree's beside itself).
    const std::string env = std::string(c.id) != "multi"
                                ? "VENNEL_SCORER_TEMPLATE_DIR='" VENNEL_BINARY_DIR "/templates/vennel_scorer'"
                                : "VENNEL_SCORER_TEMPLATE_DIR='" + (root_ / "no_templates").string() + "'";
    const LumexRun r = lumex(c.id, "--train " + fixture(c.file) + " " + c.args, env);
    ASSERT_EQ(r.status, 0) << c.id << "\n" << r.err;
    EXPECT_FALSE(backend_alive()) << c.id;
    // The aggregates of the training data are the owner's alone, as an experiment's files.
    EXPECT_EQ(fs::status(r.dir).permissions() & fs::perms::all, fs::perms::owner_all) << c.id;
    for (const char* f : {"agg_frame.bin", "klime_frame.bin", "loco_frame.bin", "dtpaths_frame.bin",
                          "modelpreds_frame.bin", "klime_frame_formatted.csv", "klimeData.json", "dtSurrogate.json",
                          "pdp.json"}) {
      EXPECT_TRUE(fs::exists(r.dir / f)) << c.id << " " << f;
    }
    const std::string id = c.id;
    EXPECT_EQ(zip_members(r.dir / ("lumex_experiment_logs_" + id + ".zip")),
              (std::vector<std::string>{"vennel_experiment_" + id + ".log", "vennel_experiment_" + id + "_anonymized.log",
                                        "lumex_experiment_" + id + ".log"}))
        << c.id;
    // Every row's reason codes add up to its K-LIME prediction.
    const auto k = framekit::open_frame_file(r.dir / "klime_frame.bin");
    ASSERT_EQ(k.nrows(), 240u) << c.id;
    for (std::size_t i = 0; i < k.nrows(); ++i) {
      double sum = 0;
      for (std::size_t j = 0; j < k.ncols(); ++j) {
        if (k.names()[j].rfind("rc_", 0) == 0) sum += k.column(static_cast<int64_t>(j)).get(i).as_double();
      }
      ASSERT_NEAR(sum, k.column("predict_klime").get(i).as_double(), 1e-9) << c.id << " row " << i;
    }
    EXPECT_NE(r.out.find(R"("type": "lime_rc_csv_path")"), std::string::npos) << c.id;
    // The backend run is told the sample size even when the rows are fewer.
    EXPECT_NE(
        slurp(r.dir / ("vennel_experiment_" + id + ".log")).find("LUMEX will sample down rows to 100000"),
        std::string::npos)
        << c.id;
    // A two-class interpretation's console names the class its numbers are
    // of, before where the results are; its log does not.
    EXPECT_EQ(slurp(r.dir / ("vennel_experiment_" + id + ".log"))
                  .find("contributions of this interpretation are of the class"),
              std::string::npos)
        << c.id;
    EXPECT_EQ(r.out.find("Two classes ['no', 'yes']: the predictions, reason codes and contributions of this "
                         "interpretation are of the class 'yes'") != std::string::npos,
              id == "bin")
        << c.id << "\n" << r.out;
    EXPECT_EQ(r.out.find(R"("type": "scoring_update")") != std::string::npos, id != "multi") << c.id;
    if (id == "multi") {
      // A surrogate per class, of the chance that the model predicts it.
      const std::string summary = slurp(r.dir / "klimeData.json");
      EXPECT_NE(summary.find(R"("isMultinomial": true)"), std::string::npos);
      EXPECT_NE(summary.find(R"("classes": ["high", "low", "mid"])"), std::string::npos);
      // The classes' own codes stay with the backend: one formatted
      // reason-code file, of the predicted classes.
      for (const char* f : {"klime_multiclass_frame.bin", "klimeMulticlassFrame.csv", "klime_frame_formatted.high.csv"})
        EXPECT_FALSE(fs::exists(r.dir / f)) << f;
      // The classes' models have no scoring pipeline.
      EXPECT_FALSE(fs::exists(r.dir / "klime_vexo.zip"));
      // Outside K-LIME too the model's prediction is a class, never its
      // code: the predictions, the surrogate forest's and the surrogate
      // tree's leaves name classes, each class has its partial dependence,
      // and LOCO sums the classes' absolute changes.
      const std::set<std::string> names = {"high", "low", "mid"};
      const auto preds = framekit::open_frame_file(r.dir / "modelpreds_frame.bin");
      const auto paths = framekit::open_frame_file(r.dir / "dtpaths_frame.bin");
      std::size_t agree = 0;
      for (std::size_t i = 0; i < preds.nrows(); ++i) {
        ASSERT_TRUE(names.contains(std::string(preds.column("model_pred").str(i)))) << i;
        ASSERT_TRUE(names.contains(std::string(preds.column("drf_pred").str(i)))) << i;
        ASSERT_TRUE(names.contains(std::string(paths.column("dt_prediction").str(i)))) << i;
        ASSERT_TRUE(names.contains(std::string(paths.column("model_pred").str(i)))) << i;
        agree += preds.column("model_pred").str(i) == preds.column("drf_pred").str(i);
      }
      EXPECT_GT(agree, preds.nrows() * 3 / 4);
      const std::string tree = slurp(r.dir / "dtSurrogate.json");
      EXPECT_NE(tree.find(R"("value": "high")"), std::string::npos) << tree;
      const std::string pdp = slurp(r.dir / "pdp.json");
      for (const char* col : {"mean_response.high", "stddev_response.low", "mean_response.mid"})
        EXPECT_NE(pdp.find(col), std::string::npos) << col;
      const auto loco = framekit::open_frame_file(r.dir / "loco_frame.bin");
      double most = 0;
      for (std::size_t j = 0; j < loco.ncols(); ++j) {
        if (loco.names()[j] == "qiroframe_idx") continue;
        for (std::size_t i = 0; i < loco.nrows(); ++i) {
          const double v = loco.column(static_cast<int64_t>(j)).get(i).as_double();
          ASSERT_GE(v, 0.0) << loco.names()[j] << " row " << i;
          most = std::max(most, v);
        }
      }
      EXPECT_GT(most, 0.0);
      EXPECT_LE(most, 3.0);
      continue;
    }
    // The K-LIME models' own scoring pipeline gives the same reason codes,
    // clusters and predictions from the input columns alone.
    // The binned columns (categories of intervals) are inputs too: the
    // binned training rows are scored.
    const fs::path scored = root_ / (id + "_scored");
    fs::create_directories(scored);
    std::string input = fixture(c.file);
    if (id == "reg") {
      input = (scored / "binned.csv").string();
      framekit::write_csv(framekit::open_frame_file(r.dir / "qtile_train.bin"), input);
    }
    ASSERT_EQ(
        std::system(("cd '" + scored.string() + "' && unzip -q '" + (r.dir / "klime_vexo.zip").string() +
                     "' && '" VENNEL_BINARY_DIR "/templates/vennel_scorer/vexo-pipeline/vexo-runtime' "
                     "pipeline.vexo '" +
                     input + "' out.csv")
                        .c_str()),
        0)
        << c.id;
    const std::string ini = slurp(scored / "model.ini");
    EXPECT_EQ(ini.substr(0, ini.find('\n')), "[columns]") << c.id;
    EXPECT_TRUE(ini.ends_with("\nmodel_pred\n")) << c.id;
    const auto runtime = framekit::read_csv((scored / "out.csv").string());
    ASSERT_EQ(runtime.nrows(), k.nrows()) << c.id;
    for (const auto& name : runtime.names()) {
      ASSERT_TRUE(k.has_column(name)) << c.id << " " << name;
      for (std::size_t i = 0; i < k.nrows(); ++i) {
        ASSERT_NEAR(runtime.column(name).get(i).as_double(), k.column(name).get(i).as_double(), 1e-9)
            << c.id << " " << name << " row " << i;
      }
    }
  }
  // The binary run's package, its checksum file and the server's record of it.
  const fs::path package = root_ / "data/lumex_experiment_bin/scoring_pipeline_lumex";
  ASSERT_TRUE(fs::exists(package / "scorer.zip"));
  EXPECT_EQ(std::system(("cd '" + package.string() + "' && sha256sum --quiet -c scorer.zip.sha256").c_str()), 0);

  // The regression run binned two columns; its package's schema has them,
  // placed in the run's intervals.
  EXPECT_TRUE(framekit::open_frame_file(root_ / "data/lumex_experiment_reg/qtile_train.bin").has_column("x2_lumex_qtile"));
  EXPECT_TRUE(fs::exists(root_ / "data/lumex_experiment_reg/qtile_bins.json"));
  EXPECT_TRUE(fs::exists(root_ / "data/lumex_experiment_reg/scoring_pipeline_lumex/scorer.zip"))
      << slurp(root_ / "data/lumex_experiment_reg/vennel_experiment_reg.log");
  EXPECT_EQ(slurp(root_ / "data/lumex_experiment_reg/vennel_experiment_reg.log").find("the training schema lacks"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "data/lumex_experiment_reg/lumex_train_binned.bin"));
  // The binary run's reason codes start with the id column.
  EXPECT_EQ(slurp(root_ / "data/lumex_experiment_bin/klime_frame_formatted.csv").rfind("id,name_1,contrib_1,", 0), 0u);
}

// What the frame services serve is the rows the run read: a training file
// rewritten while the run goes on does not reach them.
TEST_F(LumexCli, TheRecordsKeepTheRowsTheRunRead) {
  fs::copy_file(fixture("lumex_binary.csv"), root_ / "train.csv");
  const std::string log = (root_ / "data/lumex_experiment_rw/vennel_experiment_rw.log").string();
  // Once the run has read the file, every x1 of it becomes 9.
  const std::string rewrite = "{ ( for i in $(seq 1 3000); do grep -q 'Doing sanity checks' '" + log +
                              "' 2>/dev/null && break; sleep 0.02; done;"
                              " sed -i 's/^\\(r[0-9]*\\),[^,]*,/\\1,9,/' train.csv ) & } ; ";
  const LumexRun r = lumex("rw", "--train train.csv --prediction p_yes --actual y --labels no,yes --drop id",
                           rewrite + "VENNEL_SCORER_TEMPLATE_DIR='" + (root_ / "no_templates").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 250 && slurp(root_ / "train.csv").find("r000,9,") == std::string::npos; ++i) ::usleep(20000);
  ASSERT_NE(slurp(root_ / "train.csv").find("r000,9,"), std::string::npos) << "the file was not rewritten";
  const auto kept = framekit::open_frame_file(r.dir / "lumex_train_frame.bin");
  const auto read = framekit::read_csv(fixture("lumex_binary.csv"));
  ASSERT_EQ(kept.nrows(), read.nrows());
  for (std::size_t i = 0; i < kept.nrows(); ++i)
    ASSERT_EQ(kept.column("x1").get(i).as_double(), read.column("x1").get(i).as_double()) << "row " << i;
  EXPECT_NE(slurp(root_ / "data/users/default/records/dataset/rw_train.json").find("lumex_experiment_rw/lumex_train_frame.bin"),
            std::string::npos);
}

TEST_F(LumexCli, TheSurrogatesTrainingSampleKeepsEachClassInItsShare) {
  // 102 "no" and 138 "yes" rows, 100 of them for the surrogates' training.
  const LumexRun r = lumex("st", "--train " + fixture("lumex_binary.csv") +
                                     " --prediction p_yes --actual y --labels no,yes --drop id --no-loco",
                           "TORVANE_LUMEX_SAMPLE_SIZE=100 TORVANE_LUMEX_SAMPLE_ABOVE_FOR_TRAINING=100 "
                           "TORVANE_LUMEX_SAMPLE_ABOVE_FOR_SCORING=1000");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sample = framekit::read_csv((r.dir / "lumex-st-sample.csv").string());
  ASSERT_EQ(sample.nrows(), 100u);
  std::size_t no = 0;
  for (std::size_t i = 0; i < sample.nrows(); ++i) no += sample.column("y").str(i) == "no";
  EXPECT_GE(no, 42u);
  EXPECT_LE(no, 43u);
}

TEST_F(LumexCli, BadInputFailsWithAClearMessageAndWritesNothingOutside) {
  const std::string bin = "--train " + fixture("lumex_binary.csv") + " --labels no,yes --drop id ";
  struct Case {
    const char* id;
    std::string args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {.id = "..%2Fx", .args = bin + "--prediction p_yes", .message = "..%2Fx"},
      {.id = "m1", .args = bin + "--prediction p_yes --lime-method k-lime", .message = "lime_method parameter must be k-LIME or LIME-SUP"},
      {.id = "m2", .args = bin + "--prediction nope", .message = "Column `nope` does not exist in the Frame"},
      {.id = "m3", .args = bin + "--prediction c", .message = "the prediction column c holds text"},
      {.id = "m4", .args = bin + "--prediction p_yes --weight y", .message = "Weight column cannot be a string type"},
      {.id = "m5", .args = bin + "--prediction p_yes --cluster zz", .message = "the column zz (cluster) is not in the training data"},
      {.id = "m6", .args = bin + "--prediction p_yes --nfolds 1000", .message = "240 rows are fewer than the 1000 folds"},
      {.id = "m7", .args = bin + "--prediction p_yes --actual p_yes", .message = "Error: Target column cannot be the same as prediction score column"},
      {.id = "m8", .args = "--train " + fixture("lumex_binary.csv") + " --prediction p_yes --id-columns nope",
       .message = "the column nope (id) is not in the training data"},
      // A file that is not there fails the read, which is no refusal of a
      // value: its folder holds only the run's logs and goes too.
      {.id = "m9", .args = "--train nosuch.csv --prediction p_yes", .message = "nosuch.csv' does not exist."},
  };
  for (const auto& c : cases) {
    const LumexRun r = lumex(c.id, c.args);
    EXPECT_EQ(r.status, 1) << c.id;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.id << ": " << r.err;
    EXPECT_FALSE(backend_alive()) << c.id;
    // A refused run leaves no directory to hold its id: the same id is
    // refused again for its input, not for the directory.
    EXPECT_FALSE(fs::exists(r.dir)) << c.id;
    if (c.message != std::string(c.id)) {
      EXPECT_NE(lumex(c.id, c.args).err.find(c.message), std::string::npos) << c.id;
    }
  }
  // Nothing beside the interpretation directories.
  for (const auto& e : fs::directory_iterator(root_ / "data")) {
    EXPECT_EQ(e.path().filename().string().rfind("lumex_experiment_", 0), 0u) << e.path();
  }
  // An id whose directory holds an earlier run's files is refused before
  // anything is written there; an empty directory is taken.
  const fs::path old = root_ / "data/lumex_experiment_old";
  fs::create_directories(old);
  std::ofstream(old / "loco_frame.bin") << "an earlier run's";
  const LumexRun again = lumex("old", bin + "--prediction p_yes --no-loco");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Interpretation old already has a directory, " + old.string()), std::string::npos)
      << again.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(old), fs::directory_iterator()), 1);
  EXPECT_EQ(slurp(old / "loco_frame.bin"), "an earlier run's");
  fs::create_directories(root_ / "data/lumex_experiment_e0");
  const LumexRun empty = lumex("e0", bin + "--prediction nope");
  EXPECT_NE(empty.err.find("Column `nope` does not exist in the Frame"), std::string::npos) << empty.err;
}

TEST_F(LumexCli, AnExperimentModelIsInterpretedUnderItsSanitisedNamesWithItsTransformedFrame) {
  // An experiment on names the engine sanitises ("c.d" becomes "c_d").
  {
    std::ofstream out(root_ / "train.csv");
    out << "a b,c.d,e,y\n";
    for (int i = 1; i <= 300; ++i) out << i << "," << i % 7 << ",c" << i % 3 << "," << ((i % 7 + i % 3) > 4 ? 1 : 0) << "\n";
  }
  const std::string templates = "VENNEL_SCORER_TEMPLATE_DIR='" VENNEL_BINARY_DIR "/templates/vennel_scorer'";
  const std::string cmd = "cd '" + root_.string() + "' && " + templates +
                          " TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY='" +
                          (root_ / "data").string() + "' '" VENNEL_BINARY_DIR
                          "/vennel' experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 "
                          "--interpretability 8 --experiment-id lx >exp.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(root_ / "exp.txt");
  // The interpreted rows add one whose target is missing: the pipeline's fit leaves it out.
  fs::copy_file(root_ / "train.csv", root_ / "rows.csv");
  std::ofstream(root_ / "rows.csv", std::ios::app) << "5,3,c2,\n";
  const LumexRun r = lumex("ex", "--train rows.csv --model data/vennel_experiment_lx/fitted_model.pickle --target y "
                                 "--labels 0,1 --id-columns e", templates);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto munged = framekit::open_frame_file(r.dir / "train_munged.bin");
  ASSERT_EQ(munged.nrows(), 301u);
  ASSERT_GT(munged.ncols(), 0u);
  for (const auto& name : munged.names()) {
    EXPECT_NE(name, "model_pred");
    EXPECT_NE(name, "y");
  }
  for (std::size_t j = 0; j < munged.ncols(); ++j) {
    const auto& c = munged.column(static_cast<int64_t>(j));
    EXPECT_TRUE(c.is_na(300)) << munged.names()[j];
    EXPECT_FALSE(c.is_na(0)) << munged.names()[j];
  }
  // The surrogates' rows carry the model's names (those of the columns it
  // reads), then the id column as the file names it.
  const std::string rows = slurp(r.dir / "lumex-ex.csv");
  const std::string header = rows.substr(0, rows.find('\n'));
  EXPECT_TRUE(header == "a b,c_d,e,y,model_pred" || header == "c_d,e,y,model_pred") << header;
  EXPECT_EQ(slurp(r.dir / "shapley_formatted.csv").rfind("e,name_1,contrib_1,", 0), 0u);
  // The interpretation's package holds the experiment's beside its own, and
  // the server hears where it lies, relative to the data directory.
  const fs::path package = r.dir / "scoring_pipeline_lumex";
  EXPECT_EQ(std::system(("cd '" + package.string() + "' && sha256sum --quiet -c scorer.zip.sha256").c_str()), 0);
  std::vector<std::string> tops;
  for (const auto& m : zip_members(package / "scorer.zip")) {
    const std::string top = m.substr(0, m.find('/'));
    if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
  }
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(tops, (std::vector<std::string>{"scoring-pipeline", "scoring-pipeline-lumex"}));
  EXPECT_NE(r.out.find(R"("data": "lumex_experiment_ex/scoring_pipeline_lumex/scorer.zip")"), std::string::npos);
  EXPECT_TRUE(fs::exists(r.dir / "lumex_experiment_logs_ex.zip"));
  // The experiment's pipeline, stored beside its model, is looked at for text transformers.
  EXPECT_NE(slurp(r.dir / "vennel_experiment_ex.log").find("No text transformers detected in VAZ model"),
            std::string::npos);
  // On the transformed features: the pipeline's columns, the prediction, the
  // target under its sanitised name, then the id column.
  const LumexRun t = lumex("tf", "--train rows.csv --model data/vennel_experiment_lx/fitted_model.pickle --target y "
                                 "--labels 0,1 --id-columns e --transformed-features",
                           "VENNEL_SCORER_TEMPLATE_DIR='" + (root_ / "no_templates").string() + "'");
  ASSERT_EQ(t.status, 0) << t.err;
  // Without the scorer templates the package cannot be built: a warning, and the run goes on.
  const std::string tlog = slurp(t.dir / "vennel_experiment_tf.log");
  EXPECT_NE(tlog.find("Failed building scoring pipeline: "), std::string::npos);
  // The rows are scored, then transformed, then the Shapley files written;
  // the server hears of the transformation before it hears of the files.
  std::size_t at = 0;
  for (const char* line : {"Making predictions...", "Transforming training data...",
                           "LUMEX will use transformed features...", "Saving Shapley data...",
                           "features to build surrogate models"}) {
    const std::size_t next = tlog.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << tlog;
    at = next;
  }
  const std::size_t transforming = t.out.find("Transforming dataset...");
  ASSERT_NE(transforming, std::string::npos) << t.out;
  EXPECT_LT(transforming, t.out.find("shapley_rc_csv_path")) << t.out;
  EXPECT_TRUE(fs::exists(t.dir / "lumex_experiment_logs_tf.zip"));
  std::string expected;
  for (const auto& name : munged.names()) expected += name + ",";
  const std::string trows = slurp(t.dir / "lumex-tf.csv");
  EXPECT_EQ(trows.substr(0, trows.find('\n')), expected + "model_pred,y,e");
  // The records say which features each interpretation was built on, so
  // the frame services serve the transformed rows for the second.
  const fs::path records = root_ / "data/users/default/records/interpretation";
  EXPECT_NE(slurp(records / "ex.json").find("\"use_raw_features\": true"), std::string::npos);
  EXPECT_NE(slurp(records / "tf.json").find("\"use_raw_features\": false"), std::string::npos);
  // An experiment without its scoring package: the package build fails on
  // the missing archive, and the interpretation goes on without one.
  fs::remove(root_ / "data/vennel_experiment_lx/scoring_pipeline/scorer.zip");
  const LumexRun alone = lumex("nz", "--train rows.csv --model data/vennel_experiment_lx/fitted_model.pickle "
                                     "--target y --labels 0,1 --no-loco", templates);
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string alone_log = slurp(alone.dir / "vennel_experiment_nz.log");
  EXPECT_NE(alone_log.find("Failed building scoring pipeline"), std::string::npos) << alone_log;
  EXPECT_FALSE(fs::exists(alone.dir / "scoring_pipeline_lumex/scorer.zip"));
}

// A stacked ensemble is interpreted on the transformed features of the
// experiment's pipeline as a single model is.
TEST_F(LumexCli, AStackedEnsembleIsInterpretedOnTheTransformedFeatures) {
  {
    std::ofstream out(root_ / "train.csv");
    out << "a b,c.d,e,y\n";
    for (int i = 1; i <= 300; ++i)
      out << i << "," << i % 7 << ",c" << i % 3 << "," << ((i % 7 + i % 3) > 4 ? 1 : 0) << "\n";
  }
  const std::string templates = "VENNEL_SCORER_TEMPLATE_DIR='" VENNEL_BINARY_DIR "/templates/vennel_scorer'";
  const std::string cmd =
      "cd '" + root_.string() + "' && " + templates +
      " TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true TORVANE_DISK_LIMIT_GB=0 TORVANE_FIXED_ENSEMBLE_LEVEL=1 "
      "TORVANE_DATA_DIRECTORY='" +
      (root_ / "data").string() +
      "' '" VENNEL_BINARY_DIR
      "/vennel' experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 "
      "--interpretability 8 --experiment-id en >exp.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(root_ / "exp.txt");
  ASSERT_NE(slurp(root_ / "exp.txt").find("Ensemble"), std::string::npos) << slurp(root_ / "exp.txt");
  const LumexRun t =
      lumex("et",
            "--train train.csv --model data/vennel_experiment_en/fitted_model.pickle --target y "
            "--labels 0,1 --transformed-features",
            templates);
  ASSERT_EQ(t.status, 0) << t.err;
  const auto munged = framekit::open_frame_file(t.dir / "train_munged.bin");
  std::string expected;
  for (const auto& name : munged.names()) expected += name + ",";
  const std::string trows = slurp(t.dir / "lumex-et.csv");
  EXPECT_EQ(trows.substr(0, trows.find('\n')), expected + "model_pred,y");
  EXPECT_NE(t.out.find(R"("data": "lumex_experiment_et/scoring_pipeline_lumex/scorer.zip")"),
            std::string::npos);
}

}  // namespace
