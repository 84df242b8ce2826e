// `vennel lumex-frame` on the records a `vennel lumex` run leaves: stored
// windows, a row the sample left out (which needs the on-demand scorers),
// and records whose paths lead out of the data directory.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "cli/cli_support.h"
#include "framekit/file/frame_file.h"
#include "framekit/pandas/frame_json.h"
#include "test_paths.h"
#include "vennelcore/interpretation/ondemand/forkwell_service.h"

namespace {

namespace fs = std::filesystem;
using vennel::cli_test::slurp;

class LumexFrameCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vz_cli_lumex_frame_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The program's exit status; its output in out_, err_.
  int vennel(const std::string& args) {
    const std::string cmd =
        "cd '" + root_.string() +
        "' && VENNEL_SCORER_TEMPLATE_DIR='" VENNEL_BINARY_DIR
        "/templates/vennel_scorer' TORVANE_DATA_DIRECTORY='" +
        (root_ / "data").string() +
        "' TORVANE_LUMEX_DRF_NUM_TREES=10 TORVANE_OMP_NUM_THREADS=2 TORVANE_LUMEX_SAMPLE_SIZE=100"
        " TORVANE_LUMEX_SAMPLE_ABOVE_FOR_TRAINING=100 TORVANE_LUMEX_SAMPLE_ABOVE_FOR_SCORING=100"
        " TORVANE_FORKWELL_PORT=1 TORVANE_MAX_CORES=2 " +
        env_ + " '" VENNEL_BINARY_DIR "/vennel' " + args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    out_ = slurp(root_ / "out.txt");
    err_ = slurp(root_ / "err.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  fs::path root_;
  std::string env_;  // further settings for the runs
  std::string out_, err_;
};

TEST_F(LumexFrameCli, SampledRunServesItsFramesFromItsRecords) {
  ASSERT_EQ(vennel("lumex --id s1 --seed 1 --train " + std::string(VENNEL_TEST_DATA_DIR) +
                   "/interpretation/lumex_binary.csv --prediction p_yes --actual y --labels no,yes --drop id"),
            0)
      << err_;
  const fs::path dir = root_ / "data/lumex_experiment_s1";
  // The run ends with the on-demand set-up from its scoring package; no
  // process-spawning service listens, so the priming fails.
  const std::string log = slurp(dir / "vennel_experiment_s1.log");
  EXPECT_NE(log.find("LUMEX On-Demand scoring environment successfully installed."), std::string::npos) << log;
  EXPECT_NE(log.find("Process early start failed"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(dir / "env/bin/python"));
  EXPECT_TRUE(fs::exists(dir / "lumex_klime_ondemand.py"));
  EXPECT_FALSE(fs::exists(dir / "lumex_shapley_ondemand.py"));
  // The package's K-LIME scorer reads its pipeline in place and removes the
  // rows of each call; one that unpacks the pipeline itself removes it too.
  fs::create_directories(root_ / "tmp");
  const std::string py =
      "import os\n"
      "from scoring_lumex_experiment_s1 import KLimeScorer\n"
      "from vennel.lumex import LumexScorer\n"
      "s = KLimeScorer()\n"
      "n = len(s.get_column_names())\n"
      "print(len(s.score_reason_codes([None] * n)))\n"
      "import pandas as pd\n"
      "f = pd.DataFrame([[None] * n], columns=s.get_column_names())\n"
      "print('extra read:', len(s.score_reason_codes_batch(f.assign(zz=1)).columns) > 0)\n"
      "for g in (f.iloc[:, 1:], pd.concat([f, f.iloc[:, :1]], axis=1)):\n"
      "    try:\n"
      "        s.score_reason_codes_batch(g)\n"
      "    except ValueError as e:\n"
      "        print('refused:', e)\n"
      "t = LumexScorer(os.path.join('" + dir.string() + "', 'klime_vexo.zip'))\n"
      "print(len(t.score_reason_codes([None] * n)))\n"
      "print(len(os.listdir('" + (root_ / "tmp").string() + "')))\n";
  std::ofstream(root_ / "scorer_tmp.py") << py;
  ASSERT_EQ(std::system(("cd '" + dir.string() + "' && TMPDIR='" + (root_ / "tmp").string() + "' env/bin/python '" +
                         (root_ / "scorer_tmp.py").string() + "' >'" + (root_ / "scorer_tmp.txt").string() + "' 2>&1")
                            .c_str()),
            0)
      << slurp(root_ / "scorer_tmp.txt");
  const std::string printed = slurp(root_ / "scorer_tmp.txt");
  EXPECT_TRUE(printed.ends_with("\n1\n")) << printed;  // only the unpacking scorer's folder, while it lives
  // Its batches take the K-LIME columns by name, as the experiment's scorer does.
  for (const char* said : {"extra read: True\n", "refused: the frame lacks the input column '",
                           "' more than once\n"})
    EXPECT_NE(printed.find(said), std::string::npos) << said << printed;
  EXPECT_TRUE(fs::is_empty(root_ / "tmp")) << printed;

  // The stored frames of the sample carry each row's training position,
  // the same in every frame; the K-LIME frame has it as its last column.
  const auto positions = [&](const char* name) {
    std::vector<std::int64_t> out;
    for (const auto& v : framekit::open_frame_file(dir / name).column("qiroframe_idx").to_scalars())
      out.push_back(v.as_int());
    return out;
  };
  const std::vector<std::int64_t> kept = positions("loco_frame.bin");
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(positions("klime_frame.bin"), kept);
  EXPECT_EQ(positions("dtpaths_frame.bin"), kept);
  EXPECT_EQ(framekit::open_frame_file(dir / "klime_frame.bin").names().back(), "qiroframe_idx");
  EXPECT_GE(*std::max_element(kept.begin(), kept.end()), 100)
      << "positions of the sample, not of the training rows";
  std::int64_t left_out = 0;
  while (std::find(kept.begin(), kept.end(), left_out) != kept.end()) ++left_out;
  // Windows keep qiroframe_idx; one row is looked up by it.
  ASSERT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset 0 --rows 2"), 0) << err_;
  // The answer is all that standard output holds, whatever settings the environment gives.
  EXPECT_EQ(out_.rfind("{\"columns\":[\"qiroframe_idx\",\"x1\",", 0), 0u) << out_;
  EXPECT_NE(out_.find("\"index\":[0,1],\"data\":[[" + std::to_string(kept[0]) + ","), std::string::npos)
      << out_;
  ASSERT_EQ(
      vennel("lumex-frame --key s1 --frame loco_frame.bin --offset " + std::to_string(kept[0]) + " --rows 1"),
      0)
      << err_;
  EXPECT_NE(out_.find("{\"columns\":[\"x1\","), std::string::npos) << out_;
  const std::string stored_row = out_.substr(out_.find("{\"columns\""));
  // A LOCO row the sample left out is computed by the host's scoring proxy
  // from the stored surrogate forest; a stored row computed so is the row
  // the interpretation stored.
  ASSERT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset " + std::to_string(left_out) +
                   " --rows 1"),
            0)
      << err_;
  EXPECT_NE(out_.find("{\"columns\":[\"x1\","), std::string::npos) << out_;
  {
    const framekit::Frame loco = framekit::open_frame_file(dir / "loco_frame.bin");
    std::vector<std::int64_t> others;
    for (std::size_t i = 1; i < loco.nrows(); ++i) others.push_back(static_cast<std::int64_t>(i));
    framekit::write_frame_file(loco.rows(std::span<const std::int64_t>(others)), dir / "loco_rest.bin");
  }
  ASSERT_EQ(
      vennel("lumex-frame --key s1 --frame loco_rest.bin --offset " + std::to_string(kept[0]) + " --rows 1"),
      0)
      << err_;
  EXPECT_EQ(out_.substr(out_.find("{\"columns\"")), stored_row) << err_;
  // A broken forest archive: the proxy's failure names it.
  fs::rename(dir / "drf_vexo.zip", dir / "drf_vexo.keep");
  std::ofstream(dir / "drf_vexo.zip") << "not a zip";
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset " + std::to_string(left_out) +
                   " --rows 1"),
            1);
  EXPECT_NE(err_.find("Problem generating LOCO results: "), std::string::npos) << err_;
  EXPECT_NE(err_.find("drf_vexo.zip is no readable surrogate forest archive"), std::string::npos) << err_;
  fs::remove(dir / "drf_vexo.zip");
  fs::rename(dir / "drf_vexo.keep", dir / "drf_vexo.zip");
  // The training frame, read from outside the data directory, was copied in.
  ASSERT_EQ(vennel("lumex-frame --key s1 --frame orig_train.bin --offset 239 --rows 5"), 0) << err_;
  EXPECT_NE(out_.find("\"index\":[0],"), std::string::npos) << out_;
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame ../lumex_experiment_s1/klime_frame.bin --offset 0 --rows 2"), 0);
  EXPECT_EQ(out_, "{}\n");
  // A frame of a sample: a row it lacks goes to the Shapley scorer process
  // (no service listens here), whether or not its program exists (a run
  // without an experiment has none); one past the training rows is "null".
  framekit::write_frame_file(framekit::Frame({{"qiroframe_idx", framekit::Column::from_vector(std::vector<std::int64_t>{0})}}),
                             dir / "shapley.bin");
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame shapley.bin --rows 1 --offset 5"), 1);
  EXPECT_NE(err_.find("process-spawning service at http://127.0.0.1:1 did not answer"), std::string::npos) << err_;
  std::ofstream(dir / "lumex_shapley_ondemand.py") << "";
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame shapley.bin --rows 1 --offset 5"), 1);
  EXPECT_NE(err_.find("process-spawning service at http://127.0.0.1:1 did not answer"), std::string::npos) << err_;
  fs::remove(dir / "lumex_shapley_ondemand.py");
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame shapley.bin --rows 1 --offset 240"), 0);
  EXPECT_EQ(out_, "null\n");

  // On-demand ICE needs the experiment's package, which a run without an
  // experiment has not: the proxy's failure, and the scoring input it wrote
  // stays behind (only an answered request removes its files).
  std::ofstream(dir / "pdp.json") << R"({"cols": ["x1"], "partial_dependence_data": [{"data": [[0.1, 0.9]]}]})";
  EXPECT_EQ(vennel("run-ice --key s1 --row 3"), 1);
  EXPECT_NE(err_.find("Problem extracting ICE results: no installed experiment scoring package"), std::string::npos)
      << err_;
  int ice_files = 0;
  for (const auto& e : fs::directory_iterator(dir)) ice_files += e.path().filename().string().rfind("ice_", 0) == 0;
  EXPECT_GE(ice_files, 1);
  EXPECT_EQ(vennel("run-ice --key s1 --row 240"), 0);
  EXPECT_EQ(out_, "null\n");

  // A planted record whose interpretation directory lies outside.
  const fs::path rec = root_ / "data/users/default/records/interpretation/s1.json";
  std::string text = slurp(rec);
  const std::string from = "\"tmp_dir\": \"lumex_experiment_s1\"";
  ASSERT_NE(text.find(from), std::string::npos) << text;
  text.replace(text.find(from), from.size(), "\"tmp_dir\": \"" + dir.string() + "/../../../\"");
  std::ofstream(rec) << text;
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset 0 --rows 2"), 1);
  EXPECT_NE(err_.find("lies outside the data directory"), std::string::npos) << err_;
  EXPECT_EQ(vennel("lumex-frame --key nokey --frame loco_frame.bin"), 1);
  EXPECT_NE(err_.find("no interpretation record 'nokey'"), std::string::npos) << err_;
  // A plain key is looked up in the data directory alone, which the error names.
  EXPECT_NE(err_.find("in the data directory /"), std::string::npos) << err_;
}

// The on-demand road of an experiment's sampled interpretation: the run
// installs the environment and primes both scorers in the process-spawning
// service; a row the sample left out is then answered by the primed
// processes (K-LIME, Shapley) and the host (LOCO, tree path, ICE), and
// asking again starts no further child.
// A multinomial model's LOCO rows that the sample left out come from its
// class forests, as the stored rows did: a stored row computed on demand is
// the row the interpretation stored.
TEST_F(LumexFrameCli, MultinomialLocoRowsOnDemandAreTheStoredOnes) {
  ASSERT_EQ(vennel("lumex --id m1 --seed 1 --train " + std::string(VENNEL_TEST_DATA_DIR) +
                   "/interpretation/lumex_multiclass.csv --prediction pred --actual y --classes 3 --drop id"),
            0)
      << err_;
  const fs::path dir = root_ / "data/lumex_experiment_m1";
  ASSERT_TRUE(fs::exists(dir / "drf_classes_vexo.zip"));
  const framekit::Frame loco = framekit::open_frame_file(dir / "loco_frame.bin");
  const std::int64_t first = loco.column("qiroframe_idx").get(0).as_int();
  ASSERT_EQ(vennel("lumex-frame --key m1 --frame loco_frame.bin --offset " + std::to_string(first) + " --rows 1"), 0)
      << err_;
  const std::string stored_row = out_.substr(out_.find("{\"columns\""));
  std::vector<std::int64_t> others;
  for (std::size_t i = 1; i < loco.nrows(); ++i) others.push_back(static_cast<std::int64_t>(i));
  framekit::write_frame_file(loco.rows(std::span<const std::int64_t>(others)), dir / "loco_rest.bin");
  ASSERT_EQ(vennel("lumex-frame --key m1 --frame loco_rest.bin --offset " + std::to_string(first) + " --rows 1"), 0)
      << err_;
  EXPECT_EQ(out_.substr(out_.find("{\"columns\"")), stored_row) << err_;
}

TEST_F(LumexFrameCli, ExperimentRowOutsideTheSampleIsAnsweredOnDemand) {
  vennelcore::interpretation::test::ForkwellService service(root_ / "data");
  {
    std::ofstream out(root_ / "train.csv");
    out << "a,b,c,y\n";
    for (int i = 1; i <= 300; ++i)
      out << i << "," << i % 7 << ",c" << i % 3 << "," << ((i % 7 + i % 3) > 4 ? 1 : 0) << "\n";
  }
  env_ = "TORVANE_DISK_LIMIT_GB=0 TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true";
  ASSERT_EQ(vennel("experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 "
                   "--experiment-id lx"),
            0)
      << err_;
  // The experiment's record, which the interpretation's reads next to its own.
  const std::string model_record = slurp(root_ / "data/users/default/records/model/lx.json");
  EXPECT_NE(model_record.find("\"target_col\": \"y\""), std::string::npos) << model_record;
  EXPECT_NE(model_record.find("\"labels\": [\"0\", \"1\"]"), std::string::npos) << model_record;
  env_ = "TORVANE_FORKWELL_PORT=" + std::to_string(service.port()) +
         " TORVANE_FORKWELL_TOKEN=" + vennelcore::interpretation::test::ForkwellService::kToken;
  ASSERT_EQ(
      vennel("lumex --id e2 --seed 1 --train train.csv --model data/vennel_experiment_lx/fitted_model.pickle "
             "--target y --labels 0,1 --experiment-key lx"),
      0)
      << err_;
  const fs::path dir = root_ / "data/lumex_experiment_e2";
  for (const char* name : {"env/bin/python", "lumex_shapley_ondemand.py", "lumex_klime_ondemand.py"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_NE(slurp(dir / "vennel_experiment_e2.log").find("Process server early started"), std::string::npos);
  EXPECT_EQ(service.count("(spawn)"), 2u) << service.log();

  std::vector<std::int64_t> kept;
  for (const auto& v : framekit::open_frame_file(dir / "loco_frame.bin").column("qiroframe_idx").to_scalars())
    kept.push_back(v.as_int());
  ASSERT_EQ(kept.size(), 100u);
  std::int64_t row = 0;
  while (std::find(kept.begin(), kept.end(), row) != kept.end()) ++row;
  const std::string at = " --offset " + std::to_string(row) + " --rows 1";
  const auto answer = [&](const std::string& frame) {
    EXPECT_EQ(vennel("lumex-frame --key e2 --frame " + frame + at), 0) << frame << "\n" << err_;
    const auto from = out_.rfind("\n{");
    return framekit::read_json(out_.substr(from == std::string::npos ? 0 : from + 1),
                               framekit::JsonOrient::split);
  };

  // K-LIME: the codes and the cluster's intercept (dropped from the answer,
  // stored with the cluster's rows) sum to predict_klime.
  const framekit::Frame k = answer("klime_frame.bin");
  ASSERT_EQ(k.nrows(), 1u) << out_;
  EXPECT_EQ(k.names().front(), "predict_klime");
  EXPECT_EQ(k.column("qiroframe_idx").get(0).as_int(), row);
  const framekit::Frame stored = framekit::open_frame_file(dir / "klime_frame.bin");
  double intercept = std::nan("");
  for (std::size_t i = 0; i < stored.nrows(); ++i)
    if (stored.column("cluster_klime").get(i).as_int() == k.column("cluster_klime").get(0).as_int())
      intercept = stored.column("rc_Intercept").get(i).as_double();
  double codes = intercept;
  for (std::size_t j = 0; j < k.ncols(); ++j)
    if (k.names()[j].rfind("rc_", 0) == 0) codes += k.column(static_cast<int64_t>(j)).get(0).as_double();
  EXPECT_NEAR(codes, k.column("predict_klime").get(0).as_double(), 1e-9) << out_;

  // Shapley: the experiment's transformed features; with the bias they sum
  // to the model's margin, as the installed package scores the row.
  const framekit::Frame sh = answer("shapley.bin");
  ASSERT_EQ(sh.nrows(), 1u) << out_;
  {
    std::ofstream check(root_ / "margin.py");
    check << "import sys\nfrom scoring_vennel_experiment_lx import Scorer\ns = Scorer()\n"
             "given = {'a': int(sys.argv[1]), 'b': int(sys.argv[2]), 'c': sys.argv[3]}\n"
             "row = [given[n] for n in s.get_column_names()]\n"
             "c = s.score(row, pred_contribs=True)\n"
             "print(','.join(s.get_transformed_column_names()))\n"
             "print(repr(c[-1]), repr(s.score(row, output_margin=True)[-1]))\n";
  }
  const int a = static_cast<int>(row) + 1;
  // With a setting overridden from the environment, the package's engine
  // says so on standard error: standard output holds only what margin.py prints.
  const std::string cmd = "TORVANE_MAX_CORES=2 '" + (dir / "env/bin/python").string() + "' '" +
                          (root_ / "margin.py").string() +
                          "' " + std::to_string(a) + " " + std::to_string(a % 7) + " c" +
                          std::to_string(a % 3) + " >'" + (root_ / "margin.txt").string() + "' 2>'" +
                          (root_ / "margin.err").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(root_ / "margin.txt") << slurp(root_ / "margin.err");
  EXPECT_NE(slurp(root_ / "margin.err").find("Overriding variable from environment: TORVANE_MAX_CORES = 2"),
            std::string::npos)
      << slurp(root_ / "margin.err");
  EXPECT_EQ(slurp(root_ / "margin.txt").find("Overriding"), std::string::npos) << slurp(root_ / "margin.txt");
  std::istringstream margin_text(slurp(root_ / "margin.txt"));
  std::string names;
  double bias = 0, margin = 0;
  margin_text >> names >> bias >> margin;
  std::string answered;
  double sum = bias;
  for (std::size_t j = 0; j < sh.ncols(); ++j) {
    answered += (j ? "," : "") + sh.names()[j];
    sum += sh.column(static_cast<int64_t>(j)).get(0).as_double();
  }
  EXPECT_EQ(answered, names);
  // The library's contributions are single precision.
  EXPECT_NEAR(sum, margin, 1e-5) << out_;

  // LOCO and the surrogate tree's path from the host.
  const framekit::Frame loco = answer("loco_frame.bin");
  // One column per input the model reads (b and c always carry its signal).
  const std::vector<std::string> loco_names = loco.names();
  EXPECT_TRUE(loco_names == (std::vector<std::string>{"a", "b", "c"}) ||
              loco_names == (std::vector<std::string>{"b", "c"}))
      << out_;
  const framekit::Frame path = answer("dtpaths_frame.bin");
  EXPECT_EQ(path.names(), (std::vector<std::string>{"dt_path"})) << out_;
  EXPECT_NE(path.column(0).str(0).find("b "), std::string::npos) << out_;
  // ICE: the row's curve over each feature's grid, scored in process.
  ASSERT_EQ(vennel("run-ice --key e2 --row " + std::to_string(row)), 0) << err_;
  EXPECT_NE(out_.find("\"column_name\": \"b\""), std::string::npos) << out_;
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("ice_", 0), 0u);

  // Asking again is answered by the same processes.
  EXPECT_EQ(answer("klime_frame.bin").ncols(), k.ncols());
  EXPECT_EQ(answer("shapley.bin").ncols(), sh.ncols());
  EXPECT_EQ(service.count("(spawn)"), 2u) << service.log();

  // A second interpretation of the experiment, on rows of its own: the
  // experiment's record stays as the experiment left it, and each
  // interpretation serves its own training rows, the first still looking up
  // its K-LIME rows by their training position.
  {
    std::ofstream out(root_ / "other.csv");
    out << "a,b,c,y\n";
    for (int i = 1; i <= 60; ++i) out << 1000 + i << "," << i % 5 << ",c" << i % 2 << "," << i % 2 << "\n";
  }
  ASSERT_EQ(vennel("lumex --id e3 --seed 1 --train other.csv --model data/vennel_experiment_lx/fitted_model.pickle "
                   "--target y --labels 0,1 --experiment-key lx"),
            0)
      << err_;
  EXPECT_EQ(slurp(root_ / "data/users/default/records/model/lx.json"), model_record);
  ASSERT_EQ(vennel("lumex-frame --key e2 --frame orig_train.bin --offset 0 --rows 1"), 0) << err_;
  EXPECT_NE(out_.find("\"data\":[[1,1,\"c1\",0]]"), std::string::npos) << out_;
  ASSERT_EQ(vennel("lumex-frame --key e3 --frame orig_train.bin --offset 0 --rows 1"), 0) << err_;
  EXPECT_NE(out_.find("\"data\":[[1001,1,\"c1\",1]]"), std::string::npos) << out_;
  ASSERT_EQ(vennel("lumex-frame --key e2 --frame klime_frame.bin --rows 1 --offset " + std::to_string(kept[1])), 0)
      << err_;
  const framekit::Frame again = framekit::read_json(out_.substr(out_.rfind("\n{") + 1), framekit::JsonOrient::split);
  ASSERT_EQ(again.nrows(), 1u) << out_;
  EXPECT_EQ(again.column("qiroframe_idx").get(0).as_int(), kept[1]);
}

// An experiment whose target holds class names, trained from a file inside
// the data directory: the interpretation takes the model's classes in its
// order, names them in its files, and its frames are served from the
// records as for a file from outside, rows of the sample and rows it left
// out alike.
TEST_F(LumexFrameCli, NamedClassesFromATrainingFileInTheDataDirectory) {
  vennelcore::interpretation::test::ForkwellService service(root_ / "data");
  // The class of row i (from 1), which b and c decide.
  const auto kind = [](std::int64_t i) -> std::string {
    const std::int64_t b = i % 7, c = i % 3;
    return b < 2 ? "south" : b < 5 ? "east" : c != 0 ? "north" : "south";
  };
  {
    std::ofstream out(root_ / "data/train.csv");
    out << "a,b,c,kind\n";
    // (a row number as a column would be an ID, no feature)
    for (int i = 1; i <= 300; ++i) out << i % 11 << "," << i % 7 << ",c" << i % 3 << "," << kind(i) << "\n";
  }
  env_ = "TORVANE_DISK_LIMIT_GB=0 TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true";
  ASSERT_EQ(vennel("experiment --train data/train.csv -y kind --seed 1 --accuracy 1 --time 1 --interpretability 8 "
                   "--experiment-id nx"),
            0)
      << err_;
  env_ = "TORVANE_FORKWELL_PORT=" + std::to_string(service.port()) +
         " TORVANE_FORKWELL_TOKEN=" + vennelcore::interpretation::test::ForkwellService::kToken;
  ASSERT_EQ(vennel("lumex --id n1 --seed 1 --train data/train.csv --model data/vennel_experiment_nx/fitted_model.pickle "
                   "--target kind --experiment-key nx"),
            0)
      << err_;
  const fs::path dir = root_ / "data/lumex_experiment_n1";
  const std::string record = slurp(root_ / "data/users/default/records/interpretation/n1.json");
  EXPECT_NE(record.find("\"labels\": [\"east\", \"north\", \"south\"]"), std::string::npos) << record;
  const framekit::Frame shap = framekit::open_frame_file(dir / "shapley.multiclass.bin");
  EXPECT_EQ(shap.names().front().substr(shap.names().front().rfind('.')), ".east");
  EXPECT_EQ(shap.names()[shap.ncols() - 2], "bias.south");
  const framekit::Frame pa = framekit::open_frame_file(dir / "multinomial_predactuals.bin");
  for (std::size_t i = 0; i < pa.nrows(); ++i) {
    const std::string p(pa.column("model_pred").str(i));
    ASSERT_TRUE(p == "east" || p == "north" || p == "south") << p;
  }

  // The frames of the sample and the training rows, served from the
  // records.
  std::vector<std::int64_t> kept;
  for (const auto& v : framekit::open_frame_file(dir / "klime_frame.bin").column("qiroframe_idx").to_scalars())
    kept.push_back(v.as_int());
  ASSERT_EQ(kept.size(), 100u);
  ASSERT_EQ(vennel("lumex-frame --key n1 --frame klime_frame.bin --rows 1 --offset " + std::to_string(kept[0])), 0)
      << err_;
  EXPECT_NE(out_.find("\"predict_klime\""), std::string::npos) << out_;
  ASSERT_EQ(vennel("lumex-frame --key n1 --frame orig_train.bin --offset 3 --rows 2"), 0) << err_;
  EXPECT_NE(out_.find("{\"columns\":[\"a\",\"b\",\"c\",\"kind\"]"), std::string::npos) << out_;
  EXPECT_NE(out_.find("[4,4,\"c1\",\"east\"]"), std::string::npos) << out_;

  // A row the sample left out, on demand: the model's class and the row's
  // named by the classes, one Shapley frame per class, the surrogate
  // forest's LOCO; and the row's ICE.
  std::int64_t row = 0;
  while (std::find(kept.begin(), kept.end(), row) != kept.end()) ++row;
  const std::string at = " --offset " + std::to_string(row) + " --rows 1";
  const std::string actual = kind(row + 1);
  ASSERT_EQ(vennel("lumex-frame --key n1 --frame multinomial_predactuals.bin" + at), 0) << err_;
  EXPECT_NE(out_.find("\", \"" + actual + "\"]]}"), std::string::npos) << out_;
  ASSERT_EQ(vennel("lumex-frame --key n1 --frame shapley.multiclass.bin" + at), 0) << err_;
  for (const char* label : {"{\"east\": ", "\"north\": ", "\"south\": "})
    EXPECT_NE(out_.find(label), std::string::npos) << label << "\n" << out_;
  ASSERT_EQ(vennel("lumex-frame --key n1 --frame loco_frame.bin" + at), 0) << err_;
  EXPECT_NE(out_.find("{\"columns\":[\"a\",\"b\",\"c\"]"), std::string::npos) << out_;
  ASSERT_EQ(vennel("run-ice --key n1 --row " + std::to_string(row)), 0) << err_;
  EXPECT_NE(out_.find("\"column_name\": \"b\""), std::string::npos) << out_;
}

// Data whose names the engine rewrites ("a.x" is "a_x" to it): the
// experiment and the interpretation's own models read the engine's names,
// the training rows and the experiment's scorer the data's. A row the
// sample left out is answered on demand on every path, and a stored row
// computed on demand is the row the interpretation stored.
class RenamedColumnsCli : public LumexFrameCli {
 protected:
  // An experiment on `csv` (written to train.csv) and its sampled
  // interpretation `key`, served through `service`.
  void interpret(const vennelcore::interpretation::test::ForkwellService& service, const std::string& csv,
                 const std::string& target, const std::string& key) {
    std::ofstream(root_ / "train.csv") << csv;
    env_ = "TORVANE_DISK_LIMIT_GB=0 TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true";
    ASSERT_EQ(vennel("experiment --train train.csv -y " + target +
                     " --seed 1 --accuracy 1 --time 1 --interpretability 8 --experiment-id x" + key),
              0)
        << err_;
    env_ = "TORVANE_FORKWELL_PORT=" + std::to_string(service.port()) +
           " TORVANE_FORKWELL_TOKEN=" + vennelcore::interpretation::test::ForkwellService::kToken;
    ASSERT_EQ(vennel("lumex --id " + key + " --seed 1 --train train.csv --model data/vennel_experiment_x" +
                     key + "/fitted_model.pickle --target " + target + " --experiment-key x" + key),
              0)
        << err_;
    dir_ = root_ / ("data/lumex_experiment_" + key);
    key_ = key;
    for (const auto& v :
         framekit::open_frame_file(dir_ / "loco_frame.bin").column("qiroframe_idx").to_scalars())
      kept_.push_back(v.as_int());
    ASSERT_EQ(kept_.size(), 100u);
    while (std::find(kept_.begin(), kept_.end(), left_out_) != kept_.end()) ++left_out_;
  }
  // The answer for one row of `frame`: standard output holds it alone, one
  // line, whatever the scorers log of the names they rewrite.
  std::string answer(const std::string& frame, std::int64_t row) {
    EXPECT_EQ(vennel("lumex-frame --key " + key_ + " --frame " + frame + " --offset " + std::to_string(row) +
                     " --rows 1"),
              0)
        << frame << "\n"
        << err_;
    EXPECT_EQ(out_.find('\n'), out_.size() - 1) << frame << "\n" << out_;
    return out_;
  }
  static framekit::Frame split(const std::string& json) {
    return framekit::read_json(json, framekit::JsonOrient::split);
  }
  // A copy of the stored frame `name` without the row of `row`, as `copy`:
  // the row is then computed on demand.
  void without_row(const std::string& name, const std::string& copy, std::int64_t row) {
    const framekit::Frame f = framekit::open_frame_file(dir_ / name);
    std::vector<std::int64_t> others;
    for (std::size_t i = 0; i < f.nrows(); ++i)
      if (f.column("qiroframe_idx").get(i).as_int() != row) others.push_back(static_cast<std::int64_t>(i));
    ASSERT_EQ(others.size() + 1, f.nrows());
    framekit::write_frame_file(f.rows(std::span<const std::int64_t>(others)), dir_ / copy);
  }
  // Each number of `got` against the same column of `want`.
  static void expect_same_numbers(const framekit::Frame& got, const framekit::Frame& want, double tolerance) {
    ASSERT_EQ(got.nrows(), 1u);
    for (std::size_t j = 0; j < got.ncols(); ++j) {
      const std::string& name = got.names()[j];
      ASSERT_TRUE(want.has_column(name)) << name;
      EXPECT_NEAR(got.column(static_cast<int64_t>(j)).get(0).as_double(),
                  want.column(name).get(0).as_double(), tolerance)
          << name;
    }
  }
  fs::path dir_;
  std::string key_;
  std::vector<std::int64_t> kept_;
  std::int64_t left_out_ = 0;
};

TEST_F(RenamedColumnsCli, TwoClassRowsOnEveryPath) {
  vennelcore::interpretation::test::ForkwellService service(root_ / "data");
  std::string csv = "a.x,b.x,c.x,y.t\n";
  for (int i = 1; i <= 300; ++i)
    csv += std::to_string(i) + "," + std::to_string(i % 7) + ",c" + std::to_string(i % 3) + "," +
           ((i % 7 + i % 3) > 4 ? "1" : "0") + "\n";
  ASSERT_NO_FATAL_FAILURE(interpret(service, csv, "y.t", "d2"));
  const std::int64_t stored = kept_[0];
  const auto actual = [](std::int64_t row) { return ((row + 1) % 7 + (row + 1) % 3) > 4 ? 1.0 : 0.0; };

  // K-LIME through the K-LIME program, which reads the engine's names and
  // the experiment's scorer the data's; the row the sample left out has
  // its actual value, and a stored row is the one stored.
  const framekit::Frame k = split(answer("klime_frame.bin", left_out_));
  ASSERT_EQ(k.nrows(), 1u) << out_ << err_;
  EXPECT_EQ(k.names().front(), "predict_klime");
  EXPECT_TRUE(k.has_column("rc_b_x")) << out_;
  EXPECT_EQ(k.column("pred_actual").get(0).as_double(), actual(left_out_));
  const framekit::Frame klime_stored = split(answer("klime_frame.bin", stored));
  fs::copy_file(dir_ / "klime_frame.bin", dir_ / "klime_frame.keep");
  without_row("klime_frame.keep", "klime_frame.bin", stored);
  expect_same_numbers(split(answer("klime_frame.bin", stored)), klime_stored, 1e-6);
  fs::rename(dir_ / "klime_frame.keep", dir_ / "klime_frame.bin");

  // Shapley through the experiment's scorer: single precision.
  EXPECT_EQ(split(answer("shapley.bin", left_out_)).nrows(), 1u) << out_;
  without_row("shapley.bin", "shapley_rest.bin", stored);
  const framekit::Frame shap = split(answer("shapley_rest.bin", stored));
  EXPECT_TRUE(shap.ncols() > 0 && shap.names().back().find("b_x") != std::string::npos) << out_;
  expect_same_numbers(shap, split(answer("shapley.bin", stored)), 1e-5);

  // LOCO and the surrogate tree's path from the host, under the engine's names.
  const framekit::Frame loco = split(answer("loco_frame.bin", left_out_));
  EXPECT_TRUE(loco.has_column("b_x") && loco.has_column("c_x")) << out_;
  without_row("loco_frame.bin", "loco_rest.bin", stored);
  EXPECT_EQ(answer("loco_rest.bin", stored), answer("loco_frame.bin", stored));
  EXPECT_NE(split(answer("dtpaths_frame.bin", left_out_)).column(0).str(0).find("b_x "), std::string::npos)
      << out_;
  without_row("dtpaths_frame.bin", "dtpaths_rest.bin", stored);
  EXPECT_EQ(split(answer("dtpaths_rest.bin", stored)).column("dt_path").str(0),
            split(answer("dtpaths_frame.bin", stored)).column("dt_path").str(0));

  // ICE over the partial dependence's features, which name the engine's columns.
  ASSERT_EQ(vennel("run-ice --key d2 --row " + std::to_string(left_out_)), 0) << err_;
  EXPECT_NE(out_.find("\"column_name\": \"b_x\""), std::string::npos) << out_;
}

TEST_F(RenamedColumnsCli, MultinomialRowsOnEveryPath) {
  vennelcore::interpretation::test::ForkwellService service(root_ / "data");
  const auto kind = [](std::int64_t i) -> std::string {
    const std::int64_t b = i % 7, c = i % 3;
    return b < 2 ? "south" : b < 5 ? "east" : c != 0 ? "north" : "south";
  };
  std::string csv = "a.x,b.x,c.x,kind\n";
  for (int i = 1; i <= 300; ++i)
    csv +=
        std::to_string(i) + "," + std::to_string(i % 7) + ",c" + std::to_string(i % 3) + "," + kind(i) + "\n";
  ASSERT_NO_FATAL_FAILURE(interpret(service, csv, "kind", "m2"));
  // The model's class and the row's.
  const std::string predicted = answer("multinomial_predactuals.bin", left_out_);
  EXPECT_EQ(predicted.rfind("{\"data\": [[\"", 0), 0u) << predicted << err_;
  EXPECT_NE(predicted.find("\", \"" + kind(left_out_ + 1) + "\"]]}"), std::string::npos) << predicted;
  const std::string shap = answer("shapley.multiclass.bin", left_out_);
  for (const char* label : {"{\"east\": ", "\"north\": ", "\"south\": "})
    EXPECT_NE(shap.find(label), std::string::npos) << label << "\n" << shap;
  EXPECT_NE(shap.find("b_x"), std::string::npos) << shap;
  const std::int64_t stored = kept_[0];
  without_row("loco_frame.bin", "loco_rest.bin", stored);
  const std::string loco = answer("loco_rest.bin", stored);
  EXPECT_NE(loco.find("\"b_x\""), std::string::npos) << loco;
  EXPECT_EQ(loco, answer("loco_frame.bin", stored));
  EXPECT_NE(answer("dtpaths_frame.bin", left_out_).find("b_x "), std::string::npos) << out_;
  ASSERT_EQ(vennel("run-ice --key m2 --row " + std::to_string(left_out_)), 0) << err_;
  EXPECT_NE(out_.find("\"column_name\": \"b_x\""), std::string::npos) << out_;
}

// An experiment model's interpretation refuses a text where the model reads
// numbers, as the experiment refuses it in its test data, and a run that
// fails before its rows reach the backend leaves no folder to hold its id.
// The interpretation's package reads a row as the interpretation read its
// rows: a missing-value marker is missing, a boolean is its number, and what
// the interpretation refuses (a text there, a number beyond the model's
// float32) it refuses.
TEST_F(RenamedColumnsCli, FailedRunsLeaveNothingAndThePackageRefusesWhatTheyRefuse) {
  vennelcore::interpretation::test::ForkwellService service(root_ / "data");
  std::string csv = "a.x,b.x,c.x,y.t\n";
  for (int i = 1; i <= 300; ++i)
    csv += std::to_string(i) + "," + std::to_string(i % 7) + ",c" + std::to_string(i % 3) + "," +
           ((i % 7 + i % 3) > 4 ? "1" : "0") + "\n";
  ASSERT_NO_FATAL_FAILURE(interpret(service, csv, "y.t", "r6"));
  {
    std::ofstream rows(root_ / "abc.csv");
    rows << "a.x,b.x,c.x,y.t\n";
    for (int i = 1; i <= 300; ++i)
      rows << i << "," << (i == 3 ? std::string("abc") : std::to_string(i % 7)) << ",c" << i % 3 << ","
           << ((i % 7 + i % 3) > 4 ? "1" : "0") << "\n";
    std::ofstream(root_ / "header.csv") << "a.x,b.x,c.x,y.t\n";
  }
  const struct {
    const char* id;
    const char* rows;
    std::string message;
  } cases[] = {
      {"t1", "abc.csv",
       "The interpretation data (" + (root_ / "abc.csv").string() +
           ") hold 'abc' in column 'b.x', row 3, where the training data hold numbers: give a number there"},
      {"t2", "header.csv", "No rows during fit_transform_or_transform"},
      {"t3", "nosuch.csv", "nosuch.csv' does not exist."},
  };
  for (const auto& c : cases) {
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(
          vennel("lumex --id " + std::string(c.id) + " --seed 1 --train " + c.rows +
                 " --model data/vennel_experiment_xr6/fitted_model.pickle --target y.t --experiment-key xr6"),
          1)
          << c.id;
      EXPECT_NE(err_.find(c.message), std::string::npos) << c.id << " run " << run << ": " << err_;
      EXPECT_FALSE(fs::exists(root_ / "data" / ("lumex_experiment_" + std::string(c.id)))) << c.id;
    }
  }

  const std::string py =
      "from scoring_lumex_experiment_r6 import KLimeScorer\n"
      "s = KLimeScorer()\n"
      "names = s.get_column_names()\n"
      "row = lambda v: [v if n == 'b_x' else 'c1' for n in names]\n"
      "print('missing', s.score_reason_codes(row(None)))\n"
      "for v in ['inf', float('inf'), '1e309', 'NA', 7]:\n"
      "    print(repr(v), s.score_reason_codes(row(v)))\n"
      "for v in [True, False]:\n"
      "    print('bool', v, s.score_reason_codes(row(v)) == s.score_reason_codes(row(int(v))))\n"
      "for v in [1e39, 'abc']:\n"
      "    try:\n"
      "        s.score_reason_codes(row(v))\n"
      "    except ValueError as e:\n"
      "        print('refused:', e)\n";
  std::ofstream(root_ / "klime_rows.py") << py;
  ASSERT_EQ(
      // The package's own note of a setting taken from the environment would
      // land in the printed rows: the child runs without the core limit.
      std::system(("cd '" + dir_.string() + "' && env -u TORVANE_MAX_CORES env/bin/python '" +
                   (root_ / "klime_rows.py").string() +
                   "' >'" + (root_ / "klime_rows.txt").string() + "' 2>&1")
                      .c_str()),
      0)
      << slurp(root_ / "klime_rows.txt");
  const std::string printed = slurp(root_ / "klime_rows.txt");
  const std::string missing = printed.substr(8, printed.find('\n') - 8);
  for (const char* v : {"'inf' ", "inf ", "'1e309' ", "'NA' "})
    EXPECT_NE(printed.find("\n" + std::string(v) + missing + "\n"), std::string::npos) << v << printed;
  EXPECT_EQ(printed.find("\n7 " + missing + "\n"), std::string::npos) << printed;
  // A boolean is the number the training frame holds for it, as the
  // package's own example rows give it.
  for (const char* line : {"\nbool True True\n", "\nbool False True\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
  EXPECT_NE(printed.find(
                "refused: the numeric input column 'b_x' holds 1e+39 (row 0), beyond the range of float32"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("refused: the numeric input column 'b_x' holds 'abc' (row 0), which is no number"),
            std::string::npos)
      << printed;
}

// A LIME-SUP interpretation's clusters are the surrogate tree's leaves: its
// package's K-LIME pipeline reads a row's tree path, which the host gives
// the row, so a row the sample left out is answered on demand as a stored
// row would be. (The helpers of the renamed-columns runs, on a run of
// predictions alone.)
class LimeSupCli : public RenamedColumnsCli {};

TEST_F(LimeSupCli, RowsOutsideTheSampleAreAnsweredByTheirLeafsModel) {
  vennelcore::interpretation::test::ForkwellService service(root_ / "data");
  env_ = "TORVANE_FORKWELL_PORT=" + std::to_string(service.port()) +
         " TORVANE_FORKWELL_TOKEN=" + vennelcore::interpretation::test::ForkwellService::kToken;
  ASSERT_EQ(vennel("lumex --id ls --seed 1 --train " + std::string(VENNEL_TEST_DATA_DIR) +
                   "/interpretation/lumex_binary.csv --prediction p_yes --actual y --labels no,yes --drop id "
                   "--lime-method LIME-SUP"),
            0)
      << err_;
  dir_ = root_ / "data/lumex_experiment_ls";
  key_ = "ls";
  const std::string log = slurp(dir_ / "vennel_experiment_ls.log");
  EXPECT_EQ(log.find("Failed building scoring pipeline"), std::string::npos) << log;
  EXPECT_NE(log.find("LUMEX On-Demand scoring environment successfully installed."), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(dir_ / "scoring_pipeline_lumex/scorer.zip"));
  const framekit::Frame stored_frame = framekit::open_frame_file(dir_ / "klime_frame.bin");
  ASSERT_EQ(stored_frame.nrows(), 100u);
  for (const auto& v : stored_frame.column("qiroframe_idx").to_scalars()) kept_.push_back(v.as_int());
  while (std::find(kept_.begin(), kept_.end(), left_out_) != kept_.end()) ++left_out_;

  const framekit::Frame k = split(answer("klime_frame.bin", left_out_));
  ASSERT_EQ(k.nrows(), 1u) << out_ << err_;
  EXPECT_EQ(k.names().front(), "predict_klime");
  EXPECT_EQ(k.column("qiroframe_idx").get(0).as_int(), left_out_);
  // Stored rows of more than one leaf, each computed on demand as stored.
  std::set<std::int64_t> clusters;
  for (std::size_t i = 0; i < stored_frame.nrows() && clusters.size() < 3; ++i) {
    const std::int64_t cluster = stored_frame.column("cluster_klime").get(i).as_int();
    if (!clusters.insert(cluster).second) continue;
    const std::int64_t stored = kept_[i];
    const framekit::Frame want = split(answer("klime_frame.bin", stored));
    fs::copy_file(dir_ / "klime_frame.bin", dir_ / "klime_frame.keep");
    without_row("klime_frame.keep", "klime_frame.bin", stored);
    const framekit::Frame got = split(answer("klime_frame.bin", stored));
    fs::rename(dir_ / "klime_frame.keep", dir_ / "klime_frame.bin");
    EXPECT_EQ(got.column("cluster_klime").get(0).as_int(), cluster) << stored;
    // The actual value is the row's class: a text on demand, its code (the
    // classes in sorted order, "no" and "yes") in the stored frame.
    ASSERT_TRUE(got.has_column("pred_actual") && want.has_column("pred_actual"));
    const std::string classes[] = {"no", "yes"};
    EXPECT_EQ(got.column("pred_actual").get(0).as_string(),
              classes[static_cast<std::size_t>(want.column("pred_actual").get(0).as_double())]);
    std::vector<std::string> numbers = got.names();
    std::erase(numbers, "pred_actual");
    expect_same_numbers(got.select(numbers), want, 1e-6);
  }
  EXPECT_GT(clusters.size(), 1u);
}

}  // namespace
