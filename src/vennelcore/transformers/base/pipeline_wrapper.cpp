/*
 * Runs a frame through row filtering, target encoding, optional preprocessing and the feature
 * union, in that order when fitting; applying skips the filtering. The fit paths share
 * filter_and_encode, and both fitting and applying go through preprocess, so the union meets the
 * same column layout each time. The process-wide generator is reseeded from seed_ at the start of
 * these calls, which makes their random draws repeatable. Fitting also records which input rows
 * were kept.
 */
#include "vennelcore/transformers/base/pipeline_wrapper.h"

#include <chrono>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/process_memory.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

void check_shape(const framekit::Frame& X, std::string_view no_rows, std::string_view no_columns) {
  VZ_ASSERT(X.nrows() > 0, no_rows);
  VZ_ASSERT(X.ncols() > 0, no_columns);
}

}  // namespace

PipelineWrapper::PipelineWrapper(std::shared_ptr<FrameTransformer> preprocessing,
                                 std::shared_ptr<FeatureUnion> pipe, std::string target,
                                 std::shared_ptr<TargetStep> target_transformer, int64_t num_classes,
                                 std::vector<std::string> output_features_to_drop_more,
                                 std::vector<std::string> original_features, int64_t seed)
    : preprocessing_(std::move(preprocessing)),
      pipe_(std::move(pipe)),
      target_(std::move(target)),
      target_transformer_(std::move(target_transformer)),
      num_classes_(num_classes) {
  // The other methods call through pipe_ without a null check, so a missing union is refused here.
  if (!pipe_) throw TypeError(std::string(kWrapperNeedsUnion));
  check_classes();
  output_features_to_drop_more_ = std::move(output_features_to_drop_more);
  original_features_ = std::move(original_features);
  seed_ = seed;
}

const TransformerClassInfo& PipelineWrapper::class_info() const {
  return transformer_class(kClassName);
}

// Resets the generator shared by the whole process, so draws made elsewhere after this call also
// continue from seed_.
void PipelineWrapper::reseed() const {
  core::process_rng().seed(seed_);
}

// Does nothing for regression or without a target step. It runs again before encoding because the
// step is shared and its classes may have changed since construction.
void PipelineWrapper::check_classes() const {
  if (num_classes_ <= 1 || !target_transformer_) return;
  const framekit::Column* classes = target_transformer_->classes();
  if (!classes) throw AttributeError(std::string(kNoClassesAttribute));
  VZ_ASSERT(static_cast<int64_t>(classes->nrows()) == num_classes_, kLabelEncoderClasses);
}

std::pair<framekit::Frame, bool> PipelineWrapper::preprocess(const framekit::Frame& X,
                                                             const FitParams& /*fit_params*/) {
  if (!preprocessing_) return {X, false};
  reseed();
  framekit::Frame out = X;
  const std::vector<std::string> inputs = preprocessing_->input_feature_names();
  // The step reads its inputs from X and finishes before any column of out is replaced, so an
  // output that takes an input's name cannot disturb it.
  const framekit::Frame step = preprocessing_->transform(X.select(inputs));
  const std::vector<std::string> outputs = preprocessing_->output_feature_names();
  for (size_t i = 0; i < outputs.size() && i < step.ncols(); ++i) out.set_column(outputs[i], step.column(i));
  return {std::move(out), true};
}

Transformed PipelineWrapper::transform(const std::filesystem::path& path, std::optional<framekit::Column> y,
                                       FitParams fit_params) {
  return transform(storage::open_dt(path.string()), std::move(y), std::move(fit_params));
}

// The target is encoded before the union sees it, and features are preprocessed with the state
// left by the last fit.
Transformed PipelineWrapper::transform(const framekit::Frame& X, std::optional<framekit::Column> y,
                                       FitParams fit_params) {
  Transformed result;
  tracemunge("transform", fit_params, [&] {
    reseed();
    bool nuke_y = false;
    if (num_classes_ == 1 && target_transformer_ && X.has_column(target_)) {
      const framekit::Column& col = X.column(target_);
      const size_t na = col.count_na();
      // Only a partly missing target column is taken: with 10 rows and 3 missing it replaces the
      // caller's y, while with 0 or 10 missing the caller's y stands.
      if (X.nrows() > na && na > 0) {
        nuke_y = true;
        y = col;
      }
    }
    if (y && target_transformer_) {
      check_classes();
      y = target_transformer_->transform(*y);
    }
    const framekit::Frame features = preprocess(X).first;
    result.X = pipe_->transform(features, y, fit_params);
    // Dropped before the length check, so a target read from X is neither compared with the
    // feature rows nor returned.
    if (nuke_y) y.reset();
    if (y) {
      VZ_ASSERT(y->nrows() == result.X.nrows(), "");
    }
    result.y = std::move(y);
  });
  return result;
}

// Rows go first and encoding second, so a regression step is fitted only on the targets that are
// kept. Both results have the same rows in the same order.
std::pair<framekit::Frame, framekit::Column> PipelineWrapper::filter_and_encode(const framekit::Frame& X,
                                                                                const framekit::Column& y,
                                                                                bool checks) {
  if (y.nrows() != X.nrows()) {
    throw ValueError(
        pyformat(kTargetLength, static_cast<int64_t>(y.nrows()), static_cast<int64_t>(X.nrows())));
  }
  // The class list is passed to good_rows only for classification with a target step; otherwise
  // the pointer is null.
  const framekit::Column* classes =
      target_transformer_ && num_classes_ >= 2 ? target_transformer_->classes() : nullptr;
  const std::vector<bool> keep = good_rows(y, classes);
  std::vector<int64_t> rows;
  for (size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) rows.push_back(static_cast<int64_t>(i));
  }
  // Positions refer to the unfiltered input: if row 1 of 4 is rejected, this holds 0, 2, 3. Each
  // fit overwrites it.
  orig_row_indices_ = rows;
  framekit::Frame kept = X.rows(rows);
  framekit::Column kept_y = y.take(rows);
  if (checks) check_shape(kept, kNoRows2, kNoColumns2);
  framekit::Column new_trg;
  // Regression refits its step on the kept rows and cannot go on without one. A classification
  // step is only applied, so its codes stay as they were, and without a step the labels pass
  // through unencoded.
  if (num_classes_ == 1) {
    if (!target_transformer_) throw AttributeError(std::string(kNoFitTransform));
    new_trg = target_transformer_->fit_transform(kept_y);
  } else if (target_transformer_) {
    check_classes();
    new_trg = target_transformer_->transform(kept_y);
  } else {
    new_trg = kept_y;
  }
  return {std::move(kept), std::move(new_trg)};
}

std::pair<framekit::Frame, framekit::Column> PipelineWrapper::fit_transform(
    const framekit::Frame& X, const std::optional<framekit::Column>& y, FitParams fit_params) {
  std::pair<framekit::Frame, framekit::Column> result;
  tracemunge("fit_transform", fit_params, [&] {
    reseed();
    const auto start = std::chrono::steady_clock::now();
    system::printusage(core::Value(kStartWrapperFit));
    VZ_ASSERT(y.has_value(), "");
    // The shape is checked three times with separate messages: on the input, after row filtering
    // and after preprocessing.
    check_shape(X, kNoRows1, kNoColumns1);
    auto [kept, new_trg] = filter_and_encode(X, *y, true);
    framekit::Frame features = preprocess(kept).first;
    check_shape(features, kNoRows3, kNoColumns3);
    framekit::Frame new_X = pipe_->fit_transform(features, new_trg, fit_params);
    VZ_ASSERT(new_X.ncols() >= 1, kNoFeatures);
    // new_trg is matched to the features by position alone, so a union that changed the row count
    // would pair rows with the wrong targets.
    VZ_ASSERT(
        new_X.nrows() == features.nrows(),
        pyformat(kDroppedRows, static_cast<int64_t>(features.nrows()), static_cast<int64_t>(new_X.nrows())));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    system::printusage(core::Value(pyformat(kEndWrapperFit, secs)));
    result = {std::move(new_X), std::move(new_trg)};
  });
  return result;
}

// Unlike fit_transform, this makes no shape checks and produces no features; the encoded target is
// used for the union's fit and then discarded.
PipelineWrapper& PipelineWrapper::fit(const framekit::Frame& X, const framekit::Column& y,
                                      const FitParams& fit_params) {
  reseed();
  auto [kept, new_trg] = filter_and_encode(X, y, false);
  pipe_->fit(preprocess(kept).first, new_trg, fit_params);
  return *this;
}

framekit::Column PipelineWrapper::target_inverse_transform(const framekit::Column& y) const {
  // With any class count other than 1 the values come back as they are, not decoded to labels.
  if (num_classes_ != 1) return y;
  if (!target_transformer_) throw AttributeError(std::string(kNoInverseTransform));
  return target_transformer_->inverse_transform(y);
}


// Mirrors preprocess followed by the union's transform. The preprocessing step must be written
// first because the union's steps read the columns it puts into the working copy.
vexo::VexoFrame PipelineWrapper::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  reseed();
  vexo::VexoFrame in = iframe;
  if (preprocessing_) {
    const vexo::VexoFrame p = preprocessing_->write_to_vexo(vexo, in);
    const std::vector<std::string> outputs = preprocessing_->output_feature_names();
    for (std::size_t i = 0; i < outputs.size(); ++i) in.set_column(outputs[i], p.get_column(i));
  }
  vexo::VexoFrame out;
  out.cbind(pipe_->write_to_vexo(vexo, in));
  return out;
}

}  // namespace vennelcore::transformers
