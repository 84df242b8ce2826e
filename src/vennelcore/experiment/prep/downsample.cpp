/*
 * Cuts a training frame down to a row limit and describes how the rows were chosen. The entry
 * function sends time series to a cut by time and runs everything else through single attempts,
 * each with its own seed; an attempt that throws, for instance because a target class vanished, is
 * repeated, and after ten failures the goal is doubled. Within an attempt the target decides
 * between undersampling the majority class and an ordinary split. Each attempt reseeds the
 * process-wide generator, so later random draws elsewhere depend on it. The installable recipe is
 * the other shared state and is guarded by a mutex.
 */
#include "vennelcore/experiment/prep/downsample.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/utils/robust_split.h"

namespace vennelcore::experiment {

using framekit::Scalar;

namespace {

// Guards `recipe()`; both the setter and the reader take it around their access.
std::mutex& recipe_mutex() {
  static std::mutex m;
  return m;
}
ImbalancedSamplingRecipe& recipe() {
  static ImbalancedSamplingRecipe r;
  return r;
}

// One ordering serves the class counts, the mode and the time cut. Two strings compare as text;
// other present values go through `as_double`, so a column is expected to hold one kind of value.
bool scalar_less(const Scalar& a, const Scalar& b) {
  if (a.is_na() != b.is_na()) return b.is_na();  // missing sorts last
  if (a.is_str() && b.is_str()) return a.as_string() < b.as_string();
  return a.as_double() < b.as_double();
}

// Distinct values, a missing value counting as one.
std::size_t distinct_count(const framekit::Column& col) {
  std::vector<Scalar> v = col.to_scalars();
  // `std::unique` merges neighbours only, so equal values must be brought together first. The
  // values b, missing, a, b give a count of 3.
  std::sort(v.begin(), v.end(), scalar_less);
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v.size();
}

// The most frequent present value; among equally frequent ones the smallest.
Scalar mode_of(const std::vector<Scalar>& values) {
  std::vector<Scalar> v;
  for (const Scalar& s : values)
    if (!s.is_na()) v.push_back(s);
  // Sorting turns equal values into runs, so counting needs no map.
  std::sort(v.begin(), v.end(), scalar_less);
  Scalar best;
  size_t best_n = 0;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    // The strict comparison keeps the earlier, smaller value on a tie: for {2, 1, 1, 2, 3} the
    // runs of 1 and 2 both have length 2 and the result is 1. With no present value the default
    // `Scalar` is returned.
    if (j - i > best_n) {
      best_n = j - i;
      best = v[i];
    }
    i = j;
  }
  return best;
}

Value not_downsampled() {
  return Value(ValueMap{{Value("downsampled"), Value(false)}});
}

}  // namespace

void set_imbalanced_sampling_recipe(ImbalancedSamplingRecipe r) {
  std::lock_guard lock(recipe_mutex());
  recipe() = std::move(r);
}

Downsampled downsample_rows_internal(const ContextPtr& context, const framekit::Frame& train_dt,
                                     std::optional<std::int64_t> max_rows,
                                     std::optional<std::int64_t> num_classes,
                                     const std::optional<std::string>& /*score_f_name*/,
                                     std::optional<double> seed, const std::string& target,
                                     const logging::LoggerArg& logger, bool enable_smart_imbalance_sampling) {
  const auto& cfg = config::config();
  ValueMap desc{{Value("downsampled"), Value(false)}};
  const auto nrows = static_cast<std::int64_t>(train_dt.nrows());
  // Returns before the generator is touched, so a call that samples nothing leaves the random
  // state as it was.
  if (!max_rows || nrows <= *max_rows || *max_rows <= 0) return {train_dt, false, Value(std::move(desc))};
  const std::int64_t limit = *max_rows;
  auto& rng = core::process_rng();
  // A given seed is truncated towards zero, 3.9 becoming 3. Without one the seed is drawn from the
  // current generator, which must happen before the reseeding below; it is then logged so the run
  // can be repeated.
  const std::int64_t s =
      seed ? static_cast<std::int64_t>(std::trunc(*seed)) : rng.numpy().randint(0, 2147483647);
  rng.seed(s);
  desc.set(Value("downsampled"), Value(true));
  logging::loggerinfo(logger, core::pyformat(kDownsampleSeed, s));

  // The special treatment applies to two-class targets only. The context is required because the
  // recipe receives it.
  bool imbalance = enable_smart_imbalance_sampling && num_classes && *num_classes == 2 && context;
  const framekit::Column& col = train_dt.column(target);
  const std::vector<Scalar> y = col.to_scalars();
  std::vector<std::int64_t> majority, minority;
  if (imbalance) {
    // Every row that does not carry the most frequent label goes to the minority, missing targets
    // included, so the two lists together cover all rows. A target of 1, 1, 1, missing counts as
    // two classes and splits 3 to 1.
    const Scalar label = mode_of(y);
    for (size_t i = 0; i < y.size(); ++i)
      (!y[i].is_na() && y[i] == label ? majority : minority).push_back(static_cast<std::int64_t>(i));
    desc.set(Value("minority_count"), Value(static_cast<std::int64_t>(minority.size())));
    desc.set(Value("majority_count"), Value(static_cast<std::int64_t>(majority.size())));
    logging::loggerdebug(logger, core::pyformat("minority: %d", static_cast<std::int64_t>(minority.size())));
    logging::loggerdebug(logger, core::pyformat("majority: %d", static_cast<std::int64_t>(majority.size())));
    // With a setting of 5 and 100 minority rows, fewer than 500 majority rows count as balanced
    // enough for the ordinary split; exactly 500 still count as imbalanced.
    if (static_cast<double>(majority.size()) <
        cfg.get_double("imbalance_ratio_undersampling_threshold") * static_cast<double>(minority.size()))
      imbalance = false;
  }
  // Stored after the ratio test, so the description tells which path was taken and not which was
  // asked for.
  desc.set(Value("imbalanced"), Value(imbalance));
  bool imbalance_class_sampling = false;
  std::vector<std::int64_t> keep_idx;
  if (imbalance) {
    // The minority may fill at most half of the limit, rounded down: a limit of 101 allows 50. A
    // larger minority is thinned by a draw without replacement.
    const auto cap = static_cast<std::int64_t>(static_cast<double>(limit) / 2);
    if (static_cast<std::int64_t>(minority.size()) > cap)
      minority = rng.numpy().choice(std::span<const std::int64_t>(minority), cap, false);
    // Stays empty when the recipe is not tried, not installed or returns nothing; all three lead
    // to plain undersampling.
    std::optional<std::vector<std::int64_t>> chosen;
    // Multiplied as doubles, so a very large frame cannot overflow an integer product.
    const double cells = static_cast<double>(train_dt.nrows()) * static_cast<double>(train_dt.ncols());
    if (cfg.get_bool("quantile_imbalanced_sampling") &&
        cells < cfg.get_double("statistical_threshold_data_size_large")) {
      desc.set(Value("sampling_type"), Value("smart sampling"));
      logging::loggerinfo(logger, "Smart undersampling for imbalanced binary classification.");
      // The recipe is copied under the lock and called after its release, so a long nested run
      // does not block the setter. It gets the minority already thinned but the majority in full.
      ImbalancedSamplingRecipe r;
      {
        std::lock_guard lock(recipe_mutex());
        r = recipe();
      }
      if (r) chosen = r(context, train_dt, limit, s, target, logger, minority, majority);
    }
    if (chosen) {
      keep_idx = std::move(*chosen);
    } else {
      // Replaces a "smart sampling" entry set above, so the description names the method that
      // really chose the rows.
      desc.set(Value("sampling_type"), Value("undersampling majority"));
      logging::loggerinfo(logger, "Undersampling for imbalanced binary classification.");
      keep_idx = minority;
      // The majority fills what the minority leaves: a limit of 1000 with 300 minority rows draws
      // 700, and with a minority thinned to 500 it draws 500.
      const std::int64_t more = limit - static_cast<std::int64_t>(minority.size());
      const auto drawn = rng.numpy().choice(std::span<const std::int64_t>(majority), more, false);
      // The kept positions are the minority followed by the drawn majority rows, so the original
      // row order is not preserved.
      keep_idx.insert(keep_idx.end(), drawn.begin(), drawn.end());
    }
    imbalance_class_sampling = true;
  } else {
    // The two branches differ only in label and log text; one split call below serves both and
    // receives `num_classes`.
    if (num_classes && *num_classes > 2) {
      desc.set(Value("sampling_type"), Value("stratified sampling"));
      logging::loggerinfo(logger, "Stratified sampling");
    } else {
      desc.set(Value("sampling_type"), Value("random sampling"));
      logging::loggerinfo(logger, "Random sampling");
    }
    keep_idx = utils::robust_train_test_split(framekit::column_to_ndarray(col), utils::TrainSize(limit),
                                              num_classes, s)
                   .first;
  }
  desc.set(Value("sampled_size"), Value(static_cast<std::int64_t>(keep_idx.size())));
  logging::loggerdebug(logger, fmt::format("down-sampling {} rows from framekit of size ({}, {})",
                                           keep_idx.size(), train_dt.nrows(), train_dt.ncols()));
  framekit::Frame reduced = train_dt.rows(keep_idx);
  if (num_classes) {
    // The caller obtained `num_classes` with the same counting, missing values included, so the
    // numbers are comparable. Three classes before and two after throw, which is what makes
    // `downsample_rows` try another seed.
    const auto after = static_cast<std::int64_t>(distinct_count(reduced.column(target)));
    if (after != *num_classes) {
      logging::loggerdebug(logger, core::pyformat("Unique classes in target after down-sampling: %d", after));
      throw AssertionError(fmt::format(fmt::runtime(kLostClasses), after, *num_classes));
    }
  }
  return {std::move(reduced), imbalance_class_sampling, Value(std::move(desc))};
}

Downsampled downsample_time_series(const ContextPtr& /*context*/, const framekit::Frame& train_dt,
                                   std::int64_t max_rows, const std::string& time_column,
                                   std::optional<double> min_ts_length, const logging::LoggerArg& logger) {
  logging::loggerinfo(logger, "Performing time series downsampling");
  const std::vector<Scalar> t = train_dt.column(time_column).to_scalars();
  std::vector<Scalar> latest_first;
  for (const Scalar& s : t)
    if (!s.is_na()) latest_first.push_back(s);
  // Swapping the arguments of `scalar_less` gives descending order. Missing times were left out
  // above and can neither become the threshold nor be kept.
  std::sort(latest_first.begin(), latest_first.end(),
            [](const Scalar& a, const Scalar& b) { return scalar_less(b, a); });
  // The threshold sits at index `max_rows`, so more present times than that are needed.
  if (static_cast<std::size_t>(max_rows) >= latest_first.size()) throw AssertionError("");
  // This time itself is excluded later. For times 9, 8, 7, 6, 5 and a limit of 3 the threshold is
  // 6 and three rows stay; for 9, 8, 7, 7, 5 it is 7 and only two stay, so ties never push this
  // cut over the limit.
  Scalar threshold = latest_first[static_cast<size_t>(max_rows)];
  std::vector<Scalar> distinct = latest_first;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());  // latest first
  // Counts distinct times from the latest back to the threshold, the threshold included, so the
  // result is at least 1.
  const auto series_length = static_cast<double>(std::count_if(
      distinct.begin(), distinct.end(), [&](const Scalar& s) { return !scalar_less(s, threshold); }));
  if (min_ts_length && series_length < *min_ts_length) {
    // The required length is above 1 here, so `k - 1` is a valid index, and `k` is capped at the
    // number of distinct times. Moving the threshold to an older time can keep more than
    // `max_rows` rows.
    const auto k =
        std::min<std::size_t>(static_cast<std::size_t>(std::ceil(*min_ts_length)), distinct.size());
    threshold = distinct[k - 1];
  }
  std::vector<std::int64_t> rows;
  // Walks the original column, so the kept rows stay in frame order.
  for (size_t i = 0; i < t.size(); ++i)
    if (!t[i].is_na() && scalar_less(threshold, t[i])) rows.push_back(static_cast<std::int64_t>(i));
  // Happens, for example, when all present times are equal, as none is later than the threshold.
  if (rows.empty()) throw AssertionError("");
  ValueMap desc{{Value("downsampled"), Value(true)},
                {Value("imbalanced"), Value(false)},
                {Value("sampling_type"), Value("time-series")},
                {Value("sampled_size"), Value(static_cast<std::int64_t>(rows.size()))}};
  return {train_dt.rows(rows), false, Value(std::move(desc))};
}

Downsampled downsample_rows(const ContextPtr& context, const framekit::Frame& train_dt,
                            std::optional<std::int64_t> max_rows, bool classification,
                            const std::optional<std::string>& score_f_name, std::int64_t seed,
                            const std::string& target, const logging::LoggerArg& logger,
                            bool enable_smart_imbalance_sampling,
                            const std::optional<std::string>& time_column,
                            std::optional<double> min_ts_length) {
  const auto nrows = static_cast<std::int64_t>(train_dt.nrows());
  if (!max_rows || *max_rows <= 0 || *max_rows >= nrows) return {train_dt, false, not_downsampled()};
  // The time cut is deterministic and therefore not retried; its errors go straight to the caller.
  if (time_column && config::config().get_bool("time_series_recipe"))
    return downsample_time_series(context, train_dt, *max_rows, *time_column, min_ts_length, logger);
  // Left empty for regression, which turns off both the imbalance handling and the check for lost
  // classes.
  std::optional<std::int64_t> num_classes;
  if (classification) {
    logging::loggerdebug(logger, "Computing number of unique target classes before down-sampling");
    num_classes = static_cast<std::int64_t>(distinct_count(train_dt.column(target)));
    logging::loggerdebug(logger,
                         core::pyformat("Unique classes in target before down-sampling: %d", *num_classes));
  }
  // Starts as the whole frame, so if every goal fails the caller gets all rows, described as not
  // down-sampled.
  Downsampled current{train_dt, false, not_downsampled()};
  std::int64_t goal = *max_rows;
  // With 1000 rows and a limit of 100 the goals are 100, 200, 400 and 800; 1600 ends the loop.
  // Success at 200 raises the goal to 400, which is no longer below the 200 rows held.
  while (goal > 0 && goal < static_cast<std::int64_t>(current.frame.nrows())) {
    logging::loggerdebug(logger, core::pyformat("Down-sampling from %d to %d rows.",
                                                static_cast<std::int64_t>(current.frame.nrows()), goal));
    for (std::int64_t count = 0; count < 10; ++count) {
      try {
        // The assignment happens only when the attempt returns, so a throw leaves `current` intact
        // for the next try. The changing seed gives each of the ten tries a different draw.
        current = downsample_rows_internal(context, current.frame, goal, num_classes, score_f_name,
                                           static_cast<double>(seed + count), target, logger,
                                           enable_smart_imbalance_sampling);
        logging::loggerinfo(logger, core::pyformat("Down-sampled to %d rows.",
                                                   static_cast<std::int64_t>(current.frame.nrows())));
        break;
      } catch (const std::exception& e) {
        // Any failed attempt counts; interrupts and exit requests pass.
        logging::loggerwarning(logger, py_str_of_error(e));
        logging::loggerinfo(logger, core::pyformat("Down-sampling to %d rows failed - retrying.", goal));
      }
    }
    // Also runs after a success, where it is what ends the loop.
    goal *= 2;
  }
  return current;
}

}  // namespace vennelcore::experiment
