// `vennel lumex-frame` on the records a `vennel lumex` run leaves: stored
// windows, a row the sample left out (which needs the on-demand scorers),
// and records whose paths lead out of the data directory.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_support.h"
#include "framekit/frame_file.h"
#include "test_paths.h"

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
    const std::string cmd = "cd '" + root_.string() + "' && VENNEL_SCORER_TEMPLATE_DIR='" VENNEL_BINARY_DIR
                            "/templates/vennel_scorer' TORVANE_DATA_DIRECTORY='" + (root_ / "data").string() +
                            "' TORVANE_LUMEX_DRF_NUM_TREES=10 TORVANE_OMP_NUM_THREADS=2 TORVANE_LUMEX_SAMPLE_SIZE=100"
                            " TORVANE_LUMEX_SAMPLE_ABOVE_FOR_TRAINING=100 TORVANE_LUMEX_SAMPLE_ABOVE_FOR_SCORING=100"
                            " TORVANE_FORKWELL_PORT=1 '" VENNEL_BINARY_DIR
                            "/vennel' " + args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    out_ = slurp(root_ / "out.txt");
    err_ = slurp(root_ / "err.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  fs::path root_;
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
  // Windows keep qiroframe_idx; one row is looked up by it.
  ASSERT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset 0 --rows 2"), 0) << err_;
  EXPECT_NE(out_.find("{\"columns\":[\"qiroframe_idx\",\"x1\","), std::string::npos) << out_;
  EXPECT_NE(out_.find("\"index\":[0,1],\"data\":[["), std::string::npos) << out_;
  ASSERT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset 0 --rows 1"), 0) << err_;
  EXPECT_NE(out_.find("{\"columns\":[\"x1\","), std::string::npos) << out_;
  // A LOCO row the sample left out goes to the host's scoring proxy, which
  // does not compute LOCO rows yet.
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame loco_frame.bin --offset 150 --rows 1"), 1);
  EXPECT_NE(err_.find("Problem generating LOCO results: the vexo scoring proxy of this host does not serve 'loco'"),
            std::string::npos)
      << err_;
  // The training frame, read from outside the data directory, was copied in.
  ASSERT_EQ(vennel("lumex-frame --key s1 --frame orig_train.bin --offset 239 --rows 5"), 0) << err_;
  EXPECT_NE(out_.find("\"index\":[0],"), std::string::npos) << out_;
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame ../lumex_experiment_s1/klime_frame.bin --offset 0 --rows 2"), 0);
  EXPECT_NE(out_.find("\n{}\n"), std::string::npos) << out_;
  // A frame of a sample: a row it lacks goes to the Shapley scorer process
  // (no service listens here); one past the training rows is "null".
  framekit::write_frame_file(framekit::Frame({{"qiroframe_idx", framekit::Column::from_vector(std::vector<std::int64_t>{0})}}),
                             dir / "shapley.bin");
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame shapley.bin --rows 1 --offset 5"), 1);
  EXPECT_NE(err_.find("process-spawning service at http://127.0.0.1:1 did not answer"), std::string::npos) << err_;
  EXPECT_EQ(vennel("lumex-frame --key s1 --frame shapley.bin --rows 1 --offset 240"), 0);
  EXPECT_NE(out_.find("\nnull\n"), std::string::npos) << out_;

  // On-demand ICE needs the experiment's package, which a run without an
  // experiment has not: the proxy's failure, and no scoring file left.
  std::ofstream(dir / "pdp.json") << R"({"cols": ["x1"], "partial_dependence_data": [{"data": [[0.1, 0.9]]}]})";
  EXPECT_EQ(vennel("run-ice --key s1 --row 3"), 1);
  EXPECT_NE(err_.find("Problem extracting ICE results: no installed experiment scoring package"), std::string::npos)
      << err_;
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string().rfind("ice_", 0), 0u);
  EXPECT_EQ(vennel("run-ice --key s1 --row 240"), 0);
  EXPECT_NE(out_.find("\nnull\n"), std::string::npos) << out_;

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
}

}  // namespace
