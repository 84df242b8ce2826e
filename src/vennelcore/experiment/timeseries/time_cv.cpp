/*
 * Turns a frame's timestamp column, or a ready axis, into training and test folds given as row
 * positions. The constructor checks and settles the settings, on which the later steps rely
 * without checking again. transform parses the column and maps it to axis values; transform_axis
 * sorts these once and then asks a SplitMaker, split by split, first for four bounds on the axis
 * and then for the rows between them. Random mode draws from the process-wide generator that the
 * constructor seeds, so its folds depend on what else has drawn from it in between.
 */
#include "vennelcore/experiment/timeseries/time_cv.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/axis_math.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

bool is_time_unit(const std::string& unit) {
  return std::any_of(std::begin(kTimeUnits), std::end(kTimeUnits), [&](const char* u) { return unit == u; });
}

namespace {

constexpr std::int64_t kNsPerDay = 86'400'000'000'000;
// The day count of 1970-01-01 when 0001-01-01 is day 1 (a Monday).
constexpr std::int64_t kEpochOrdinal = 719'163;

}  // namespace

// Every unit counts whole units since 0001-01-01, so the axis grows with time
// and consecutive days (hours, weeks ...) are one apart. A year of 365 days
// and a month of 30.5 days would give later dates smaller values at the ends
// of months and years (30 December 2019 would share 1 January 2020's day and
// ISO week 1 of 2020 would sort before 29 December), and a time-ordered fold
// would train on rows later than its test rows.
std::vector<double> time_axis_values(const std::vector<std::int64_t>& ns, const std::string& unit) {
  std::vector<double> out(ns.size());
  for (std::size_t i = 0; i < ns.size(); ++i) {
    // Seconds, minutes, hours, months, quarters and years come from the calendar fields, while day
    // and week rest on the ordinal alone.
    const auto f = calendar_fields(ns[i]);
    const auto y = f.year;
    // Floor division keeps times before 1970 on their own day: -1 ns gives day -1 and ordinal
    // 719162, where truncation would give day 0, which is 1 January 1970.
    const std::int64_t ordinal = core::floor_div(ns[i], kNsPerDay) + kEpochOrdinal;
    double v = 0;
    // A name outside the list falls through to the last branch and counts as a year; the
    // constructor's is_time_unit check keeps such names out of transform. Worked values:
    // 1970-01-01 has ordinal 719163 and week 719162 / 7 + 1 = 102738; December 2019 is month 24240
    // and January 2020 is 24241.
    if (unit == "second")
      v = static_cast<double>(ordinal * 24 * 60 * 60 + f.hour * 60 * 60 + f.minute * 60 + f.second) +
          f.nanosecond * 0.01;
    else if (unit == "minute")
      v = static_cast<double>(ordinal * 24 * 60 + f.hour * 60 + f.minute);
    else if (unit == "hour")
      v = static_cast<double>(ordinal * 24 + f.hour);
    else if (unit == "day")
      v = static_cast<double>(ordinal);
    else if (unit == "week")
      v = static_cast<double>(core::floor_div(ordinal - 1, 7) +
                              1);  // weeks start on Mondays, as ISO weeks do
    else if (unit == "month")
      v = static_cast<double>(y * 12 + f.month);
    else if (unit == "quarter")
      v = static_cast<double>(y * 4 + f.quarter);
    else
      v = static_cast<double>(y);
    out[i] = v;
  }
  return out;
}

// Settles the settings in order, and the first one that fails decides which error the caller sees.
// Later methods read periods_, splits_, proportion_totest_ and rolling_factor_ unchecked, so a
// check dropped here turns into an empty optional or a bad index there.
TimeCVTransformer::TimeCVTransformer(TimeCVSettings s) {
  logger_ = s.logger ? s.logger : logging::make_main_logger();
  Value gap = s.gap.is_null() ? Value(0.0) : s.gap;
  if (!(gap.is_double() || gap.is_int() || gap.is_bool())) throw Exception(std::string(m::kGapKind));
  const double g = gap.is_double() ? gap.as_double() : static_cast<double>(gap.as_int());
  if (g < 0.0) throw Exception(std::string(m::kGapNegative));
  gap_ = g;
  // This reseeds a generator shared by the whole process, so building a transformer also restarts
  // the sequence for other users of it. Repeated transform calls in random mode continue the
  // sequence instead of repeating it.
  core::process_rng().numpy().seed(s.random_state);
  if (s.datetimecol.is_null()) throw Exception(std::string(m::kNoDatetimeCol));
  datetimecol_ = core::py_str(s.datetimecol);
  VZ_ASSERT(is_time_unit(s.timeinterval), "");
  timeinterval_ = s.timeinterval;
  VZ_ASSERT(s.proportion_mode == "relative" || s.proportion_mode == "absolute", "");
  proportion_mode_ = s.proportion_mode;
  const bool is_true = core::py_equal(s.verbose, Value(true)), is_false = core::py_equal(s.verbose, Value(false));
  VZ_ASSERT(is_true || is_false, "");
  verbose_ = is_true;
  if (s.periods)
    for (const auto& pair : *s.periods)
      if (pair.size() != 2) throw Exception(std::string(m::kPeriodsPairs));
  // A copy: the caller's list is never extended.
  periods_ = s.periods;
  // With periods given, an absent, zero or negative split count is acceptable, since the number of
  // pairs replaces it below.
  if (!periods_ && (!s.splits || *s.splits <= 0)) throw Exception(std::string(m::kSplitsNeeded));
  // Makes the number of pairs and the number of splits equal, so that from_periods can index
  // periods by split number. Two pairs with splits = 4 become first, second, first, first; three
  // pairs with splits = 1 raise the count to 3.
  if (periods_) {
    const auto n = static_cast<std::int64_t>(periods_->size());
    if (n == 0) throw Exception(std::string(m::kEmptyPeriods));
    if (!s.splits) {
      s.splits = n;
    } else if (n < *s.splits) {
      // Held as a copy, because push_back may reallocate the list and leave a reference to its
      // front dangling.
      const auto first = periods_->front();
      while (static_cast<std::int64_t>(periods_->size()) < *s.splits) periods_->push_back(first);
    } else if (n > *s.splits) {
      s.splits = n;
    }
  }
  splits_ = *s.splits;
  // The proportion is checked just where it is used: with periods it may be absent or out of
  // range, and sizes() then never dereferences it.
  if (!periods_ && (!s.proportion_totest || *s.proportion_totest <= 0 || *s.proportion_totest >= 1))
    throw Exception(std::string(m::kProportionToTest));
  proportion_totest_ = s.proportion_totest;
  mode_ = s.mode.value_or("all");
  VZ_ASSERT(mode_ == "all" || mode_ == "random" || mode_ == "rolling", "");
  if (mode_ == "rolling" && (!s.rolling_factor || *s.rolling_factor <= 0))
    throw Exception(std::string(m::kRollingFactor));
  // rolling() goes straight to from_periods, which dereferences the list of pairs.
  if (mode_ == "rolling" && !periods_) throw Exception(std::string(m::kRollingNeedsPeriods));
  // The fallback of 0.0 can be reached in the other two modes alone, and they don't read the
  // factor; rolling has already required a positive one.
  rolling_factor_ = s.rolling_factor.value_or(0.0);
}

namespace {

// The views of one axis that the bounds are looked up in. They are built together in
// transform_axis and not changed afterwards.
struct Axis {
  std::vector<double> date_values;  // row order
  std::vector<double> sorted;       // all rows ascending
  std::vector<double> unique;       // distinct ascending
  double min_val = 0, max_val = 0;
};

// Limits in axis values, not row positions. Training includes both its ends, while the test part
// excludes test_start and includes test_end, so train_end and test_start may be the same value.
struct Bounds {
  double train_start = 0, train_end = 0, test_start = 0, test_end = 0;
};

// Training size t and test size v of one split: proportions of the searched values when use_props
// is true, otherwise counts.
struct Sizes {
  double t = 0, v = 0;
  bool use_props = true;
};

// Works out the bounds of one split and then the rows inside them. It keeps references to the
// transformer, the axis and the logger pointer, so all three must outlive it.
class SplitMaker {
 public:
  SplitMaker(const TimeCVTransformer& tr, const Axis& axis, const std::shared_ptr<logging::Logger>& logger)
      : tr_(tr), axis_(axis), logger_(logger), relative_(tr.proportion_mode() == "relative") {}

  Bounds bounds(std::int64_t sp) const {
    if (tr_.mode() == "rolling") return rolling(sp);
    return tr_.mode() == "random" ? random(sp) : all(sp);
  }

  // Walks the axis in row order, so both position lists come out ascending whatever the order of
  // the times. Rows in the gap or outside the block land in neither list.
  TimeFold rows(std::int64_t sp, const Bounds& b) const {
    if (tr_.verbose())
      logging::loggerinfo(logger_, core::pyformat(m::kSplitLine, {Value(sp), Value(b.train_start), Value(b.train_end),
                                                                  Value(b.test_start), Value(b.test_end)}));
    TimeFold f;
    for (std::size_t c = 0; c < axis_.date_values.size(); ++c) {
      const double a = axis_.date_values[c];
      // Training is tested first and test_start is exclusive, so rows that share the boundary
      // value stay together. With train_end = test_start = 5, all rows at 5 train and testing
      // begins above 5; in absolute mode training can therefore hold more rows than the count
      // asked for.
      if (b.train_start <= a && a <= b.train_end)
        f.first.push_back(static_cast<std::int64_t>(c));
      else if (b.test_start < a && a <= b.test_end)
        f.second.push_back(static_cast<std::int64_t>(c));
    }
    return f;
  }

 private:
  // The choice that separates the two proportion modes. For rows on days 1, 1, 2 the relative mode
  // searches {1, 2} and N() is 2, while the absolute mode searches {1, 1, 2} and N() is 3.
  const std::vector<double>& searched() const { return relative_ ? axis_.unique : axis_.sorted; }
  double P(double pct) const { return sorted_percentile(searched(), pct); }
  double at(double k) const { return axis_at(searched(), k); }
  double N() const { return static_cast<double>(searched().size()); }
  const std::string& unit() const { return tr_.timeinterval(); }

  // Sizes from the pair of `periods` at `sp`, checked (alignment, sum).
  Sizes from_periods(std::int64_t sp) const {
    const auto& pair = (*tr_.periods())[static_cast<std::size_t>(sp)];
    Sizes s{pair[0], pair[1], true};
    // A pair must be two counts or two proportions: {5, 0.2} is refused, {5, 2} is read as counts
    // and {0.7, 0.2} as proportions.
    if ((s.t >= 1 && s.v < 1) || (s.t < 1 && s.v > 1)) throw Exception(core::pyformat(m::kNotAligned, Value(sp)));
    if (s.t < 1 && s.v < 1 && s.t + s.v > 1) throw Exception(core::pyformat(m::kSumAboveOne, Value(sp)));
    s.use_props = !(s.t >= 1 && s.v >= 1);
    return s;
  }

  Sizes sizes(std::int64_t sp) const {
    if (tr_.periods()) return from_periods(sp);
    const double pt = *tr_.proportion_totest();
    if (tr_.gap() < 0.0 || tr_.gap() > 1.0 - pt) throw Exception(std::string(m::kGapProportion));
    // Training gets what the test part and the gap leave: a test proportion of 0.2 with a gap of
    // 0.1 gives t = 0.7.
    return {(1.0 - pt) - tr_.gap(), pt, true};
  }

  void fewer_than_asked(double t) const {
    if (relative_) throw Exception(core::pyformat(m::kFewerUnique, {Value(N()), Value(unit()), Value(t)}));
    throw Exception(core::pyformat(m::kFewerRows, {Value(N()), Value(t)}));
  }

  // Training starts at the earliest value in each split, so the splits differ just through their
  // pairs of periods; without periods the same bounds come back for every sp.
  Bounds all(std::int64_t sp) const {
    const Sizes s = sizes(sp);
    Bounds b;
    b.train_start = axis_.min_val;
    const double gap = tr_.gap();
    if (s.use_props) {
      b.train_end = P(s.t * 100);
      b.test_start = P((s.t + gap) * 100);
      b.test_end = P((s.t + gap + s.v) * 100);
      return b;
    }
    // Positions are whole, so the gap is cut to a whole number before it takes part in them: 2.5
    // counts as 2.
    const double n = N(), t = s.t, v = s.v, g = std::trunc(gap);
    if (t > n) fewer_than_asked(t);
    b.train_end = at(t - 1);
    if (n - t == 0) {
      if (relative_) throw Exception(core::pyformat(m::kNoneLeftUnique, {Value(n), Value(unit()), Value(t)}));
      throw Exception(core::pyformat(m::kNoneLeftRows, {Value(n), Value(t)}));
    }
    // The start moves on by axis units whereas test_end below is found by position. On days 1 to
    // 10 with t = 5, gap 1 and v = 2, training ends at 5, test_start is 6 and test_end is position
    // 7, day 8, so days 7 and 8 are tested.
    b.test_start = relative_ ? b.train_end + g : b.train_end + gap;
    // A test part larger than what is left is shortened with a log line, not refused: n = 10, t =
    // 7, g = 1 and v = 4 leave 2, and the part runs to the last value.
    if (v > n - t - g) {
      logging::loggerinfo(logger_, relative_ ? core::pyformat(m::kFewLeftUnique, {Value(n), Value(unit()), Value(t),
                                                                                  Value(n - t - g), Value(v)})
                                             : core::pyformat(m::kFewLeftRows, {Value(n), Value(t), Value(n - t - g),
                                                                                Value(v)}));
      b.test_end = axis_.max_val;
    } else {
      b.test_end = at(t + g + v - 1);
    }
    return b;
  }

  // Places the whole block of training, gap and test at a drawn start. Each call takes one draw
  // from the shared generator, so adding or reordering draws changes all later folds.
  Bounds random(std::int64_t sp) const {
    const Sizes s = sizes(sp);
    const double gap = tr_.gap();
    const double total = (s.t + gap) + s.v;
    auto& rng = core::process_rng().numpy();
    Bounds b;
    if (s.use_props) {
      const double move = 1.0 - total;
      // With t = 0.5, v = 0.2 and no gap the room is 0.3; a shift of 0.1 trains between
      // percentiles 10 and 60 and tests up to 80.
      const double shift = rng.uniform(0.0, move);
      b.train_start = P(shift * 100);
      b.train_end = P((shift + s.t) * 100);
      b.test_start = P((shift + s.t + gap) * 100);
      b.test_end = P((shift + s.t + gap + s.v) * 100);
      return b;
    }
    const double n = N(), t = s.t, v = s.v, g = std::trunc(gap);
    if (t >= n) fewer_than_asked(t);
    const double move = n - total;
    // The room must be a whole number to serve as a limit for randint, so a fractional gap that
    // leaves a fractional room is refused here.
    if (move != std::trunc(move)) throw ValueError(core::pyformat(m::kNotAPosition, {Value("the room for a start"), Value(move)}));
    // The upper limit of the draw is excluded, so a room of 0 has no start to offer. With n = 10,
    // t = 5, v = 2 and no gap the room is 3 and the start is 0, 1 or 2.
    if (move - 1 < 0) throw ValueError(std::string(m::kEmptyRange));
    const auto shift = static_cast<double>(rng.randint(0, static_cast<std::int64_t>(move)));
    b.train_start = at(shift);
    b.train_end = at(shift + t - 1);
    b.test_start = relative_ ? b.train_end + g : b.train_end + gap;
    b.test_end = at(shift + t + g + v - 1);
    return b;
  }

  // Moves the block on by sp times the rolling factor, so split 0 starts at the beginning of the
  // axis. The factor must be of the same kind as the sizes: below 1 for proportions, 1 or more for
  // counts.
  Bounds rolling(std::int64_t sp) const {
    const double rf = tr_.rolling_factor();
    const double h = static_cast<double>(sp) * rf;
    const Sizes s = from_periods(sp);
    const double gap = tr_.gap();
    if (!s.use_props && rf < 1) throw Exception(core::pyformat(m::kRollingCountsProportion, Value(rf)));
    if (s.use_props && rf >= 1) throw Exception(core::pyformat(m::kRollingProportionsCount, Value(rf)));
    Bounds b;
    if (s.use_props) {
      if (gap >= 1) throw Exception(std::string(m::kRollingGap));
      if (h + s.t >= 1) throw Exception(core::pyformat(m::kRollingNoRoom, {Value(sp), Value(rf), Value(s.t)}));
      b.train_start = P(h * 100);
      b.train_end = P((h + s.t) * 100);
      b.test_start = P((h + s.t + gap) * 100);
      // Capped at 100 so that the last block may be cut short. With t = 0.5, v = 0.2 and factor
      // 0.2, split 2 trains from 40 to 90 and its test end of 110 becomes 100.
      b.test_end = P(std::min((h + s.t + gap + s.v) * 100, 100.0));
      return b;
    }
    const double n = N(), t = s.t, v = s.v, g = std::trunc(gap);
    if (t > n) fewer_than_asked(t);
    if (h + t >= n) {
      if (relative_)
        throw Exception(core::pyformat(m::kRollingNothingLeftUnique,
                                       {Value(n), Value(unit()), Value(sp), Value(h), Value(t)}));
      throw Exception(core::pyformat(m::kRollingNothingLeftRows, {Value(n), Value(sp), Value(h), Value(t)}));
    }
    // With n = 10, t = 4, v = 2, factor 2 and no gap, split 1 has h = 2: it trains on positions 2
    // to 5 and its test part ends at position 7.
    b.train_start = at(h);
    b.train_end = at(h + t - 1);
    b.test_start = b.train_end + g;
    if (v > n - t - h - g) {
      logging::loggerinfo(logger_, relative_ ? core::pyformat(m::kRollingFewLeftUnique,
                                                              {Value(n), Value(unit()), Value(t + h),
                                                               Value(n - t - h - g), Value(v)})
                                             : core::pyformat(m::kRollingFewLeftRows, {Value(n), Value(t + h),
                                                                                       Value(n - t - h - g), Value(v)}));
      b.test_end = axis_.max_val;
    } else {
      b.test_end = at(h + t + g + v - 1);
    }
    return b;
  }

  const TimeCVTransformer& tr_;
  const Axis& axis_;
  const std::shared_ptr<logging::Logger>& logger_;
  bool relative_;
};

}  // namespace

std::vector<TimeFold> TimeCVTransformer::transform(const framekit::Frame& X) const {
  if (!X.has_column(datetimecol_)) throw Exception(core::pyformat(m::kNotPresent, Value(datetimecol_)));
  const auto parsed = column_timestamps(X.column(datetimecol_));
  std::vector<std::int64_t> ns;
  ns.reserve(parsed.size());
  for (const auto& p : parsed) {
    // A row without a time has no place on the axis, so one missing timestamp fails the whole
    // call.
    if (!p) throw InvalidDataError(core::pyformat(m::kMissingDatetimes, Value(core::py_repr(Value(datetimecol_)))));
    ns.push_back(*p);
  }
  return transform_axis(time_axis_values(ns, timeinterval_));
}

// Sorts copies and leaves date_values in row order, because the folds must hold positions in the
// caller's rows.
std::vector<TimeFold> TimeCVTransformer::transform_axis(const std::vector<double>& date_values) const {
  if (date_values.empty()) throw ValueError(std::string(m::kEmptyAxis));
  Axis axis;
  axis.date_values = date_values;
  axis.sorted = axis.date_values;
  std::sort(axis.sorted.begin(), axis.sorted.end());
  axis.unique = axis.sorted;
  // std::unique drops adjacent duplicates alone, so it has to run on the sorted copy.
  axis.unique.erase(std::unique(axis.unique.begin(), axis.unique.end()), axis.unique.end());
  axis.min_val = axis.sorted.front();
  axis.max_val = axis.sorted.back();

  const SplitMaker maker(*this, axis, logger_);
  std::vector<TimeFold> split_objects;
  for (std::int64_t sp = 0; sp < splits_; ++sp) {
    const Bounds b = maker.bounds(sp);
    split_objects.push_back(maker.rows(sp, b));
    // Once a rolling test part touches the end of the axis, a further move could leave no room and
    // make rolling() throw, so the loop stops and fewer folds than splits_ are returned. On the
    // last split there is nothing left to skip, hence no log line.
    if (mode_ == "rolling" && sp != splits_ - 1 && b.test_end == axis.max_val) {
      logging::loggerinfo(logger_, core::pyformat(m::kReachedMax, {Value(axis.max_val), Value(sp + 1)}));
      break;
    }
  }
  for (const auto& [tr, te] : split_objects) {
    // Checked after all splits are built, so one empty part rejects the whole result and not just
    // its own fold.
    if (tr.empty() || te.empty()) throw InvalidDataError(std::string(m::kEmptySplit));
    if (tr.front() < 0 || te.front() < 0) {
      Value::List a, b;
      for (auto i : tr) a.emplace_back(i);
      for (auto i : te) b.emplace_back(i);
      throw Exception(core::pyformat(m::kInvalidSplit, {Value(core::py_str(Value::list(std::move(a)))),
                                                        Value(core::py_str(Value::list(std::move(b))))}));
    }
  }
  return split_objects;
}

}  // namespace vennelcore::experiment
