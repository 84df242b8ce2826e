// The commands a user types after `make run` from the project root, where
// the default data directory (./tmp) is not the experiment's (results/tmp):
// each finds the data directory from the experiment or interpretation
// folder it is pointed at: the packages go beside the model and the
// interpretation beside the experiment, where the frame service finds it
// from the folder `vennel lumex` printed, the interpretation's package is
// rebuilt from its folder, and none (nor the host check) makes a ./tmp of
// its own.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::Outcome;
using vennel::cli_test::script;

TEST(CliProjectRoot, DownstreamCommandsFindTheExperimentsDataDirectory) {
  const std::string E = "results/tmp/vennel_experiment_root";
  const std::string text =
      // The target follows b: the interpretation refuses a model of constant
      // predictions, which is all that features without signal support.
      "mkdir -p results/tmp && echo a,b,c,y >results/tmp/train.csv && for i in $(seq 1 300); do "
      "echo $i,$((i % 7)),k$((i % 3)),$([ $((i % 7)) -lt 3 ] && echo no || echo yes) >>results/tmp/train.csv; "
      "done && export TORVANE_DISK_LIMIT_GB=0 VENNEL_SCORER_TEMPLATE_DIR='" VENNEL_BINARY_DIR
      "/templates/vennel_scorer' TORVANE_LUMEX_DRF_NUM_TREES=10 && "
      // The experiment runs as make run starts it, in results/.
      "(cd results && $V experiment --train tmp/train.csv -y y --seed 1 --accuracy 1 --time 1 "
      "--interpretability 8 --experiment-id root >/dev/null) && echo experiment=ok && "
      // The rest from the project root, with the paths the runs printed.
      "$V build-vexo --model " + E + "/fitted_model.pickle && "
      "$V build-scoring-pipeline --model " + E + "/fitted_model.pickle && "
      "$V lumex --model " + E + "/fitted_model.pickle --train results/tmp/train.csv --target y --id r "
      "--no-loco --seed 1 | tail -n 1 && "
      "$V lumex-frame --key results/tmp/lumex_experiment_r --frame klime_frame.bin --offset 0 --rows 2 | "
      "tail -n 1 | cut -c 1-40 && "
      "$V build-lumex-scoring-package --lumex-dir results/tmp/lumex_experiment_r --train results/tmp/train.csv "
      "--force | tail -n 1 && $V check | tail -n 1 && "
      "ls " + E + "/vexo_pipeline " + E + "/scoring_pipeline && echo stray=$(ls -d tmp 2>/dev/null | wc -l)";
  const Outcome r = script(text, "root_");
  EXPECT_EQ(r.status, 0) << r.out << "\n" << r.err;
  for (const char* f : {"experiment=ok", "vexo.zip", "scorer.zip", "LUMEX results in ", "/results/tmp/lumex_experiment_r",
                        "{\"columns\":", "/results/tmp/lumex_experiment_r/scoring_pipeline_lumex",
                        "Memory and disk checks passed.", "stray=0"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out << "\n" << r.err;
}

}  // namespace
