#pragma once
// Down-sampling of the training rows to a row limit: the most recent rows
// of a time series, or one of four row strategies (smart sampling,
// undersampling of the majority class, stratified or random sampling),
// retried with new seeds and doubled targets while attempts fail.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

using ContextPtr = std::shared_ptr<system::RundriverRuntimeContext>;

// The frame to go on with, whether imbalanced undersampling chose the rows,
// and the sampling description (an ordered map: "downsampled", ...).
struct Downsampled {
  framekit::Frame frame;
  bool imbalance_class_sampling = false;
  Value sampling_desc;
};

// The nested quick experiment of smart sampling: the row positions to keep,
// or none when it failed. The default has none to offer, so imbalanced
// targets fall back to undersampling of the majority; the experiment layer
// that runs nested experiments installs the recipe.
using ImbalancedSamplingRecipe = std::function<std::optional<std::vector<std::int64_t>>(
    const ContextPtr& context, const framekit::Frame& train_dt, std::int64_t max_rows, std::int64_t seed,
    const std::string& target, const logging::LoggerArg& logger, const std::vector<std::int64_t>& minority,
    const std::vector<std::int64_t>& majority)>;
void set_imbalanced_sampling_recipe(ImbalancedSamplingRecipe recipe);

// One attempt (`downsample_rows_internal`). Reseeds the process-wide
// generators with the attempt's seed once down-sampling starts.
// AssertionError "After down-sampling, found only {} of {} classes." when a
// class is lost.
Downsampled downsample_rows_internal(const ContextPtr& context, const framekit::Frame& train_dt,
                                     std::optional<std::int64_t> max_rows,
                                     std::optional<std::int64_t> num_classes,
                                     const std::optional<std::string>& score_f_name,
                                     std::optional<double> seed, const std::string& target,
                                     const logging::LoggerArg& logger,
                                     bool enable_smart_imbalance_sampling = true);

// The most recent rows: those later than the (max_rows + 1)-th latest time
// value, the tail extended to `min_ts_length` distinct times when shorter.
// AssertionError when no row is later than the threshold.
Downsampled downsample_time_series(const ContextPtr& context, const framekit::Frame& train_dt,
                                   std::int64_t max_rows, const std::string& time_column,
                                   std::optional<double> min_ts_length, const logging::LoggerArg& logger);

// The entry (`downsample_rows`).
Downsampled downsample_rows(const ContextPtr& context, const framekit::Frame& train_dt,
                            std::optional<std::int64_t> max_rows, bool classification,
                            const std::optional<std::string>& score_f_name, std::int64_t seed,
                            const std::string& target, const logging::LoggerArg& logger,
                            bool enable_smart_imbalance_sampling = true,
                            const std::optional<std::string>& time_column = std::nullopt,
                            std::optional<double> min_ts_length = std::nullopt);

}  // namespace vennelcore::experiment
