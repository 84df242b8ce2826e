#pragma once
// The experiment preview: what the three knobs will make an experiment do,
// from the shapes of its data alone, as lines for people (values between
// asterisks, items beginning "- ", blocks separated by an empty line),
// ending with the estimated runtime.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/evolution/search/knobs.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// The twelve facts the runtime model predicts a run time (seconds) from.
struct RuntimeRow {
  std::string gpu;  // "enabled" or "disabled"
  std::int64_t sys_cpu = 0, sys_gpu = 0;
  int config_accu = 0, config_time = 0, config_lumex = 0;
  std::int64_t nrows_train = 0, ncols_train = 0;
  double target_binary_dist = 0;
  std::int64_t target_nclasses = 0, recipe_individuals = 0, train_data_size = 0;
  // What the estimate reads of the columns beyond the row's twelve facts
  // (PreviewColumns); not part of the cache key.
  std::int64_t categorical_cols = 0;
  double mean_column_bins = 0;
};

// The training columns as the runtime estimate reads them (the target left
// out): how many are categorical, and the mean over the columns of their
// distinct values, each at most the histogram bins of a tree fit (0: not
// known).
struct PreviewColumns {
  std::int64_t categorical = 0;
  double mean_bins = 0;
};

// What the run makes of the knobs, from the higher layers that run it: the
// settings as the run applies them (the phases it skips), the counts of
// its phases (tuning population, target transforms, final pipeline) and the
// runtime model. Each has a plain default: the settings as the knobs give
// them, the requested tuning models, no target transforms, one model per
// ensemble level and fold, and no runtime model (the estimate reads "N/A").
// The experiment driver passes its own, so that the preview tells the run
// that happens.
struct PreviewSources {
  std::function<void(KnobParameters&)> run_plan;
  std::function<std::int64_t(const KnobParameters&, int accuracy, int time_tolerance, int interpretability)>
      tuning_population_length;
  std::function<std::int64_t(int interpretability, bool auto_tune_target_transform)> num_target_transforms;
  std::function<std::int64_t(std::int64_t ensemble_level, std::int64_t num_ensemble_folds)> num_final_models;
  // All 1000 knob settings at once; one predicted run time per row.
  std::function<std::vector<double>(const std::vector<RuntimeRow>& rows)> runtime_scorer;
  // Told the runtime model's figure for the run's own knobs, in seconds
  // before its text rounds them, whenever the estimate computes one.
  std::function<void(double seconds)> runtime_seconds;
};

std::vector<std::string> experiment_preview_core(
    const logging::LoggerArg& logger, Shape train_shape, std::optional<Shape> valid_shape,
    std::int64_t target_nclasses, double target_binary_dist, bool is_time_series, bool enable_gpus,
    int accuracy, int time_tolerance, int interpretability, std::int64_t num_cat_cols,
    const std::optional<std::string>& config_overrides, const PreviewSources& sources = {},
    const PreviewColumns& columns = {});

// The text of a predicted run time in seconds ("1 minute", "%d minutes",
// "%d hours and %d minutes", "1 day and %d hours", "%d days and %d hours",
// ...), and its coarse form ("days", "hours", "minutes").
std::string runtime_text(double seconds);
std::string rough_runtime_text(const std::string& text);

// The tail of the preview: appends "" and "Estimated runtime: *...*" when an
// estimate is made (any failure reads "N/A"), keeping the 1000 texts of a
// key in "<sha224>.previewcache.tmp.pickle" in `cache_dir`; a full stored
// list is reused under `enable_preview_time_estimate_rough`, also without a
// runtime model. A computed estimate also goes to `sources.runtime_seconds`. Then, when `write_trans_timings`
// and `delete_preview_trans_timings` are both on, removes the "*timings.txt" files directly in `cache_dir`.
void preview_runtime(const logging::LoggerArg& logger, std::vector<std::string>& res, const RuntimeRow& row,
                     bool enable_gpus, int time_tolerance, const std::string& cache_dir,
                     const PreviewSources& sources);

}  // namespace vennelcore::evolution
