/*
 * Supplies the replaceable parts of population scoring and the helpers around target files. One
 * hook set per process sits behind a mutex and starts out with the defaults, which fit an XGBoost
 * model and give no parameters text. Naming a target file goes through the installed hooks, so
 * processes that share such files need the same hooks to arrive at the same names. The remaining
 * functions convert between arrays, frame columns and plain value lists.
 */
#include "vennelcore/evolution/scoring_seams.h"

#include <cmath>
#include <mutex>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/union_files.h"
#include "vennelcore/models/xgb_estimator.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::evolution {

using core::Value;
using framekit::NdArray;

namespace {

// Fits on the training part and predicts the validation part; the validation targets and weights
// do not influence the fit. More than one class selects the classifier and probabilities,
// otherwise the regressor and plain predictions.
FoldFitResult default_fit_predict(const FoldFitInput& in) {
  Value params = Value::dict({{"n_estimators", 20},
                              {"max_depth", 3},
                              {"learning_rate", 0.3},
                              {"random_state", in.seed},
                              {"n_jobs", 1},
                              // The library's "auto" picks the exact method on small data,
                              // which refuses the unlimited depth of lossguide trees.
                              {"tree_method", "hist"}});
  // Only the booster's own keys: the map also holds the engine's keys of
  // the model family.
  static const std::set<std::string> kXgbKeys{
      "n_estimators", "max_depth",  "learning_rate", "subsample",  "colsample_bytree", "min_child_weight",
      "reg_alpha",    "reg_lambda", "gamma",         "max_leaves", "grow_policy",      "booster"};
  // A listed key replaces its default, so a max_depth of 6 overrides the 3 above. The seed, thread
  // count and tree method are not on the list and stay as set here.
  if (in.params.is_dict())
    for (const auto& [k, v] : in.params.as_dict())
      if (k.is_string() && kXgbKeys.count(k.as_string())) params.set(k, v);
  const bool classification = in.num_classes > 1;
  models::XgbEstimator est =
      classification ? models::XgbEstimator::classifier(params) : models::XgbEstimator::regressor(params);
  const auto X = models::XgbMatrix::from_frame(in.train_X);
  models::XgbFitArgs fa;
  if (in.train_w) fa.sample_weight = *in.train_w;
  est.fit(X, in.train_y, fa);
  const auto V = models::XgbMatrix::from_frame(in.valid_X);
  FoldFitResult r;
  r.preds = classification ? est.predict_proba(V) : est.predict(V);
  r.importance = est.get_booster().get_score("gain");
  r.n_estimators = est.n_estimators();
  return r;
}

// A function-local static is built on first use, so the hooks also work when called during the
// static initialisation of another source file.
std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
// Callers must hold hooks_mutex while they reach for the store.
ScoringHooks& hooks_store() {
  static ScoringHooks h = default_scoring_hooks();
  return h;
}

}  // namespace

ScoringHooks default_scoring_hooks() {
  return {.fit_predict = default_fit_predict,
          .target_params_text = [](const transformers::TargetStep&) { return std::string(); }};
}

const ScoringHooks& scoring_hooks() {
  std::lock_guard lock(hooks_mutex());
  return hooks_store();
}

void set_scoring_hooks(ScoringHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  ScoringHooks d = default_scoring_hooks();
  // An empty std::function would throw when called, so a gap is filled with the default, not with
  // the hook installed before. A caller that wants to change one hook and keep the other must pass
  // both.
  if (!hooks.fit_predict) hooks.fit_predict = d.fit_predict;
  if (!hooks.target_params_text) hooks.target_params_text = d.target_params_text;
  hooks_store() = std::move(hooks);
}

std::string target_transformer_name(const Individual& ind) {
  if (!ind.target_transformer) return "None";
  const std::string name = storage::object_type_name(ind.target_transformer);
  const std::string params = scoring_hooks().target_params_text(*ind.target_transformer);
  // The first 12 of the digest's 32 hex digits are kept, so a class T with parameters gives T_ and
  // 12 digits, and without any just T.
  return params.empty() ? name : name + "_" + md5_hex(params).substr(0, 12);
}

framekit::NdArray column_array(const framekit::Column& c) {
  return framekit::column_to_ndarray(c);
}

framekit::Column array_column(const framekit::NdArray& a) {
  // The array is flattened first, so an n x 1 array also becomes a single column of n rows.
  return framekit::to_frame(a.ravel()).column(0);
}

Value array_to_value(const NdArray& a) {
  Value out = Value::list();
  if (a.dtype() == framekit::DType::str) {
    for (size_t i = 0; i < a.size(); ++i) {
      // A missing text becomes null, which value_to_array turns back into a missing text.
      auto s = a.str_at(i);
      out.append(s ? Value(std::string(*s)) : Value::none());
    }
    return out;
  }
  for (size_t i = 0; i < a.size(); ++i) out.append(a.get(i));
  return out;
}

NdArray value_to_array(const Value& v) {
  const auto& items = v.as_sequence();
  bool text = false;
  // One string makes the whole list text. An empty list or one of nulls alone holds no string and
  // takes the numeric path below.
  for (const Value& x : items) text = text || x.is_string();
  if (text) {
    NdArray::StrVec s;
    for (const Value& x : items)
      s.push_back(x.is_null() ? std::nullopt : std::optional<std::string>(x.as_string()));
    return NdArray::from_strings(std::move(s));
  }
  std::vector<double> d;
  d.reserve(items.size());
  // Numbers come back as doubles whatever their type was, with null as NaN.
  for (const Value& x : items) d.push_back(x.is_null() ? NAN : x.as_double());
  return NdArray::from_vector(d);
}

}  // namespace vennelcore::evolution
