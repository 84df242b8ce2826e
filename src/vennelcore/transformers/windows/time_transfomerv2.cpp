/*
 * Prepares the history that transform reads: training times are placed on a grid of whole steps,
 * and each target is summed per group and step into a sparse matrix. fit checks columns and parses
 * times, then clears the former state and builds the grid, the group mappings and at last the
 * matrices. Mappings and matrices are found by the position of their grouping in groups_, matrices
 * also by that of their target, so these lists must stay in step. A fit that throws midway leaves
 * a partial state, which transform checks for.
 */
#include "vennelcore/transformers/windows/time_transfomerv2.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/windows/frame_values.h"
#include "vennelcore/transformers/windows/group_keys.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/transformers/windows/settings.h"
#include "vennelcore/transformers/windows/time_axis.h"
#include "vennelcore/transformers/windows/window_stats.h"

namespace vennelcore::transformers {
namespace {

namespace msg = windows_msg;

// "[a b c]" of entries [from, to) of the grid.
std::string entries_text(const std::vector<std::int64_t>& v, std::size_t from, std::size_t to) {
  return "[" +
         fmt::format("{}", fmt::join(v.begin() + static_cast<std::ptrdiff_t>(from),
                                     v.begin() + static_cast<std::ptrdiff_t>(to), " ")) +
         "]";
}

std::string names_repr(const std::vector<std::string>& names) {
  core::Value::List l;
  for (const auto& n : names) l.emplace_back(n);
  return core::py_repr(core::Value::list(std::move(l)));
}

}  // namespace

time_transfomerv2::time_transfomerv2(const TimeTransfomerV2Settings& s) {
  datetimecol_ = window_settings::datetimecol(s.datetimecol);
  timeinterval_ = window_settings::timeinterval(s.timeinterval);
  verbose_ = s.verbose;
  date_features_ = s.date_features;
  ignore_zeros_ = s.ignore_zeros;
  missing_ = s.missing;
  if (s.firstgap < 0) throw Exception(std::string(msg::kNegativeGap));
  firstgap_ = s.firstgap;
  logger_ = window_settings::logger(s.logger);
  alpha_ = window_settings::alpha(s.alpha);
  lags_ = window_settings::lags(s.lags);
  measures_ =
      window_settings::measures(s.measures, kWindowMeasuresV2, msg::kNoMeasuresV2, msg::kEmptyMeasuresV2);
  date_format_ = s.date_format;
  // Order and repeats are kept, since the index in this list leads to the mappings and histories.
  // The default of one empty grouping differs from an empty list, which would give no feature
  // columns.
  groups_ = s.groups.value_or(std::vector<std::vector<std::string>>{{}});
  targets_ = window_settings::targets(s.targets);
}

std::string time_transfomerv2::grouping_name(const std::vector<std::string>& grouping) {
  return fmt::format("{}", fmt::join(grouping, "|"));
}

double time_transfomerv2::mean_weighted(std::span<const double> y_true,
                                        std::optional<std::span<const double>> sample_weight) const {
  return transformers::mean_weighted(y_true, sample_weight);
}

double time_transfomerv2::exponenial_smoothing(std::span<const double> y_true,
                                               std::optional<std::span<const double>> sample_weight) const {
  return exponential_smoothing(y_true, sample_weight, alpha_);
}

void time_transfomerv2::fit(const framekit::Frame& X) {
  require_columns(X, std::span(&datetimecol_, 1), false);
  for (const auto& grouping : groups_) require_columns(X, grouping, false);
  require_columns(X, targets_, false);
  // A frame without rows fails below, once the fitted state is reset.
  const auto stamps = read_times(datetimecol_, X.column(datetimecol_), date_format_);

  // Clearing comes after the column checks and the parsing, so a frame refused there leaves the
  // former fit usable. A failure from here on leaves histories_ empty or short, and transform
  // refuses a grouping without its matrices.
  max_date_ = 0;
  min_date_ = 0;
  list_of_group_mappings_.clear();
  histories_.clear();

  const TimeSteps steps =
      time_steps(datetimecol_, seconds_since_reference(stamps), step_unit_seconds(timeinterval_));
  min_date_ = steps.min;
  max_date_ = steps.max;
  // With one step on the grid, C - 1 is 0 and transform would find no window at all.
  if (min_date_ == max_date_) throw Exception(std::string(msg::kSameSpan));
  logging::loggerinfo(logger_, pyformat(msg::kFitDates, min_date_, max_date_));
  std::vector<std::int64_t> grid;
  // Step d stands in column d - min_date_: bounds 100 and 104 give five columns, 0 to 4.
  for (std::int64_t d = min_date_; d <= max_date_; ++d) grid.push_back(d);
  date_to_index_ = grid;
  const std::size_t C = grid.size();
  logging::loggerinfo(logger_, pyformat(msg::kPossibleDates, static_cast<std::int64_t>(C)));
  logging::loggerinfo(logger_, std::string(msg::kSmallerDates));
  logging::loggerinfo(logger_, entries_text(grid, 0, std::min<std::size_t>(3, C)));
  logging::loggerinfo(logger_, std::string(msg::kHigherDates));
  logging::loggerinfo(logger_, entries_text(grid, C >= 3 ? C - 3 : 0, C));

  const std::size_t n = X.nrows();
  std::vector<std::vector<std::int64_t>> row_of(groups_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    GroupMapping mapping;
    GroupCodes codes = group_codes(X, groups_[g]);
    // The map copies the keys before the list is moved away below; a key's index is its matrix
    // row.
    for (std::size_t k = 0; k < codes.keys.size(); ++k)
      mapping.rows.emplace(codes.keys[k], static_cast<std::int64_t>(k));
    mapping.keys = std::move(codes.keys);
    row_of[g].assign(codes.row.begin(), codes.row.end());
    if (groups_[g].empty()) {
      logging::loggerinfo(logger_, std::string(msg::kNonGroup));
    } else {
      logging::loggerinfo(logger_, pyformat(msg::kGroupsUnique, fmt::format("{}", fmt::join(groups_[g], ",")),
                                            static_cast<std::int64_t>(mapping.keys.size())));
    }
    list_of_group_mappings_.push_back(std::move(mapping));
  }

  // A text target has no values; its first matrix fails below, after the
  // matrices before it are kept.
  std::vector<std::optional<std::vector<double>>> values;
  for (const std::string& t : targets_) {
    const framekit::Column& col = X.column(t);
    values.push_back(col.ltype() == framekit::LType::str ? std::nullopt : std::optional(float_values(col)));
  }
  std::vector<std::int64_t> cols(n);
  std::int64_t hold_max_date = -99999;
  for (std::size_t i = 0; i < n; ++i) {
    const auto date_value =
        static_cast<std::int64_t>(std::trunc(std::max(steps.steps[i], static_cast<double>(min_date_))));
    cols[i] = date_value - min_date_;
    hold_max_date = std::max(hold_max_date, cols[i]);
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const auto R = static_cast<std::int64_t>(list_of_group_mappings_[g].keys.size());
    // Added before its matrices, so that a failing first target leaves an empty list, which
    // transform reports as no history.
    histories_.emplace_back();
    for (std::size_t j = 0; j < targets_.size(); ++j) {
      logging::print_debug(pyformat(msg::kMaxDateFound, hold_max_date, static_cast<std::int64_t>(C)));
      // The lower bound is rounded up and the upper one truncated, so times within one step can
      // cross over: quotients 10.2 and 10.8 give 11 and 10, an empty grid that the test for equal
      // bounds does not catch.
      if (C == 0) throw ValueError(pyformat(msg::kEmptyIndex, timeinterval_));
      if (!values[j]) {
        const framekit::Column& col = X.column(targets_[j]);
        // Row 0 exists, because time_steps has refused a frame without rows.
        const std::string first = !col.is_na(0) ? std::string(col.str(0)) : std::string();
        throw TypeError(pyformat(msg::kTextTarget, targets_[j], first));
      }
      std::vector<Eigen::Triplet<double, std::int64_t>> triplets;
      triplets.reserve(n);
      // Rows with the same group and step give triplets for one cell, and setFromTriplets adds
      // them up: targets 3 and 4 on one day become 7. Cells that no row reaches are not stored.
      for (std::size_t i = 0; i < n; ++i) triplets.emplace_back(row_of[g][i], cols[i], (*values[j])[i]);
      SparseHistory m(R, static_cast<std::int64_t>(C));
      m.setFromTriplets(triplets.begin(), triplets.end());
      logging::loggerinfo(logger_, names_repr(groups_[g]));
      logging::loggerinfo(logger_, pyformat(msg::kShape, R, static_cast<std::int64_t>(C)));
      histories_.back().push_back(std::move(m));
    }
  }
}

}  // namespace vennelcore::transformers
