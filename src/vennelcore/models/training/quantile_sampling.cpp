/*
 * Picks row numbers from a training frame with a rare class: every minority row stays, and
 * majority rows are drawn across ten bands of a score. The scores come from a nested experiment,
 * fitted on the minority plus at most twice as many majority rows and started through a callback
 * that set_nested_sampling_runner must have installed. Random majority rows then fill what is left
 * up to `max_rows`. If a standard exception ends the work, the public function logs it and returns
 * no value. The draws share the process-wide generator, so their order affects the result.
 */
#include "vennelcore/models/training/quantile_sampling.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <span>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::models {

namespace {

// Guards the shared runner. Both objects are function-local statics, so they exist from first use,
// whatever the start-up order of other translation units.
std::mutex& runner_mutex() {
  static std::mutex mu;
  return mu;
}
NestedSamplingRunner& runner() {
  static NestedSamplingRunner r;
  return r;
}

// Draws without replacement, so one call never returns the same pool entry twice.
std::vector<std::int64_t> draw(const std::vector<std::int64_t>& pool, std::int64_t k) {
  return core::process_rng().numpy().choice(std::span<const std::int64_t>(pool), k, false);
}

std::vector<std::int64_t> run(const system::RundriverRuntimeContext& context, const framekit::Frame& train_dt,
                              std::int64_t max_rows, std::int64_t seed, const std::string& target,
                              const logging::LoggerArg& logger, const std::vector<std::int64_t>& minority,
                              const std::vector<std::int64_t>& majority,
                              std::optional<std::string>& nested_tmp) {
  const auto n = static_cast<std::int64_t>(train_dt.nrows());
  // With 100 minority and 5000 majority rows k is 200; with 100 and 150 it is 150, as the pool has
  // no more.
  const auto k = std::min<std::int64_t>(static_cast<std::int64_t>(majority.size()),
                                        2 * static_cast<std::int64_t>(minority.size()));
  std::vector<std::int64_t> nested = minority;
  const std::vector<std::int64_t> sampled = draw(majority, k);
  nested.insert(nested.end(), sampled.begin(), sampled.end());

  // The rows outside the nested training set are the ones to be scored as test data, up to ten
  // times `max_rows`.
  const std::set<std::int64_t> in_nested(nested.begin(), nested.end());
  std::vector<std::int64_t> eval;
  for (std::int64_t i = 0; i < n; ++i)
    if (!in_nested.count(i)) eval.push_back(i);
  if (static_cast<std::int64_t>(eval.size()) > 10 * max_rows) eval = draw(eval, 10 * max_rows);

  framekit::Frame train_frame = train_dt.rows(std::span<const std::int64_t>(nested));
  framekit::Frame eval_frame = train_dt.rows(std::span<const std::int64_t>(eval));
  logging::loggerdebug(
      logger, pyformat("train / test: %d / %d", Value(static_cast<std::int64_t>(train_frame.nrows())),
                       Value(static_cast<std::int64_t>(eval_frame.nrows()))));
  // Removes the target so that the nested run scores these rows without their labels.
  eval_frame.delete_column(target);
  logging::loggerdebug(logger, messages::kMagicSampling);

  // Copies the runner under the lock and calls it after release, so a long nested run doesn't
  // block set_nested_sampling_runner.
  NestedSamplingRunner r;
  {
    std::lock_guard lock(runner_mutex());
    r = runner();
  }
  if (!r) throw RuntimeError(messages::kNoNestedRunner);
  const auto& cfg = config::config();
  NestedSamplingRun result;
  {
    // The nested experiment seeds the shared generators: the draws below
    // continue from where it left them.
    result = r(
        {.experiment_id = context.experiment_id.value_or("") + "_sampling",
         .train_data = train_frame,
         .target = target,
         .test_data = eval_frame,
         .seed = seed,
         .accuracy = cfg.contains("ensemble_accuracy_switch") ? cfg.get("ensemble_accuracy_switch") : Value(),
         .max_rows = static_cast<std::int64_t>(train_frame.nrows()),
         .logger = logger,
         .context = &context});
  }
  // Stored before the count check, so that the caller's guard knows the directory even when that
  // check throws.
  nested_tmp = result.tmp_dir;
  // The loops below read the scores by the positions of `nested` and `eval`, so a shorter vector
  // would be read past its end.
  if (result.train_scores.size() != nested.size() || result.test_scores.size() != eval.size())
    throw ValueError(messages::kScoreCountMismatch);

  // Maps the scores back to row numbers of the full frame. Rows that the cap left out of `eval`
  // keep -1.
  std::vector<double> score(static_cast<std::size_t>(n), -1.0);
  for (std::size_t i = 0; i < nested.size(); ++i)
    score[static_cast<std::size_t>(nested[i])] = result.train_scores[i];
  for (std::size_t i = 0; i < eval.size(); ++i)
    score[static_cast<std::size_t>(eval[i])] = result.test_scores[i];

  logging::loggerdebug(logger, "deciles");
  // One NaN leaves all bands empty, and the majority rows then come from the random filling alone.
  bool any_nan = false;
  double lo = INFINITY, hi = -INFINITY;
  for (const double s : score) {
    if (std::isnan(s)) any_nan = true;
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  // When all scores are equal the range is 0, so no score is below its upper bound and the bands
  // stay empty.
  const double range = hi - lo;
  std::vector<std::vector<std::int64_t>> bands(10);
  if (!any_nan && n > 0) {
    for (std::int64_t p = 0; p < n; ++p) {
      const double s = score[static_cast<std::size_t>(p)];
      // The bands are equal slices of the score range, not equal counts of rows. For scores from 0
      // to 1, a score of 0.37 falls in the band from 0.3 to 0.4, at index 3.
      for (int i = 0; i < 10; ++i) {
        const double low = lo + (i / 10.0) * range;
        const double high = lo + ((i + 1) / 10.0) * range;
        // Half-open bands: the best score lies in none unless rounding
        // puts the top bound above it.
        if (s >= low && s < high) {
          bands[static_cast<std::size_t>(i)].push_back(p);
          break;
        }
      }
    }
  }
  for (int i = 0; i < 10; ++i)
    logging::loggerdebug(
        logger,
        pyformat("%d rows in %d-th decile",
                 Value(static_cast<std::int64_t>(bands[static_cast<std::size_t>(i)].size())), Value(i + 1)));

  std::vector<std::int64_t> kept = minority;
  // The quota per band, truncated: `max_rows` of 1000 with 95 minority rows gives 90.5, hence 90.
  const auto q = static_cast<std::int64_t>(
      static_cast<double>(max_rows - static_cast<std::int64_t>(minority.size())) / 10);
  for (int i = 0; i < 10; ++i) {
    const auto& band = bands[static_cast<std::size_t>(i)];
    if (!band.empty()) {
      // The bands hold minority rows as well, and these are already kept. Skipping them avoids
      // duplicates, so a band may add fewer rows than its quota.
      const std::set<std::int64_t> before(kept.begin(), kept.end());
      for (const std::int64_t p :
           draw(band, std::min<std::int64_t>(static_cast<std::int64_t>(band.size()), q)))
        if (!before.count(p)) kept.push_back(p);
    }
    logging::loggerdebug(logger, pyformat("%d rows from first %d deciles",
                                          Value(static_cast<std::int64_t>(kept.size())), Value(i + 1)));
  }

  // A draw may hit rows already kept, so the loop repeats for the remainder: if 50 are wanted and
  // 10 of those drawn are known, 40 are added and the next round asks for 10.
  while (static_cast<std::int64_t>(kept.size()) < max_rows) {
    const std::set<std::int64_t> have(kept.begin(), kept.end());
    // Stop once every majority row is kept: no draw could add one.
    if (std::all_of(majority.begin(), majority.end(), [&](std::int64_t p) { return have.count(p) > 0; }))
      break;
    std::vector<std::int64_t> filler;
    for (const std::int64_t p : draw(majority, max_rows - static_cast<std::int64_t>(kept.size())))
      if (!have.count(p)) filler.push_back(p);
    kept.insert(kept.end(), filler.begin(), filler.end());
    logging::loggerdebug(logger, pyformat("adding %d random rows from majority",
                                          Value(static_cast<std::int64_t>(filler.size()))));
  }
  return kept;
}

}  // namespace

// Replaces the runner for later calls; a run that has already taken its copy goes on with the old
// one.
void set_nested_sampling_runner(NestedSamplingRunner r) {
  std::lock_guard lock(runner_mutex());
  runner() = std::move(r);
}

std::optional<std::vector<std::int64_t>> quantile_imbalanced_sampling_recipe(
    const system::RundriverRuntimeContext& context, const framekit::Frame& train_dt, std::int64_t max_rows,
    std::int64_t seed, const std::string& target, const logging::LoggerArg& logger,
    const std::vector<std::int64_t>& minority, const std::vector<std::int64_t>& majority) {
  // Declared before the guard, which holds a reference to it and reads it on destruction, after
  // run has filled it in.
  std::optional<std::string> nested_tmp;
  // The nested run's directory goes on every way out, interruptions included.
  struct RemoveNested {
    std::optional<std::string>& dir;
    ~RemoveNested() {
      if (dir) storage::remove(dir);
    }
  } remove_nested{nested_tmp};
  std::optional<std::vector<std::int64_t>> out;
  // Failures of the nested run, a missing runner and mismatched score counts all arrive here and
  // become an empty result, so callers must handle the absence of rows.
  try {
    out = run(context, train_dt, max_rows, seed, target, logger, minority, majority, nested_tmp);
  } catch (const std::exception& e) {
    logging::loggerinfo(logger, pyformat(messages::kFallingBackSampling, Value(std::string(e.what()))));
    out.reset();
  }
  return out;
}

}  // namespace vennelcore::models
