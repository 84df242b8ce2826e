#pragma once
// Proof on a test file that an experiment's two scoring pipelines score:
// `check_python_scoring` test-runs the standalone package in process for
// margins and contributions (when the model gives them), then plain
// predictions; `check_vexo_scoring` scores the test file with the vexo
// pipeline and compares it with the package's predictions. Both pass by
// returning and fail by raising; the checks run whatever the build mode.
//
//   check_python_scoring({.fitted_model_path = ..., .scoring_pipeline_path = ..., .test_path = "t.csv",
//                         .preds_path = "p.csv", .experiment_id = "abc", .keep = true});
//   check_vexo_scoring({.experiment_id = "abc", .tmp_dir = ..., .vexo_pipeline_path = ...,
//                       .labels = {{"0", "1"}}, .test_path = "t.csv", .preds_path = "p.csv"});
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {
class RundriverReturn;
}

namespace vennelcore::scoring {

struct PythonCheckArgs {
  logging::LoggerArg logger{};
  std::string fitted_model_path;      // of the experiment's result, relative to the data directory
  std::string scoring_pipeline_path;  // likewise
  std::string test_path;
  std::string preds_path;
  std::string experiment_id;
  bool keep = false;
  std::string data_directory{};  // empty: the data directory fixed at start-up
};
void check_python_scoring(const PythonCheckArgs& args);

struct VexoCheckArgs {
  logging::LoggerArg logger{};
  std::string experiment_id;
  std::string tmp_dir;
  std::string vexo_pipeline_path;  // relative to the data directory
  std::optional<std::vector<std::string>> labels{};
  std::string test_path;
  std::string preds_path;  // the package's predictions; read only
  double rtol = 0.001;
  double atol = 0.001;
  std::string data_directory{};
};
void check_vexo_scoring(const VexoCheckArgs& args);

// The same on an experiment's result: its fitted model and package paths,
// or its id, temporary folder, vexo pipeline path and labels.
void check_python_scoring(const logging::LoggerArg& logger, const experiment::RundriverReturn& ret,
                          const std::string& test_path, const std::string& preds_path,
                          const std::string& experiment_id, bool keep = false,
                          const std::string& data_directory = "");
void check_vexo_scoring(const logging::LoggerArg& logger, const experiment::RundriverReturn& ret,
                        const std::string& test_path, const std::string& preds_path, double rtol = 0.001,
                        double atol = 0.001, const std::string& data_directory = "");

// The comparison of `check_vexo_scoring`: for two labels the vexo columns
// must be complementary, then shapes, names and values must agree.
// AssertionError with the failed check's message.
void compare_vexo_predictions(const framekit::Frame& package, const framekit::Frame& vexo,
                              const std::optional<std::vector<std::string>>& labels, double rtol,
                              double atol);

// Scores `abs_test_set_path` with the pipeline of a vexo archive: the
// archive unpacked (checked names, a fresh folder put in place as
// "vexo-pipeline" beside it), then the installed runtime run on it. A failed
// run is an Exception with the runtime's error output. The run has no time
// limit.
void score_test_set_vexo_pipeline(const std::string& vexo_pipeline_path, const std::string& abs_test_set_path,
                                  const std::string& abs_preds_path);

}  // namespace vennelcore::scoring
