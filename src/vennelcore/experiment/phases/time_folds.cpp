/*
 * Builds cross-validation folds from the time column and fold count held in the shared state. The
 * count picks a plan of proportions, the time column (or a one-second clock over the rows) gives
 * the splitter its order and interval, and the resulting folds are checked for classes unseen in
 * training. The state is output too: the fold count is overwritten with the number made, and a
 * row-order run adds a column to the frames.
 */
#include "vennelcore/experiment/phases/time_folds.h"

#include <fmt/format.h>

#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/interval_lags.h"
#include "vennelcore/experiment/timeseries/time_cv.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// A separate validation set rules these splits out as well. A true result means the time column is
// set, which time_ordered_folds dereferences without testing.
bool uses_time_ordered_folds(const RundriverArgs& args, const RundriverState& st) {
  return !args.fold_column && st.data.time_column && !st.valid_dt &&
         !config::config().get_bool("time_series_recipe");
}

namespace {

// Collects each fold's training labels as text and looks up every validation label among them.
// Training on {a, b} and validating on {a, c} raises at c, while a class found only in training
// passes.
void check_classes(const RundriverArgs& args, const std::string& time_column, const framekit::Frame& data,
                   const std::vector<RowFold>& folds) {
  if (!args.classification) return;
  const auto& y = data.column(args.target);
  for (const auto& [train, valid] : folds) {
    std::set<std::string> seen;
    for (auto i : train) seen.insert(y.get(static_cast<std::size_t>(i)).to_string());
    for (auto i : valid)
      if (!seen.contains(y.get(static_cast<std::size_t>(i)).to_string())) {
        if (time_column == kInternalRowOrderTimeColumn) raise<InvalidDataError>(std::string(kRowOrderClassesDiffer));
        raise<InvalidDataError>(core::pyformat(kTimeColumnClassesDiffer, Value(time_column)));
      }
  }
}

}  // namespace

std::vector<RowFold> time_ordered_folds(const RundriverArgs& args, RundriverState& st,
                                        framekit::Frame& data) {
  const std::string time_column = *st.data.time_column;
  const std::int64_t n_folds = st.data.num_folds.value_or(3);
  const TimeSplitPlan* plan = nullptr;
  for (const auto& p : kTimeSplitPlans)
    if (p.folds == n_folds) plan = &p;
  // Only 1 to 10 folds have a plan, so 0 or 11 stops here, before the pointer is dereferenced.
  if (!plan) raise<InvalidDataError>(core::pyformat(kNoTimeSplitPlan, Value(n_folds)));
  framekit::Frame train_df;
  std::string interval;
  if (time_column != kInternalRowOrderTimeColumn) {
    train_df = data.select({time_column, args.target});
    logging::loggerinfo(st.logger, std::string(kSplitByDatetime));
    interval = get_time_interval_and_lags(train_df, time_column, std::nullopt, st.logger,
                                          st.data.datetime_format && !st.data.datetime_format->empty()
                                              ? st.data.datetime_format
                                              : std::nullopt)
                   .time_interval;
  } else {
    // Row i stands at 1970-01-01 00:00:00 plus i seconds; the training
    // frame keeps the column, and so do its fold files. A user column of
    // that name is refused rather than overwritten.
    if (data.has_column(time_column))
      raise<InvalidDataError>(core::pyformat(kRowOrderColumnTaken, Value(time_column)));
    interval = "second";
    logging::loggerinfo(st.logger, std::string(kSplitByRowOrder));
    std::vector<std::string> stamps(data.nrows());
    // The stamp is passed in nanoseconds: row 90 gives 90,000,000,000, which is 00:01:30. That
    // spacing is what the "second" interval above relies on.
    for (std::size_t i = 0; i < stamps.size(); ++i)
      stamps[i] = timestamp_text(static_cast<std::int64_t>(i) * 1'000'000'000);
    const framekit::Column order = framekit::Column::from_strings(stamps);
    data.set_column(time_column, order);
    if (st.train_dt) st.train_dt->set_column(time_column, order);
    // Copied only after the column is set, because the splitter looks the time column up in this
    // frame.
    train_df = data;
  }
  TimeCVSettings s;
  s.logger = st.logger;
  s.datetimecol = Value(time_column);
  s.timeinterval = interval;
  s.splits = args.only_first_fold_model ? 1 : n_folds;
  if (!args.only_first_fold_model) {
    s.periods = std::vector<std::vector<double>>{{plan->train, plan->test}};
    s.mode = "rolling";
  }
  s.proportion_mode = "relative";
  // In each plan train + test + (folds - 1) * rolling_factor makes 1: for 3 folds, 0.5 + 0.2 + 2 *
  // 0.15. Keep that sum when editing the table.
  s.rolling_factor = plan->rolling_factor;
  s.random_state = st.setup.seed;
  s.verbose = Value(true);
  const TimeCVTransformer splitter(s);
  std::vector<RowFold> folds;
  for (auto& f : splitter.transform(train_df)) folds.emplace_back(std::move(f.first), std::move(f.second));
  // A run for the first fold only still takes its plan by the requested count; from here on the
  // state holds the count actually returned.
  st.data.num_folds = static_cast<std::int64_t>(folds.size());
  check_classes(args, time_column, data, folds);
  return folds;
}

}  // namespace vennelcore::experiment
