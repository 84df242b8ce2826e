#pragma once
// The memory estimate of one XGBoost fit, on the CPU or on the GPUs, from
// the data shapes and the planned tree alone, and the largest feature count
// that fits this host; the entry points of the genetic search's gene limits
// and of the model base's feature reduction.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

using MemoryShape = std::pair<std::int64_t, std::int64_t>;

// What the estimate reads of the host, the settings aside.
struct MemoryHostFacts {
  std::function<std::int64_t(bool disable_gpus)> max_workers;
  std::function<std::int64_t(const std::string& booster)> gpus_per_model;
  std::function<std::int64_t()> gpus_per_experiment;
  std::function<double()> totalmem_gpus;
  std::function<double()> total_memory;
  // The usage-model search for (train_df_shape, num_classes, n_rows_preds,
  // max_depth, max_bin, param): its answer, which must be three values.
  std::function<Value(const Value& args)> usage_search;
};
// The live facts; the usage model runs as a one-task worker, and is not
// consulted from a process that holds XGBoost or LightGBM (three Nones).
MemoryHostFacts live_memory_host_facts();

struct MemoryEstimate {
  double actual_total_mem = 0;
  std::int64_t nfeatures_max = 1;
  std::int64_t nfeatures_min = 1;
  double overhead = 0;
  double per_feature_overhead = 0;
  double per_row_overhead = 0;
  double xgboost_memory_usage = 0;
};

struct DirectEstimateArgs {
  bool disable_gpus = true;
  MemoryShape train_df_shape{0, 0};
  std::optional<MemoryShape> valid_df_shape{};
  std::int64_t num_classes = 1;
  std::optional<std::int64_t> max_fold_valid_rows{};
  Value max_depth{};
  Value max_bin{};
  // The model's parameter map ("booster", "max_depth", "max_leaves",
  // "max_bin"), or none.
  Value param{};
};

// The direct estimate. The costs of the boosters other than "gbtree",
// "dart" and "lightgbm" (which runs on XGBoost's hist booster here) are 1.
// KeyError for a tree map without "max_depth" or, at depth 0, "max_leaves";
// ValueError for a tree map whose depth and leaves are both 0 or below.
MemoryEstimate xgboost_direct_memory_estimate(const DirectEstimateArgs& args,
                                              const MemoryHostFacts& facts = live_memory_host_facts());

// For the gene limits: the estimate of a tree one level deeper than `param`
// plans (depth + 1, or twice the leaves at depth 0), on a copy of it.
// ValueError "Expect param not None" without a map.
MemoryEstimate xgboost_memory_estimate(bool disable_gpus, MemoryShape train_df_shape,
                                       std::optional<MemoryShape> valid_df_shape, std::int64_t num_classes,
                                       std::optional<std::int64_t> max_fold_valid_rows,
                                       const Value& max_depth, const Value& max_bin, const Value& param,
                                       const MemoryHostFacts& facts = live_memory_host_facts());

// For the feature reduction: the GPU switch from the map's "n_gpus"
// (KeyError without it), the classes from "num_classes", else "classes",
// else 1.
MemoryEstimate xgboost_direct_memory_estimate_alt(MemoryShape train_df_shape,
                                                  std::optional<MemoryShape> valid_df_shape,
                                                  const Value& model_params,
                                                  const MemoryHostFacts& facts = live_memory_host_facts());

// The feature reduction's estimator and the usage-model worker task; every
// program calls it once at start-up.
void install_memory_estimate();

}  // namespace vennelcore::models
