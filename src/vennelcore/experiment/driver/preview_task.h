#pragma once
// The experiment preview as a worker task: its twelve facts and the columns'
// facts of the runtime estimate as one keyword map, and the preview lines
// back with the estimate's own figure.

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/search/knobs.h"
#include "vennelcore/evolution/search/preview.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::experiment {

struct PreviewFacts {
  evolution::Shape train_shape{0, 0};
  std::optional<evolution::Shape> valid_shape;
  std::int64_t target_nclasses = 1;
  double target_binary_dist = 0;  // a percentage; NaN outside binary problems
  bool is_time_series = false;
  bool enable_gpus = false;
  int accuracy = 5, time_tolerance = 5, interpretability = 5;
  std::int64_t num_cat_cols = 0;
  std::optional<std::string> config_overrides;
  evolution::PreviewColumns columns;
};

// The training columns as the runtime estimate reads them, the target left
// out: the categorical (text) ones, and the mean of each column's distinct
// values up to the histogram bins of a tree fit. The distinct values are
// counted on at most 20,000 rows spread over the frame (row
// floor(frac(k x 0.618...) x rows) for k = 0, 1, ...), fewer on wide data,
// so that the preview stays quick on any frame.
evolution::PreviewColumns preview_columns(const framekit::Frame& frame, const std::string& target);

Value encode_preview_facts(const PreviewFacts& f);
PreviewFacts decode_preview_facts(const Value& kwargs);

// The task: `experiment_preview_core` over the facts of its keyword map,
// with the run's own settings and counts (run_plan.h), without log lines;
// the result maps "lines" to the list of preview lines and
// "estimated_seconds" to the runtime model's figure for the run (None when
// the preview made no estimate).
Value experiment_preview_task(const pools::TaskCall& call);

// The preview's lines and estimated run time, from the task's result.
struct PreviewResult {
  std::vector<std::string> lines;
  std::optional<double> estimated_seconds;
};
PreviewResult decode_preview_result(const Value& result);

}  // namespace vennelcore::experiment
