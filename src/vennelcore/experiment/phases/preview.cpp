// The experiment preview: what the knobs will make of this experiment, with
// its estimated run time, computed in a one-task worker, written to
// "preview.txt", logged, shown to the driving program's listener and
// reported to the usage statistics.
#include <cmath>
#include <limits>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/preview_listener.h"
#include "vennelcore/experiment/driver/preview_task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/onetask.h"

namespace vennelcore::experiment {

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
  // The target's name is the frame's own since the names were sanitised.
  f.columns = preview_columns(*st.train_dt, args.target);
  const PreviewResult made = decode_preview_result(pools::call_subprocess_onetask(
      {.func = "experiment_preview_core", .kwargs = encode_preview_facts(f), .logger = st.logger}));
  preview.insert(preview.end(), made.lines.begin(), made.lines.end());
  logging::loggerinfo(st.logger, "");
  std::string text;
  for (const auto& l : preview) text += l + "\n";
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kPreview), text);
  Value::List items;
  for (const auto& l : preview) items.emplace_back(l);
  logging::loggerinfo(st.logger, core::py_str(Value::list(std::move(items))));
  logging::loggerinfo(st.logger, "");
  if (const auto& show = preview_listener()) {
    try {
      show(preview, made.estimated_seconds);
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, e.what());
    }
  }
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
