// Split planning of the time-series properties: validity, row counts, lag
// sizes and quality of a cut (gap and horizon in periods), the candidate
// grids, and the time-ordered train and validation splits.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/learnkit/splitters/kfold.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/settings.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

// A key that is absent, or a configuration without settings, counts as off; the checks run left to
// right so that `get_bool` is reached with the key known to exist.
bool setting_on(std::string_view key) {
  const auto& cfg = config::config();
  return cfg.has_settings() && cfg.contains(key) && cfg.get_bool(key);
}

// std::unique removes adjacent repeats alone, so the sort must come first. The argument is a copy;
// the caller's order is untouched.
std::vector<std::int64_t> distinct_sorted(std::vector<std::int64_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Positions of the rows whose time lies in (lo, hi]; no bound when absent.
std::vector<std::int64_t> rows_in(const std::vector<std::int64_t>& times, std::optional<std::int64_t> lo,
                                  std::optional<std::int64_t> hi) {
  // Times 5, 6, 7, 8 with lo 6 and hi 7 give position 2. Positions come out ascending whatever the
  // order of the times, which `intersect` depends on.
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < times.size(); ++i)
    if ((!lo || times[i] > *lo) && (!hi || times[i] <= *hi)) out.push_back(static_cast<std::int64_t>(i));
  return out;
}

// Both inputs must be ascending, as std::set_intersection requires; the result is ascending too.
std::vector<std::int64_t> intersect(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// "count", "mean", "std", "min", "25%", "50%", "75%" and "max" of the
// ascending values, one per line as a described series prints: names to the
// left, values to the right, each with a blank for its sign, six decimals
// less the trailing zeros that all share (one kept), "NaN" for a missing
// standard deviation; the exponent form when a value is below 1e-6 or one
// above 1e6 makes the fixed texts longer than 12 characters.
std::string describe(const std::vector<std::int64_t>& v) {
  // The values must be non-empty and sorted: the first and last are read as min and max, and
  // `v.size() - 1` would wrap on an empty list. `train_valid_split` refuses an empty frame before
  // it calls this.
  const double n = static_cast<double>(v.size());
  double mean = 0;
  for (const auto x : v) mean += static_cast<double>(x);
  mean /= n;
  double ss = 0;
  for (const auto x : v) ss += (static_cast<double>(x) - mean) * (static_cast<double>(x) - mean);
  const double sd = v.size() > 1 ? std::sqrt(ss / (n - 1)) : std::nan("");
  // Quantile by linear interpolation between neighbours: for 1, 2, 3, 4 and p 0.25 the position is
  // 0.75, giving 1 + 0.75 * (2 - 1) = 1.75. `hi` is capped so that a single value is its own
  // neighbour.
  auto q = [&](double p) {
    const double pos = p * (n - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return static_cast<double>(v[lo]) + (pos - static_cast<double>(lo)) * static_cast<double>(v[hi] - v[lo]);
  };
  const std::array<std::string_view, 8> names = {"count", "mean", "std", "min", "25%", "50%", "75%", "max"};
  const std::array<double, 8> values = {n,       mean,    sd, static_cast<double>(v.front()),
                                        q(0.25), q(0.5), q(0.75), static_cast<double>(v.back())};
  std::vector<std::string> text;
  std::size_t longest = 0;
  bool large = false, small = false;
  for (const double x : values) {
    text.push_back(std::isnan(x) ? std::string("NaN") : fmt::format("{: .6f}", x));
    longest = std::max(longest, text.back().size());
    large = large || std::abs(x) > 1e6;
    small = small || (std::abs(x) < 1e-6 && x != 0);
  }
  if (small || (large && longest > 12)) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!std::isnan(values[i])) text[i] = fmt::format("{: .6e}", values[i]);
  } else {
    // True while each number still ends in a zero and has its point, so all of them lose the same
    // count of digits. 4.000000 and 2.500000 stop at 4.0 and 2.5, as the 5 must stay.
    const auto trimmable = [&] {
      bool any = false;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::isnan(values[i])) continue;
        if (text[i].back() != '0' || text[i].find('.') == std::string::npos) return false;
        any = true;
      }
      return any;
    };
    while (trimmable())
      for (std::size_t i = 0; i < text.size(); ++i)
        if (!std::isnan(values[i])) text[i].pop_back();
    // When all numbers are whole the trimming runs down to the point, as in `7.`, and one zero is
    // put back.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!std::isnan(values[i]) && text[i].back() == '.') text[i] += '0';
  }
  std::size_t width = 0;
  for (const std::string& t : text) width = std::max(width, t.size());
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i) out += '\n';
    out += fmt::format("{:<5}   {:>{}}", names[i], text[i], width);
  }
  return out;
}

}  // namespace

// Gap and horizon together may take a third of the training periods, rounded down: of 20 periods
// 6, so a gap of 2 with 4 periods passes and a gap of 3 with 4 does not.
bool TimeSeriesProperties::is_valid_split(std::int64_t pred_gap, std::int64_t pred_periods) const {
  if (pred_gap < 0 || pred_periods <= 0) return false;
  return pred_gap + pred_periods <= tr_periods_ / 3;
}

SplitCounts TimeSeriesProperties::split_n_samples(std::int64_t pred_gap, std::int64_t pred_periods) const {
  if (!tvs_) throw AttributeError("_tvs");
  const auto rows = static_cast<std::int64_t>(tvs_->size());
  // Index k of the window tables stands for a cut of k + 1 periods: a gap of 2 and 3 periods read
  // `nvalid[2]` and `ntrain[4]`. A cut outside the tables gives default counts, not an error.
  const std::int64_t v = pred_periods - 1, t = pred_gap + pred_periods - 1;
  if (v < 0 || v >= rows || t < 0 || t >= rows) return {};
  SplitCounts c;
  c.nvalid = tvs_->nvalid[static_cast<std::size_t>(v)];
  c.ntrain = tvs_->ntrain[static_cast<std::size_t>(t)];
  // The gap is not looked up; it is what training and validation leave of the training samples.
  c.ngapped = tr_samples_ - (c.ntrain + c.nvalid);
  return c;
}

std::vector<std::int64_t> TimeSeriesProperties::valid_lag_sizes(std::int64_t pred_gap, std::int64_t pred_periods) const {
  std::vector<std::int64_t> out;
  if (!is_valid_split(pred_gap, pred_periods)) return out;
  // Lags start one past the gap, the smallest that reaches back over it. With 30 periods, a gap of
  // 2 and 3 periods the sizes run from 3 to 24.
  for (std::int64_t k = pred_gap + 1; k < tr_periods_ - pred_gap - pred_periods; ++k) out.push_back(k);
  return out;
}

double TimeSeriesProperties::split_quality(std::int64_t pred_gap, std::int64_t pred_periods) const {
  logging::print_debug(std::string(m::kCalcSplitQuality));
  if (!is_valid_split(pred_gap, pred_periods)) return 0;
  const SplitCounts c = split_n_samples(pred_gap, pred_periods);
  if (std::abs(static_cast<double>(c.ntrain + c.nvalid + c.ngapped)) <= 1e-8) return 0;
  // Hard floors come before the points: fewer than 100 validation rows, or a training part smaller
  // than either other part, makes the cut worth 0.
  if (c.nvalid < 100 || c.ntrain < c.nvalid || c.ntrain < c.ngapped) return 0;
  // The points add up to at most 5 + 50 + 10 + 35 + 100 = 200, so the result lies between 0 and 1.
  // With 10000 training, 2000 validation and 500 gapped rows they are 5 + 50 + 10 = 65, or 0.325.
  int quality = 5;
  if (c.ntrain >= 2 * (c.nvalid + c.ngapped)) quality += 50;
  if (c.nvalid > 1000) quality += 10;
  if (c.nvalid > 10000) quality += 35;
  if (c.nvalid > 100000) quality += 100;
  return quality / 200.0;
}

// Needs the trailing windows, as `split_n_samples` throws without them. An invalid cut is not
// refused: it comes back with its counts, the validity flag off, no lag sizes and quality 0.
SplitInfo TimeSeriesProperties::split_info(std::int64_t pred_gap, std::int64_t pred_periods) const {
  logging::print_debug(std::string(m::kCalcSplitInfo));
  SplitInfo r;
  r.pred_gap = pred_gap;
  r.pred_periods = pred_periods;
  const SplitCounts c = split_n_samples(pred_gap, pred_periods);
  r.ntrain = c.ntrain;
  r.nvalid = c.nvalid;
  r.ngapped = c.ngapped;
  const std::int64_t total = c.ntrain + c.nvalid + c.ngapped;
  if (total > 0) {
    const auto t = static_cast<double>(total);
    r.train_fraction = static_cast<double>(c.ntrain) / t;
    r.gapped_fraction = static_cast<double>(c.ngapped) / t;
    r.valid_fraction = static_cast<double>(c.nvalid) / t;
  }
  r.is_valid_split = is_valid_split(pred_gap, pred_periods);
  // True when both the test gap and the test length are known and equal this cut.
  r.is_train_test_split = tr_te_gap_ && *tr_te_gap_ == pred_gap && te_periods_ && *te_periods_ == pred_periods;
  r.valid_lag_sizes = valid_lag_sizes(pred_gap, pred_periods);
  r.split_quality = split_quality(pred_gap, pred_periods);
  return r;
}

std::vector<SplitInfo> TimeSeriesProperties::split_selection() const {
  logging::print_debug(std::string(m::kCalcSplitSelection));
  std::vector<SplitInfo> out;
  if (!tvs_ || tvs_->size() == 0) return out;
  // The counts of one cut are two lookups in the trailing windows, so the
  // quadratic walk stays cheap.
  const std::int64_t holdout = tvs_->valid_periods.back() / 3;
  // `s` is gap plus periods and the gap stays below it, so at least one period is left. A holdout
  // of 3 gives the cuts (0,1), (0,2), (1,1), (0,3), (1,2), (2,1).
  for (std::int64_t s = 1; s <= holdout; ++s)
    for (std::int64_t g = 0; g < s; ++g) out.push_back(split_info(g, s - g));
  return out;
}

std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> TimeSeriesProperties::split_candidates() const {
  logging::print_debug(std::string(m::kCalcSplitCandidates));
  std::vector<std::int64_t> gaps, periods;
  if (!tvs_) return {gaps, periods};
  std::int64_t mh = tvs_->size() ? tvs_->valid_periods.back() / 3 : 0;
  // Horizons past 52 are halved: 60 becomes 30, while 52 stays.
  if (mh > 52) mh /= 2;
  static const std::vector<std::int64_t> kDays = {1, 2, 3, 4, 5, 6, 7, 14, 21, 28};
  static const std::vector<std::int64_t> kWeeks = {1, 2, 3, 4, 6, 8, 12, 13, 26, 52};
  if (period_si_ == "d" || period_si_ == "wk") {
    for (const std::int64_t p : period_si_ == "d" ? kDays : kWeeks)
      if (p <= mh) periods.push_back(p);
  } else if (mh > 1) {
    // Six evenly spaced points from 1 to `mh`, cut to whole numbers, are joined with 1 to 5, and
    // the set removes repeats. For `mh` 20 the points 1, 4, 8, 12, 16, 20 end up as 1, 2, 3, 4, 5,
    // 8, 12, 16, 20.
    std::set<std::int64_t> s;
    for (std::int64_t k = 0; k <= 5; ++k) {
      const double cut = 1.0 + static_cast<double>(k) * static_cast<double>(mh - 1) / 5.0;
      s.insert(static_cast<std::int64_t>(cut));
    }
    for (std::int64_t i = 1; i <= std::min<std::int64_t>(mh, 5); ++i) s.insert(i);
    periods.assign(s.begin(), s.end());
  } else {
    for (std::int64_t i = 1; i <= mh; ++i) periods.push_back(i);
  }
  gaps.push_back(0);
  // Gaps come from the shortest periods, and before the test's own length is added below, so that
  // length does not become a gap on its account.
  for (std::size_t i = 0; i < periods.size() && i < 4; ++i) gaps.push_back(periods[i]);
  // The real test length and gap join even above `mh`, so the cut that matches the test data is
  // among the candidates.
  if (te_periods_ && std::find(periods.begin(), periods.end(), *te_periods_) == periods.end()) {
    periods.push_back(*te_periods_);
    std::sort(periods.begin(), periods.end());
  }
  if (tr_te_gap_ && std::find(gaps.begin(), gaps.end(), *tr_te_gap_) == gaps.end()) {
    gaps.push_back(*tr_te_gap_);
    std::sort(gaps.begin(), gaps.end());
  }
  return {gaps, periods};
}

records::RecordPtr TimeSeriesProperties::split_suggestion() const {
  logging::print_debug(std::string(m::kCalcSplitSuggestion));
  const auto [gaps, periods] = split_candidates();
  records::SplitSuggestionInputs in;
  for (const auto g : gaps) in.gap_candidates.push_back(static_cast<double>(g));
  for (const auto p : periods) in.period_candidates.push_back(static_cast<double>(p));
  // The callback holds `this`, so it may run only while these properties live.
  in.split_info = [this](std::int64_t gap, std::int64_t p) {
    logging::print_debug(pyformat(m::kSplitInfoFor, gap, p));
    const SplitInfo s = split_info(gap, p);
    return records::SplitInfo{.train_fraction = s.train_fraction,
                              .valid_fraction = s.valid_fraction,
                              .split_quality = s.split_quality,
                              .ntrain = static_cast<double>(s.ntrain),
                              .nvalid = static_cast<double>(s.nvalid),
                              .ngapped = static_cast<double>(s.ngapped)};
  };
  in.total_periods = tr_periods_;
  in.period_size = period_in_si();
  in.default_unit = period_si_.value_or("");
  in.test_gap = tr_te_gap_;
  in.test_periods = te_periods_;
  return records::make_split_suggestion(in);
}

transformers::TimeFold TimeSeriesProperties::train_valid_split(const framekit::Frame& Xtr, std::int64_t pred_gap,
                                                               std::optional<std::int64_t> pred_periods,
                                                               bool time_already_encoded,
                                                               std::optional<double> valid_split_fraction) const {
  logging::print_debug(std::string(m::kCalcTrainValidSplit));
  const std::vector<std::int64_t> times = encoded_times(Xtr, time_already_encoded);
  if (times.empty()) throw ValueError("zero-size array to reduction operation maximum which has no identity");
  const std::vector<std::int64_t> stamps = distinct_sorted(times);
  const std::int64_t t_end = stamps.back();
  if (valid_split_fraction) {
    VZ_ASSERT(!pred_periods, "");
    // The fraction is taken of the last encoded time, not of the row count: 99 at 0.25 gives 24
    // periods. At least one period is kept.
    const auto p = static_cast<std::int64_t>(static_cast<double>(t_end) * *valid_split_fraction);
    pred_periods = p > 1 ? p : 1;
  }
  if (!pred_periods) throw TypeError("unsupported operand type(s) for -: 'int' and 'NoneType'");
  if (logging::logging_settings()->debug_print) {
    logging::print_debug(pyformat(m::kTimestampsStats, describe(stamps)));
    logging::print_debug(pyformat(m::kTrainEndAt, t_end - pred_gap - *pred_periods));
    logging::print_debug(pyformat(m::kValidStartAt, t_end - *pred_periods));
  }
  // With a last time of 99, a gap of 2 and 10 periods, training takes times up to 87 and
  // validation 90 to 99; times 88 and 89 fall in neither. Either side may come back empty.
  const std::int64_t train_end = (t_end - pred_gap) - *pred_periods;
  return {rows_in(times, std::nullopt, train_end), rows_in(times, t_end - *pred_periods, std::nullopt)};
}

std::int64_t TimeSeriesProperties::max_n_splits(const framekit::Frame* Xtr, std::int64_t pred_gap,
                                                std::int64_t pred_periods, double overlap,
                                                const std::string& method) const {
  if (method == "vertical") {
    const std::int64_t wsize = pred_gap + pred_periods;
    // The step is the window shortened by the overlap, cut to a whole number and at least 1. With
    // 30 periods, a gap of 2, 3 periods and an overlap of 0.5 the window is 5, the step 2 and the
    // count (30 - 10) / 2 = 10.
    std::int64_t step = static_cast<std::int64_t>(static_cast<double>(wsize) - static_cast<double>(wsize) * overlap);
    if (step <= 1) step = 1;
    const std::int64_t num = tr_periods_ - 2 * wsize;
    std::int64_t q = num / step;
    // Turns the truncating division into rounding down. A training range shorter than two windows
    // makes `num` negative, and the result is then 0.
    if (num % step != 0 && num < 0) --q;
    return q > 0 ? q : 0;
  }
  if (method == "horizontal") {
    if (!Xtr) throw AssertionError(std::string(m::kHorizontalNeedsFrame));
    const std::vector<std::string> key = group_columns_of(tgc_, time_column_);
    if (key.empty()) return 0;
    // Values are compared as values: missing ones are equal to each other,
    // and -0.0 repeats 0.0.
    std::set<std::vector<std::string>> seen;
    for (std::size_t i = 0; i < Xtr->nrows(); ++i) {
      std::vector<std::string> k;
      for (const std::string& c : key) {
        const framekit::Column& col = Xtr->column(c);
        if (col.is_na(i)) {
          k.emplace_back("\x01NA");
          continue;
        }
        const framekit::Scalar v = col.get(i);
        k.push_back(v.is_real() && v.as_double() == 0.0 ? framekit::Scalar(0.0).repr() : v.repr());
      }
      seen.insert(std::move(k));
    }
    const auto count = static_cast<std::int64_t>(seen.size());
    // A single group cannot be divided, so it gives 0 just as no group does.
    return count > 1 ? count : 0;
  }
  throw ValueError(std::string(m::kSplitMethod));
}

transformers::TimeSplits TimeSeriesProperties::n_train_valid_splits(const framekit::Frame& Xtr, std::int64_t n_splits,
                                                                    std::int64_t pred_gap, std::int64_t pred_periods,
                                                                    double overlap, const std::string& method,
                                                                    bool time_already_encoded) const {
  logging::print_debug(pyformat(m::kCalcSplits, n_splits));
  // The limit is enforced just under this setting; otherwise a request too large is served with
  // whatever splits have rows on both sides.
  if (setting_on("hard_asserts")) {
    const std::int64_t most = max_n_splits(&Xtr, pred_gap, pred_periods, overlap, method);
    if (n_splits > most) throw AssertionError(pyformat(m::kSplitsOverMax, n_splits, most));
  }
  const std::vector<std::int64_t> times = encoded_times(Xtr, time_already_encoded);
  if (times.empty()) throw ValueError("zero-size array to reduction operation maximum which has no identity");
  const std::int64_t t_end = *std::max_element(times.begin(), times.end());
  transformers::TimeSplits out;
  if (method == "vertical") {
    // The step is at least one period, as the count of splits assumes: a
    // step of 0 would repeat one window, a negative one walk forward.
    const std::int64_t wsize = pred_gap + pred_periods;
    std::int64_t step = static_cast<std::int64_t>(static_cast<double>(wsize) - static_cast<double>(wsize) * overlap);
    if (step < 1) step = 1;
    // Windows walk back from the newest. With a last time of 99, a gap of 2, 3 periods and a step
    // of 5, the second one trains up to 89 and validates on 92 to 94.
    for (std::int64_t i = 0; i < n_splits; ++i) {
      const std::int64_t cut = i * step;
      auto tr = rows_in(times, std::nullopt, t_end - pred_gap - pred_periods - cut);
      auto va = rows_in(times, t_end - pred_periods - cut, t_end - cut);
      // Windows pushed past the start of the data lose a side and are left out, so the list can be
      // shorter than `n_splits`.
      if (!tr.empty() && !va.empty()) out.push_back({{std::move(tr), std::move(va)}});
    }
    return out;
  }
  if (method == "horizontal") {
    const std::vector<std::string> key = group_columns_of(tgc_, time_column_);
    VZ_ASSERT(!key.empty(), "");
    framekit::NdArray::StrVec groups;
    for (std::size_t i = 0; i < Xtr.nrows(); ++i) {
      std::string k;
      for (const std::string& c : key) {
        const framekit::Column& col = Xtr.column(c);
        k += col.is_na(i) ? std::string("nan") : col.get(i).to_string();
      }
      groups.push_back(std::move(k));
    }
    // One time cut serves all the folds, which differ by group and not by period.
    const transformers::TimeFold vertical = train_valid_split(Xtr, pred_gap, pred_periods, time_already_encoded);
    learnkit::KFoldOptions opt;
    opt.n_splits = static_cast<int>(n_splits);
    for (const learnkit::Fold& f : learnkit::group_kfold_split(framekit::NdArray::from_strings(groups), opt)) {
      auto tr = intersect(vertical.first, f.train);
      auto va = intersect(vertical.second, f.train);
      if (!tr.empty() && !va.empty()) out.push_back({{std::move(tr), std::move(va)}});
    }
    return out;
  }
  throw ValueError(std::string(m::kSplitMethod));
}

}  // namespace vennelcore::experiment
