// The experiment preview: what the knobs will make of this experiment, with
// its estimated run time, computed in a one-task worker, written to
// "preview.txt", logged and reported to the usage statistics.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/runtime_estimate.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/preview_task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/onetask.h"

namespace vennelcore::experiment {
namespace {

// The training columns as the runtime estimate reads them, the target left
// out: the categorical (text) ones, and the mean of each column's distinct
// values up to the histogram bins of a tree fit. The distinct values are
// counted on evenly spaced rows, at most 20,000 of them and fewer on wide
// data, so that the preview stays quick on any frame.
evolution::PreviewColumns preview_columns(const framekit::Frame& frame, const std::string& target) {
  evolution::PreviewColumns out;
  const std::size_t nrows = frame.nrows();
  std::size_t ncols = 0;
  for (const auto& name : frame.names()) ncols += name != target;
  if (nrows == 0 || ncols == 0) return out;
  const std::size_t most = std::clamp<std::size_t>(10'000'000 / ncols, 1000, 20'000);
  const std::size_t step = std::max<std::size_t>(1, nrows / most);
  const std::size_t count = (nrows + step - 1) / step;
  double bins = 0;
  for (std::size_t k = 0; k < frame.ncols(); ++k) {
    if (frame.names()[k] == target) continue;
    const framekit::Column& col = frame.column(k);
    out.categorical += col.ltype() == framekit::LType::str;
    const std::size_t distinct = step == 1 ? col.nunique() : col.slice(0, count, static_cast<std::int64_t>(step)).nunique();
    bins += static_cast<double>(std::min<std::size_t>(distinct, evolution::kHistogramBins));
  }
  out.mean_bins = bins / static_cast<double>(ncols);
  return out;
}

}  // namespace

void phase_preview(const RundriverArgs& args, RundriverState& st) {
  // The family the search will train; a run left with none fails here,
  // before the preview could describe one.
  run_model_params(run_model_facts(args, st));
  std::vector<std::string> preview{core::pyformat(kPreviewHeader, Value(st.setup.experiment_id)), ""};
  PreviewFacts f;
  f.train_shape = st.data.orig_train_shape;
  if (st.data.valid_dt_path && st.data.valid_dt_shape) f.valid_shape = *st.data.valid_dt_shape;
  f.target_nclasses = st.data.num_classes;
  f.target_binary_dist =
      st.data.target_fraction ? *st.data.target_fraction * 100 : std::numeric_limits<double>::quiet_NaN();
  f.is_time_series = st.data.time_column.has_value();
  f.enable_gpus = !st.setup.disable_gpus;
  f.accuracy = static_cast<int>(args.accuracy);
  f.time_tolerance = static_cast<int>(args.time_tolerance);
  f.interpretability = static_cast<int>(args.interpretability);
  for (const auto t : st.train_dt->ltypes()) f.num_cat_cols += t == framekit::LType::str;
  f.config_overrides = args.config_overrides;
  const std::vector<std::string> target = st.data.frame_names(std::vector<std::string>{args.target});
  f.columns = preview_columns(*st.train_dt, target.front());
  const Value lines = pools::call_subprocess_onetask(
      {.func = "experiment_preview_core", .kwargs = encode_preview_facts(f), .logger = st.logger});
  for (const auto& l : lines.as_list()) preview.push_back(l.as_string());
  logging::loggerinfo(st.logger, "");
  std::string text;
  for (const auto& l : preview) text += l + "\n";
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kPreview), text);
  Value::List items;
  for (const auto& l : preview) items.emplace_back(l);
  logging::loggerinfo(st.logger, core::py_str(Value::list(std::move(items))));
  logging::loggerinfo(st.logger, "");
  if (const auto& track = usage_hooks().track_preview) {
    text.pop_back();
    try {
      track(text);
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, e.what());
    }
  }
}

}  // namespace vennelcore::experiment
