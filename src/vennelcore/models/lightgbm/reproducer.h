#pragma once
// With model debugging on (`debug_tvnmodel_level` 2 or more, or
// `hard_asserts`), each trial of a "lightgbm" fit leaves a reproducer: one
// object file "lgb_<which>_<uuid>.pkl" ("prefit" before the library fit,
// "postfit" after it) holding the estimator's record (and the fitted
// estimator after the fit) and exactly the arguments of the fit. The file is
// in our object envelope, readable by its owner only, and only ever written
// under the experiment's temporary directory. Nothing here removes one:
// the fit removes the pairs it no longer needs.
// `vennel debug replay FILE` replays one: it refits a "prefit" record and
// prints the summary of the absolute errors on the training and first
// validation rows. Nothing is generated to be run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/xgboost/data.h"

namespace vennelcore::models {

class LgbLibraryModel;

struct LgbReproducerInputs {
  // "prefit" or "postfit".
  std::string which;
  // The fitted estimator ("postfit"), else none.
  const LgbLibraryModel* fitted = nullptr;
  core::Value lightgbm_params;
  std::int64_t num_classes = 1;
  const XgbMatrix* X = nullptr;
  const framekit::NdArray* y = nullptr;
  std::optional<framekit::NdArray> sample_weight{};
  std::optional<XgbEvalSet> eval_set{};
  std::optional<framekit::NdArray> eval_sample_weight{};
  core::Value eval_metric{};
  std::optional<std::int64_t> early_stopping_rounds{};
  bool verbose = false;
};

// Writes the file under `dir` (created when missing) and returns its path.
std::string pickle_lightgbm(const std::filesystem::path& dir, const LgbReproducerInputs& in);

// The replay: the lines of the summary (count, mean, std, min, 25%, 50%,
// 75%, max of |y - prediction|). ValueError for a file that is not a
// reproducer.
std::vector<std::string> replay_lightgbm_reproducer(const std::string& path);

}  // namespace vennelcore::models
