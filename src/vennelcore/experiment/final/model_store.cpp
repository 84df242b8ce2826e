/*
 * Turns a model into a dict of plain values and back, and keeps that dict in a compressed object
 * file. Saving and loading first copy the installed hooks under a mutex; a hook that is set does
 * the whole job, otherwise model_record feeds the object writer and the object reader feeds
 * model_from_record. The small helper pairs map absent optionals to null and back. The two record
 * functions must name the same keys, because reading looks up each key without a default.
 */
#include "vennelcore/experiment/final/model_store.h"

#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::experiment {

namespace {

// Written into each record and compared before any other key is read. A changed tag makes files
// stored earlier unreadable.
constexpr std::string_view kRecordKind = "vennel_model_record";

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so static initialisation order in other sources does not matter.
std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
ModelFileHooks& hooks() {
  static ModelFileHooks h;
  return h;
}

// An absent list becomes null and an empty one an empty list, so names_of can give back the same
// distinction.
Value names_value(const models::Names& n) {
  if (!n) return Value();
  Value::List l;
  for (const auto& s : *n) l.emplace_back(s);
  return Value::list(std::move(l));
}
models::Names names_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& s : v.as_sequence()) out.push_back(s.as_string());
  return out;
}
// The vector turns into a present optional here, so the result is a list even when there are no
// names.
Value texts_value(const std::vector<std::string>& v) {
  return names_value(v);
}
Value bytes_value(const std::optional<std::string>& b) {
  return b ? Value::bytes(*b) : Value();
}
std::optional<std::string> bytes_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_bytes();
}
Value int_value(const std::optional<std::int64_t>& i) {
  return i ? Value(*i) : Value();
}
std::optional<std::int64_t> int_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_int();
}

// A family's stored importance table travels as plain rows.
Value importance_value(const Value& v) {
  // Values that are no object, or objects of another type, are copied as they stand; importance_of
  // lets them through unchanged.
  if (!v.is_object()) return v.deep_copy();
  const auto raw = v.as_object<models::RawImportanceObject>();
  if (!raw) return v.deep_copy();
  Value::List rows;
  // Each row is feature, depth, gain and unnormalised gain, with null for an absent last one.
  // importance_of reads them by position, so order and length belong to the format.
  for (const auto& r : raw->table.rows)
    rows.push_back(Value::tuple({Value(r.fi), Value(r.fi_depth), Value(r.gain),
                                 r.unnormalized_gain ? Value(*r.unnormalized_gain) : Value()}));
  return Value::dict({{Value("raw_importance"), Value::list(std::move(rows))}});
}

Value importance_of(const Value& v) {
  if (!v.is_dict()) return v;
  const Value* rows = v.as_dict().find(Value("raw_importance"));
  if (!rows) return v;
  models::RawImportance t;
  for (const auto& r : rows->as_sequence()) {
    const auto& f = r.as_sequence();
    t.rows.push_back(
        {.fi = f.at(0).as_string(),
         .fi_depth = f.at(1).as_int(),
         .gain = f.at(2).as_double(),
         .unnormalized_gain = f.at(3).is_null() ? std::nullopt : std::optional(f.at(3).as_double())});
  }
  return Value(
      std::static_pointer_cast<ValueObject>(std::make_shared<models::RawImportanceObject>(std::move(t))));
}

}  // namespace

Value model_record(models::MainModel& m) {
  // The library model goes as its bytes, a live one serialised afresh; the
  // model itself is left as it is.
  const std::optional<std::string> library_bytes =
      m.model ? std::optional(m.model->to_bytes()) : m.model_bytes;
  // Parameters, labels, dtypes, feature descriptions and scaler go in as deep copies, so later
  // changes to the model do not reach the record.
  ValueMap r;
  r.set("kind", std::string(kRecordKind));
  r.set("class_name", m.class_name());
  r.set("params", m.params.deep_copy());
  // Null when the model has neither a live library model nor stored bytes.
  r.set("model_bytes", bytes_value(library_bytes));
  r.set("unfitted_pipeline_bytes", bytes_value(m.unfitted_pipeline_bytes));
  r.set("fitted_pipeline_bytes", bytes_value(m.fitted_pipeline_bytes));
  r.set("fitted", m.fitted);
  r.set("feature_names_fitted", names_value(m.feature_names_fitted));
  r.set("pipe_original_features", names_value(m.pipe_original_features));
  r.set("transformed_features", names_value(m.transformed_features));
  r.set("orig_cols", names_value(m.orig_cols));
  r.set("actual_orig_cols", names_value(m.actual_orig_cols));
  r.set("full_feature_desc", m.full_feature_desc.deep_copy());
  r.set("best_ntree_limit", int_value(m.best_ntree_limit));
  r.set("best_iterations", int_value(m.best_iterations));
  r.set("num_classes", m.num_classes);
  r.set("labels", m.labels.deep_copy());
  r.set("dtypes", m.dtypes.deep_copy());
  r.set("feature_importances", importance_value(m.feature_importances));
  r.set("scaler", m.scaler.deep_copy());
  r.set("output_features_to_drop_more", texts_value(m.output_features_to_drop_more));
  r.set("random_state", m.random_state);
  r.set("eval_set_used_during_fit", m.eval_set_used_during_fit);
  r.set("uuid", m.uuid);
  return Value::dict(std::move(r));
}

// Checks the tag, then the class, and makes a new model of that class before laying the recorded
// state over it. The source text serves the error messages alone, and the context is the caller's
// because the record has none.
std::shared_ptr<models::MainModel> model_from_record(
    const Value& record, const std::string& what, std::shared_ptr<system::RundriverRuntimeContext> context) {
  if (!record.is_dict() || record.as_dict().find(Value("kind")) == nullptr ||
      record.as_dict().at(Value("kind")) != Value(std::string(kRecordKind)))
    throw ValueError(pyformat(final_msg::kNotAModelFile, Value(what)));
  const ValueMap& r = record.as_dict();
  const std::string cls = r.at(Value("class_name")).as_string();
  if (models::find_model_class(cls) == nullptr)
    throw ValueError(pyformat(final_msg::kUnknownModelClass, Value(what), Value(cls)));
  const Value params = r.at(Value("params")).deep_copy();
  // Null parameters reach the constructor as an empty map, while the line below puts the recorded
  // null back into the model.
  std::shared_ptr<models::MainModel> m = models::make_model(
      cls, std::move(context), std::nullopt, std::nullopt, params.is_dict() ? params.as_dict() : ValueMap{});
  m->params = params;
  // The library model returns as bytes; this function does not build a live one from them.
  m->model_bytes = bytes_of(r.at(Value("model_bytes")));
  m->unfitted_pipeline_bytes = bytes_of(r.at(Value("unfitted_pipeline_bytes")));
  m->fitted_pipeline_bytes = bytes_of(r.at(Value("fitted_pipeline_bytes")));
  m->fitted = r.at(Value("fitted")).as_bool();
  m->feature_names_fitted = names_of(r.at(Value("feature_names_fitted")));
  m->pipe_original_features = names_of(r.at(Value("pipe_original_features")));
  m->transformed_features = names_of(r.at(Value("transformed_features")));
  m->orig_cols = names_of(r.at(Value("orig_cols")));
  m->actual_orig_cols = names_of(r.at(Value("actual_orig_cols")));
  m->full_feature_desc = r.at(Value("full_feature_desc"));
  m->best_ntree_limit = int_of(r.at(Value("best_ntree_limit")));
  m->best_iterations = int_of(r.at(Value("best_iterations")));
  m->num_classes = r.at(Value("num_classes"));
  m->labels = r.at(Value("labels"));
  m->dtypes = r.at(Value("dtypes"));
  m->feature_importances = importance_of(r.at(Value("feature_importances")));
  m->scaler = r.at(Value("scaler"));
  // Cleared first, so a null in the record leaves the list empty whatever the constructor put
  // there.
  m->output_features_to_drop_more.clear();
  if (const auto n = names_of(r.at(Value("output_features_to_drop_more"))))
    m->output_features_to_drop_more = *n;
  m->random_state = r.at(Value("random_state"));
  m->eval_set_used_during_fit = r.at(Value("eval_set_used_during_fit")).as_bool();
  m->uuid = r.at(Value("uuid")).as_string();
  return m;
}

void set_model_file_hooks(ModelFileHooks h) {
  const std::lock_guard lock(hooks_mutex());
  hooks() = std::move(h);
}

void save_model_file(models::MainModel& model, const std::string& path) {
  // The hooks are copied under the lock and called after it is released. A long save then blocks
  // nobody, and a hook may install other hooks without a deadlock.
  ModelFileHooks h;
  {
    const std::lock_guard lock(hooks_mutex());
    h = hooks();
  }
  // Save and load fall back separately: with a save hook alone, its files would be read by the
  // record loader.
  if (h.save) return h.save(model, path);
  storage::save_obj_gz(model_record(model), path);
}

std::shared_ptr<models::MainModel> load_model_file(const std::string& path,
                                                   std::shared_ptr<system::RundriverRuntimeContext> context) {
  ModelFileHooks h;
  {
    const std::lock_guard lock(hooks_mutex());
    h = hooks();
  }
  if (h.load) return h.load(path, std::move(context));
  return model_from_record(storage::load_obj_gz<Value>(path), path, std::move(context));
}

}  // namespace vennelcore::experiment
