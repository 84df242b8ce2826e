// The window features of `time_transfomerv2`: time steps of the frame,
// group keys and history rows, lag windows, their statistics, the feature
// columns and the date parts.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/dates/date_parts.h"
#include "vennelcore/transformers/windows/frame_values.h"
#include "vennelcore/transformers/windows/group_keys.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/transformers/windows/time_axis.h"
#include "vennelcore/transformers/windows/time_transfomerv2.h"
#include "vennelcore/transformers/windows/window_stats.h"
#include "vennelcore/utils/tname.h"

namespace vennelcore::transformers {
namespace {

namespace msg = windows_msg;
using I64 = std::int64_t;

// The values of one window cut from one history row: `x` oldest first,
// `steps` the grid columns they stand at.
struct Cut {
  std::vector<double> x;
  // Filled only when zeros are ignored, then with one entry per value of x; date_index lists the
  // whole window either way.
  std::vector<double> steps;
  std::vector<double> date_index;
};

// The text form of an array of names as the array library prints it: each
// name quoted, one blank between, lines of 75 characters (one kept for the
// closing bracket) wrapped with a blank in front of the next, and more than
// 1000 names shortened to the first and last three around "...".
std::string array_text(const std::vector<std::string>& names) {
  constexpr std::size_t kWidth = 75 - 1, kThreshold = 1000, kEdge = 3;
  std::vector<std::string> words;
  const bool summary = names.size() > kThreshold;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // i jumps to the third name from the end, and the push below still runs for it: 2000 names
    // give words 0, 1, 2, the dots, 1997, 1998 and 1999.
    if (summary && i == kEdge) {
      words.emplace_back("...");
      i = names.size() - kEdge;
    }
    words.push_back(core::py_repr(core::Value(names[i])));
  }
  std::string s, line = " ";
  for (std::size_t k = 0; k < words.size(); ++k) {
    // A word longer than the width stays alone on its line, since a line holding just its leading
    // blank is not broken.
    if (line.size() + words[k].size() > kWidth && line.size() > 1) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      s += line + "\n";
      line = " ";
    }
    line += words[k];
    if (k + 1 < words.size()) line += ' ';
  }
  s += line;
  return "[" + s.substr(1) + "]";
}

}  // namespace

framekit::Frame time_transfomerv2::transform(const framekit::Frame& X) const {
  require_columns(X, std::span(&datetimecol_, 1), false);
  for (const auto& grouping : groups_) require_columns(X, grouping, false);
  // Rows are needed further down: n - 1 in the progress test would wrap round at 0.
  if (X.nrows() == 0) throw InvalidDataError(std::string(msg::kNoRows));
  const auto stamps = read_times(datetimecol_, X.column(datetimecol_), date_format_);
  const TimeSteps steps =
      time_steps(datetimecol_, seconds_since_reference(stamps), step_unit_seconds(timeinterval_));
  // These bounds belong to the frame at hand, min_date_ and max_date_ to the fitted grid. Both
  // count the same unit from the same reference, so they can be subtracted from each other.
  const I64 internal_min_date = steps.min, internal_max_date = steps.max;
  logging::loggerinfo(logger_, pyformat(msg::kTransformDates, internal_min_date, internal_max_date));
  logging::loggerinfo(logger_, pyformat(msg::kPossibleDates, internal_max_date - internal_min_date));

  const std::size_t n = X.nrows(), G = groups_.size(), T = targets_.size(), L = lags_.size(),
                    M = measures_.size();
  const std::size_t width = T * L * M;
  const I64 C = date_to_index_ ? static_cast<I64>(date_to_index_->size()) : 0;
  std::vector<std::optional<WindowMeasure>> kinds;
  for (const std::string& m : measures_) kinds.push_back(window_measure(m));
  std::vector<double> index_of_date(n);
  for (std::size_t i = 0; i < n; ++i)
    index_of_date[i] = std::trunc(std::max(steps.steps[i], static_cast<double>(internal_min_date))) -
                       static_cast<double>(internal_min_date);

  I64 group_not_founds = 0;
  std::vector<std::vector<float>> features(G * width, std::vector<float>(n));
  std::vector<double> t_row_stats(width);
  std::vector<char> computed(width);
  Cut cut;
  for (std::size_t g = 0; g < G; ++g) {
    // An object without a fit has no histories, and a fit that broke off at its first target
    // leaves an empty list. Past this test sparse[0] exists.
    if (g >= histories_.size() || histories_[g].empty())
      throw KeyError::with_key_repr(pyformat(msg::kNoHistory, grouping_name(groups_[g])));
    const std::vector<SparseHistory>& sparse = histories_[g];
    // A fit that failed part-way keeps the matrices before the failing one.
    if (sparse.size() < T)
      throw IndexError(pyformat(msg::kPartialHistory, grouping_name(groups_[g]),
                                static_cast<I64>(sparse.size()), static_cast<I64>(T)));
    const GroupMapping& mapping = list_of_group_mappings_[g];
    if (verbose_) {
      logging::loggerinfo(logger_, pyformat(msg::kFeaturesForGroup, grouping_name(groups_[g]),
                                            static_cast<I64>(sparse.size())));
      logging::loggerinfo(logger_, pyformat(msg::kShapeOfFirst, static_cast<I64>(sparse[0].rows()),
                                            static_cast<I64>(sparse[0].cols())));
    }
    // The history row of each group of the frame, -1 for one the fit never saw.
    const GroupCodes codes = group_codes(X, groups_[g]);
    // The frame numbers its groups by itself, so keys are matched by text with the fit's mapping,
    // once per group and not per row.
    std::vector<I64> history_row(codes.keys.size(), -1);
    for (std::size_t k = 0; k < codes.keys.size(); ++k) {
      const auto found = mapping.rows.find(codes.keys[k]);
      if (found != mapping.rows.end()) history_row[k] = found->second;
    }
    for (std::size_t i = 0; i < n; ++i) {
      // t_row_stats still holds an earlier row's results. The flags tell which cells belong to
      // this row; the others take missing_.
      std::fill(computed.begin(), computed.end(), 0);
      const I64 r = history_row[codes.row[i]];
      if (r < 0) {
        // Counts rows, not groups, and runs on across the groupings.
        ++group_not_founds;
      } else {
        // t is the row's step counted from the reference. Taking substractions from it below
        // cancels the row's own offset, so the window's end depends on the frame's earliest step
        // and the gap, not on the row.
        const I64 t = static_cast<I64>(index_of_date[i]) + internal_min_date;
        const I64 substractions = firstgap_ + static_cast<I64>(index_of_date[i]);
        std::size_t intind = 0;
        for (std::size_t j = 0; j < T; ++j) {
          const SparseHistory& h = sparse[j];
          // The outer pointers bound row r in the column and value arrays. This needs compressed
          // storage with ascending columns, as setFromTriplets leaves it.
          const I64* inner = h.innerIndexPtr();
          const double* vals = h.valuePtr();
          const I64 row_begin = h.outerIndexPtr()[r], row_end = h.outerIndexPtr()[r + 1];
          // intind moves on in the loop header, so a continue still passes this lag's M cells.
          for (std::size_t l = 0; l < L; ++l, intind += M) {
            const double lag = lags_[l].as_double();
            // The window's first column on the fitted grid. With grid steps 100 to 109, a frame
            // starting at 110, a row at 112, gap 0 and lag 5, it is 12 - 5 = 7.
            const double days_back_to_reach = static_cast<double>(t - min_date_) - lag;
            double days_that_fall_in_source = static_cast<double>(max_date_ - min_date_) - days_back_to_reach;
            days_that_fall_in_source = std::min(days_that_fall_in_source, static_cast<double>(C - 1));
            // In the same example 9 - 7 = 2 goes on. A window that would begin at the grid's last
            // column or later stops here.
            if (!(days_that_fall_in_source > 0)) continue;
            // The exclusive end: min(12 - 2 + 1, 10) = 10, so the window covers columns 7, 8 and
            // 9. The second bound keeps it within the grid.
            const I64 upto = std::min(t - min_date_ - substractions + 1, max_date_ - min_date_ + 1);
            if (days_back_to_reach >= static_cast<double>(upto)) continue;
            const bool cut_at_start = days_back_to_reach < 0;
            // A floating-point lag passes only when the reach begins before the grid, where the
            // start is 0 anyway; otherwise it would have to serve as an index.
            if (!cut_at_start && lags_[l].is_double())
              throw IndexError(
                  "only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and integer or boolean arrays are valid indices");
            const I64 start = cut_at_start ? 0 : static_cast<I64>(days_back_to_reach);
            cut.x.clear();
            cut.steps.clear();
            cut.date_index.clear();
            for (I64 c = start; c < upto; ++c) cut.date_index.push_back(static_cast<double>(c));
            const I64* pos = std::lower_bound(inner + row_begin, inner + row_end, start);
            if (ignore_zeros_) {
              for (; pos != inner + row_end && *pos < upto; ++pos) {
                const double v = vals[pos - inner];
                // A stored cell can still be 0, from a target of 0 or from a sum that cancels out.
                if (v == 0.0) continue;
                cut.x.push_back(v);
                cut.steps.push_back(static_cast<double>(*pos));
              }
            } else {
              // Absent steps count as 0: cells of 4 at column 7 and 6 at column 9 give x = 4, 0,
              // 6. With ignore_zeros_ x is 4, 6, paired with 7 and 9, while w still lists 7, 8, 9.
              cut.x.assign(cut.date_index.size(), 0.0);
              for (; pos != inner + row_end && *pos < upto; ++pos)
                cut.x[static_cast<std::size_t>(*pos - start)] = vals[pos - inner];
            }
            // Happens when ignoring zeros left nothing, or when the window ends before the grid's
            // first column.
            if (cut.x.empty()) continue;
            const WindowInput in{.x = cut.x,
                                 .w = cut.date_index,
                                 .paired = ignore_zeros_ ? std::span<const double>(cut.steps)
                                                         : std::span<const double>(cut.date_index),
                                 .alpha = alpha_};
            for (std::size_t m = 0; m < M; ++m) {
              // Raised at the first window that holds values, so a frame without such a window
              // does not trip it.
              if (!kinds[m]) throw Exception(std::string(msg::kNotAcceptedMeasure));
              double v;
              // x runs oldest first, so the value nearest the window's end is at the back: 4, 0, 6
              // gives 6.
              if (*kinds[m] == WindowMeasure::first)
                v = cut.x.back();
              else
                v = window_statistic(*kinds[m], in);
              t_row_stats[intind + m] = v;
              computed[intind + m] = 1;
            }
          }
        }
      }
      for (std::size_t c = 0; c < width; ++c) {
        double v = t_row_stats[c];
        if (!computed[c]) {
          if (!missing_) throw TypeError(std::string(msg::kMissingNotNumber));
          v = *missing_;
        }
        features[g * width + c][i] = static_cast<float>(v);
      }
      if (verbose_ && i % 1000 == 0)
        logging::loggerinfo(logger_, pyformat(msg::kFeatureRow, static_cast<I64>(g + 1), static_cast<I64>(G),
                                              static_cast<I64>(i), group_not_founds));
    }
    if (verbose_ && (n - 1) % 100000 == 0)
      logging::loggerinfo(logger_, pyformat(msg::kGroupAdded, static_cast<I64>(g + 1), static_cast<I64>(G),
                                            static_cast<I64>(n), static_cast<I64>((g + 1) * width)));
  }
  if (verbose_)
    logging::loggerinfo(logger_,
                        pyformat(msg::kFinalShape, static_cast<I64>(n), static_cast<I64>(G * width)));

  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (std::size_t g = 0; g < G; ++g) {
    const std::string group_name = fmt::format("{}", fmt::join(groups_[g], "_"));
    for (std::size_t j = 0; j < T; ++j)
      for (std::size_t l = 0; l < L; ++l)
        for (std::size_t m = 0; m < M; ++m) {
          // The order follows the cells filled above, target slowest and measure fastest. An empty
          // grouping joins to nothing, so its names begin with the underscore, as in
          // _sales_7_mean.
          names.push_back(group_name + "_" + targets_[j] + "_" + core::py_str(lags_[l]) + "_" + measures_[m]);
          cols.push_back(framekit::Column::from_vector(features[g * width + (j * L + l) * M + m]));
        }
  }
  features.clear();
  framekit::Frame out = X;
  // The shapes and names the progress lines report count the parsed time,
  // the one working column the result holds until the end.
  if (verbose_) {
    logging::loggerinfo(logger_, pyformat(msg::kShape, static_cast<I64>(n), static_cast<I64>(cols.size())));
    logging::loggerinfo(logger_, pyformat(msg::kShape, static_cast<I64>(n), static_cast<I64>(X.ncols() + 1)));
  }
  if (!cols.empty()) out.cbind_inplace({framekit::Frame(std::move(cols), std::move(names))});
  if (verbose_) {
    logging::loggerinfo(
        logger_, pyformat(msg::kShape, static_cast<I64>(out.nrows()), static_cast<I64>(out.ncols() + 1)));
    std::vector<std::string> names_of_x = X.names();
    names_of_x.push_back(utils::tname("created"));
    logging::loggerinfo(logger_, array_text(names_of_x));
  }

  if (date_features_) {
    // The order of these names must match the indexes under which parts is filled below.
    constexpr std::array<std::string_view, 6> kParts = {"created_year",    "created_month", "created_day",
                                                        "created_weekday", "created_week",  "created_hour"};
    std::array<std::vector<I64>, 6> parts;
    for (auto& p : parts) p.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The time is present, because time_steps has thrown for a missing one.
      const CalendarParts c = calendar_parts(*stamps[i]);
      parts[0][i] = c.year;
      parts[1][i] = c.month;
      parts[2][i] = c.day;
      parts[3][i] = c.weekday;
      parts[4][i] = c.week;
      parts[5][i] = c.hour;
    }
    for (std::size_t k = 0; k < kParts.size(); ++k)
      out.set_column(utils::tname(kParts[k]), framekit::Column::from_vector(parts[k]));
  }
  std::vector<I64> position(n);
  // Counted from this frame's earliest step, not from the fitted grid's, so the earliest row gets
  // 0.
  for (std::size_t i = 0; i < n; ++i) position[i] = static_cast<I64>(index_of_date[i]);
  out.set_column(utils::tname("position"), framekit::Column::from_vector(position));
  return out;
}

}  // namespace vennelcore::transformers
