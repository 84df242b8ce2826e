#include "vennelcore/interpretation/munged_frame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "framekit/file/frame_file.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/interpretation_progress.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"

namespace vennelcore::interpretation {

std::shared_ptr<transformers::PipelineWrapper> load_unfitted_pipeline(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) {
    throw FileNotFoundError(fmt::format(fmt::runtime(msg::kNoPipelineFile), path));
  }
  std::shared_ptr<transformers::PipelineWrapper> p;
  try {
    p = storage::load_obj<std::shared_ptr<transformers::PipelineWrapper>>(path);
  } catch (const std::exception& e) {
    throw ValueError(fmt::format(fmt::runtime(msg::kNotAPipeline), path, e.what()));
  }
  if (!p) throw ValueError(fmt::format(fmt::runtime(msg::kNotAPipeline), path, "none stored"));
  return p;
}

namespace {

// The target as the experiment gives it to the pipeline: a class's code is
// its position among `labels`. A numeric target none of whose values is a
// label's text, but whose values are all whole numbers below the class
// count, holds the codes already. A missing value or one of no class is
// missing, so the fit leaves its row out.
framekit::Column class_codes(const framekit::Column& y, const std::vector<std::string>& labels) {
  const bool text = y.ltype() == framekit::LType::str || y.ltype() == framekit::LType::obj;
  std::vector<framekit::Scalar> codes(y.nrows());
  bool any_label = false, all_codes = !text;
  for (std::size_t i = 0; i < y.nrows(); ++i) {
    if (y.is_na(i)) continue;
    const framekit::Scalar v = y.get(i);
    const std::string t = text ? v.as_string() : core::py_str(v.is_int() ? Value(v.as_int()) : Value(v.as_double()));
    if (const auto it = std::find(labels.begin(), labels.end(), t); it != labels.end()) {
      codes[i] = framekit::Scalar(static_cast<std::int64_t>(it - labels.begin()));
      any_label = true;
    }
    if (all_codes) {
      const double d = v.as_double();
      all_codes = d >= 0 && d < static_cast<double>(labels.size()) && d == std::floor(d);
    }
  }
  if (!any_label && all_codes) {
    for (std::size_t i = 0; i < y.nrows(); ++i) {
      if (!y.is_na(i)) codes[i] = framekit::Scalar(static_cast<std::int64_t>(y.get(i).as_double()));
    }
  }
  return framekit::Column::from_scalars(codes, framekit::SType::int64);
}

}  // namespace

std::optional<framekit::Frame> transform_training_frame(const MungedFrameRequest& r, const framekit::Frame& orig,
                                                        const framekit::Frame& sanitized) {
  const logging::LoggerArg log(r.logger);
  if (r.task) {
    r.task->sync(
        r.experiment_id,
        Value::dict({{Value("type"), Value("qiro")},
                     {Value("data"), records::to_maps(records::qiro_progress_transforming()->dump())}}));
  }
  if (!orig.has_column(r.target)) return std::nullopt;
  logging::loggerinfo(log, std::string(msg::kTransformingTraining));
  const auto pipeline = load_unfitted_pipeline(r.unfitted_pipeline_path);
  const framekit::Column& y = orig.column(r.target);
  const framekit::Frame features =
      pipeline->fit_transform(sanitized, r.labels.empty() ? y : class_codes(y, r.labels)).first;
  // Back onto the interpretation rows: a left-out row is all missing.
  const auto& kept = pipeline->orig_row_indices();
  std::vector<int64_t> at(orig.nrows(), -1);
  if (kept) {
    if (kept->size() != features.nrows()) {
      throw AssertionError(fmt::format("the pipeline kept {} rows but gave {}", kept->size(), features.nrows()));
    }
    for (std::size_t k = 0; k < kept->size(); ++k) at[static_cast<std::size_t>((*kept)[k])] = static_cast<int64_t>(k);
  } else {
    if (features.nrows() != orig.nrows()) {
      throw AssertionError(fmt::format("the pipeline gave {} rows for {}", features.nrows(), orig.nrows()));
    }
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = static_cast<int64_t>(i);
  }
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < features.ncols(); ++j) cols.push_back(features.column(static_cast<int64_t>(j)).take(at));
  framekit::Frame munged(std::move(cols), features.names());
  if (orig.has_column("qiroframe_idx")) munged.set_column("qiroframe_idx", orig.column("qiroframe_idx"));
  framekit::write_frame_file(munged, storage::absolute_path(r.tmp_dir + "/train_munged.bin"));
  munged.set_column("model_pred", sanitized.column("model_pred"));
  munged.set_column(r.target_sanitized, orig.column(r.target));
  if (!r.weight_col.empty()) munged.set_column(r.weight_col, orig.column(r.weight_col));
  return munged;
}

}  // namespace vennelcore::interpretation
