/*
 * Turns one fold model's prediction into a block of fixed shape and sums it into the stitched
 * matrix. The call's keywords are first cut down to what the model class accepts, then the model
 * predicts, its raw output is checked and reshaped to rows x width, and the block is added into an
 * accumulator shared by all folds. Nothing here divides by the fold count; the accumulator holds
 * plain sums until the caller averages them.
 */
#include "vennelcore/ensemble/stack/fold_output.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/contribs.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

// Follows the registered base names upward from the class; an unregistered name or an empty base
// ends the walk with false.
bool is_xgboost_family(std::string_view name) {
  for (const models::ModelClassInfo* info = models::find_model_class(name); info != nullptr;
       info = info->base.empty() ? nullptr : models::find_model_class(info->base))
    if (info->name == "XGBoostModel") return true;
  return false;
}

namespace {

// Keywords that steer the task and never reach the model.
constexpr std::string_view kTaskOnlyKeys[] = {"X_path",        "model_paths",   "preds_paths", "num_classes",
                                              "output_margin", "pred_contribs", "max_workers", "model_type",
                                              "tmp_dir",       "experiment_id"};

}  // namespace

// Works on its own copy, so one keyword map can serve fold models of different families in turn.
// Values already present win over the defaults: an ntree_limit of 200 set for the fast
// approximation stays 200.
ValueMap fold_model_kwargs(ValueMap kw, std::string_view model_class) {
  for (const auto key : kTaskOnlyKeys) kw.erase(Value(std::string(key)));
  if (is_xgboost_family(model_class)) {
    if (!kw.contains(Value("ntree_limit"))) kw.set("ntree_limit", std::int64_t(0));
    if (!kw.contains(Value("approx_contribs"))) kw.set("approx_contribs", false);
  } else {
    kw.erase(Value("ntree_limit"));
    kw.erase(Value("approx_contribs"));
  }
  return kw;
}

fk::NdArray fold_model_output(models::MainModel& model, const fk::Frame& X, std::int64_t num_classes,
                              bool output_margin, bool pred_contribs, const ValueMap& kw) {
  return num_classes >= 2 ? model.predict_proba(X, output_margin, pred_contribs, kw)
                          : model.predict(X, output_margin, pred_contribs, kw);
}

std::vector<std::string> fold_model_features(const models::MainModel& model) {
  // A model fitted without a feature pipeline names its features only as
  // the booster saw them.
  return model.transformed_features ? *model.transformed_features
                                    : model.feature_names_fit().value_or(std::vector<std::string>{});
}

fk::NdArray to_block(fk::NdArray a, std::int64_t K, bool contribs, std::size_t R, std::int64_t W,
                     const std::vector<std::string>& all_features, const std::vector<std::string>& have) {
  if (a.rows() != R) throw AssertionError("");
  if (contribs) {
    a = models::fixup_pred_contribs(all_features, K, have, K == 2, a);
    const std::int64_t got = a.ndim() == 2 ? static_cast<std::int64_t>(a.cols()) : 1;
    if (got != W) throw AssertionError(pyformat(msg::kContribWidth, Value(W), Value(got)));
    return a.reshape({static_cast<long long>(R), W});
  }
  // Multiclass output must already have one column per class, since a reshape could hide a wrong
  // layout.
  if (K > 2) {
    if (a.ndim() != 2 || static_cast<std::int64_t>(a.cols()) != K) throw AssertionError("");
    return a;
  }
  // Binary output keeps only the second column, so R x 2 probabilities become R x 1;
  // one-dimensional output goes straight to the reshape below.
  if (K == 2 && a.ndim() == 2) {
    if (a.cols() < 2) throw IndexError(pyformat(msg::kBinaryColumns, Value(a.shape_str())));
    a = a.column(1);
  }
  if (a.ndim() == 2 && a.cols() != 1) throw ValueError(pyformat(msg::kBlockShape, Value(a.shape_str())));
  return a.reshape({static_cast<long long>(R), 1});
}

namespace {

template <class T>
void add_values(std::vector<double>& acc, std::span<const T> v, std::size_t R, std::size_t W,
                std::size_t offset, std::size_t stride) {
  for (std::size_t r = 0; r < R; ++r)
    for (std::size_t c = 0; c < W; ++c) acc[r * stride + offset + c] += static_cast<double>(v[r * W + c]);
}

}  // namespace

// The block must fit its slot in the row-major accumulator. With two base models of width 3 the
// stride is 6, and row 2, column 1 of the second model (offset 3) lands at 2 * 6 + 3 + 1 = 16.
void add_block(std::vector<double>& acc, const fk::NdArray& b, std::size_t offset, std::size_t stride) {
  const std::size_t R = b.rows(), W = b.cols();
  switch (b.dtype()) {
    case fk::DType::float32:
      add_values(acc, b.values<float>(), R, W, offset, stride);
      return;
    case fk::DType::float64:
      add_values(acc, b.values<double>(), R, W, offset, stride);
      return;
    // Other element types are read one by one through get, with the same indexing.
    default:
      for (std::size_t r = 0; r < R; ++r)
        for (std::size_t c = 0; c < W; ++c) acc[r * stride + offset + c] += b.get(r * W + c);
  }
}

}  // namespace vennelcore::ensemble
