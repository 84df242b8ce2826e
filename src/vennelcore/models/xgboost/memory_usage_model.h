#pragma once
// The largest feature count of a one-GPU "gpu_hist" XGBoost fit from a
// learned usage model of its peak GPU memory: estimates for one column
// count after another, growing the count until it no longer fits and then
// bisecting. This build ships no usage model: the loader is a seam, empty in
// production, so the search answers (None, None, None) there; tests install
// a stub.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/models/xgboost/memory_features.h"

namespace vennelcore::models {

// A usage model of one type (1: depthwise, 2: lossguide): the predicted
// peak GPU memory in bytes of one row of its feature columns, in order.
class GpuUsageModel {
 public:
  virtual ~GpuUsageModel() = default;
  virtual double predict(const std::vector<float>& row) const = 0;
};
// The model of a type, or nullptr when there is none; a failure counts as
// none. nullptr as the loader restores the default (no model).
using GpuUsageModelLoader = std::function<std::shared_ptr<const GpuUsageModel>(std::int64_t typ)>;
void set_gpu_usage_model_loader(GpuUsageModelLoader loader);

// The feature columns of a type, in the order the model takes them;
// ValueError "No such type=%d" for another type.
const std::vector<std::string>& usage_model_columns(std::int64_t typ);

// One estimate. AssertionError "Columns don't match" or "model was None in
// max_features_from_pickled_model()"; the errors of the feature step pass.
double get_xgboost_memory_preds(std::optional<std::int64_t> typ, const GpuUsageModel* model,
                                std::int64_t rows, std::int64_t cols, std::int64_t classes,
                                std::int64_t rows_preds, const Value& depth, const Value& bins,
                                const Value& param, const GpuMemoryFacts& facts = live_gpu_memory_facts());

// (cols, estimate, per-GPU budget), or three Nones when `param` is not a
// one-GPU "gpu_hist" set with a grow policy, the setting
// `xgb_memory_pickled_estimate` is off or no model loads. Within the
// tolerance a count a little above the budget (up to 11/9 of it) stands;
// out of bisection steps the answer is the last midpoint with the estimate
// of the count tried before it.
struct UsageSearchResult {
  std::optional<std::int64_t> cols;
  std::optional<double> estimate;
  std::optional<double> per_gpu_memory;
  Value to_value() const;
};
UsageSearchResult max_features_from_pickled_model(std::pair<std::int64_t, std::int64_t> train_df_shape,
                                                  std::int64_t num_classes, std::int64_t n_rows_preds,
                                                  const Value& max_depth, const Value& max_bin,
                                                  const Value& param,
                                                  const GpuMemoryFacts& facts = live_gpu_memory_facts());

// The worker task running the search by name, and its registration.
inline constexpr const char* kUsageSearchTask = "max_features_from_pickled_model";
void register_usage_search_task();

}  // namespace vennelcore::models
