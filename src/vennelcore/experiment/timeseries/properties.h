#pragma once
// The time-series properties of a training set: its time column and the
// format of its texts, the time-group columns, the sampling period and
// frequency with the units that show them, the encoder of times into
// period labels, the training periods and the candidate validation windows,
// the gap and horizon of test data, and the ranking of the target's lags.
// The split planning (units.cpp, splits.cpp) works on the same record.
//
// Times are int64 nanoseconds; a numeric time column counts one unit as one
// nanosecond. The frames given are only read: the converted frames (text
// time columns parsed) are handed back through `converted`, both or none.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/split_suggestion.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::experiment {

// The candidate validation windows: row k takes the latest k + 1 periods.
struct TrailingWindows {
  std::vector<std::int64_t> valid_periods, nvalid, ntrain;
  std::vector<double> valid_fraction;
  std::size_t size() const { return valid_periods.size(); }
  template <class A>
  void serialize(A& ar) {
    ar(valid_periods, nvalid, ntrain, valid_fraction);
  }
};

// The target's lags by mean absolute autocorrelation, strongest first.
struct LagsRanking {
  std::vector<std::int64_t> lag_size;
  std::vector<double> autocorr;  // NaN where a series held a missing value
  template <class A>
  void serialize(A& ar) {
    ar(lag_size, autocorr);
  }
};

// The 12 entries of a split's description, in their order.
struct SplitInfo {
  std::int64_t pred_gap = 0, pred_periods = 0;
  bool is_valid_split = false, is_train_test_split = false;
  std::int64_t ntrain = 0, nvalid = 0, ngapped = 0;
  // All three 0 when the split holds no rows.
  double train_fraction = 0, gapped_fraction = 0, valid_fraction = 0;
  std::vector<std::int64_t> valid_lag_sizes;
  double split_quality = 0;
};

struct SplitCounts {
  std::int64_t ntrain = 0, nvalid = 0, ngapped = 0;
  bool operator==(const SplitCounts&) const = default;
};

class TimeSeriesProperties : public transformers::TimeSeriesInfo {
 public:
  struct Converted {
    framekit::Frame train;
    std::optional<framekit::Frame> test;
  };

  // Errors (InvalidDataError unless said): "Selected time column has
  // unsupported format (...)", "Selected time column is invalid. ...",
  // "Missing values in time column are not supported.", the detection's
  // messages, "Resolution of time column (...) is too small ...", the test
  // overlap; a frame without a column gives the frame's KeyError.
  TimeSeriesProperties(const framekit::Frame& Xtr, const framekit::Frame* Xte, std::optional<std::string> time_column,
                       std::optional<std::vector<std::string>> tgc,
                       std::optional<std::string> datetime_format = std::nullopt,
                       std::optional<double> time_period_in_seconds = std::nullopt,
                       logging::LoggerArg logger = nullptr, Converted* converted = nullptr);

  // --- read-only properties ---
  const std::string& time_column() const override { return time_column_; }
  const std::optional<std::string>& datetime_format() const override { return datetime_format_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  const std::optional<std::string>& time_resolution_si() const { return time_resolution_si_; }
  double frequency() const { return frequency_; }
  double frequency_in_si() const;
  const std::optional<std::string>& frequency_si() const { return freq_si_; }
  double period() const { return period_; }
  double period_in_si() const;
  const std::optional<std::string>& period_si() const { return period_si_; }
  const std::optional<TrailingWindows>& tvs_table() const { return tvs_; }
  // The one encoder of the record, shared with the time-series record of the genes.
  std::shared_ptr<transformers::DateTimeLabelEncoder> dtlabel_encoder() const { return dtlabel_enc_; }
  const std::optional<std::int64_t>& train_test_gap() const { return tr_te_gap_; }
  const std::optional<std::int64_t>& test_periods() const { return te_periods_; }
  const std::optional<LagsRanking>& lags_ranking() const { return lags_ranking_; }
  std::int64_t train_periods() const override { return tr_periods_; }
  std::int64_t train_samples() const { return tr_samples_; }
  double n_samples_per_period() const { return n_samples_per_period_; }
  bool tgc_autodet() const { return tgc_autodet_; }
  struct DeltaStats {
    std::int64_t min = 0, max = 0, mode = 0;
    double mean = 0, median = 0;
    template <class A>
    void serialize(A& ar) {
      ar(min, max, mode, mean, median);
    }
  };
  const std::optional<DeltaStats>& tdelta() const { return tdelta_; }

  // --- units ---
  double frequency_in_Hz() const { return hz_; }
  // KeyError for a unit name that is not a key (case-sensitive).
  double frequency_in(const std::string& si_unit = "Hz") const;
  double period_in_s() const { return 1.0 / hz_; }
  double period_in(const std::string& si_unit = "s") const;
  std::string time_resolution_si_desc() const;
  std::string frequency_si_desc() const;
  std::string period_si_desc() const;
  // The unit the log lines count periods in: the period's unit when a period
  // is one of it (calendar months, quarters and years included), else
  // "periods of 4 weeks" and the like.
  std::string period_unit_desc() const;
  // `periods` periods in the period's unit (calendar units count whole).
  double periods_in_si(std::int64_t periods) const;
  // KeyError while the unit is not detected.
  std::string frequency_desc(int decimals = 2) const;
  std::string period_desc(int decimals = 2) const;
  std::string _lookup_resolution(double tdelta) const;
  std::string _lookup_freq_si(double hz) const;
  std::string _lookup_period_si(double s) const;

  // --- gap, horizon, lags ---
  // Gap and horizon of a test frame against a training frame; both fields
  // replaced together.
  std::pair<std::int64_t, std::int64_t> determine_train_test_gap_and_periods(const framekit::Frame& Xtr,
                                                                             const framekit::Frame& Xte);
  // ValueError "Target has to be numeric." for a text, boolean or time target.
  const LagsRanking& calc_target_lags_ranking(const framekit::Frame& Xtr, const framekit::Column& ytr,
                                              std::int64_t max_tgc_series = 10, std::int64_t max_nlags = 10000);
  std::vector<std::vector<std::int64_t>> lags_agg_candidates(std::int64_t pred_gap, std::int64_t pred_periods,
                                                             double min_len_cutoff = 0.5) const override;

  // --- splits ---
  bool is_valid_split(std::int64_t pred_gap, std::int64_t pred_periods) const;
  SplitCounts split_n_samples(std::int64_t pred_gap, std::int64_t pred_periods) const;
  std::vector<std::int64_t> valid_lag_sizes(std::int64_t pred_gap, std::int64_t pred_periods) const;
  double split_quality(std::int64_t pred_gap, std::int64_t pred_periods) const;
  SplitInfo split_info(std::int64_t pred_gap, std::int64_t pred_periods) const;
  std::vector<SplitInfo> split_selection() const;
  std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> split_candidates() const;
  records::RecordPtr split_suggestion() const;
  // AssertionError when both `pred_periods` and `valid_split_fraction` are given.
  transformers::TimeFold train_valid_split(const framekit::Frame& Xtr, std::int64_t pred_gap,
                                           std::optional<std::int64_t> pred_periods, bool time_already_encoded = false,
                                           std::optional<double> valid_split_fraction = std::nullopt) const;
  std::int64_t max_n_splits(const framekit::Frame* Xtr, std::int64_t pred_gap, std::int64_t pred_periods,
                            double overlap = 0.0, const std::string& method = "vertical") const override;
  transformers::TimeSplits n_train_valid_splits(const framekit::Frame& Xtr, std::int64_t n_splits,
                                                std::int64_t pred_gap, std::int64_t pred_periods, double overlap = 0.0,
                                                const std::string& method = "vertical",
                                                bool time_already_encoded = false) const override;

  // --- train and test checks ---
  bool has_time_aliasing(const framekit::Frame& Xtr, const framekit::Frame& Xte,
                         bool time_already_encoded = false) const;
  bool has_time_leakage(const framekit::Frame& Xtr, const framekit::Frame& Xte) const;
  std::vector<std::string> detect_na_in_test_features(const framekit::Frame& Xtr, const framekit::Frame& Xte) const;

  // The period labels of a frame's time column (already labels, or encoded).
  std::vector<std::int64_t> encoded_times(const framekit::Frame& X, bool time_already_encoded) const;

 std::string type_name() const override { return "TimeSeriesProperties"; }
  std::string repr() const override;

  // Everything but the logger, which stays with the process that built the record.
  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(time_column_, datetime_format_, target_column_, tgc_, time_resolution_si_, frequency_, freq_si_, period_,
       period_si_, n_samples_per_period_, tvs_, hz_, tdelta_, dtlabel_enc_, tr_samples_, tr_te_gap_, tr_periods_,
       te_periods_, lags_ranking_, tgc_autodet_);
  }

 private:
  friend class cereal::access;
  TimeSeriesProperties() = default;
  void detect_properties(std::span<const std::int64_t> tr_times, const std::optional<std::vector<double>>& tr_real,
                         const framekit::Frame& tr_frame, const std::vector<std::int64_t>* te_times, bool datetimes);
  void set_gap_and_periods(const std::vector<std::int64_t>& tr, const std::vector<std::int64_t>& te);

  std::string time_column_;
  std::optional<std::string> datetime_format_;
  std::optional<std::string> target_column_;
  std::vector<std::string> tgc_;
  std::optional<std::string> time_resolution_si_;
  double frequency_ = 0;
  std::optional<std::string> freq_si_;
  double period_ = 0;
  std::optional<std::string> period_si_;
  double n_samples_per_period_ = 0;
  std::optional<TrailingWindows> tvs_;
  double hz_ = 0;
  std::optional<DeltaStats> tdelta_;
  std::shared_ptr<transformers::DateTimeLabelEncoder> dtlabel_enc_;
  std::int64_t tr_samples_ = 0;
  std::optional<std::int64_t> tr_te_gap_;
  std::int64_t tr_periods_ = 0;
  std::optional<std::int64_t> te_periods_;
  std::optional<LagsRanking> lags_ranking_;
  logging::LoggerArg logger_;
  bool tgc_autodet_ = false;
};

// The names of `tgc` other than the time column, each once, ascending.
std::vector<std::string> group_columns_of(const std::vector<std::string>& tgc, const std::string& time_column);

// The unit names in table order.
const std::vector<std::string>& time_unit_names();
const std::vector<std::string>& frequency_unit_names();

}  // namespace vennelcore::experiment

// The value-object base brings a second serialize through its namespace;
// the class's own member function is the one to use.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::experiment::TimeSeriesProperties,
                                   cereal::specialization::member_serialize);
