/*
 * Holds one process-wide pair of callables that scoring goes through, and turns what a fold fit
 * yields into Value form and back. The setter fills gaps from the defaults, so the stored pair is
 * complete and callers use it without a check. The converters come in pairs that must agree on
 * layout: a writer's tuple positions are the reader's indexes. Arrays travel flat, so a matrix's
 * shape has to be kept beside its values.
 */
#include "vennelcore/evolution/scoring/seams.h"

#include <cmath>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/union/files.h"
#include "vennelcore/models/training/fit_predict_imp.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::evolution {

using core::Value;
using framekit::NdArray;

namespace {

FoldFitResult default_fit_predict(FoldFitInput& in) {
  models::FitPredictImpResult r = models::fit_predict_imp(in.context, in.params, in.train, in.valid,
                                                          in.target, in.weight_column, in.labels, in.kwargs);
  FoldFitResult out;
  // A fit without predictions leaves the result's default array in place.
  if (r.preds) out.preds = std::move(*r.preds);
  out.importance = std::move(r.imp_features);
  out.n_estimators = r.return_ntrees;
  out.output_features_to_drop_more = std::move(r.model_output_features_to_drop_more);
  return out;
}

// Local statics are built on first use, so a call made during another file's static initialisation
// still finds the lock and the hooks ready.
std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
ScoringHooks& hooks_store() {
  static ScoringHooks h = default_scoring_hooks();
  return h;
}

}  // namespace

ScoringHooks default_scoring_hooks() {
  return {.fit_predict = default_fit_predict,
          .target_class_name = [](const transformers::TargetStep&) { return std::string(); }};
}

const ScoringHooks& scoring_hooks() {
  std::lock_guard lock(hooks_mutex());
  return hooks_store();
}

void set_scoring_hooks(ScoringHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  ScoringHooks d = default_scoring_hooks();
  // An empty member takes the default, not the callable installed earlier: installing only
  // fit_predict puts target_class_name back to the default.
  if (!hooks.fit_predict) hooks.fit_predict = d.fit_predict;
  if (!hooks.target_class_name) hooks.target_class_name = d.target_class_name;
  hooks_store() = std::move(hooks);
}

std::string target_transformer_name(const Individual& ind) {
  if (!ind.target_transformer) return "None";
  const std::string name = scoring_hooks().target_class_name(*ind.target_transformer);
  // The default hook returns an empty name, so under it the name comes from the stored object's
  // type.
  return name.empty() ? storage::object_type_name(ind.target_transformer) : name;
}

namespace {

// entries_of reads these four fields by position, so both must change together.
Value entries_value(const std::vector<models::ImpEntry>& entries) {
  Value out = Value::list();
  for (const auto& e : entries) out.append(Value::tuple({e.name, e.depth, e.gain, e.unnormalized_gain}));
  return out;
}

std::vector<models::ImpEntry> entries_of(const Value& v) {
  std::vector<models::ImpEntry> out;
  for (const Value& e : v.as_sequence())
    out.push_back({.name = e.at(0).as_string(),
                   .depth = e.at(1).as_int(),
                   .gain = e.at(2).as_double(),
                   .unnormalized_gain = e.at(3).as_double()});
  return out;
}

}  // namespace

Value importance_to_value(const std::optional<models::FullImportance>& imp) {
  if (!imp) return Value::none();
  return Value::tuple({entries_value(imp->short_list), entries_value(imp->long_list)});
}

std::optional<models::FullImportance> importance_from_value(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return models::FullImportance{.short_list = entries_of(v.at(0)), .long_list = entries_of(v.at(1))};
}

framekit::NdArray column_array(const framekit::Column& c) {
  return framekit::column_to_ndarray(c);
}

framekit::Column array_column(const framekit::NdArray& a) {
  return framekit::to_frame(a.ravel()).column(0);
}

Value array_to_value(const NdArray& a) {
  Value out = Value::list();
  if (a.dtype() == framekit::DType::str) {
    for (size_t i = 0; i < a.size(); ++i) {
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
  // One text item makes the whole array text, where nulls stay missing. Otherwise nulls become
  // NaN: [1, null] gives 1.0 and NaN. An empty list, or one of nulls alone, gives a numeric array.
  for (const Value& x : items) text = text || x.is_string();
  if (text) {
    NdArray::StrVec s;
    for (const Value& x : items)
      s.push_back(x.is_null() ? std::nullopt : std::optional<std::string>(x.as_string()));
    return NdArray::from_strings(std::move(s));
  }
  std::vector<double> d;
  d.reserve(items.size());
  for (const Value& x : items) d.push_back(x.is_null() ? NAN : x.as_double());
  return NdArray::from_vector(d);
}

}  // namespace vennelcore::evolution
