// `vennel experiment` with the vexo scoring pipeline switched on leaves the
// training schema and vexo_pipeline/vexo.zip, whose runtime scores the
// example input; `vennel build-vexo` keeps that archive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::slurp;


// One shell script trains, lists and unpacks the archive, runs the runtime from the unpacked
// directory and then calls build-vexo on the finished model. The steps are joined with &&, so a
// failing one ends the chain and shows in the exit status.
TEST(CliVexo, ExperimentLeavesARunnableVexoPipeline) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_vexo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Assignments in front of a command hold for that command alone, so the script repeats them
  // before each vennel call. The shell expands $PWD at that point, which is why the script goes
  // back up with cd ../.. before build-vexo.
  const std::string env =
      "TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data "
      "TORVANE_MAKE_VEXO_SCORING_PIPELINE=true "
      "VENNEL_SCORER_TEMPLATE_DIR=" VENNEL_BINARY_DIR "/templates/vennel_scorer ";
  // Row 10 gets the target 10 % 11 + 2 * (10 % 7) = 16, written 16.25. wc reads out.csv from
  // standard input so that it prints the bare count without a file name, as the check for 11 on
  // its own line needs.
  const std::string text =
      "echo a,b,y >train.csv && for i in $(seq 1 300); do echo $i,$((i % 7)),$((i % 11 + 2 * (i % 7))).25 "
      ">>train.csv; done && " +
      env +
      "$V experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 "
      "--experiment-id vx && E=data/vennel_experiment_vx && ls $E && /usr/bin/unzip -l $E/vexo_pipeline/vexo.zip "
      "&& /usr/bin/unzip -q $E/vexo_pipeline/vexo.zip -d unpacked && cd unpacked/vexo-pipeline && "
      "./vexo-runtime pipeline.vexo example.csv out.csv && head -n 1 out.csv && wc -l <out.csv && cd ../.. && " +
      env + "$V build-vexo --model $E/fitted_model.pickle";
  // The redirections are opened before the parenthesised script runs, so its own cd commands do
  // not move out.txt and err.txt.
  const std::string cmd =
      "cd '" + dir.string() + "' && V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ") >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  // The output is already in memory, so the directory goes before the assertion, which leaves the
  // function when it fails.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err;
  // The line y is the header of out.csv, its single column, and 11 is the line count: that header
  // and ten scored rows.
  for (const char* f :
       {"schema.pickle", "vexo_pipeline", "vexo-pipeline/vexo-runtime", "vexo-pipeline/pipeline.vexo",
        "vexo-pipeline/example.csv", "\ny\n11\n", "VEXO pipeline kept: it exists already"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out;
}

// At the default knobs the experiment's final model is a stacked ensemble;
// its exported pipeline, run by the runtime on the test rows (a missing value
// among them), gives the engine's own test predictions.
TEST(CliVexo, DefaultKnobEnsembleScoresAsTheEngine) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_vexo_ens_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string env =
      "TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data "
      "TORVANE_MAKE_VEXO_SCORING_PIPELINE=true "
      "VENNEL_SCORER_TEMPLATE_DIR=" VENNEL_BINARY_DIR "/templates/vennel_scorer ";
  const std::string text =
      "echo a,b,c,y >train.csv && for i in $(seq 1 300); do "
      "echo $i,$((i % 7)),$(((i * 13) % 17)).5,$(((i % 7 + i % 3) > 4 ? 1 : 0)) >>train.csv; done && "
      "head -n 1 train.csv >test.csv && tail -n 40 train.csv >>test.csv && sed -i '3s/^[0-9]*,/,/' test.csv && " +
      env +
      "$V experiment --train train.csv --test test.csv -y y --seed 1 --experiment-id ens && "
      "E=data/vennel_experiment_ens && head -n 1 $E/ensemble_description.txt && "
      "/usr/bin/unzip -q $E/vexo_pipeline/vexo.zip -d unpacked && "
      "unpacked/vexo-pipeline/vexo-runtime unpacked/vexo-pipeline/pipeline.vexo test.csv out.csv && "
      "head -n 1 out.csv && paste -d, out.csv $E/test_preds.csv | awk -F, 'NR > 1 { n++; for (j = 1; j <= 2; j++) "
      "{ d = $j - $(j + 2); if (d < 0) d = -d; if (d > m) m = d } } END { printf \"rows %d, largest difference "
      "%s\\n\", n, (m <= 1e-6 ? \"within 1e-6\" : m) }'";
  const std::string cmd =
      "cd '" + dir.string() + "' && V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ") >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err;
  // awk exits with 0 whatever the difference, so a mismatch shows only in this text. The first
  // entry proves the model was an ensemble, at whatever level.
  for (const char* f : {"Final StackedEnsemble pipeline with ensemble_level=", "y.0,y.1\n",
                        "rows 40, largest difference within 1e-6"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out;
}

// Target-encoded categories in the final pipeline: training has missing
// cities and rare-category replacement is on in the genes, and a test row
// holds a city training never saw; the runtime gives the engine's own test
// predictions.
TEST(CliVexo, TargetEncodedCategoriesScoreAsTheEngine) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_vexo_te_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Two individuals: at this seed the search then keeps a target-encoded city.
  const std::string env =
      "TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data TORVANE_NUM_INDIVIDUALS=2 "
      "TORVANE_MAKE_VEXO_SCORING_PIPELINE=true "
      "VENNEL_SCORER_TEMPLATE_DIR=" VENNEL_BINARY_DIR "/templates/vennel_scorer ";
  const std::string text =
      "echo a,city,b,y >train.csv && for i in $(seq 1 400); do c=$(( (i * 7) % 5 )); case $c in 0) s=red;; "
      "1) s=blue;; 2) s=green;; 3) s=;; 4) s=teal;; esac; "
      "echo $i.5,$s,$(((i * 13) % 17)).5,$(((i % 7 + c) > 4 ? 1 : 0)) >>train.csv; done && "
      "head -n 1 train.csv >test.csv && tail -n 40 train.csv >>test.csv && sed -i '3s/,[a-z]*,/,violet,/' test.csv && " +
      env +
      "$V experiment --train train.csv --test test.csv -y y --seed 1 --accuracy 5 --time 2 --interpretability 3 "
      "--experiment-id te && E=data/vennel_experiment_te && cut -d, -f2 $E/ensemble_features.txt && "
      "/usr/bin/unzip -q $E/vexo_pipeline/vexo.zip -d unpacked && "
      "unpacked/vexo-pipeline/vexo-runtime unpacked/vexo-pipeline/pipeline.vexo test.csv out.csv && "
      "paste -d, out.csv $E/test_preds.csv | awk -F, 'NR > 1 { n++; for (j = 1; j <= 2; j++) "
      "{ d = $j - $(j + 2); if (d < 0) d = -d; if (d > m) m = d } } END { printf \"rows %d, largest difference "
      "%s\\n\", n, (m <= 1e-6 ? \"within 1e-6\" : m) }'";
  const std::string cmd =
      "cd '" + dir.string() + "' && V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ") >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err;
  // Without such a feature the two predictions could agree while target encoding went untested.
  EXPECT_NE(out.find("TE:"), std::string::npos) << "no target-encoded feature\n" << out;
  EXPECT_NE(out.find("rows 40, largest difference within 1e-6"), std::string::npos) << out;
}

}  // namespace
