#pragma once
// The common ground of the time-series transformers: their base class (the
// family's display name "Lags", interpretability up to 11, inputs made of
// the time-group columns and the lag feature), and the read-only view of a
// training set's time-series properties that genes, transformers and
// individuals reach through the experiment's time-series record. The
// experiment layer's properties record implements the view.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// One time-ordered fold: training row positions, then validation positions,
// each ascending.
using TimeFold = std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>;
// A list of splits, each holding exactly one fold.
using TimeSplits = std::vector<std::vector<TimeFold>>;

// A value object, so that gene parameters and the stored time-series record
// can hold it.
class TimeSeriesInfo : public core::ValueObject {
 public:

  virtual const std::string& time_column() const = 0;
  virtual const std::optional<std::string>& datetime_format() const = 0;
  // Distinct period labels among the training rows.
  virtual std::int64_t train_periods() const = 0;
  // Windows of lag sizes for lag aggregates, each of at least two sizes.
  virtual std::vector<std::vector<std::int64_t>> lags_agg_candidates(std::int64_t pred_gap, std::int64_t pred_periods,
                                                                     double min_len_cutoff = 0.5) const = 0;
  // How many splits the training data allow; `Xtr` only for "horizontal".
  virtual std::int64_t max_n_splits(const framekit::Frame* Xtr, std::int64_t pred_gap, std::int64_t pred_periods,
                                    double overlap = 0.0, const std::string& method = "vertical") const = 0;
  virtual TimeSplits n_train_valid_splits(const framekit::Frame& Xtr, std::int64_t n_splits, std::int64_t pred_gap,
                                          std::int64_t pred_periods, double overlap = 0.0,
                                          const std::string& method = "vertical",
                                          bool time_already_encoded = false) const = 0;
};

// Base of the time-series transformers; never built itself. Subclasses
// that keep the base's input names set `tgc_` and `lag_feature_`.
class TimeSeriesTransformer : public FrameTransformer {
 public:
  // The time-group columns followed by the lag feature, each name once.
  std::vector<std::string> input_feature_names() const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this));
  }

 protected:
  std::vector<std::string> tgc_;
  std::optional<std::string> lag_feature_;
};

// Display name and interpretability of the family's catalogue rows.
inline constexpr std::string_view kTimeSeriesPrettyName = "Lags";
inline constexpr int kTimeSeriesInterpretability = 11;

}  // namespace vennelcore::transformers
