// The test run on a real package: a small experiment builds its scoring
// package with the `vennel` program, then the run scores the test file in
// process (with the first-row checks), through the HTTP server and through
// the TCP server, each giving the engine's own test predictions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/experiment/driver/result.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/scoring/package_job.h"
#include "vennelcore/scoring/port_turn.h"
#include "vennelcore/scoring/prediction_checks.h"
#include "vennelcore/scoring/test_run.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/scoring/scoring_test_files.h"

namespace vennelcore::scoring {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

// The numbers of a CSV with a header, row by row.
std::vector<std::vector<double>> numbers(const fs::path& p) {
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(f, line)) {
    std::vector<double> row;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

double largest_difference(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  if (a.size() != b.size() || a.empty()) return INFINITY;
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return INFINITY;
    for (std::size_t j = 0; j < a[i].size(); ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
  }
  return d;
}

TEST(ScoringTestRunPackage, ScoresAsTheEngineInProcessOverHttpAndTcp) {
  models::testing::load_settings();
  const fs::path dir = models::testing::scratch_dir() / "test_run_package";
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream train(dir / "train.csv"), test(dir / "test.csv");
    train << "a,b,c,y\n";
    test << "a,b,c\n";
    for (int i = 1; i <= 300; ++i) {
      train << i << ',' << i % 7 << ",c" << i % 3 << ',' << ((i % 7 + i % 3) > 4 ? 1 : 0) << '\n';
      if (i > 270) test << i << ',' << i % 7 << ",c" << i % 3 << '\n';
    }
  }
  const std::string experiment =
      "cd '" + dir.string() +
      "' && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data "
      "VENNEL_SCORER_TEMPLATE_DIR=" VENNEL_BINARY_DIR "/templates/vennel_scorer "
      "TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true TORVANE_MAKE_VEXO_SCORING_PIPELINE=true " VENNEL_BINARY_DIR
      "/vennel experiment --train train.csv --test test.csv -y y --seed 1 --accuracy 1 --time 1 "
      "--interpretability 8 --experiment-id run >experiment.log 2>&1";
  ASSERT_EQ(std::system(experiment.c_str()), 0) << slurp(dir / "experiment.log");
  const fs::path exp = dir / "data" / "vennel_experiment_run";
  const fs::path zip = exp / "scoring_pipeline" / "scorer.zip";
  ASSERT_TRUE(fs::is_regular_file(zip)) << slurp(dir / "experiment.log");
  const auto engine = numbers(exp / "test_preds.csv");

  // The build job rebuilds the package on paths relative to the data
  // directory (here the test's settings' one) and reports where it lies.
  class DoneTask final : public experiment::RundriverTask {
   public:
    ValueMap report;
    void sync(const std::string&, const Value&) override {}
    void flush() override {}
    std::string type_name() const override { return "DoneTask"; }
    std::string repr() const override { return "<DoneTask>"; }
    void done(const ValueMap& kw) override { report = kw; }
    void failed(const ValueMap& kw) override { report = kw; }
  } task;
  // The contribution probe reads the model: the engine's model families are needed.
  vennelcore::install_engine_wiring();
  ::setenv("VENNEL_SCORER_TEMPLATE_DIR", VENNEL_BINARY_DIR "/templates/vennel_scorer", 1);
  const fs::path rel = fs::relative(exp, models::testing::scratch_dir());
  fs::remove(zip);
  do_build_scoring_pipeline({.task = task,
                             .model_key = "run",
                             .unfitted_pipeline_path = (rel / "unfitted_pipeline.pickle").string(),
                             .fitted_model_path = (rel / "fitted_model.pickle").string(),
                             .num_classes = 2});
  ASSERT_FALSE(task.report.contains(Value("error"))) << core::py_repr(Value(task.report));
  EXPECT_EQ(task.report.at(Value("scoring_pipeline_path")).as_string(), (rel / "scoring_pipeline/scorer.zip").string());
  ASSERT_TRUE(fs::is_regular_file(zip));

  TestRunArgs a{.scoring_pipeline_path = zip.string(),
                .abs_test_set_path = (dir / "test.csv").string(),
                .abs_preds_path = (exp / "preds.csv").string(),
                .model_key = "run",
                .first_row_test = true,
                .port_sleep = 0.5,
                .data_directory = (dir / "data").string()};
  score_test_set_scoring_pipeline(a);
  // The package's columns are the engine's test predictions, digit for
  // digit: the class-0 column too (1 - p worked out in float32 differed in
  // the 8th digit).
  EXPECT_EQ(largest_difference(numbers(exp / "preds.csv"), engine), 0.0) << slurp(exp / "preds.csv");
  EXPECT_NE(slurp(zip.parent_path() / "make_preds.py").find("from scoring_vennel_experiment_run import Scorer"),
            std::string::npos);

  // Batch scoring hands text columns over as object arrays: missing cells
  // in all their pandas forms and non-text cells score as single rows do.
  const fs::path check = dir / "cells.py";
  std::ofstream(check) << "import numpy as np, pandas as pd\n"
                          "from scoring_vennel_experiment_run import Scorer\n"
                          "s = Scorer()\n"
                          "df = pd.DataFrame({'a': [3, 4, 5, 6, 7], 'b': [1, np.nan, 2, 3, 4],\n"
                          "                   'c': pd.Series(['c1', None, np.nan, pd.NA, 2], dtype=object)})\n"
                          "batch = s.score_batch(df).values\n"
                          "rows = np.array([s.score(list(r)) for r in df[s.get_column_names()].itertuples(index=False)])\n"
                          "print('same' if np.allclose(batch, rows, atol=1e-9) else (batch, rows))\n";
  const std::string cells = "cd '" + zip.parent_path().string() + "/scoring-pipeline' && env/bin/python '" +
                            check.string() + "' >'" + (dir / "cells.out").string() + "' 2>'" +
                            (dir / "cells.err").string() + "'";
  EXPECT_EQ(std::system(cells.c_str()), 0) << slurp(dir / "cells.out") << slurp(dir / "cells.err");
  // The engine's start-up may log the settings given in the environment first.
  EXPECT_TRUE(slurp(dir / "cells.out").ends_with("\nsame\n") || slurp(dir / "cells.out") == "same\n")
      << slurp(dir / "cells.out");

  // The prediction checks: the package in process for margins,
  // contributions and predictions, then the vexo pipeline against the last.
  const fs::path preds = exp / "check_preds.csv";
  const PythonCheckArgs python{.fitted_model_path = "vennel_experiment_run/fitted_model.pickle",
                               .scoring_pipeline_path = "vennel_experiment_run/scoring_pipeline/scorer.zip",
                               .test_path = (dir / "test.csv").string(),
                               .preds_path = preds.string(),
                               .experiment_id = "run",
                               .data_directory = (dir / "data").string()};
  check_python_scoring(python);
  EXPECT_FALSE(fs::exists(preds));
  PythonCheckArgs kept = python;
  kept.keep = true;
  check_python_scoring(kept);
  EXPECT_LE(largest_difference(numbers(preds), engine), 1e-6);
  VexoCheckArgs vexo{.experiment_id = "run",
                     .tmp_dir = exp.string(),
                     .vexo_pipeline_path = "vennel_experiment_run/vexo_pipeline/vexo.zip",
                     .labels = std::vector<std::string>{"0", "1"},
                     .test_path = (dir / "test.csv").string(),
                     .preds_path = preds.string(),
                     .data_directory = (dir / "data").string()};
  // On the experiment's stored result, as the server calls it.
  const auto result = storage::load_obj<experiment::RundriverReturn>((exp / "rundriver_result.pickle").string());
  try {
    check_vexo_scoring(logging::LoggerArg(), result, (dir / "test.csv").string(), preds.string(), 0.001, 0.001,
                       (dir / "data").string());
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_FALSE(fs::exists(exp / "run_vexo_preds.csv"));
  // A perturbed predictions file fails the comparison.
  std::string text = slurp(preds);
  const auto line2 = text.find('\n') + 1;
  text.replace(line2, text.find(',', line2) - line2, "0.123");
  std::ofstream(preds) << text;
  try {
    check_vexo_scoring(vexo);
    ADD_FAILURE() << "no mismatch found";
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Predictions mismatch between Python and VEXO scoring packages!", 0), 0U)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(exp / "run_vexo_preds.csv"));

  {
    // The servers' port is one for the host: runs of these tests take turns.
    const testing::PortTurn turn;
    for (const char* method : {"http", "tcp"}) {
      SCOPED_TRACE(method);
      fs::remove(exp / "preds.csv");
      a.scoring_method = method;
      a.first_row_test = false;
      a.abs_preds_col_path = (exp / "preds_cols.json").string();
      try {
        score_test_set_scoring_pipeline(a);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << slurp(zip.parent_path() / "scoring_server.output.log");
        continue;
      }
      EXPECT_EQ(largest_difference(numbers(exp / "preds.csv"), engine), 0.0) << slurp(exp / "preds.csv");
      EXPECT_EQ(slurp(exp / (std::string("target_labels_") + method + ".txt")), "0\n1\n");
    }
  }
  EXPECT_EQ(slurp(exp / "preds_cols.json"), "[\"y.0\", \"y.1\"]");
  EXPECT_EQ(slurp(exp / "preds.csv").substr(0, 14), "pred.0,pred.1\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::scoring
