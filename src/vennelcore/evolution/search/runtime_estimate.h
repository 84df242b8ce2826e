#pragma once
// The runtime model of the preview: the wall an experiment is expected to
// take, from the models each of its phases trains, the cost of one fit at the
// data's size (rows, columns, classes) and its columns' kinds and values for
// the search's model families, and the threads the experiment may use. The
// cost constants are measured, not derived: runtime_costs.h says how, and
// bench/runtime_estimate.sh re-checks them against real runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/search/preview.h"

namespace vennelcore::evolution {

// What the estimate reads of one experiment.
struct RuntimeFacts {
  std::int64_t rows = 0;     // training rows, after the knobs' row cap
  std::int64_t cols = 0;     // training columns
  std::int64_t classes = 1;  // target classes; 1 for a regression
  // Of the training columns, the categorical ones (each encoded into
  // features of its own), and the mean over the columns of the histogram
  // bins a tree fit splits a column on: its distinct values, at most
  // kHistogramBins (0: not known, read as bins_reference).
  std::int64_t categorical_cols = 0;
  double mean_bins = 0;
  std::int64_t threads = 1;  // threads the experiment may use
  // The host's processors and the threads other work keeps runnable on it
  // (its load average): past the processors, the experiment gets its share.
  std::int64_t host_cpus = 1;
  double host_load = 0;
  // Rows one fit of the search trains on (a fold's training part, within
  // the feature-evolution row cap).
  std::int64_t search_rows = 0;
  // Rows a final fold model trains on: a fold's training part, which the
  // feature-evolution row cap leaves whole (0: the search's rows).
  std::int64_t final_fold_rows = 0;
  std::vector<std::string> boosters;  // the search's families
  bool tuning_glm = false;            // whether the tuning tries the GLM too
  // Whether a GLM fit walks its regularisation path (each step a fit of
  // its own) or fits its one regularisation once.
  bool glm_path = true;
  // The feature evolution's population: when the tuning tries the GLM
  // beside tree families, the evolution keeps one GLM individual of these.
  std::int64_t individuals = 0;
  // Models each phase trains.
  std::int64_t target_transform_models = 0;
  std::int64_t tuning_models = 0;
  std::int64_t prepruning_models = 0;
  std::int64_t evolution_models = 0;
  std::int64_t final_models = 0;
  std::int64_t iterations = 0;  // of tuning and evolution together
};

// Seconds, phase by phase; `total` is their sum.
struct RuntimeEstimate {
  double setup = 0;      // reading, checks and everything around the phases
  double tuning = 0;     // target-transform and model tuning, pre-pruning
  double evolution = 0;  // feature evolution
  double final = 0;      // final pipeline, scoring pipeline and summaries
  double total = 0;
  // What the phases' models cost was reckoned from (the cost constants are
  // fitted against these): the threads kept busy, and the mean work of a
  // search model and of a final one: its rows (with a tree family's node
  // work beside them) times its features times the trees per round, weighed
  // by the families' factors.
  double busy_threads = 1;
  double contention = 1;  // the host's load against its processors, at least 1
  double search_work = 0;
  double final_work = 0;
};

// The most histogram bins a tree fit splits one column on.
inline constexpr std::int64_t kHistogramBins = 256;

// Fails (ValueError) on facts it cannot cost: no rows or no columns, no
// threads, negative column facts, or a family it has no cost for.
RuntimeEstimate estimate_runtime(const RuntimeFacts& facts);

// The facts of the experiment a feature row of the preview describes (its
// shape, column facts, classes, GPUs, knobs and the host's processors), with
// the run's own counting rules from `sources`, the threads of this process's
// settings and `host_load`.
RuntimeFacts runtime_facts(const RuntimeRow& row, const PreviewSources& sources, double host_load);

// The runtime model's predictions for a batch of feature rows, in seconds.
// The preview multiplies a prediction by a factor of the data's size when
// GPUs are off; each prediction here is divided by that factor first, so
// that the runtime the preview prints is the estimate's own. `host_load`
// none: the host's load average now (0 when it gives none).
std::vector<double> score_runtime_batch(const std::vector<RuntimeRow>& rows, const PreviewSources& sources,
                                        std::optional<double> host_load = std::nullopt);

// The factor the preview multiplies a CPU prediction by: the fourth root of
// the cells over 10^5, within 1 and 10.
double cpu_slowdown(std::int64_t train_data_size);

}  // namespace vennelcore::evolution
