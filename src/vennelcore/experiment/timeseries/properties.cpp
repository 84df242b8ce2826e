/*
 * Works out the time structure of a training frame, and of a test frame if given: series columns,
 * step, frequency, period labels and the gap between the two. The constructor reads the time
 * column as nanosecond or plain integer times, settles the group columns, then hands over to
 * detect_properties. That step measures the steps of one reference series, derives the period from
 * them, and fits the label encoder that counts rows per period. The later queries on gap and
 * aliasing reuse this encoder, so they need it fitted first, unless aliasing gets times that are
 * already encoded. The leakage check compares raw times and the feature check compares column
 * values, so neither needs the encoder.
 */
#include "vennelcore/experiment/timeseries/properties.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/group_codes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/time_groups.h"
#include "vennelcore/utils/date_detect.h"
#include "vennelcore/utils/date_parse.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

namespace m = ts_messages;
using core::Value;

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// The times of a training or test column: nanoseconds (floats truncated),
// the floats themselves for a real column, whether they are datetimes.
struct ReadTimes {
  // Unset entries mark missing times. When dense is set, read_plain leaves one unset entry per row
  // here, so dense has to be tested first: present_or_fail would refuse these entries.
  std::vector<std::optional<std::int64_t>> ns;
  // The times of a 64-bit integer column without missing values, read in
  // place (ns stays empty).
  std::optional<std::span<const std::int64_t>> dense;
  // NaN stands for a missing value. Fractions survive here, while ns holds the truncated times.
  std::optional<std::vector<double>> real;
  bool datetimes = false;
  // True for integer and real columns. Only these are checked for negative times, since a datetime
  // before 1970 is a valid negative count.
  bool numeric = false;
};

// A missing cell stays unset, so it cannot be confused with an empty text.
std::vector<std::optional<std::string>> column_texts(const framekit::Column& c) {
  std::vector<std::optional<std::string>> text(c.nrows());
  for (std::size_t i = 0; i < c.nrows(); ++i)
    if (!c.is_na(i)) text[i] = std::string(c.str(i));
  return text;
}

// Reads a column that is not text. Datetime cells hold milliseconds and are scaled to nanoseconds,
// while plain numbers keep their own unit.
ReadTimes read_plain(const framekit::Column& c) {
  ReadTimes r;
  r.ns.resize(c.nrows());
  if (c.ltype() == framekit::LType::time) {
    r.datetimes = true;
    for (std::size_t i = 0; i < c.nrows(); ++i)
      if (!c.is_na(i)) r.ns[i] = c.get(i).as_int() * kNsPerMs;
    return r;
  }
  r.numeric = c.ltype() == framekit::LType::int_ || c.ltype() == framekit::LType::real;
  // Avoids a copy of the common case. The span points into the column, so the column must outlive
  // the result.
  if (c.stype() == framekit::SType::int64 && c.count_na() == 0) {
    r.dense = c.span<std::int64_t>();
    return r;
  }
  if (c.ltype() == framekit::LType::real) r.real.emplace(c.nrows(), std::nan(""));
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) continue;
    const framekit::Scalar v = c.get(i);
    if (v.is_real()) {
      (*r.real)[i] = v.as_double();
      // Converting an infinity or NaN to an integer is undefined, so ns stays unset. The value
      // itself is kept in `real`, where the constructor finds an infinity and refuses it.
      if (!std::isfinite(v.as_double())) continue;
      r.ns[i] = static_cast<std::int64_t>(v.as_double());
    } else {
      r.ns[i] = v.as_int();
    }
  }
  return r;
}

// Floors to whole milliseconds, so times before 1970 round down too: -1 ns becomes -1 ms, where
// truncation would give 0.
framekit::Column time_column_of(const std::vector<std::optional<std::int64_t>>& ns) {
  std::vector<framekit::Scalar> v(ns.size());
  for (std::size_t i = 0; i < ns.size(); ++i)
    if (ns[i]) v[i] = framekit::Scalar::time_ms(core::floor_div(*ns[i], kNsPerMs));
  return framekit::Column::from_scalars(v, framekit::SType::time64);
}

// A single missing time is enough to throw. An empty input passes and gives an empty result.
std::vector<std::int64_t> present_or_fail(const std::vector<std::optional<std::int64_t>>& ns) {
  std::vector<std::int64_t> out;
  out.reserve(ns.size());
  for (const auto& t : ns) {
    if (!t) throw InvalidDataError(std::string(m::kTimeAllMissing));
    out.push_back(*t);
  }
  return out;
}

// The rows of the largest group of one integer column of a narrow range (at
// most a few times the row count apart), counted over a table of the range:
// the smallest value on a tie, as group codes rise with the value. Empty
// for any other grouping, which takes the group codes.
std::vector<std::size_t> largest_group_rows(const framekit::Frame& X, const std::vector<std::string>& cols) {
  if (cols.size() != 1) return {};
  const framekit::Column& c = X.column(cols.front());
  // An empty result means that the caller must use group_codes. It cannot be mistaken for a group,
  // since a column with rows has a largest group of at least one row.
  if (c.nrows() == 0 || c.stype() != framekit::SType::int64 || c.count_na() != 0) return {};
  const auto v = c.span<std::int64_t>();
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  // Taken in 128 bits, because the distance between two extreme 64-bit values does not fit in 64.
  const __int128 range = static_cast<__int128>(*hi) - *lo + 1;
  // Bounds the table's memory: 100 rows allow a range of 65,536 values, a million rows allow
  // 4,000,000.
  if (range > static_cast<__int128>(std::max<std::size_t>(4 * v.size(), 1 << 16))) return {};
  std::vector<std::int64_t> count(static_cast<std::size_t>(range), 0);
  for (const std::int64_t x : v) ++count[static_cast<std::size_t>(x - *lo)];
  // max_element returns the first maximum, which is what makes the smallest value win a tie.
  const std::int64_t best = *lo + (std::max_element(count.begin(), count.end()) - count.begin());
  std::vector<std::size_t> rows;
  rows.reserve(static_cast<std::size_t>(count[static_cast<std::size_t>(best - *lo)]));
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] == best) rows.push_back(i);
  return rows;
}

// "2018-01-01T00:00:00.000000000".
std::string iso_text(std::int64_t ns) {
  const CalendarFields f = calendar_fields(ns);
  // Floor division keeps the fraction between 0 and 999,999,999 before 1970 as well: -1 ns lies in
  // second -1 with a fraction of 999,999,999.
  const std::int64_t frac = ns - core::floor_div(ns, kNsPerSecond) * kNsPerSecond;
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", f.year, f.month, f.day, f.hour, f.minute,
                     f.second, frac);
}

}  // namespace

std::string TimeSeriesProperties::repr() const {
  return fmt::format("TimeSeriesProperties(time_column={}, tgc={}, train_periods={})", core::py_repr(Value(time_column_)),
                     core::py_repr([&] {
                       Value::List l;
                       for (const std::string& c : tgc_) l.emplace_back(c);
                       return Value::list(std::move(l));
                     }()),
                     tr_periods_);
}

// Goes through a set, so the result is sorted and free of duplicates whatever the order of tgc:
// {t, store, item} with time column t gives {item, store}. It is empty for a single series.
std::vector<std::string> group_columns_of(const std::vector<std::string>& tgc, const std::string& time_column) {
  std::set<std::string> s;
  for (const std::string& c : tgc)
    if (c != time_column) s.insert(c);
  return {s.begin(), s.end()};
}

// Reads and checks the times, settles the group columns, then calls detect_properties. The
// caller's frames are not changed: parsed columns go into copies, which `converted` receives.
TimeSeriesProperties::TimeSeriesProperties(const framekit::Frame& Xtr, const framekit::Frame* Xte,
                                           std::optional<std::string> time_column,
                                           std::optional<std::vector<std::string>> tgc,
                                           std::optional<std::string> datetime_format,
                                           std::optional<double> time_period_in_seconds, logging::LoggerArg logger,
                                           Converted* converted) {
  // A missing name is looked up as a column called "None".
  const std::string tc = time_column.value_or("None");
  const framekit::Column& tr_col = Xtr.column(tc);

  // Text times are parsed into new frames with one format for both.
  ReadTimes tr, te;
  // Has to carry the parsed time column before the group detector runs, as the detector is given
  // this frame and not Xtr.
  framekit::Frame tr_frame = Xtr;
  std::optional<framekit::Frame> te_frame;
  if (Xte) te_frame = *Xte;
  if (tr_col.ltype() == framekit::LType::str) {
    // Covers the test column as well, so a failure in either frame is reported as an unsupported
    // format, along with the format that was tried.
    try {
      logging::print_debug(std::string(m::kConvertTrain));
      const auto text = column_texts(tr_col);
      // Detected from the distinct training texts in order of first appearance, and then applied
      // to the test column unchanged. If nothing is found the format stays unset.
      if (!datetime_format) {
        std::vector<std::string> distinct;
        std::set<std::string> seen;
        for (const auto& t : text)
          if (t && seen.insert(*t).second) distinct.push_back(*t);
        const std::string found = utils::detect_format(distinct).get_format_string();
        if (!found.empty()) datetime_format = found;
      }
      tr.ns = utils::to_datetime_fast(text, datetime_format);
      tr.datetimes = true;
      // The frame column is cut to milliseconds, while tr.ns keeps the nanoseconds for measuring
      // steps and labels.
      tr_frame.set_column(tc, time_column_of(tr.ns));
      if (Xte) {
        logging::print_debug(std::string(m::kConvertTest));
        te.ns = utils::to_datetime_fast(column_texts(Xte->column(tc)), datetime_format);
        te.datetimes = true;
        te_frame->set_column(tc, time_column_of(te.ns));
      }
    } catch (const std::exception& e) {
      throw InvalidDataError(pyformat(m::kUnsupportedTimeFormat,
                                      datetime_format ? Value(*datetime_format) : Value(), std::string(e.what())));
    }
  } else {
    tr = read_plain(tr_col);
    if (tr.numeric) {
      // For a dense column these entries are unset and the loop finds nothing, so the span is
      // checked separately. The check on the floats catches -0.5, which truncates to 0 here.
      for (const auto& t : tr.ns)
        if (t && *t < 0) throw InvalidDataError(std::string(m::kInvalidTimeColumn));
      if (tr.dense && std::any_of(tr.dense->begin(), tr.dense->end(), [](std::int64_t t) { return t < 0; }))
        throw InvalidDataError(std::string(m::kInvalidTimeColumn));
      // An infinite time has no step to measure: refused as a negative one.
      if (tr.real)
        for (const double v : *tr.real)
          if (v < 0 || std::isinf(v)) throw InvalidDataError(std::string(m::kInvalidTimeColumn));
    }
  }
  // Declared outside the branch because tr_times may view it until detect_properties returns.
  std::vector<std::int64_t> owned_times;
  if (!tr.dense) owned_times = present_or_fail(tr.ns);
  const std::span<const std::int64_t> tr_times = tr.dense ? *tr.dense : std::span<const std::int64_t>(owned_times);
  if (tr.real)
    for (const double v : *tr.real)
      if (std::isnan(v)) throw InvalidDataError(std::string(m::kTimeAllMissing));

  time_column_ = tc;
  datetime_format_ = datetime_format;
  // An empty list counts as none given and falls back to the time column alone.
  tgc_ = tgc && !tgc->empty() ? *tgc : std::vector<std::string>{tc};
  // Stored in nanoseconds: 86,400 s becomes 8.64e13. A period of 0 has the same effect as none,
  // because detect_properties tests for a nonzero value.
  if (time_period_in_seconds) period_ = *time_period_in_seconds * 1e9;
  logger_ = std::move(logger);

  // Runs whenever a single column is left, even if the caller named it. The detector's first
  // candidate replaces tgc_, and the flag is set when that brings in a group column.
  if (tgc_.size() == 1) {
    TimeGroupsDetector detector(TimeGroupsSettings{.time_column = tc, .n_jobs = utils::max_threads()});
    const auto& keys = detector.fit_transform(tr_frame);
    if (!keys.empty()) tgc_ = keys.front();
    tgc_autodet_ = tgc_.size() > 1;
  }

  std::optional<std::vector<std::int64_t>> te_times;
  if (te_frame) {
    // The test rows are read as the training rows: every time-group column.
    for (const std::string& c : tgc_) te_frame->column(c);
    // Holds when the training times were not text; parsed test texts have already filled te.ns.
    if (te.ns.empty() && te_frame->nrows() > 0) {
      const framekit::Column& c = te_frame->column(tc);
      if (c.ltype() == framekit::LType::str) {
        // The encoder serves purely as a text reader here, so the frequency of 1.0 plays no part
        // in the result.
        te.ns = transformers::DateTimeLabelEncoder(tc, 1.0, datetime_format_).read_times(c);
      } else {
        ReadTimes plain = read_plain(c);
        // Copied out of the column, as the later steps take a vector.
        if (plain.dense)
          te_times.emplace(plain.dense->begin(), plain.dense->end());
        else
          te.ns = std::move(plain.ns);
      }
    } else if (te_frame->nrows() == 0) {
      te_frame->column(tc);
    }
    if (!te_times) te_times = present_or_fail(te.ns);
  }
  detect_properties(tr_times, tr.real, tr_frame, te_times ? &*te_times : nullptr, tr.datetimes);
  // Moved out last, because detect_properties still reads tr_frame. If detection throws,
  // `converted` is left as it was.
  if (converted) {
    converted->train = std::move(tr_frame);
    converted->test = std::move(te_frame);
  }
}

// Measures the step on one reference series, settles the period, fits the encoder and fills the
// period counts. The order matters: the labels need the encoder, which needs the final frequency,
// and the test comparison needs the latest training label.
void TimeSeriesProperties::detect_properties(std::span<const std::int64_t> tr_times,
                                             const std::optional<std::vector<double>>& tr_real,
                                             const framekit::Frame& tr_frame,
                                             const std::vector<std::int64_t>* te_times, bool datetimes) {
  for (const std::string& c : tgc_) tr_frame.column(c);
  const std::size_t nrows = tr_times.size();

  // The reference series: the whole column, or the group with most times
  // (the first in group order on a tie).
  std::vector<std::size_t> ref_rows;
  // Tries the counting table first. Mixing series would interleave their stamps and make the steps
  // look shorter than they are, so one series stands for the rest.
  if (tgc_.size() > 1) ref_rows = largest_group_rows(tr_frame, group_columns_of(tgc_, time_column_));
  if (tgc_.size() > 1 && ref_rows.empty()) {
    // Rows with a negative code belong to no group and are not counted. On a tie max_element picks
    // the lowest code.
    const GroupCodes g = group_codes(tr_frame, group_columns_of(tgc_, time_column_));
    std::vector<std::int64_t> count(static_cast<std::size_t>(g.groups), 0);
    for (const std::int64_t c : g.code)
      if (c >= 0) ++count[static_cast<std::size_t>(c)];
    const auto best = std::max_element(count.begin(), count.end()) - count.begin();
    for (std::size_t i = 0; i < nrows; ++i)
      if (g.code[i] == best) ref_rows.push_back(i);
  } else if (tgc_.size() <= 1) {
    ref_rows.resize(nrows);
    for (std::size_t i = 0; i < nrows; ++i) ref_rows[i] = i;
  }

  // Steps between consecutive distinct times, truncated toward zero.
  std::vector<std::int64_t> diffs;
  // Differences are taken between the floats and truncated afterwards. Times 0.0, 0.5 and 1.0
  // therefore give steps 0 and 0, which the median check below refuses.
  if (tr_real) {
    std::vector<double> v;
    for (const std::size_t i : ref_rows) v.push_back((*tr_real)[i]);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    for (std::size_t i = 1; i < v.size(); ++i) diffs.push_back(static_cast<std::int64_t>(v[i] - v[i - 1]));
  } else {
    // Repeated times count once: 5, 5, 8, 12 gives steps 3 and 4.
    std::vector<std::int64_t> v;
    for (const std::size_t i : ref_rows) v.push_back(tr_times[i]);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    for (std::size_t i = 1; i < v.size(); ++i) diffs.push_back(v[i] - v[i - 1]);
  }
  const std::size_t n = diffs.size();
  // Fewer than two distinct times leave no step to measure, and the statistics below index into a
  // list that must not be empty.
  if (n == 0) throw InvalidDataError(std::string(m::kTooShortSeries));

  DeltaStats st;
  std::vector<std::int64_t> sorted = diffs;
  std::sort(sorted.begin(), sorted.end());
  st.min = sorted.front();
  st.max = sorted.back();
  long double sum = 0;
  for (const std::int64_t d : diffs) sum += static_cast<long double>(d);
  st.mean = static_cast<double>(sum / static_cast<long double>(n));
  // An even count averages the two middle steps: 1, 2, 4, 9 gives 3.
  st.median = n % 2 ? static_cast<double>(sorted[n / 2])
                    : (static_cast<double>(sorted[n / 2 - 1]) + static_cast<double>(sorted[n / 2])) / 2.0;
  std::size_t mode_count = 0;
  // Walks the runs of equal values in the sorted steps. The strict comparison keeps the smaller
  // step on a tie: 1, 1, 2, 2 gives mode 1.
  for (std::size_t s = 0; s < n;) {
    std::size_t e = s;
    while (e < n && sorted[e] == sorted[s]) ++e;
    if (e - s > mode_count) {
      mode_count = e - s;
      st.mode = sorted[s];
    }
    s = e;
  }
  tdelta_ = st;
  // A step of zero would make the frequency below infinite.
  if (std::abs(st.median) <= 1e-8) throw InvalidDataError(std::string(m::kNotEnoughTimestamps));
  // The mode needs a strict majority. Steps 1, 1, 2, 2 have none, since 2 is not more than 4 / 2,
  // so T is the median 1.5.
  const double T = mode_count > n / 2 ? static_cast<double>(st.mode) : st.median;
  time_resolution_si_ = _lookup_resolution(T);
  frequency_ = 1.0 / T;
  if (period_ != 0) {
    // Ratio of the given period to the measured one. Two days given for daily data yields 2, which
    // is more than 20 percent off and logs a warning. In either case the given period replaces the
    // estimate, while time_resolution_si_ keeps the measured step.
    const double r = period_ * frequency_;
    if (std::abs(r - 1) > 0.2) {
      logging::loggerwarning(logger_, pyformat(m::kPeriodDiffers, period_ * 1e-9, 1e-9 / frequency_));
    }
    frequency_ = 1.0 / period_;
  }
  period_ = 1.0 / frequency_;
  // From cycles per nanosecond to cycles per second: a daily step gives about 1.157e-5.
  hz_ = frequency_ * 1.0 / 1e-9;
  freq_si_ = _lookup_freq_si(hz_);
  period_si_ = _lookup_period_si(1.0 / hz_);

  // Period labels of the training rows.
  auto enc = std::make_shared<transformers::DateTimeLabelEncoder>(time_column_, frequency_, datetime_format_);
  // Calendar months, quarters or years are judged series by series: two
  // series' stamps of one month (one of them a few days off) share a unit.
  std::vector<std::int64_t> series;
  if (tgc_.size() > 1 && transformers::calendar_months_of_period(period_) != 0)
    series = group_codes(tr_frame, group_columns_of(tgc_, time_column_)).code;
  // Running out of memory here is reported as a resolution too fine for the time span, naming the
  // period and both ends of the span.
  try {
    enc->fit_times(tr_times, series);
  } catch (const MemoryError&) {
    const auto [lo, hi] = std::minmax_element(tr_times.begin(), tr_times.end());
    auto text = [&](std::int64_t v, std::size_t at) {
      if (datetimes) return iso_text(v);
      // Shows the original float of that row rather than its truncated integer.
      if (tr_real) return core::py_str(Value((*tr_real)[at]));
      return std::to_string(v);
    };
    throw InvalidDataError(pyformat(m::kResolutionTooSmall, *period_si_,
                                    text(*lo, static_cast<std::size_t>(lo - tr_times.begin())),
                                    text(*hi, static_cast<std::size_t>(hi - tr_times.begin()))));
  }
  dtlabel_enc_ = enc;

  // Rows per label (labels count edges, so they are bounded by the edge
  // count), labelled a block at a time; then the trailing windows from the
  // latest label down.
  std::vector<std::int64_t> counts(enc->time_bins()->size() + 1, 0);
  // Labels 65,536 rows at a time, so the labels of a long frame are not held in memory all at
  // once.
  constexpr std::size_t kBlock = 1 << 16;
  for (std::size_t at = 0; at < nrows; at += kBlock)
    for (const std::int64_t l : enc->labels(tr_times.subspan(at, std::min(kBlock, nrows - at))))
      ++counts[static_cast<std::size_t>(l)];
  // The highest label in use. It can exceed the number of periods, because periods without rows
  // keep their label.
  std::int64_t last_label = 0;
  for (std::size_t l = 0; l < counts.size(); ++l)
    if (counts[l] > 0) last_label = static_cast<std::int64_t>(l);
  // Periods without rows are dropped: two rows labelled 1 and one labelled 3 give {2, 1}, hence
  // two training periods.
  std::vector<std::int64_t> per_label;
  for (const std::int64_t k : counts)
    if (k > 0) per_label.push_back(k);
  tr_periods_ = static_cast<std::int64_t>(per_label.size());
  tr_samples_ = static_cast<std::int64_t>(nrows);
  n_samples_per_period_ = static_cast<double>(tr_samples_) / static_cast<double>(tr_periods_);
  TrailingWindows tvs;
  std::int64_t running = 0;
  // Takes periods off the end one at a time. With {5, 3, 2} rows the first window validates on 2
  // and trains on 8, the second on 5 and 5. The loop stops one short, so at least one period is
  // left to train on.
  for (std::size_t k = 0; k + 1 < per_label.size(); ++k) {
    running += per_label[per_label.size() - 1 - k];
    tvs.valid_periods.push_back(static_cast<std::int64_t>(k + 1));
    tvs.nvalid.push_back(running);
    tvs.ntrain.push_back(tr_samples_ - running);
    tvs.valid_fraction.push_back(static_cast<double>(running) / static_cast<double>(tr_samples_));
  }
  tvs_ = std::move(tvs);

  if (te_times) {
    // Uses the edges fitted on the training times, so both sides share one label scale.
    const std::vector<std::int64_t> te_labels = enc->labels(std::span<const std::int64_t>(*te_times));
    // Only the latest training label matters to the gap and the overlap.
    set_gap_and_periods({last_label}, te_labels);
    // Comes after set_gap_and_periods, which has already refused empty labels, so the minimum
    // exists. Sharing a single period counts as overlap: last label 7 with first test label 7
    // throws, while 8 passes with a gap of 0.
    if (last_label >= *std::min_element(te_labels.begin(), te_labels.end())) {
      throw InvalidDataError(std::string(m::kTrainTestOverlap));
    }
  }

  logging::loggerinfo(logger_, std::string(tgc_.size() == 1 ? m::kSingleSeries : m::kMultiSeries));
  // Written like a Python list, for example ['item', 'store'], and [] for a single series.
  std::string names = "[";
  const std::vector<std::string> gcols = group_columns_of(tgc_, time_column_);
  for (std::size_t i = 0; i < gcols.size(); ++i) names += (i ? ", " : "") + core::py_repr(Value(gcols[i]));
  names += "]";
  if (tgc_autodet_) names += m::kAutoDetected;
  logging::loggerdata(logger_, pyformat(m::kTgcLine, names));
  logging::loggerinfo(logger_, std::string(m::kEstimatedFrequency) + frequency_desc(2));
  logging::loggerinfo(logger_, std::string(m::kEstimatedPeriod) + period_desc(2));
  logging::loggerinfo(logger_, fmt::format(fmt::runtime(m::kTrainPeriods), tr_periods_,
                                           periods_in_si(tr_periods_), period_si_desc()));
}

// The gap is the number of whole periods between the last training label and the first test label:
// 7 and 10 give 10 - 7 - 1 = 2. An overlap is stored as 0, so the gap alone does not reveal it.
// Test periods are the distinct labels, not their span: 10, 10, 12 gives 2.
void TimeSeriesProperties::set_gap_and_periods(const std::vector<std::int64_t>& tr, const std::vector<std::int64_t>& te) {
  if (tr.empty() || te.empty()) throw ValueError("zero-size array to reduction operation which has no identity");
  const std::int64_t raw = *std::min_element(te.begin(), te.end()) - *std::max_element(tr.begin(), tr.end()) - 1;
  std::set<std::int64_t> distinct(te.begin(), te.end());
  tr_te_gap_ = raw > 0 ? raw : 0;
  te_periods_ = static_cast<std::int64_t>(distinct.size());
}

// Returns one label per row. Encoded input is passed through as integers with a missing cell read
// as 0, while other input needs the encoder fitted by detect_properties.
std::vector<std::int64_t> TimeSeriesProperties::encoded_times(const framekit::Frame& X, bool time_already_encoded) const {
  const framekit::Column& c = X.column(time_column_);
  if (time_already_encoded) {
    std::vector<std::int64_t> out(c.nrows());
    for (std::size_t i = 0; i < c.nrows(); ++i)
      if (!c.is_na(i)) out[i] = c.get(i).as_int();
    return out;
  }
  if (!dtlabel_enc_) throw AttributeError("_dtlabel_enc");
  return dtlabel_enc_->labels(dtlabel_enc_->read_times(c));
}

// Replaces the stored gap and test period count, then returns them. Unlike the constructor it does
// not refuse overlapping frames, which come back with a gap of 0.
std::pair<std::int64_t, std::int64_t> TimeSeriesProperties::determine_train_test_gap_and_periods(
    const framekit::Frame& Xtr, const framekit::Frame& Xte) {
  for (const std::string& c : tgc_) {
    Xtr.column(c);
    Xte.column(c);
  }
  set_gap_and_periods(encoded_times(Xtr, false), encoded_times(Xte, false));
  return {*tr_te_gap_, *te_periods_};
}

// Compares period labels rather than raw times, so a test row later than the last training row
// still counts if both fall in the same period.
bool TimeSeriesProperties::has_time_aliasing(const framekit::Frame& Xtr, const framekit::Frame& Xte,
                                             bool time_already_encoded) const {
  const auto tr = encoded_times(Xtr, time_already_encoded);
  const auto te = encoded_times(Xte, time_already_encoded);
  if (tr.empty() || te.empty()) throw ValueError("zero-size array to reduction operation which has no identity");
  return *std::max_element(tr.begin(), tr.end()) >= *std::min_element(te.begin(), te.end());
}

// Compares the raw times, without the encoder: true when the latest training time reaches or
// passes the earliest test time.
bool TimeSeriesProperties::has_time_leakage(const framekit::Frame& Xtr, const framekit::Frame& Xte) const {
  const framekit::Column& a = Xtr.column(time_column_);
  const framekit::Column& b = Xte.column(time_column_);
  // Texts, date-times and numbers compare only among their own kind: a
  // training column of one kind and a test column of another have no order.
  const auto kind = [](const framekit::Column& c) {
    switch (c.ltype()) {
      case framekit::LType::str: return "str";
      case framekit::LType::time: return "Timestamp";
      case framekit::LType::real: return "float";
      case framekit::LType::bool_: return "bool";
      default: return "int";
    }
  };
  // Integers, floats and booleans form one group and may be compared with each other; texts and
  // datetimes each stand alone.
  const auto group = [](const framekit::Column& c) {
    return c.ltype() == framekit::LType::str ? 1 : c.ltype() == framekit::LType::time ? 2 : 0;
  };
  if (group(a) != group(b)) throw TypeError(pyformat(m::kTimesNotComparable, std::string(kind(a)), std::string(kind(b))));
  // Texts are compared character by character, not as dates, so "9" ranks above "10". The order
  // matches time only for formats that sort that way, such as year-month-day with padding.
  if (a.ltype() == framekit::LType::str && b.ltype() == framekit::LType::str) {
    std::optional<std::string> hi, lo;
    for (std::size_t i = 0; i < a.nrows(); ++i)
      if (!a.is_na(i) && (!hi || std::string(a.str(i)) > *hi)) hi = std::string(a.str(i));
    for (std::size_t i = 0; i < b.nrows(); ++i)
      if (!b.is_na(i) && (!lo || std::string(b.str(i)) < *lo)) lo = std::string(b.str(i));
    if (!hi || !lo) throw ValueError("zero-size array to reduction operation which has no identity");
    return *hi >= *lo;
  }
  const framekit::Scalar hi = framekit::Frame({a}, {"t"}).max1();
  const framekit::Scalar lo = framekit::Frame({b}, {"t"}).min1();
  // Reached when a column has no value to compare, since missing cells do not take part in the
  // extremes.
  if (hi.is_na() || lo.is_na()) throw ValueError("zero-size array to reduction operation which has no identity");
  // Integer times (nanoseconds since the epoch among them) pass 2^53, where
  // doubles no longer tell neighbours apart.
  if ((hi.is_int() || hi.is_time()) && (lo.is_int() || lo.is_time()) && hi.is_time() == lo.is_time())
    return hi.as_int() >= lo.as_int();
  return hi.as_double() >= lo.as_double();
}

// Lists the shared columns, sorted by name, that hold exactly one distinct value in the test frame
// but several in training. Missing cells are not counted, so a test column with nothing but
// missing cells has zero values and is not listed.
std::vector<std::string> TimeSeriesProperties::detect_na_in_test_features(const framekit::Frame& Xtr,
                                                                          const framekit::Frame& Xte) const {
  std::set<std::string> common;
  for (const std::string& n : Xtr.names())
    if (Xte.has_column(n)) common.insert(n);
  auto distinct = [](const framekit::Column& c, std::size_t stop_at) {
    // Values are told apart by their printed form. The scan stops at `stop_at` distinct values,
    // and 2 is enough to separate none, one and several without reading the whole column.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < c.nrows() && seen.size() < stop_at; ++i)
      if (!c.is_na(i)) seen.insert(c.get(i).repr());
    return seen.size();
  };
  std::vector<std::string> out;
  for (const std::string& n : common)
    if (distinct(Xte.column(n), 2) == 1 && distinct(Xtr.column(n), 2) > 1) out.push_back(n);
  return out;
}

}  // namespace vennelcore::experiment

VZ_REGISTER_TYPE(vennelcore::experiment::TimeSeriesProperties, "TimeSeriesProperties")
VZ_REGISTER_RELATION(vennelcore::core::ValueObject, vennelcore::experiment::TimeSeriesProperties)
VZ_CLASS_VERSION(vennelcore::experiment::TimeSeriesProperties, 1)
