/*
 * Tests whether a target depends on the order of its rows or on date columns. For each ordering,
 * the target is correlated with the positions themselves and then with its own mean per position
 * bin, which also catches patterns that are not a straight line. Each correlation must pass a
 * p-value limit before its strength is graded. One flagged ordering makes the whole result
 * non-iid. The detector keeps its settings and its lists of findings between calls.
 */
#include "vennelcore/experiment/timeseries/iid.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/learnkit/stats/pearson.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/transformers/numeric/equal_bin.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

struct Grade {
  double above;
  const char* message;
  // The weakest grade of each table has a message but no flag: a significant trend of 0.04 is
  // reported, yet the data still counts as iid.
  bool flags;
};

// Tested from the top; the first whose lower bound lies below the value
// (and whose upper bound, the previous row's, holds it) applies.
constexpr Grade kTrendGrades[] = {
    {.above = 0.5, .message = "Strong temporal trend detected.", .flags = true},
    {.above = 0.3, .message = "Moderate to strong temporal trend detected.", .flags = true},
    {.above = 0.15, .message = "Moderate temporal trend detected.", .flags = true},
    {.above = 0.06, .message = "Weak to moderate temporal trend detected.", .flags = true},
    {.above = 0.03, .message = "Weak temporal trend detected.", .flags = false},
};
constexpr Grade kSeasonalGrades[] = {
    {.above = 0.6, .message = "Strong seasonal elements detected.", .flags = true},
    {.above = 0.4, .message = "Moderate to strong seasonal elements detected.", .flags = true},
    {.above = 0.2, .message = "Moderate seasonal elements detected.", .flags = true},
    {.above = 0.1, .message = "Weak to moderate seasonal elements detected.", .flags = true},
    {.above = 0.05, .message = "Weak seasonal elements detected.", .flags = false},
};

template <std::size_t N>
const Grade* grade_of(const Grade (&grades)[N], double v) {
  // Bounds are strict, so a trend of exactly 0.3 falls to the 0.15 grade. NaN exceeds no bound and
  // gets no grade.
  for (const auto& g : grades)
    if (v > g.above) return &g;
  return nullptr;
}

}  // namespace

// Negative arguments select the defaults of 20 bins and 0.01, and a null logger selects the main
// one. A p-value limit of zero is kept, and no result can then be significant.
RowInfluenceDetector::RowInfluenceDetector(std::shared_ptr<logging::Logger> logger, std::int64_t bins,
                                           double p_value)
    : logger_(logger ? std::move(logger) : logging::make_main_logger()),
      bins_(bins < 0 ? 20 : bins),
      p_value_(p_value < 0 ? 0.01 : p_value) {}

// Replaces each row's bin label by the mean target of that bin: labels {1, 1, 2} with targets {2,
// 4, 9} give {3, 3, 9}. Targets beyond the last label get 0.
std::vector<double> RowInfluenceDetector::replace_means(const std::vector<double>& binned,
                                                        const std::vector<double>& tar) {
  if (tar.size() < binned.size()) throw IndexError(std::string("list index out of range"));
  std::map<double, std::pair<double, double>> acc;  // label -> (count, sum)
  for (std::size_t g = 0; g < binned.size(); ++g) {
    auto& [count, sum] = acc[binned[g]];
    count += 1.0;
    sum += tar[g];
  }
  std::vector<double> out(tar.size(), 0.0);
  for (std::size_t g = 0; g < binned.size(); ++g) {
    const auto& [count, sum] = acc.at(binned[g]);
    out[g] = sum / count;
  }
  return out;
}

RowInfluence RowInfluenceDetector::transform(const std::vector<double>& y,
                                             const std::optional<std::vector<double>>& row_given) const {
  RowInfluence r;
  r.message = std::string(m::kNoTemporal);
  std::vector<double> row;
  if (row_given) {
    row = *row_given;
  } else {
    row.resize(y.size());
    // Without given positions, the row number serves as the time axis.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<double>(i);
  }
  VZ_ASSERT(row.size() == y.size(), "");
  const auto trend = learnkit::pearsonr(y, row);
  r.corr = std::abs(trend.r);
  r.pval = trend.p_value;
  // Size alone is not enough: a strong correlation in a small sample keeps the neutral message
  // when its p-value misses the limit. A NaN p-value fails this comparison too.
  if (r.pval < p_value_)
    if (const Grade* g = grade_of(kTrendGrades, r.corr)) {
      r.message = g->message;
      r.has_significant_temporal_or_seasonal = r.has_significant_temporal_or_seasonal || g->flags;
    }
  logging::loggerinfo(logger_,
                      core::pyformat(m::kTrendLine, {Value(r.message), Value(r.corr), Value(r.pval)}));
  // The positions are binned, not the target. A target of {0, 1, 2, 2, 1, 0} has no linear trend,
  // but with two rows per bin the means 0.5, 2 and 0.5 follow its rise and fall.
  const transformers::EqualBinTransformerEx binner(static_cast<int>(bins_), -1);
  const auto edges = binner.fit_column(row);
  const auto labels = binner.transform_column(row, edges);
  const auto means = replace_means(labels, y);
  const auto seasonal = learnkit::pearsonr(y, means);
  r.m_corr = std::abs(seasonal.r);
  r.m_pval = seasonal.p_value;
  // The trend message has been logged by now, so the field is reused and the caller receives the
  // seasonal one. The flag is not reset and keeps a finding from either test.
  r.message = std::string(m::kNoSeasonal);
  if (r.m_pval < p_value_)
    if (const Grade* g = grade_of(kSeasonalGrades, r.m_corr)) {
      r.message = g->message;
      r.has_significant_temporal_or_seasonal = r.has_significant_temporal_or_seasonal || g->flags;
    }
  logging::loggerinfo(logger_,
                      core::pyformat(m::kSeasonalLine, {Value(r.message), Value(r.m_corr), Value(r.m_pval)}));
  return r;
}

// Settings left out stay unset until is_iid picks them from the row count. Negative bins become
// 20, while a p-value that is given must be above zero.
IIDDetector::IIDDetector(std::optional<std::int64_t> bins, std::optional<double> p_value) {
  if (bins && *bins < 0) bins = 20;
  if (p_value) VZ_ASSERT(*p_value > 0, std::string(m::kPValuePositive));
  bins_ = bins;
  p_value_ = p_value;
}

// Reduces a class target to 1.0 for rows of the most frequent value and 0.0 for the rest, so that
// it can be correlated.
std::vector<double> IIDDetector::convert_y_to_numeric(const framekit::Column& the_y) {
  // A missing value equals nothing, itself included: each one counts as a
  // value of its own, seen once, and no row ever matches it.
  const std::size_t n = the_y.nrows();
  std::vector<std::string> keys(n);
  std::vector<std::optional<std::string>> order;  // none: one missing value
  std::map<std::string, double> counts;
  for (std::size_t i = 0; i < n; ++i) {
    if (the_y.is_na(i)) {
      order.emplace_back(std::nullopt);
      continue;
    }
    // The printed form serves as the key, so columns of different types are counted the same way.
    keys[i] = the_y.get(i).repr();
    if (counts.emplace(keys[i], 0.0).second) order.emplace_back(keys[i]);
    counts[keys[i]] += 1.0;
  }
  double best_count = 0.0;
  std::optional<std::string> best;
  for (const auto& k : order) {
    const double count = k ? counts[*k] : 1.0;
    // The strict comparison lets the value seen first win a tie: a, b, b, a marks the rows of a.
    // If a missing value comes first and nothing occurs twice, it wins, and every row gets 0.0.
    if (count > best_count) {
      best_count = count;
      best = k;
    }
  }
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    if (!the_y.is_na(i) && best && keys[i] == *best) out[i] = 1.0;
  return out;
}

double IIDDetector::get_pvalue_based_on_size(double N) {
  // The limits are inclusive: 10000 rows still use 0.0001, and one more row moves to 0.001.
  if (N <= 10000) return 0.0001;
  if (N <= 100000) return 0.001;
  return 0.01;
}

std::int64_t IIDDetector::get_bins_based_on_size(double N) {
  struct Decade {
    double low, start, slope;
  };
  static constexpr Decade kDecades[] = {
      {1e1, 2, 3},  {1e2, 5, 5},   {1e3, 10, 5},  {1e4, 15, 6},   {1e5, 21, 7},   {1e6, 28, 8},
      {1e7, 36, 9}, {1e8, 47, 10}, {1e9, 57, 11}, {1e10, 68, 12}, {1e11, 80, 13}, {1e12, 93, 14},
  };
  if (N <= 10) return 2;
  if (N > 1e13) return 110;
  // Interpolates linearly within a decade and drops the fraction. For N = 5000 the row starting at
  // 1000 applies: 5 * 4000 / 9000 + 10 = 12.2, so 12 bins. The lower end is exclusive, which puts
  // N = 1000 in the decade before.
  for (const auto& d : kDecades)
    if (d.low < N && N <= 10 * d.low)
      return static_cast<std::int64_t>(d.slope * (N - d.low) / (9 * d.low) + d.start);
  return 110;
}

namespace {

std::vector<double> numeric_target(const framekit::Column& c) {
  std::vector<double> out(c.nrows());
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) {
      // A missing number stays missing; a missing text is no number at all.
      if (c.ltype() == framekit::LType::str) throw TypeError(std::string(m::kNoneNotANumber));
      out[i] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const auto v = c.get(i);
    if (!v.is_str()) {
      out[i] = v.as_double();
      continue;
    }
    const std::string& s = v.as_string();
    double d = 0;
    constexpr const char* kSpace = " \t\n\r\v\f";
    // Surrounding whitespace is trimmed by hand because from_chars skips none, and text made of
    // whitespace alone is rejected.
    auto first = s.find_first_not_of(kSpace);
    const auto last = s.find_last_not_of(kSpace);
    if (first == std::string::npos) throw ValueError(core::pyformat(m::kNotANumber, Value(s)));
    // A leading plus sign is allowed once, before the digits.
    if (s[first] == '+' && first < last && s[first + 1] != '-' && s[first + 1] != '+') ++first;
    // The whole trimmed text has to be consumed, so "12abc" throws just as an out-of-range number
    // does, while " +3.5 " is read as 3.5.
    const auto [p, ec] = std::from_chars(s.data() + first, s.data() + last + 1, d);
    if (ec != std::errc() || p != s.data() + last + 1)
      throw ValueError(core::pyformat(m::kNotANumber, Value(s)));
    out[i] = d;
  }
  return out;
}

// Descending with NaN after every number.
bool before(double a, double b) {
  // Two NaNs compare as equal here, which gives the sort a consistent order; a bare a > b would
  // treat NaN as equal to every number.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace

IIDResult IIDDetector::is_iid(const framekit::Frame& X, const std::string& target,
                              const std::shared_ptr<logging::Logger>& logger,
                              const std::optional<std::vector<std::string>>& datetimecols,
                              bool is_classification) {
  const auto& ycol = X.column(target);
  const logging::LoggerArg logger_used(logger ? logger : logging::make_main_logger());
  const double N = static_cast<double>(ycol.nrows());
  // The chosen values are stored in the detector, so later calls reuse them even for a frame of
  // another size.
  if (!bins_) {
    bins_ = get_bins_based_on_size(N);
    logging::loggerdebug(logger_used, core::pyformat(m::kAutoBins, Value(*bins_)));
  }
  if (!p_value_) {
    p_value_ = get_pvalue_based_on_size(N);
    logging::loggerdebug(logger_used, core::pyformat(m::kAutoPValue, Value(*p_value_)));
  }
  const std::vector<double> y = is_classification ? convert_y_to_numeric(ycol) : numeric_target(ycol);
  // The empty entry stands for the row order. It is checked first, so the table has a row even
  // without date columns.
  std::vector<std::optional<std::string>> checks{std::nullopt};
  for (const auto& c : datetimecols.value_or(std::vector<std::string>{})) checks.emplace_back(c);
  IIDResult out;
  for (const auto& c : checks) {
    std::vector<double> positions(y.size());
    if (!c) {
      logging::loggerdata(logger_used, core::pyformat(m::kCheckRowOrder, Value(target)));
      for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<double>(i);
      list_of_col_names_.emplace_back("row_order");
    } else {
      logging::loggerdata(logger_used, core::pyformat(m::kCheckColumn, {Value(target), Value(*c)}));
      list_of_col_names_.push_back(*c);
      VZ_ASSERT(X.has_column(*c), "");
      const auto ts = column_timestamps(X.column(*c));
      std::optional<std::int64_t> lo;
      for (const auto& t : ts)
        if (t && (!lo || *t < *lo)) lo = t;
      // Dates become days since the column's earliest one: two stamps 36 hours apart give 0 and
      // 1.5. The minimum is read only for a present stamp, so a column with all dates missing
      // yields NaN throughout.
      for (std::size_t i = 0; i < ts.size(); ++i)
        positions[i] =
            ts[i] ? static_cast<double>(*ts[i] - *lo) / 86400e9 : std::numeric_limits<double>::quiet_NaN();
    }
    const RowInfluenceDetector d(logger_used.logger(), *bins_, *p_value_);
    const auto r = d.transform(y, positions);
    // Takes the name appended just above, so that append has to come first.
    out.table.push_back({.order = list_of_col_names_.back(),
                         .trend_corr = r.corr,
                         .trend_pvalue = r.pval,
                         .seasonal_corr = r.m_corr,
                         .seasonal_pvalue = r.m_pval});
    if (out.iid && r.has_significant_temporal_or_seasonal) out.iid = false;
    // These lists grow in step, one entry per check, and carry on across calls, whereas the
    // returned table covers this call alone.
    list_of_messages_.push_back(r.message);
    list_of_non_iid_statements_.push_back(r.has_significant_temporal_or_seasonal);
  }
  // Strongest trend first, then strongest seasonal correlation; full ties keep the order in which
  // the checks ran.
  std::stable_sort(out.table.begin(), out.table.end(), [](const auto& a, const auto& b) {
    if (before(a.trend_corr, b.trend_corr)) return true;
    if (before(b.trend_corr, a.trend_corr)) return false;
    return before(a.seasonal_corr, b.seasonal_corr);
  });
  return out;
}

std::string IIDResult::table_text() const {
  std::string s = fmt::format("{:>20} {:>12} {:>14} {:>15} {:>17}", "order", "trend corr.", "trend p-value",
                              "seasonal corr.", "seasonal p-value");
  // The p-values use the general format, so a tiny one such as 1e-20 stays readable where fixed
  // decimals would show zero.
  for (const auto& r : table)
    s += fmt::format("\n{:>20} {:>12.6f} {:>14.6g} {:>15.6f} {:>17.6g}", r.order, r.trend_corr,
                     r.trend_pvalue, r.seasonal_corr, r.seasonal_pvalue);
  return s;
}

}  // namespace vennelcore::experiment
