/*
 * Maps times to integer period labels and back, working in nanoseconds throughout. Fitting lays
 * ascending bin edges from before the first training time over twice the training span, and a
 * label is the number of edges strictly below a time. Decoding does not look up the edges directly
 * for regular periods: it steps from the first training time by whole periods, with offsets that
 * jump over weekends when training had weekdays only. Months, quarters and years take a separate
 * path with calendar anchors. Both fitting paths set the edges, the first and last times and the
 * mode together, and labels and decode raise an error before that.
 */
#include "vennelcore/transformers/dates/dt_label_encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::transformers {

namespace {

// A day in nanoseconds: 24 * 3600 * 1e9. It is a double because it is compared with period_, which
// is one.
constexpr double kDayNs = 8.64e13;
constexpr std::int64_t kNsPerMs = 1'000'000;
// Limits the memory taken by the edges: 100,000,000 doubles are 800 MB.
constexpr std::int64_t kDefaultMaxPeriods = 100'000'000;
// Calendar edges of version 1 lay a millisecond before each month.
constexpr std::int64_t kCalendarEdgeMarginNs = 1'000'000;

std::int64_t max_periods() {
  // The setting is looked up at each call, and the default applies when there are no settings or
  // the key is absent.
  const auto& cfg = config::config();
  if (cfg.has_settings() && cfg.contains("max_datetime_label_periods")) return cfg.get_int("max_datetime_label_periods");
  return kDefaultMaxPeriods;
}

// Day numbers from 5 up count as the weekend, which fits weeks counted from Monday as 0.
bool is_weekend_ns(std::int64_t ns) { return weekday_of_ns(ns) >= 5; }

// The integer reading of an edge, as a timestamp conversion truncates it.
std::int64_t edge_ns(double e) { return static_cast<std::int64_t>(e); }

}  // namespace

// The last training time replaces the first edge above it, so any later
// time falls into the next bin.
void DateTimeLabelEncoder::end_at_last_training_time(std::vector<double>& edges, std::int64_t te) const {
  // The labels convert times to double in the same way. Near 1.5e18 doubles lie 256 apart, so the
  // last time meets its own edge exactly only because both are rounded alike.
  const double te_d = static_cast<double>(te);
  // The edges must be ascending. With edges 5, 15, 25, 35 and a last time of 20, the edge 25 goes
  // and 20 comes in, giving 5, 15, 20, 35. Then 20 has two edges strictly below it and 21 has
  // three.
  const auto above = std::upper_bound(edges.begin(), edges.end(), te_d);
  if (above == edges.end()) throw ValueError(pyformat(kNoEdgeAboveEnd, feature_name(), period_));
  edges.erase(above);
  edges.insert(std::lower_bound(edges.begin(), edges.end(), te_d), te_d);
  // A last time equal to an edge would now be there twice: 15 in the example gives 5, 15, 15, 35.
  // The duplicate would make a label that no time can get.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
}

// Recognises the older calendar layout from the edges themselves: the first one lies exactly one
// margin before the start of the first training month. Anything else, including an unfitted
// encoder or a period that is no calendar unit, gives 0.
std::int64_t DateTimeLabelEncoder::calendar_months_of_edges() const {
  const std::int64_t months = calendar_months_of_period(period_);
  if (!time_bins_ || time_bins_->empty() || !ts_ || months == 0) return 0;
  const auto first = static_cast<double>(month_start_ns(month_index_of_ns(*ts_)) - kCalendarEdgeMarginNs);
  return time_bins_->front() == first ? months : 0;
}

// The period comes from 1 / frequency and is rarely exact, so a tolerance is needed: 1e-5 of a
// day, or about 0.86 seconds.
bool period_is_a_day(double period_ns) { return std::abs(period_ns - kDayNs) <= 1e-8 + 1e-5 * kDayNs; }

// The frequency is per nanosecond, since the period is used as nanoseconds: a daily one is about
// 1.157e-14. Zero is refused before the division.
DateTimeLabelEncoder::DateTimeLabelEncoder(std::optional<std::string> time_column, double frequency,
                                           std::optional<std::string> datetime_format, bool copy)
    : time_column_(std::move(time_column)), copy_(copy), datetime_format_(std::move(datetime_format)) {
  if (frequency == 0.0) throw ZeroDivisionError(std::string(kFloatDivision));
  period_ = 1.0 / frequency;
  output_features_to_drop_ = std::vector<std::string>{};
}

// Checks the types that the constructor's signature cannot express. A null time column is accepted
// here and causes an error at first use; a format that is not text counts as none.
std::shared_ptr<Transformer> DateTimeLabelEncoder::make(const core::ValueMap& bound) {
  const core::Value& tc = bound.at(core::Value("time_column"));
  if (!tc.is_null() && !tc.is_string()) throw TypeError(pyformat(kTimeColumnType, tc.type_name()));
  const core::Value& fq = bound.at(core::Value("frequency"));
  if (!fq.is_number()) throw TypeError(pyformat(kFrequencyType, fq.type_name()));
  const core::Value& fmt = bound.at(core::Value("datetime_format"));
  return std::make_shared<DateTimeLabelEncoder>(
      tc.is_null() ? std::nullopt : std::optional<std::string>(tc.as_string()), fq.as_double(),
      fmt.is_string() ? std::optional<std::string>(fmt.as_string()) : std::nullopt,
      bound.at(core::Value("copy")).truthy());
}

const TransformerClassInfo& DateTimeLabelEncoder::class_info() const { return transformer_class(kClassName); }

std::string DateTimeLabelEncoder::repr() const {
  return fmt::format("DateTimeLabelEncoder(time_column={}, period={})", core::py_repr(time_column_ ? core::Value(*time_column_) : core::Value()),
                     core::py_repr(core::Value(period_)));
}

// The column name is optional at construction, so the other methods get it through here and an
// unset name fails in one way.
const std::string& DateTimeLabelEncoder::feature_name() const {
  if (!time_column_) throw AttributeError("time_column");
  return *time_column_;
}

std::vector<std::string> DateTimeLabelEncoder::feature_desc(const FitParams& /*fit_params*/) {
  return {std::string(kEncodedTimeDesc)};
}

// Input and output carry the same name: the labels stand in for the times under the original
// column name.
std::vector<std::string> DateTimeLabelEncoder::input_feature_names() const { return {feature_name()}; }
std::vector<std::string> DateTimeLabelEncoder::output_feature_names() const { return {feature_name()}; }

bool DateTimeLabelEncoder::has_only_weekdays(std::span<const std::int64_t> times) const {
  // Weekends can be skipped only when a bin is a day long. For an empty span the test below would
  // hold trivially, but fit_times refuses such input right afterwards.
  if (!period_is_a_day(period_)) return false;
  return std::none_of(times.begin(), times.end(), is_weekend_ns);
}

// Brings the supported column types to nanoseconds, with none for missing rows. Text is parsed,
// date-times are scaled up from milliseconds, and numbers are taken to be nanoseconds already.
std::vector<std::optional<std::int64_t>> DateTimeLabelEncoder::read_times(const framekit::Column& c) const {
  const std::size_t n = c.nrows();
  std::vector<std::optional<std::int64_t>> out(n);
  switch (c.ltype()) {
    case framekit::LType::str: {
      std::vector<std::optional<std::string>> text(n);
      for (std::size_t i = 0; i < n; ++i)
        if (!c.is_na(i)) text[i] = std::string(c.str(i));
      try {
        return utils::to_datetime_fast(text, datetime_format_);
      } catch (const std::exception&) {
        // Any parser failure is replaced by one general message, so callers see the same error
        // whatever went wrong.
        throw ValueError(std::string(kTimeIncorrectFormat));
      }
    }
    case framekit::LType::time:
      for (std::size_t i = 0; i < n; ++i)
        if (!c.is_na(i)) out[i] = c.get(i).as_int() * kNsPerMs;
      return out;
    case framekit::LType::int_:
    case framekit::LType::bool_:
    case framekit::LType::real:
      for (std::size_t i = 0; i < n; ++i) {
        if (c.is_na(i)) continue;
        const framekit::Scalar v = c.get(i);
        if (v.is_real()) {
          const double d = v.as_double();
          // Infinities and NaN are treated as missing, because they have no integer value. Other
          // reals lose their fraction.
          if (!std::isfinite(d)) continue;
          out[i] = static_cast<std::int64_t>(d);
        } else {
          out[i] = v.as_int();
        }
      }
      return out;
    default:
      throw ValueError(std::string(kTimeIncorrectFormat));
  }
}

DateTimeLabelEncoder& DateTimeLabelEncoder::fit(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  const framekit::Column& col = X.column(feature_name());
  const std::vector<std::optional<std::int64_t>> read = read_times(col);
  std::vector<std::int64_t> times;
  times.reserve(read.size());
  for (const auto& t : read) {
    // A missing time cannot be placed on the axis, so fitting refuses it, while labels later
    // accepts one.
    if (!t) throw ValueError(std::string(kNoMissingTimes));
    times.push_back(*t);
  }
  return fit_times(times);
}

DateTimeLabelEncoder& DateTimeLabelEncoder::fit_times(std::span<const std::int64_t> times,
                                                      std::span<const std::int64_t> series) {
  const bool weekdays_only = has_only_weekdays(times);
  // Only the first and last times and whether they differ matter.
  if (times.empty() || std::all_of(times.begin(), times.end(), [&](std::int64_t t) { return t == times.front(); })) {
    // A single distinct time gives no span to lay edges over. The message carries 0 for no times
    // and 1 for one time repeated.
    throw ValueError(pyformat(kSingleTimestamp, feature_name(), static_cast<std::int64_t>(times.empty() ? 0 : 1)));
  }
  const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  const std::int64_t ts = *lo;
  const std::int64_t te = *hi;
  // Calendar units have uneven lengths and cannot use the regular edges below. This branch also
  // bypasses the weekday handling.
  if (const auto units = calendar_units_of_times(period_, times, series)) return fit_calendar(ts, te, *units);

  // Regular edges from ts - period/2 to ts + 2 (te - ts) + period/2: the
  // span and its double in integers, the halves in doubles. Counted before
  // anything is allocated.
  const __int128 stop_int = static_cast<__int128>(ts) + 2 * (static_cast<__int128>(te) - ts);
  // With a first time of 0, a last of 10 and a period of 1, start is -0.5 and stop is 20.5, so
  // there are 21 edges: -0.5, 0.5, up to 19.5. Time 0 has one edge below it and gets label 1, and
  // the training times lie in the middle of their bins.
  const double start = static_cast<double>(ts) - 0.5 * period_;
  const double stop = static_cast<double>(stop_int) + 0.5 * period_;
  const double count = stop > start ? std::ceil((stop - start) / period_) : 0.0;
  const std::int64_t cap = max_periods();
  if (!(count <= static_cast<double>(cap))) {
    // The count may be larger than int64 can hold, even infinite, so it is limited before the cast
    // that puts it in the message.
    throw MemoryError(pyformat(kTooManyPeriods, static_cast<std::int64_t>(std::min(count, 9.0e18)), cap));
  }
  const auto n = static_cast<std::size_t>(count);
  std::vector<double> edges(n);
  // Multiplying by the index rather than adding the period repeatedly keeps rounding errors from
  // building up along the edges.
  for (std::size_t i = 0; i < n; ++i) edges[i] = start + static_cast<double>(i) * period_;

  // Has to run before the weekend edges are taken out, since their positions refer to the list
  // with the last time already in it.
  end_at_last_training_time(edges, te);

  std::optional<std::vector<std::int64_t>> weekend = weekend_bins_;
  // Dropping weekend edges merges Saturday and Sunday into the next weekday's bin. For midnight
  // times starting on a Monday the edges lie at noon: Friday has five edges below it, and the
  // Monday after has six once the Saturday and Sunday noons are gone. Labels thus run on without a
  // gap.
  if (weekdays_only) {
    std::vector<std::int64_t> positions;
    std::vector<double> kept;
    kept.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      // The first edge stays even on a weekend. Without it a first training time on a Monday would
      // lose its lower bound and fall to label 0.
      if (i > 0 && is_weekend_ns(edge_ns(edges[i]))) {
        positions.push_back(static_cast<std::int64_t>(i));
      } else {
        kept.push_back(edges[i]);
      }
    }
    edges = std::move(kept);
    weekend = std::move(positions);
  }

  // Members are assigned only after the steps that raise errors, so a failed fit leaves the
  // earlier one in place. Resetting calendar_ removes the units of a previous calendar fit.
  weekdays_only_ = weekdays_only;
  calendar_ = {};
  ts_ = ts;
  te_ = te;
  time_bins_ = std::move(edges);
  weekend_bins_ = std::move(weekend);
  return *this;
}

// Months, quarters and years are calendar units: each holds its own label,
// however many days it has. The edges lie halfway between the anchors of
// consecutive units, from before the first training time's unit over twice
// the training span; as for regular periods the last training time replaces
// the edge above it (a last time early in its unit leaves its unit's anchor
// to the next label, which no later unit's time reaches).
DateTimeLabelEncoder& DateTimeLabelEncoder::fit_calendar(std::int64_t ts, std::int64_t te,
                                                         const CalendarUnits& units) {
  const __int128 stop_int = static_cast<__int128>(ts) + 2 * (static_cast<__int128>(te) - ts);
  // Twice the span may pass the end of int64, so it is computed in 128 bits and cut off at the
  // largest value.
  const std::int64_t stop = stop_int > std::numeric_limits<std::int64_t>::max()
                                ? std::numeric_limits<std::int64_t>::max()
                                : static_cast<std::int64_t>(stop_int);
  // Counts whole units up to the end of the doubled span, plus two so that an edge exists above
  // the last training time. With first_month 100, three months per unit and a stop in month 112
  // this is 12 / 3 + 2 = 6, and the loop below lays 7 edges.
  const std::int64_t count = std::max<std::int64_t>(0, (month_index_of_ns(stop) - units.first_month) / units.months) + 2;
  const std::int64_t cap = max_periods();
  if (count > cap) throw MemoryError(pyformat(kTooManyPeriods, count, cap));
  std::vector<double> edges;
  edges.reserve(static_cast<std::size_t>(count) + 1);
  // Starting one unit early puts the first edge before the first unit's anchor, so a time at that
  // anchor gets label 1 and not 0.
  std::int64_t below = units.anchor_ns(-1);
  for (std::int64_t k = 0; k <= count; ++k) {
    const std::int64_t above = units.anchor_ns(k);
    // Half the difference is added to the lower anchor because the sum of two late timestamps
    // could overflow. Between anchors at 31 January and 28 February the edge is 14 February.
    edges.push_back(static_cast<double>(below + (above - below) / 2));
    below = above;
  }
  end_at_last_training_time(edges, te);
  // Calendar labels have no weekend offsets, so the flag and the positions of an earlier fit are
  // cleared.
  weekdays_only_ = false;
  calendar_ = units;
  ts_ = ts;
  te_ = te;
  time_bins_ = std::move(edges);
  weekend_bins_.reset();
  return *this;
}

std::int64_t DateTimeLabelEncoder::decode_calendar(double label) const {
  // The nearest whole label (a half goes down), within the labels the edges give.
  const double n = static_cast<double>(time_bins_ ? time_bins_->size() : 0);
  // 2.5 gives 2 and 2.6 gives 3. The clamp also bounds infinite or huge labels before the cast.
  // Label 1 belongs to anchor 0, so one is subtracted; label 0 gives the unit before the first.
  const double whole = std::clamp(std::ceil(label - 0.5), 0.0, n + 1.0);
  return calendar_.anchor_ns(static_cast<std::int64_t>(whole) - 1);
}

namespace {

// The number of edges strictly below v (NumPy's digitize with right=True).
// Regular edges (one period apart but for the last training time) let the
// bin be guessed from the distance to the first edge, then stepped to the
// first edge not below v, as a binary search would find it.
class EdgeSearch {
 public:
  // Guessing needs at least two edges and a positive period, and otherwise the binary search is
  // used. The edges are held by reference, so the vector must outlive the search.
  EdgeSearch(const std::vector<double>& e, double period, bool regular)
      : e_(e), n_(static_cast<std::int64_t>(e.size())), period_(period),
        regular_(regular && e.size() >= 2 && period > 0) {}
  std::int64_t operator()(double v) const {
    if (!regular_) return std::lower_bound(e_.begin(), e_.end(), v) - e_.begin();
    // Take edges -0.5, 0.5, up to 9.5, then 10 and 11.5, with period 1. For 3 the guess is
    // ceil(3.5) = 4, which is right. For 10.2 it is ceil(10.7) = 11, and one step up past the edge
    // 10 gives 12.
    const double g = std::ceil((v - e_.front()) / period_);
    // The guess is limited to 0..n_ before the cast, since a far-off time would give a value that
    // does not fit. A comparison that fails for NaN sends it to 0.
    std::int64_t k = !(g > 0) ? 0 : g >= static_cast<double>(n_) ? n_ : static_cast<std::int64_t>(g);
    while (k > 0 && e_[static_cast<std::size_t>(k - 1)] >= v) --k;
    while (k < n_ && e_[static_cast<std::size_t>(k)] < v) ++k;
    // Here the edge before k is below v and the edge at k is not, wherever those edges exist, so
    // the result does not depend on how good the guess was.
    return k;
  }

 private:
  const std::vector<double>& e_;
  std::int64_t n_;
  double period_;
  bool regular_;
};

}  // namespace

std::vector<std::int64_t> DateTimeLabelEncoder::labels(std::span<const std::int64_t> times) const {
  if (!time_bins_) throw AttributeError(std::string(kDtEncoderNotFitted));
  // Removed weekend edges and calendar units break the even spacing, so both rule out the guess.
  // Times at or before the first edge get 0, and times beyond the last get the number of edges.
  const EdgeSearch search(*time_bins_, period_, !weekdays_only_ && calendar_months() == 0);
  std::vector<std::int64_t> out(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) out[i] = search(static_cast<double>(times[i]));
  return out;
}

std::vector<std::int64_t> DateTimeLabelEncoder::labels(const std::vector<std::optional<std::int64_t>>& times) const {
  if (!time_bins_) throw AttributeError(std::string(kDtEncoderNotFitted));
  // The same choice of search as for complete times, so both overloads give equal labels for equal
  // times. A missing time shares label 0 with times at or before the first edge.
  const EdgeSearch search(*time_bins_, period_, !weekdays_only_ && calendar_months() == 0);
  std::vector<std::int64_t> out(times.size());
  for (std::size_t i = 0; i < times.size(); ++i)
    if (times[i]) out[i] = search(static_cast<double>(*times[i]));  // a missing time stays 0
  return out;
}

framekit::Frame DateTimeLabelEncoder::transform(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  const std::vector<std::int64_t> l = labels(read_times(X.column(feature_name())));
  // The result holds the label column alone; other columns of X are not carried over.
  return framekit::Frame({framekit::Column::from_vector(l)}, {feature_name()});
}

std::vector<DateTimeLabelEncoder::OffsetStep> DateTimeLabelEncoder::offset_steps() const {
  std::vector<OffsetStep> steps;
  // Without removed weekend edges a label is already a count of periods from the first time, so no
  // correction is needed and the list stays empty.
  if (!weekdays_only_ || !time_bins_ || !ts_) return steps;
  // Each bin decodes to the period point inside it that falls on a weekday
  // (the first point of the bin when none does); a bin holding no point
  // keeps the offset of the bin before it.
  const std::vector<double>& e = *time_bins_;
  const double ts = static_cast<double>(*ts_);
  // Point k lies k periods after the first training time. Bin L covers the points above edge L - 1
  // up to and including edge L.
  auto point = [&](std::int64_t k) { return ts + static_cast<double>(k) * period_; };
  std::int64_t offset = 0;
  for (std::size_t L = 1; L < e.size(); ++L) {
    // The division gives the first point above the lower edge up to rounding, and the two loops
    // after it correct an index that is off.
    std::int64_t k = static_cast<std::int64_t>(std::floor((e[L - 1] - ts) / period_)) + 1;
    while (point(k - 1) > e[L - 1]) --k;
    while (point(k) <= e[L - 1]) ++k;
    std::optional<std::int64_t> first, weekday;
    // Stops at the first weekday point. The bin from Friday noon to Monday noon holds Saturday,
    // Sunday and Monday, and Monday is chosen.
    for (; point(k) <= e[L]; ++k) {
      if (!first) first = k;
      if (!is_weekend_ns(static_cast<std::int64_t>(point(k)))) {
        weekday = k;
        break;
      }
    }
    const std::optional<std::int64_t> chosen = weekday ? weekday : first;
    if (!chosen) continue;
    // Plain decoding puts label L at point L - 1, and the offset is what is missing from that.
    // Starting on a Monday, label 6 is the next Monday, point 7, so the offset is 7 - 5 = 2.
    const std::int64_t o = *chosen - static_cast<std::int64_t>(L - 1);
    // Only changes are stored: Tuesday, label 7 at point 8, again has offset 2 and adds nothing.
    // Labels rise from step to step, as the binary search in decode requires.
    if (o != offset) {
      steps.push_back({static_cast<double>(L), o});
      offset = o;
    }
  }
  return steps;
}

std::vector<std::optional<std::int64_t>> DateTimeLabelEncoder::decode(
    const std::vector<std::optional<double>>& labels) const {
  if (!ts_) throw AttributeError(std::string(kDtEncoderNotFitted));
  // Calendar labels are decoded through anchors, as their units differ in length. Missing and NaN
  // labels stay missing on both paths.
  if (calendar_months() > 0) {
    std::vector<std::optional<std::int64_t>> out(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i] && !std::isnan(*labels[i])) out[i] = decode_calendar(*labels[i]);
    return out;
  }
  const std::vector<OffsetStep> steps = offset_steps();
  const double ts = static_cast<double>(*ts_);
  std::vector<std::optional<std::int64_t>> out(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i] || std::isnan(*labels[i])) continue;
    const double L = *labels[i];
    // Finds the first step beyond L, so the one before it is in force. Labels past the last step
    // keep its offset.
    const auto it = std::upper_bound(steps.begin(), steps.end(), L,
                                     [](double v, const OffsetStep& s) { return v < s.label; });
    const double offset = it == steps.begin() ? 0.0 : static_cast<double>(std::prev(it)->offset);
    // Label 6 with offset 2 gives the first time plus 7 periods. Fractional labels are kept: 5.5
    // with offset 0 lies 4.5 periods after the first time.
    out[i] = static_cast<std::int64_t>(ts + (L + offset - 1.0) * period_);
  }
  return out;
}

framekit::Frame DateTimeLabelEncoder::inverse_transform(const framekit::Frame& X) const {
  const framekit::Column& c = X.column(feature_name());
  // Text is taken to be times that were not encoded, and the column is handed back as it is.
  if (c.ltype() == framekit::LType::str) return X.select_one(feature_name());
  std::vector<std::optional<double>> l(c.nrows());
  for (std::size_t i = 0; i < c.nrows(); ++i)
    if (!c.is_na(i)) l[i] = c.get(i).as_double();
  const std::vector<std::optional<std::int64_t>> ns = decode(l);
  // Date-time columns hold milliseconds. Floor division rounds times before 1970 downwards as
  // well: -1 ns becomes -1 ms, where plain integer division would give 0.
  std::vector<framekit::Scalar> ms(ns.size());
  for (std::size_t i = 0; i < ns.size(); ++i)
    if (ns[i]) ms[i] = framekit::Scalar::time_ms(core::floor_div(*ns[i], kNsPerMs));
  return framekit::Frame({framekit::Column::from_scalars(ms, framekit::SType::time64)}, {feature_name()});
}

}  // namespace vennelcore::transformers
