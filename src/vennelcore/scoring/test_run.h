#pragma once
// The test run of a built scoring package: "scorer.zip" unpacked in its own
// folder, its environments prepared by its run scripts (reused when asked,
// up to `ntrials` tries), its HTTP or TCP server started when the method
// needs one, then "make_preds.py" run in the client environment through
// "make_preds.sh", writing the predictions CSV. Runs take turns under the
// lock "scoring_server.lock" in the data directory of start-up (a later
// change of the setting does not move it), so at most one test server
// listens on 127.0.0.1:9090.
//
//   score_test_set_scoring_pipeline({.scoring_pipeline_path = zip, .abs_test_set_path = test,
//                                    .abs_preds_path = preds, .model_key = "abc",
//                                    .scoring_method = "http"});
//
// The outcome is reported only by failing: NotImplementedError for an
// unsupported feature of the package, an Exception ending in "Unsupported
// deprecated version of the scoring pipeline ..." when its scripts report
// errors, an Exception with the error output for another failed run. Shell
// command lines get the package folder as a positional parameter, never
// pasted into their text; the server runs in a session of its own and its
// whole process group is killed on every way out.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::scoring {

struct TestRunArgs {
  std::string scoring_pipeline_path;  // "scorer.zip", inside the data directory
  std::string abs_test_set_path;
  std::string abs_preds_path;  // inside the data directory
  std::string model_key;
  std::optional<std::string> abs_preds_col_path{};
  bool output_margin = false;
  bool pred_contribs = false;
  logging::LoggerArg logger{};
  std::string scoring_method = "python";
  bool first_row_test = false;
  std::optional<std::vector<std::string>> cols_to_drop = std::vector<std::string>{};
  bool use_old_env = false;
  bool testing = false;
  // Limits (seconds): the wait for the server's port and the pause between
  // attempts, each installation command (none: a hanging installation holds
  // the lock for every other test run), the test script.
  double port_timeout = 300;
  double port_sleep = 20;
  int ntrials = 5;
  double install_timeout = std::numeric_limits<double>::infinity();
  double run_timeout = 3600;
  // The folder the package and the predictions must lie in; empty: the
  // setting `data_directory`.
  std::string data_directory{};
};

void score_test_set_scoring_pipeline(const TestRunArgs& args);

}  // namespace vennelcore::scoring
