#pragma once
// The second windowed time-series generator. `fit` learns from a training
// frame a grid of whole time steps (units of `timeinterval` since
// 1900-01-01) and, per grouping and target, a sparse history: one row per
// group, one column per step, each cell the sum of the target over the
// group's rows at that step. `transform` reads it: for every row, target,
// lag and measure, one statistic of the group's history in the window from
// `lag` steps before the row's own step to `firstgap` steps before the
// frame's earliest step, within the fitted grid.
//
// The caller's frames are only read. A frame's names are unique: a feature
// whose name the frame already bears (a result transformed again, or two
// groupings whose columns join to the same prefix) takes the first free
// suffix ".1", ".2" ...; the date parts and the position column are
// refilled where they stand. Each grouping keeps its own mappings
// and matrices at its position in `groups`, so groupings whose names join
// to the same text never read each other's history.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/SparseCore>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::transformers {

struct TimeTransfomerV2Settings {
  std::optional<std::string> datetimecol{};
  std::optional<std::string> timeinterval = "day";
  std::optional<std::vector<core::Value>> lags{};
  std::optional<std::vector<std::string>> measures = std::vector<std::string>{"mean"};
  // Groupings, each a list of key columns; none: one empty grouping (the
  // whole frame is one series).
  std::optional<std::vector<std::vector<std::string>>> groups{};
  std::optional<std::vector<std::string>> targets{};
  bool date_features = false;
  // The value of every statistic that is not computed; none makes a
  // transform that leaves one uncomputed fail.
  std::optional<double> missing = -1.0;
  bool ignore_zeros = false;
  std::optional<double> alpha{};
  std::int64_t firstgap = 0;
  bool verbose = false;
  std::optional<std::string> date_format{};
  logging::LoggerArg logger{};
};

using SparseHistory = Eigen::SparseMatrix<double, Eigen::RowMajor, std::int64_t>;

// The groups of one grouping: key to history row, rows numbered in the
// order the keys first occur.
struct GroupMapping {
  std::unordered_map<std::string, std::int64_t> rows;
  std::vector<std::string> keys;  // by row
};

class time_transfomerv2 {
 public:
  explicit time_transfomerv2(const TimeTransfomerV2Settings& s);

  void fit(const framekit::Frame& X);
  // `X`'s columns, then one 32-bit float column per grouping, target, lag
  // and measure ("<grouping columns joined by _>_<target>_<lag>_<measure>"),
  // the calendar parts when `date_features` is on, and the row's position
  // on the grid.
  framekit::Frame transform(const framekit::Frame& X) const;

  double mean_weighted(std::span<const double> y_true,
                       std::optional<std::span<const double>> sample_weight = std::nullopt) const;
  // The weights are positions on the time grid: the smallest (oldest) weighs
  // 1 and each step later `alpha` times less.
  double exponenial_smoothing(std::span<const double> y_true,
                              std::optional<std::span<const double>> sample_weight) const;

  const std::string& datetimecol() const { return datetimecol_; }
  const std::string& timeinterval() const { return timeinterval_; }
  bool verbose() const { return verbose_; }
  bool date_features() const { return date_features_; }
  bool ignore_zeros() const { return ignore_zeros_; }
  const std::optional<double>& missing() const { return missing_; }
  std::int64_t firstgap() const { return firstgap_; }
  const logging::LoggerArg& logger() const { return logger_; }
  double alpha() const { return alpha_; }
  const std::vector<core::Value>& lags() const { return lags_; }
  const std::vector<std::string>& measures() const { return measures_; }
  const std::optional<std::string>& date_format() const { return date_format_; }
  const std::vector<std::vector<std::string>>& groups() const { return groups_; }
  const std::vector<std::string>& targets() const { return targets_; }

  // The fitted state: the grid's first and last steps, the grid (none
  // before the first fit), the group mapping of each grouping position and
  // its history matrices, one per target.
  std::int64_t min_date() const { return min_date_; }
  std::int64_t max_date() const { return max_date_; }
  const std::optional<std::vector<std::int64_t>>& date_to_index() const { return date_to_index_; }
  const std::vector<GroupMapping>& list_of_group_mappings() const { return list_of_group_mappings_; }
  const std::vector<std::vector<SparseHistory>>& histories() const { return histories_; }

  // The name of a grouping: its columns joined by "|".
  static std::string grouping_name(const std::vector<std::string>& grouping);

 private:
  std::string datetimecol_;
  std::string timeinterval_;
  bool verbose_ = false;
  bool date_features_ = false;
  bool ignore_zeros_ = false;
  std::optional<double> missing_;
  std::int64_t firstgap_ = 0;
  logging::LoggerArg logger_;
  double alpha_ = 0.95;
  std::vector<core::Value> lags_;
  std::vector<std::string> measures_;
  std::optional<std::string> date_format_;
  std::vector<std::vector<std::string>> groups_;
  std::vector<std::string> targets_;

  std::int64_t max_date_ = 0;
  std::int64_t min_date_ = 0;
  std::optional<std::vector<std::int64_t>> date_to_index_;
  std::vector<GroupMapping> list_of_group_mappings_;
  std::vector<std::vector<SparseHistory>> histories_;
};

}  // namespace vennelcore::transformers
