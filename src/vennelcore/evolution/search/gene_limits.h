#pragma once
// The experiment's least and largest numbers of genes and features of an
// individual, from an XGBoost memory estimate and the user's limits.
#include <cstdint>
#include <functional>
#include <optional>

#include "vennelcore/core/value.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

struct SetNgeneArgs {
  bool disable_gpus = true;
  genes::TrainShape train_df_shape{};
  std::optional<genes::TrainShape> test_df_shape;  // accepted, not used
  std::optional<genes::TrainShape> valid_df_shape;
  std::int64_t num_validation_splits = 1;  // accepted, not used
  std::int64_t max_fold_valid_rows = 0;
  std::int64_t num_classes = 1;
  std::optional<std::int64_t> max_depth;
  std::optional<std::int64_t> max_bin;
  logging::LoggerArg logger = nullptr;
  core::Value param;
};

// What the memory estimate of the XGBoost model gives: available memory,
// the feature maximum and minimum, the overhead and the fit's memory use.
struct XgbMemoryEstimate {
  double actual_total_mem = 0;
  double nfeatures_max = 0;
  double nfeatures_min = 0;
  double overhead = 0;
  double xgboost_mem_usage = 0;
};
// The XGBoost model's estimate, installed at start-up; without one
// set_ngene fails with NotImplementedError.
using XgbMemoryEstimateFn = std::function<XgbMemoryEstimate(const SetNgeneArgs&)>;
void set_xgboost_memory_estimate(XgbMemoryEstimateFn fn);

struct GeneLimits {
  std::int64_t ngenes_min = 1;
  std::int64_t ngenes_max = 1;
  std::int64_t nfeatures_min = 1;
  std::int64_t nfeatures_max = 1;
};
GeneLimits set_ngene(const SetNgeneArgs& args);

}  // namespace vennelcore::evolution
