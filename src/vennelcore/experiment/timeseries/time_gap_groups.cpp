/*
 * Searches for the columns that split a frame into series with a regular time step. fit weighs the
 * gaps between neighbouring times, first with all rows as one series, then grouped by single
 * columns, and hands over to fit_combinations when no single column is accepted. Each stage
 * compares the spread of the gaps with that of the ungrouped rows and the median gap with the
 * usual calendar steps. The result is kept in keys_, which transform puts after the time column,
 * so fit has to run before transform for the keys to reflect a frame.
 */
#include "vennelcore/experiment/timeseries/time_gap_groups.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <set>
#include <unordered_map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/time_groups.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/ordered_threads.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

// 1900-01-01 00:00:00 in nanoseconds since the epoch.
constexpr std::int64_t kReferenceNs = -2208988800LL * 1'000'000'000LL;
constexpr double kDay = 86400;
// second, minute, hour, day, week, month (30.5 days), quarter (91.25 days), year (365 days)
constexpr double kMeasures[] = {1, 60, 3600, kDay, kDay * 7, kDay * 30.5, kDay * 91.25, kDay * 365};

// Accepts a median within about 10 percent of a step, in seconds. A 30-day median, 2592000, over
// the month measure of 2635200 is 0.98 and passes. A NaN median fails both comparisons and so
// matches no step.
bool near_measure(double median, double measure) {
  const double q = median / measure;
  return q >= 0.9 && q <= 1.1;
}

// The detector's INFO lines name the columns it weighs as they are.
std::string comma_joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

Value gap_names_list(const std::vector<std::string>& names) {
  Value::List l;
  for (const auto& n : names) l.emplace_back(n);
  return Value::list(std::move(l));
}

// Distinct values of a column, every missing value counting as one of its own.
std::size_t distinct_count(const framekit::Column& c) {
  std::size_t missing = 0;
  std::set<std::string> texts;
  std::set<double> numbers;
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) {
      ++missing;
    } else if (c.ltype() == framekit::LType::str) {
      texts.emplace(c.str(i));
    } else {
      const auto v = c.get(i);
      numbers.insert(v.is_real() ? v.as_double() : static_cast<double>(v.as_int()));
    }
  }
  return texts.size() + numbers.size() + missing;
}

// One label per row: the columns' text forms joined by "_".
std::vector<std::string> joined_labels(const std::vector<std::vector<std::string>>& forms, std::size_t nrows) {
  std::vector<std::string> out(nrows);
  for (std::size_t k = 0; k < forms.size(); ++k)
    for (std::size_t i = 0; i < nrows; ++i) out[i] += (k ? "_" : "") + forms[k][i];
  return out;
}

Value stats_row(const GapStats& s) {
  return Value::list({Value(s.name), Value(s.median), Value(s.std), Value(s.mean), Value(s.std_divmean)});
}

}  // namespace

// Yields index subsets of 0 to n_ - 1 by growing size, and in ascending order within a size. For
// n_ = 3 the calls give {}, {0}, {1}, {2}, {0,1}, {0,2}, {1,2}, {0,1,2} and then false, with out
// left as it was.
bool Powerset::next(std::vector<std::size_t>& out) {
  if (!started_) {
    started_ = true;
    out.clear();
    return true;
  }
  // size_ stays above n_ once the subsets run out, so further calls keep returning false.
  if (size_ > n_) return false;
  // Advance within the size; when exhausted, move to the next size.
  std::size_t k = cur_.size();
  while (k > 0 && cur_[k - 1] == n_ - cur_.size() + (k - 1)) --k;
  // k = 0 means that each index stands at its highest value for this size. The next size then
  // starts from 0, 1, 2 and so on.
  if (size_ == 0 || k == 0) {
    if (++size_ > n_) return false;
    cur_.resize(size_);
    std::iota(cur_.begin(), cur_.end(), std::size_t{0});
  } else {
    // Raises the rightmost index that still has room and packs the later ones right behind it:
    // with four items, {0, 3} becomes {1, 2}.
    ++cur_[k - 1];
    for (std::size_t j = k; j < cur_.size(); ++j) cur_[j] = cur_[j - 1] + 1;
  }
  out = cur_;
  return true;
}

// Without a max_key_length the limit is the largest integer, so the number of columns kept in fit
// is not bounded by it.
TimeGroupsDetectorv2::TimeGroupsDetectorv2(TimeGapGroupsSettings s)
    : time_column_(std::move(s.time_column)),
      ignore_columns_(std::move(s.ignore_columns)),
      logger_(std::move(s.logger)),
      n_jobs_(s.n_jobs),
      givenformat_(std::move(s.givenformat)),
      max_key_length_(s.max_key_length.value_or(std::numeric_limits<std::int64_t>::max())),
      super_key_mandatory_(s.super_key_mandatory) {}

// Gives each value the text that serves as its group label. Missing values of a column share one
// text, so get_stats puts them in one group, whereas distinct_count counts them one by one.
std::vector<std::string> TimeGroupsDetectorv2::text_forms(const framekit::Column& c) {
  const std::size_t n = c.nrows();
  std::vector<std::string> out(n);
  const bool text = c.ltype() == framekit::LType::str;
  for (std::size_t i = 0; i < n; ++i) {
    if (c.is_na(i)) {
      out[i] = text ? "None" : "nan";
      continue;
    }
    const auto v = c.get(i);
    if (v.is_str())
      out[i] = v.as_string();
    else if (v.is_bool())
      out[i] = v.as_bool() ? "True" : "False";
    else if (v.is_real())
      out[i] = core::py_float_repr(v.as_double());
    else
      out[i] = core::py_int_repr(v.as_int());
  }
  return out;
}

// Measures how regular the times are inside each group, where a group is the set of rows with the
// same group and fs texts joined. Times 0, 60, 120 under one label and 0, 60 under another give
// gaps 60, 60, 60: median 60, std 0 and ratio 0.
GapStats TimeGroupsDetectorv2::get_stats(const std::vector<std::string>& group, const std::vector<double>& time,
                                         const std::vector<std::string>& fs, std::string name) {
  const std::size_t n = time.size();
  if (group.size() < n || fs.size() < n) throw IndexError(std::string("list index out of range"));
  std::vector<std::string> label(n);
  for (std::size_t i = 0; i < n; ++i) label[i] = group[i] + fs[i];
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Labels descending, times descending inside a label, input order among
  // equal times; a missing time sorts last in its label (its gap is NaN
  // wherever it stands).
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (label[a] != label[b]) return label[a] > label[b];
    const double ta = time[a], tb = time[b];
    if (std::isnan(ta) || std::isnan(tb)) return !std::isnan(ta) && std::isnan(tb);
    return ta > tb;
  });
  std::vector<double> gaps;
  for (std::size_t k = 1; k < n; ++k)
    if (label[order[k]] == label[order[k - 1]]) gaps.push_back(time[order[k - 1]] - time[order[k]]);
  GapStats s;
  s.name = std::move(name);
  // No label has two rows. The ratio of 0 looks perfectly regular, but the NaN mean fails the mean
  // test in fit and the NaN median matches no step, so such a grouping is not accepted.
  if (gaps.empty()) {
    s.median = s.std = s.mean = std::numeric_limits<double>::quiet_NaN();
    s.std_divmean = 0.0;
    return s;
  }
  const auto count = static_cast<double>(gaps.size());
  s.mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / count;
  double ss = 0;
  for (double g : gaps) ss += (g - s.mean) * (g - s.mean);
  // The standard deviation over all gaps, divided by their count and not by count - 1: gaps 60 and
  // 120 give mean 90, std 30 and a ratio of 0.33.
  s.std = std::sqrt(ss / count);
  // NaN has no place in the ordering std::sort requires, so the median becomes NaN without
  // sorting. The mean is NaN as well, and the ratio below ends up 0.
  if (std::any_of(gaps.begin(), gaps.end(), [](double g) { return std::isnan(g); })) {
    s.median = std::numeric_limits<double>::quiet_NaN();
  } else {
    std::sort(gaps.begin(), gaps.end());
    const std::size_t h = gaps.size() / 2;
    s.median = gaps.size() % 2 ? gaps[h] : (gaps[h - 1] + gaps[h]) / 2.0;
  }
  // Dividing by the mean makes groupings with long and short steps comparable. A zero or NaN mean
  // gives 0 in place of an undefined quotient.
  s.std_divmean = s.mean > 0.0 ? s.std / s.mean : 0.0;
  return s;
}

std::vector<std::string> TimeGroupsDetectorv2::combination_labels(const framekit::Frame& X,
                                                                 const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> forms;
  for (const auto& n : names) forms.push_back(text_forms(X.column(n)));
  return joined_labels(forms, X.nrows());
}

// Returns a single key list and doesn't read the frame. When fit found no grouping, the list holds
// the time column alone.
std::vector<std::vector<std::string>> TimeGroupsDetectorv2::transform(const framekit::Frame&) const {
  std::vector<std::string> key{time_column_};
  key.insert(key.end(), keys_.begin(), keys_.end());
  return {key};
}

// Sets keys_ afresh for X. Each early return leaves it empty, which stands for no grouping.
void TimeGroupsDetectorv2::fit(const framekit::Frame& X) {
  keys_.clear();
  if (!X.has_column(time_column_)) throw KeyError(core::pyformat(m::kTimeColumnAbsent, Value(time_column_)));
  // When the time column is a superkey by itself there are no parallel series to separate, so the
  // search ends before a logger is made.
  if (TimeGroupsDetector::is_superkey(X, std::vector<std::string>{time_column_})) return;
  if (!logger_) logger_ = logging::make_main_logger();
  const std::set<std::string> ignored(ignore_columns_.begin(), ignore_columns_.end());
  std::vector<std::string> all_cols;
  for (const auto& c : X.names())
    if (c != time_column_ && !ignored.contains(c)) all_cols.push_back(c);

  const Timestamps parsed = column_timestamps(X.column(time_column_), givenformat_);
  const std::size_t nrows = X.nrows();
  // Rows whose time could not be parsed keep NaN, which carries through into the statistics of
  // their group.
  std::vector<double> date_values(nrows, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < nrows; ++i)
    if (parsed[i])
      date_values[i] = static_cast<double>(core::floor_div(*parsed[i] - kReferenceNs, 1'000'000'000LL));
  // A constant first half for the labels, so the rows are divided by the second half that
  // get_stats receives.
  const std::vector<std::string> group_values(nrows, "grp");

  std::vector<std::string> candidate_cols;
  for (const auto& c : all_cols) {
    const auto k = static_cast<double>(distinct_count(X.column(c)));
    // A column with one value divides nothing, and above half the rows the average group has fewer
    // than two rows and hardly any gaps. With 100 rows, counts from 2 to 50 stay in.
    if (k >= 2 && k <= static_cast<double>(nrows) / 2) candidate_cols.push_back(c);
  }

  // Baseline: all rows one series.
  const GapStats base = get_stats(group_values, date_values, group_values, "xbasicx_");
  for (double measure : kMeasures)
    if (near_measure(base.median, measure)) {
      logging::loggerinfo(logger_, std::string(m::kGapNoGroupNeeded));
      return;
    }
  std::vector<std::function<GapStats()>> tasks;
  for (const auto& c : candidate_cols) {
    const framekit::Column col = X.column(c);
    // The column and its name are captured by value because they end with the loop turn, while the
    // two shared vectors are captured by reference and must stay alive and unchanged until the
    // tasks are done.
    tasks.emplace_back([&group_values, &date_values, col, c] {
      return get_stats(group_values, date_values, text_forms(col), c);
    });
  }
  auto rest = pools::run_in_order<GapStats>(n_jobs_, std::move(tasks));
  logging::loggerinfo(logger_, core::pyformat(m::kGapBaseline, {Value("no group"), Value(base.median), Value(base.std),
                                                                 Value(base.mean), Value(base.std_divmean)}));
  for (const auto& r : rest) logging::loggerinfo(logger_, stats_row(r));
  std::vector<int> status(rest.size());
  for (std::size_t k = 0; k < rest.size(); ++k) {
    status[k] = TimeGroupsDetector::is_superkey(X, std::vector<std::string>{time_column_, rest[k].name}) ? 1 : 0;
    logging::loggerinfo(logger_, core::pyformat(m::kGapColumnKeyStatus, {Value(rest[k].name), Value(status[k])}));
  }
  std::vector<std::size_t> order(rest.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Two stable sorts with the weaker criterion first: superkeys lead, and inside each class the
  // smaller ratio comes first. Ratios 0.2 (no key), 0.5 (key) and 0.1 (key) end up as 0.1, 0.5,
  // 0.2.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rest[a].std_divmean < rest[b].std_divmean; });
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return status[a] > status[b]; });
  std::vector<std::size_t> best;
  // Keeps columns that lower the spread and whose mean gap is at least one second, up to
  // max_key_length_ of them. The mean test also drops NaN means. A baseline ratio of 0 lets
  // nothing through, since no ratio is below 0.
  for (auto k : order)
    if (rest[k].std_divmean < base.std_divmean && rest[k].mean >= 1 &&
        static_cast<std::int64_t>(best.size()) < max_key_length_)
      best.push_back(k);
  if (best.empty()) {
    logging::loggerinfo(logger_, std::string(m::kGapNoGroupPasses));
    return;
  }
  // Takes the first column in the order above whose median fits a step, so a superkey wins over a
  // more regular column that isn't one.
  for (auto k : best) {
    const auto& r = rest[k];
    logging::loggerinfo(logger_, core::pyformat(m::kGapGroupLine, {Value(r.name), Value(r.median), Value(r.std),
                                                                    Value(r.mean), Value(r.std_divmean),
                                                                    Value(status[k])}));
    for (double measure : kMeasures) {
      if (!(r.std_divmean < base.std_divmean) || !near_measure(r.median, measure)) continue;
      // With a mandatory superkey, a regular column that leaves duplicate keys together with the
      // time is passed over; it can still take part in a combination.
      if (super_key_mandatory_ && status[k] != 1) continue;
      logging::loggerinfo(logger_, core::pyformat(m::kGapGroupAccepted, {Value(r.name), Value(r.median),
                                                                          Value(r.std_divmean), Value(status[k])}));
      keys_.push_back(r.name);
      return;
    }
  }
  std::vector<std::string> names;
  for (auto k : best) names.push_back(rest[k].name);
  // The names go on in ranked order, which also fixes the order of the columns inside a combined
  // key.
  fit_combinations(X, names, date_values, base.std_divmean);
}

// Tries the subsets of two or more columns and stores the first acceptable one in keys_. The work
// doubles with each further name: 4 names give 11 combinations and 10 give 1013, each with a sort
// of all rows. If none is accepted, keys_ stays empty as fit left it.
void TimeGroupsDetectorv2::fit_combinations(const framekit::Frame& X, const std::vector<std::string>& names,
                                            const std::vector<double>& date_values, double base_std_divmean) {
  const std::size_t nrows = X.nrows();
  const std::vector<std::string> group_values(nrows, "grp");
  logging::loggerinfo(logger_, gap_names_list(names));
  // The text forms are made once per column here, as each column recurs in many subsets.
  std::vector<std::vector<std::string>> forms;
  for (const auto& n : names) forms.push_back(text_forms(X.column(n)));
  struct Row {
    std::vector<std::string> names;
    GapStats stats;
    bool super_key;
  };
  std::vector<Row> rows;
  Powerset subsets(names.size());
  for (std::vector<std::size_t> pos; subsets.next(pos);) {
    // The empty subset equals the baseline and single columns were already weighed in fit.
    if (pos.size() < 2) continue;
    Row r;
    std::vector<std::vector<std::string>> parts;
    for (auto p : pos) {
      r.names.push_back(names[p]);
      parts.push_back(forms[p]);
    }
    r.stats = get_stats(group_values, date_values, joined_labels(parts, nrows), comma_joined(r.names));
    std::vector<std::string> key{time_column_};
    key.insert(key.end(), r.names.begin(), r.names.end());
    // The key is tested together with the time column, as in fit, because transform returns the
    // two together.
    r.super_key = TimeGroupsDetector::is_superkey(X, key);
    logging::loggerinfo(logger_, core::pyformat(m::kGapCombinationKeyStatus,
                                                {Value(comma_joined(r.names)), Value(r.super_key ? 1 : 0)}));
    rows.push_back(std::move(r));
  }
  // Reached when a single name was passed on, since it has no subset of two.
  if (rows.empty()) {
    logging::loggerinfo(logger_, std::string(m::kGapNoCombination));
    return;
  }
  for (const auto& r : rows)
    logging::loggerinfo(logger_, Value::list({gap_names_list(r.names), Value(r.stats.median), Value(r.stats.std),
                                              Value(r.stats.mean), Value(r.stats.std_divmean),
                                              Value(static_cast<std::int64_t>(r.names.size())), Value(r.super_key)}));
  // The later sort rules: fewer columns come first, superkeys lead within a size, and ties keep
  // the order in which the subsets were built. The ratio plays no part in this order; it is just a
  // condition in the loop below.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.super_key > b.super_key; });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.names.size() < b.names.size(); });
  for (const auto& r : rows)
    for (double measure : kMeasures) {
      if (!(r.stats.std_divmean < base_std_divmean) || !near_measure(r.stats.median, measure)) continue;
      if (super_key_mandatory_ && !r.super_key) continue;
      // Replaces the whole key and returns, so a larger combination isn't considered once a
      // smaller one passes, even if its gaps are more regular.
      keys_ = r.names;
      logging::loggerinfo(logger_, gap_names_list(keys_));
      logging::loggerinfo(logger_,
                          core::pyformat(m::kGapCombinationAccepted, {Value(comma_joined(r.names)), Value(r.stats.median),
                                                                      Value(r.stats.std_divmean),
                                                                      Value(r.super_key ? 1 : 0)}));
      return;
    }
}

}  // namespace vennelcore::experiment
