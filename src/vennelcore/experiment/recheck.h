#pragma once
// Re-check of a finished experiment: its stored fitted model scores the
// test data again in a worker, and the fresh predictions must agree with
// the test predictions the experiment stored. The target column never takes
// part (it is dropped from the test data before scoring), and a result
// without stored predictions is reported as not compared, never as passed.
// The files it writes carry fresh UUID names and are removed however the
// call ends.

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct RecheckArgs {
  std::string fitted_model_path;
  std::string test_path;  // the test frame file (kept)
  std::string target;
  std::optional<std::vector<std::string>> labels;
  bool classification = false;
  std::optional<framekit::Frame> stored_test_preds;
  std::string tmp_dir;
  logging::LoggerArg logger{};
};

struct RecheckOutcome {
  bool compared = false;
  std::string message;
};

// AssertionError (from `check`) when the predictions disagree.
RecheckOutcome check_ret(const RecheckArgs& a);

}  // namespace vennelcore::experiment
