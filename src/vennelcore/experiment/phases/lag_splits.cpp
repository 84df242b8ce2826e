/*
 * Builds time-ordered training and validation folds for the lag-based recipe, along with the
 * record the genes use to make lags. One properties object is estimated from the time and group
 * columns and then drives each step: it supplies the horizon and gap the caller left open, ranks
 * the lags, encodes times as period labels, and cuts the splits. The order matters, because lag
 * sizes depend on the horizon and gap, and the time column of the fold data is overwritten only
 * after the original times have been selected into a separate frame. Folds are row positions,
 * shared by both frames.
 */
#include "vennelcore/experiment/phases/lag_splits.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/lag_sizes.h"
#include "vennelcore/experiment/dates/format_stats.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/lag_choice.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::experiment {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during the measurement cannot give a
// negative or inflated duration.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

Value int_list(const std::vector<std::int64_t>& v) {
  Value::List items(v.begin(), v.end());
  return Value::list(std::move(items));
}

std::string list_text(const std::vector<std::int64_t>& v) { return core::py_str(int_list(v)); }

// The first rows of the lag ranking as a pandas frame prints them.
std::string ranking_text(const LagsRanking& r, std::size_t rows) {
  // Capping the count first keeps the loops inside the ranking when it has fewer lags than asked
  // for; the parallel autocorr list is read at the same positions.
  rows = std::min(rows, r.lag_size.size());
  std::vector<std::string> idx, lag, ac;
  for (std::size_t i = 0; i < rows; ++i) {
    idx.push_back(std::to_string(i));
    lag.push_back(std::to_string(r.lag_size[i]));
    // NaN is spelled out by hand because fmt would print it in lower case, unlike pandas.
    ac.push_back(std::isnan(r.autocorr[i]) ? "NaN" : fmt::format("{:.6f}", r.autocorr[i]));
  }
  // A column is as wide as its longest cell or its heading, whichever is longer. Both headings,
  // lag_size and autocorr, have 8 characters, hence the 8 passed below; the index has no heading
  // and passes 0.
  const auto width = [](const std::vector<std::string>& col, std::size_t head) {
    std::size_t w = head;
    for (const auto& s : col) w = std::max(w, s.size());
    return w;
  };
  const std::size_t wi = width(idx, 0), wl = width(lag, 8), wa = width(ac, 8);
  // The heading over the index is blank padding of the index width. Below it the index is
  // left-aligned and the values right-aligned, so lag 12 is preceded by six spaces within its 8
  // characters.
  std::string out = fmt::format("{:>{}}  {:>{}}  {:>{}}", "", wi, "lag_size", wl, "autocorr", wa);
  for (std::size_t i = 0; i < rows; ++i)
    out += fmt::format("\n{:<{}}  {:>{}}  {:>{}}", idx[i], wi, lag[i], wl, ac[i], wa);
  return out;
}

// The lag sizes of the lag genes: the ranking's choice, or the user's override.
std::vector<std::int64_t> lag_sizes_step(RundriverState& st, TimeSeriesProperties& tsp, const framekit::Frame& train_df,
                                         const framekit::Column& y, const std::vector<std::string>& tgc,
                                         std::int64_t horizon, std::int64_t gap, const std::string& period_unit) {
  const auto& cfg = config::config();
  const auto t0 = Clock::now();
  // The ranking is computed even when an override is set: its first rows go to the log, and the
  // automatic choice made from it is the fallback for an override string that cannot be parsed.
  const LagsRanking& ranking = tsp.calc_target_lags_ranking(train_df, y);
  logging::loggerinfo(st.logger, core::pyformat(kTsLagsRankingTook, Value(seconds_since(t0))));
  logging::loggerinfo(st.logger, "\n" + ranking_text(ranking, 10));
  const LagSizeSettings s{.max_lag_sizes = cfg.get_int("max_lag_sizes"),
                          .max_signal_lag_sizes = cfg.get_int("max_signal_lag_sizes"),
                          .max_sampled_lag_sizes = cfg.get_int("max_sampled_lag_sizes"),
                          .min_lag_autocorrelation = cfg.get_double("min_lag_autocorrelation")};
  // The time column is known to be in tgc, so a size of 1 means there are no group columns and the
  // data form a single series.
  std::vector<std::int64_t> lags = choose_lag_sizes(ranking, tgc.size() == 1, horizon, gap, s);
  logging::loggerinfo(st.logger, core::pyformat(kTsAutoLags, {Value(static_cast<std::int64_t>(lags.size())),
                                                              Value(period_unit), Value(list_text(lags))}));
  const Value over = cfg.contains("override_lag_sizes") ? cfg.get("override_lag_sizes") : Value();
  // Null, an empty string and an empty sequence all count as no override, and the automatic lags
  // are returned.
  const bool empty = over.is_null() || (over.is_string() && over.as_string().empty()) ||
                     (over.is_sequence() && over.size() == 0);
  if (empty) return lags;
  std::vector<std::int64_t> given;
  if (over.is_string()) {
    try {
      // A string that fails to parse costs only a warning, to the log and to the task, and the run
      // goes on with the automatic lags.
      given = evolution::get_lags_from_string(over.as_string());
    } catch (const std::exception&) {
      const std::string text = core::pyformat(kTsBadLagString, Value(over.as_string()));
      logging::loggerwarning(st.logger, text);
      send_warning(*st.task, st.setup.experiment_id, text);
      return lags;
    }
  } else {
    // A sequence has no such fallback: an item that as_int refuses raises out of this function.
    for (const Value& v : over.as_sequence()) given.push_back(v.as_int());
  }
  // The user's lags still pass through the horizon and gap, so the list in use, logged next, need
  // not equal the list given.
  lags = override_lag_sizes(given, horizon, gap);
  logging::loggerinfo(st.logger, core::pyformat(kTsOverrideLags, Value(list_text(lags))));
  return lags;
}

// Guards the positions before they are used: log_splits casts them to an unsigned index, where -1
// would become a huge number far outside the column.
void check_split(const transformers::TimeFold& f) {
  const auto negative = [](const std::vector<std::int64_t>& v) {
    // The emptiness test must come first, since min_element on an empty range returns its end,
    // which may not be dereferenced.
    return !v.empty() && *std::min_element(v.begin(), v.end()) < 0;
  };
  if (negative(f.first) || negative(f.second))
    raise<Exception>(core::pyformat(kTsNegativeSplit, {Value(list_text(f.first)), Value(list_text(f.second))}));
}

// "Split: k" with the time span of each side, for a column of date-times.
void log_splits(RundriverState& st, const framekit::Column& times, const std::string& format,
                const std::vector<RowFold>& folds) {
  const Timestamps ts = column_timestamps(times, format);
  // Finds the earliest and latest time of a set of rows without relying on their order. Missing
  // times are skipped, and a side with no time at all is shown as NaT at both ends.
  const auto span = [&](const std::vector<std::int64_t>& rows) {
    std::optional<std::int64_t> lo, hi;
    for (const auto r : rows)
      if (const auto& t = ts[static_cast<std::size_t>(r)]) {
        lo = lo ? std::min(*lo, *t) : *t;
        hi = hi ? std::max(*hi, *t) : *t;
      }
    return std::pair{lo ? format_datetime(*lo, format) : std::string("NaT"),
                     hi ? format_datetime(*hi, format) : std::string("NaT")};
  };
  std::int64_t k = 0;
  for (const auto& [train, valid] : folds) {
    // The increment comes before use, so the splits are numbered from 1.
    logging::loggerinfo(st.logger, core::pyformat(kTsSplitNumber, Value(++k)));
    const auto [t0, t1] = span(train);
    logging::loggerinfo(st.logger, core::pyformat(kTsSplitTraining, {Value(format), Value(t0), Value(t1)}));
    const auto [v0, v1] = span(valid);
    logging::loggerinfo(st.logger, core::pyformat(kTsSplitValidation, {Value(format), Value(v0), Value(v1)}));
  }
}

}  // namespace

// Must hold before lag_based_folds is called, since that function dereferences the time column and
// the group columns without testing for them.
bool uses_lag_based_splits(const RundriverArgs& args, const RundriverState& st) {
  return !args.fold_column && st.data.time_column && st.data.tgc &&
         config::config().get_bool("time_series_recipe");
}

std::vector<RowFold> lag_based_folds(const RundriverArgs& args, RundriverState& st, framekit::Frame& data) {
  auto& d = st.data;
  // This path cuts validation rows out of the training data, so a separate validation frame, held
  // in memory or known by its shape, must not exist.
  VZ_ASSERT(!st.valid_dt && !d.valid_dt_shape, std::string(kTsNoValidFrame));
  const std::string time_column = *d.time_column;
  const std::vector<std::string> tgc = *d.tgc;
  VZ_ASSERT(std::find(tgc.begin(), tgc.end(), time_column) != tgc.end(), std::string(kTsTimeNotInTgc));

  // Taken before the time column of data is replaced below. The splits, the leakage test and the
  // logged spans all work on these original times, while positions stay valid for both frames.
  const framekit::Frame train_df = data.select(tgc);
  std::optional<framekit::Frame> test_df;
  if (d.test_dt_path) test_df = storage::open_dt(*d.test_dt_path).select(tgc);
  // An empty format string is treated like an absent one, so later code need only test whether a
  // format exists.
  const std::optional<std::string> format =
      d.datetime_format && !d.datetime_format->empty() ? d.datetime_format : std::nullopt;

  const std::optional<double> given_period =
      args.time_period_in_seconds ? std::optional<double>(args.time_period_in_seconds->as_double()) : std::nullopt;
  const auto t0 = Clock::now();
  // Held by shared pointer because the gene record built below keeps the properties object after
  // this function returns. Without test data it receives a null pointer.
  auto tsp = std::make_shared<TimeSeriesProperties>(train_df, test_df ? &*test_df : nullptr, time_column, tgc, format,
                                                    given_period, st.logger);
  logging::loggerinfo(st.logger, core::pyformat(kTsPropertiesTook, Value(seconds_since(t0))));
  logging::loggerinfo(st.logger, core::pyformat(kTsEstimatedFrequency, Value(tsp->frequency_desc(2))));
  logging::loggerinfo(st.logger, core::pyformat(kTsEstimatedPeriod, Value(tsp->period_desc(2))));
  const std::string period_unit = tsp->period_unit_desc();
  logging::loggerinfo(st.logger,
                      core::pyformat(kTsTrainPeriods, {Value(tsp->train_periods()), Value(period_unit)}));

  // The caller's horizon, gap and period stay; the data give the rest.
  std::int64_t horizon = 0, gap = 0;
  // The caller's value wins, then the length of the test data, then a third of the training
  // periods but at least 1. Integer division turns 10 periods into a horizon of 3, and 2 periods
  // into 0, which is lifted to 1.
  if (args.num_prediction_periods)
    horizon = *args.num_prediction_periods;
  else if (test_df && tsp->test_periods())
    horizon = *tsp->test_periods();
  else
    horizon = std::max<std::int64_t>(tsp->train_periods() / 3, 1);
  // Follows the same precedence as the horizon, except that with neither a given value nor a gap
  // known from test data it stays 0.
  if (args.num_gap_periods)
    gap = *args.num_gap_periods;
  else if (test_df && tsp->train_test_gap())
    gap = *tsp->train_test_gap();
  const double period_in_seconds = given_period.value_or(tsp->period_in_s());

  Value::List tgc_list(tgc.begin(), tgc.end());
  send_progress(*st.task, st.setup.experiment_id,
                ValueMap{{"type", "update"},
                         {"parameters", ValueMap{{"time_groups_columns", Value::list(std::move(tgc_list))},
                                                 {"is_timeseries", true},
                                                 {"num_prediction_periods", horizon},
                                                 {"num_gap_periods", gap},
                                                 {"time_period_in_seconds", period_in_seconds}}}});
  logging::loggerinfo(st.logger, core::pyformat(kTsForecastHorizon, {Value(horizon), Value(period_unit)}));
  logging::loggerinfo(st.logger, core::pyformat(kTsTrainTestGap, {Value(gap), Value(period_unit)}));

  // The target is read from data, as train_df holds only the time and group columns.
  const std::vector<std::int64_t> lag_sizes =
      lag_sizes_step(st, *tsp, train_df, data.column(args.target), tgc, horizon, gap, period_unit);

  // The search's genes read the time column as period labels.
  const framekit::Frame labels = tsp->dtlabel_encoder()->transform(train_df.select({time_column}));
  // Only the frame the fold files are cut from gets the labels; train_df is used with its real
  // times from here on.
  data.set_column(time_column, labels.column(0));

  auto tsgi = std::make_shared<genes::TimeSeriesGeneInfo>(
      genes::TimeSeriesGeneInfo::make({.dtlabel_encoder = tsp->dtlabel_encoder(),
                                       .tgc = tgc,
                                       .pred_gap = gap,
                                       .pred_periods = horizon,
                                       .lag_sizes = lag_sizes,
                                       .lag_feature = args.target,
                                       .target = args.target,
                                       .tsp = tsp}));
  d.tsgi = tsgi;

  // With test data the failure is reported as bad data, and leakage is tested first because it is
  // the more specific cause. Without test data the message gives the gap and horizon that do not
  // fit.
  if (!tsp->is_valid_split(gap, horizon)) {
    if (test_df) {
      if (tsp->has_time_leakage(train_df, *test_df)) raise<InvalidDataError>(std::string(kTsTimeLeakage));
      raise<InvalidDataError>(std::string(kTsTestSplitInvalid));
    }
    raise<RuntimeError>(core::pyformat(kTsInvalidSplit, {Value(gap), Value(horizon)}));
  }

  std::int64_t num_folds = d.num_folds.value_or(3);
  double overlap = 0;
  std::int64_t max_splits = 0;
  // Stops at the first overlap that allows enough splits. If 3 folds are wanted and overlaps 0,
  // 0.1 and 0.2 allow 1, 2 and 3, then 0.2 is used. If none suffices, the last candidate, 0.5, and
  // its count remain.
  for (const double o : kLagSplitOverlaps) {
    overlap = o;
    max_splits = tsp->max_n_splits(nullptr, gap, horizon, overlap, "vertical");
    if (max_splits >= num_folds) break;
  }
  // Lowers the request to what the data allow: 5 folds wanted with at most 2 possible gives 2.
  num_folds = std::min(max_splits, num_folds);

  std::vector<RowFold> folds;
  // Covers 0 as well as 1 possible split: a single training and validation cut is then attempted,
  // and it must have rows on both sides.
  if (num_folds <= 1) {
    transformers::TimeFold f = tsp->train_valid_split(train_df, gap, horizon);
    if (f.first.empty() || f.second.empty())
      raise<RuntimeError>(core::pyformat(kTsInvalidSplit, {Value(gap), Value(horizon)}));
    check_split(f);
    folds.push_back(std::move(f));
  } else {
    logging::loggerinfo(st.logger, core::pyformat(kTsCreatingSplits, {Value(num_folds), Value(100.0 * overlap)}));
    // Each split may hold several folds, so the nested loops flatten them into one list. An empty
    // side in one of them fails the whole run instead of being skipped.
    for (auto& split : tsp->n_train_valid_splits(train_df, num_folds, gap, horizon, overlap, "vertical")) {
      for (auto& f : split) {
        if (f.first.empty() || f.second.empty())
          raise<RuntimeError>(
              core::pyformat(kTsInvalidSplits, {Value(num_folds), Value(gap), Value(horizon), Value(overlap)}));
        check_split(f);
        folds.push_back(std::move(f));
      }
    }
  }
  // Can only be reached empty-handed from the branch with several splits, as the other one has
  // added its fold or raised.
  if (folds.empty()) raise<InvalidDataError>(std::string(kTsTooUneven));
  if (static_cast<std::int64_t>(folds.size()) < num_folds)
    logging::loggerwarning(st.logger, core::pyformat(kTsFewerFolds, {Value(static_cast<std::int64_t>(folds.size())),
                                                                     Value(num_folds)}));
  // The count is written back from the folds really made, so later readers of the state see
  // neither the request nor the estimate.
  d.num_folds = static_cast<std::int64_t>(folds.size());
  // Only a time column held as date-times gets its spans logged.
  if (format && train_df.column(time_column).ltype() == framekit::LType::time)
    log_splits(st, train_df.column(time_column), *format, folds);
  return folds;
}

}  // namespace vennelcore::experiment
