#pragma once
// The time-series and date parameters of new genes: a lag gene takes the
// experiment's time-series record (its group columns, lag sizes, lag
// feature, ...), a date gene the time column's label encoder.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/genes/gene_class.h"
#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vennelcore/transformers/lags/interaction.h"

namespace vennelcore::genes {

// The experiment's time-series record, fields in their declared order (the
// stored order). `dtlabel_encoder` is the experiment's one
// DateTimeLabelEncoder and `tsp` the training data's time-series
// properties, both shared: copies of the record, genes made from it and
// reloaded individuals keep pointing at the same objects. A field that is
// none in a gene's parameters is an empty optional or a null pointer here.
struct TimeSeriesGeneInfo {
  std::shared_ptr<transformers::DateTimeLabelEncoder> dtlabel_encoder;
  std::vector<std::string> tgc;
  std::int64_t pred_gap = 0;
  std::int64_t pred_periods = 1;
  std::vector<std::int64_t> lag_sizes;
  std::optional<std::string> lag_feature;
  std::optional<std::string> target;
  std::optional<double> alpha;
  std::vector<std::int64_t> orders;
  std::optional<double> nan_value;
  std::optional<bool> mfr;
  std::int64_t n_jobs = 1;
  std::shared_ptr<transformers::TimeSeriesInfo> tsp;
  // Minutes of the final model's time-series holdout predictions (0: none).
  double holdout_predictions_timebank = 0;

  // (name, value) in declared order, as gene parameters take them.
  std::vector<std::pair<std::string, core::Value>> fields() const;
  // The record from those values (stored records); TypeError naming a field
  // whose value has another type.
  static TimeSeriesGeneInfo from_values(const std::vector<core::Value>& values);
  static constexpr std::size_t kFieldCount = 14;

  struct Args {
    std::shared_ptr<transformers::DateTimeLabelEncoder> dtlabel_encoder{};
    std::vector<std::string> tgc{};
    std::int64_t pred_gap = 0;
    std::int64_t pred_periods = 1;
    std::vector<std::int64_t> lag_sizes{};
    std::string lag_feature{};
    std::string target{};
    double alpha = 0.05;
    std::vector<std::int64_t> orders = {0, 1, 2};
    double nan_value = -1;
    bool mfr = false;
    std::int64_t n_jobs = 1;
    std::shared_ptr<transformers::TimeSeriesInfo> tsp{};
  };
  // The record as the driver builds it: `orders` sorted and cut to the
  // number of lag sizes, the holdout time bank read from the setting
  // `time_series_holdout_predictions_timebank` (the settings' own error
  // when they lack it: no record is made).
  static TimeSeriesGeneInfo make(Args args);

  // The shared objects (null when the field holds none).
  const std::shared_ptr<transformers::DateTimeLabelEncoder>& encoder() const { return dtlabel_encoder; }
  std::shared_ptr<const transformers::TimeSeriesInfo> properties() const { return tsp; }
};

// One interaction of two lags, as the lag-interaction transformer takes it.
using transformers::LagsInteraction;

// The candidate lag windows of the training data's time-series properties
// (`tsp`), installed by the time-series layer.
using LagWindowsProvider = std::function<std::vector<std::vector<std::int64_t>>(
    const transformers::TimeSeriesInfo& tsp, std::int64_t pred_gap, std::int64_t pred_periods,
    int min_len_cutoff)>;
void set_lag_windows_provider(LagWindowsProvider provider);

// The statistics of the lag-aggregates transformer, in its table order.
const std::vector<std::string>& lag_aggregate_names();

// The caller's generator (null: none, and a draw fails), or a seed for one.
using RndOrSeed = std::variant<core::RandomState*, std::int64_t>;

// Completes `params` in place for lag and date kinds and returns it.
core::ValueMap& set_param_time_gene(const GeneClass& cls, const std::string& coltype,
                                    const TimeSeriesGeneInfo* tsgi, RndOrSeed rnd, core::ValueMap& params,
                                    const std::vector<std::string>& numerics, bool default_gene = true);

}  // namespace vennelcore::genes
