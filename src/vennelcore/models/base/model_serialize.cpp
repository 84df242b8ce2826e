// The saved form of the models: object files (save_obj / load_obj of a
// std::shared_ptr<MainModel>) and the hand-over of a model to a worker
// inside a task's arguments. Every field of the record is kept except what
// belongs to one process: the live library model and pipeline are saved as
// their bytes (and rebuilt on first use), the GPU slots and the task handle
// are not saved. Each class writes a format number first; fields are only
// ever appended, and a loader reads the fields its file's format has.

#include <cstdint>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace {

// A class's number goes up when fields are appended to its record; the two classes count
// separately, as each writes and checks its own.
constexpr std::uint32_t kMainModelFormat = 1;
constexpr std::uint32_t kXGBoostModelFormat = 1;

template <class Archive>
void check_format(std::uint32_t got, std::uint32_t newest, const char* cls) {
  // Formats start at 1, so 0 can never be a valid record. With newest at 1, a stored 2 is refused
  // before the fields behind it are read, because a binary archive cannot skip fields it does not
  // know.
  if (got == 0 || got > newest)
    throw ValueError(std::string("stored ") + cls + " has format " + std::to_string(got) +
                     ", which this build cannot read");
}

}  // namespace

std::string MainModel::repr() const {
  return "<vennelcore.models." + class_name() + " object>";
}

// The order of the ar calls is the file layout: the binary archive stores no field names, so load
// must read the same types in the same order. A field added here also belongs in load and, by
// hand, in saved_field_sizes.
template <class Archive>
void MainModel::save(Archive& ar) const {
  ar(cereal::base_class<core::ValueObject>(this));
  const std::uint32_t format = kMainModelFormat;
  ar(format);
  // The live objects go as their bytes when those are not kept already.
  std::optional<std::string> lib_bytes = model_bytes;
  // The bytes go into a local because save is const, so model_bytes stays unset in this object
  // afterwards. Kept bytes win over the live model; with neither, an empty optional is written,
  // and loading gives that back.
  if (!lib_bytes && model) lib_bytes = model->to_bytes();
  std::optional<std::string> pipe_bytes = fitted_pipeline_bytes;
  if (!pipe_bytes && pipeline) pipe_bytes = pipeline->to_bytes();
  // Unset predictions become a null Value, which load can tell from an array of zero rows, since
  // that is still a dict with a dtype and a shape.
  const Value saved_preds = preds ? ndarray_to_value(*preds) : Value();
  ar(experiment_id, context, params, verbose, best_ntree_limit, best_iterations, eval_set_used_during_fit);
  ar(feature_importances, scaler, uuid, orig_cols, dtypes, lib_bytes, fitted, feature_names_fitted, X_shape);
  ar(full_feature_desc, pipe_original_features, feature_names_tuple_file, unfitted_pipeline_bytes,
     pipe_bytes);
  ar(transformed_features, output_features_to_drop_more, pipe_time, pipe_fit_time, time_fit, time_predict);
  ar(n_gpus, num_classes, labels, random_state, reduce_features_if_should, actual_orig_cols, saved_preds);
}

namespace {

// Finds a size by really serializing the value into memory, so a call costs as much time and space
// as a save of that value. The count includes the one-byte endianness flag that a portable binary
// archive writes at its start.
template <class T>
std::size_t saved_length(const T& v) {
  std::ostringstream os;
  {
    // The inner scope ends the archive's life before the stream is read, as cereal promises
    // complete output only once an archive is destroyed.
    cereal::PortableBinaryOutputArchive ar(os);
    ar(v);
  }
  return os.str().size();
}

}  // namespace

// The object is written by its static type, MainModel, so fields that a derived class's save adds,
// such as learning_rate, are not in this number.
std::size_t MainModel::saved_size() const {
  return saved_length(*this);
}

// Measures the fields one at a time, choosing the library and pipeline bytes the way save does.
// The entries need not add up to saved_size: each carries its own archive flag byte, while the
// base class part and the format number are not listed.
std::vector<std::pair<std::string, std::size_t>> MainModel::saved_field_sizes() const {
  std::optional<std::string> lib_bytes = model_bytes;
  if (!lib_bytes && model) lib_bytes = model->to_bytes();
  std::optional<std::string> pipe_bytes = fitted_pipeline_bytes;
  if (!pipe_bytes && pipeline) pipe_bytes = pipeline->to_bytes();
  const Value saved_preds = preds ? ndarray_to_value(*preds) : Value();
  return {{"experiment_id", saved_length(experiment_id)},
          {"context", saved_length(context)},
          {"params", saved_length(params)},
          {"verbose", saved_length(verbose)},
          {"best_ntree_limit", saved_length(best_ntree_limit)},
          {"best_iterations", saved_length(best_iterations)},
          {"eval_set_used_during_fit", saved_length(eval_set_used_during_fit)},
          {"feature_importances", saved_length(feature_importances)},
          {"scaler", saved_length(scaler)},
          {"uuid", saved_length(uuid)},
          {"orig_cols", saved_length(orig_cols)},
          {"dtypes", saved_length(dtypes)},
          {"model_bytes", saved_length(lib_bytes)},
          {"fitted", saved_length(fitted)},
          {"feature_names_fitted", saved_length(feature_names_fitted)},
          {"X_shape", saved_length(X_shape)},
          {"full_feature_desc", saved_length(full_feature_desc)},
          {"pipe_original_features", saved_length(pipe_original_features)},
          {"feature_names_tuple_file", saved_length(feature_names_tuple_file)},
          {"unfitted_pipeline_bytes", saved_length(unfitted_pipeline_bytes)},
          {"fitted_pipeline_bytes", saved_length(pipe_bytes)},
          {"transformed_features", saved_length(transformed_features)},
          {"output_features_to_drop_more", saved_length(output_features_to_drop_more)},
          {"pipe_time", saved_length(pipe_time)},
          {"pipe_fit_time", saved_length(pipe_fit_time)},
          {"time_fit", saved_length(time_fit)},
          {"time_predict", saved_length(time_predict)},
          {"n_gpus", saved_length(n_gpus)},
          {"num_classes", saved_length(num_classes)},
          {"labels", saved_length(labels)},
          {"random_state", saved_length(random_state)},
          {"reduce_features_if_should", saved_length(reduce_features_if_should)},
          {"actual_orig_cols", saved_length(actual_orig_cols)},
          {"preds", saved_length(saved_preds)}};
}

// Reads what save wrote, field by field, straight into this object. A check that throws midway
// leaves the earlier fields already overwritten, so an object whose load failed must be dropped.
template <class Archive>
void MainModel::load(Archive& ar) {
  ar(cereal::base_class<core::ValueObject>(this));
  std::uint32_t format = 0;
  ar(format);
  check_format<Archive>(format, kMainModelFormat, "MainModel");
  Value saved_preds;
  ar(experiment_id, context, params, verbose, best_ntree_limit, best_iterations, eval_set_used_during_fit);
  // The bytes that save took from a live model arrive in model_bytes, so a model saved with only
  // the live object comes back with only its bytes. The pipeline goes the same way, into
  // fitted_pipeline_bytes.
  ar(feature_importances, scaler, uuid, orig_cols, dtypes, model_bytes, fitted, feature_names_fitted,
     X_shape);
  ar(full_feature_desc, pipe_original_features, feature_names_tuple_file, unfitted_pipeline_bytes,
     fitted_pipeline_bytes);
  ar(transformed_features, output_features_to_drop_more, pipe_time, pipe_fit_time, time_fit, time_predict);
  ar(n_gpus, num_classes, labels, random_state, reduce_features_if_should, actual_orig_cols, saved_preds);
  // A null leaves preds as it was, so loading relies on a newly built object in which it is unset.
  if (!saved_preds.is_null()) preds = ndarray_from_value(saved_preds);
  // An empty context is refused here rather than in save, which writes one without complaint.
  if (!context) throw ValueError("stored model has no run-time context");
  // No live object from before the load may stay beside the newly read bytes, so both pointers and
  // the flag go back to the state before a rebuild.
  model = nullptr;
  pipeline = nullptr;
  did_get_model = false;
}

// The base record comes first with its own format number, then this class's number and fields.
// MainModel can thus gain fields without a change to kXGBoostModelFormat.
template <class Archive>
void XGBoostModel::save(Archive& ar) const {
  ar(cereal::base_class<MainModel>(this));
  const std::uint32_t format = kXGBoostModelFormat;
  ar(format, learning_rate, optimal_n_estimators);
}

// An error in the base part, such as a missing context, throws before this class's format number
// is read.
template <class Archive>
void XGBoostModel::load(Archive& ar) {
  ar(cereal::base_class<MainModel>(this));
  std::uint32_t format = 0;
  ar(format);
  check_format<Archive>(format, kXGBoostModelFormat, "XGBoostModel");
  ar(learning_rate, optimal_n_estimators);
}

// The template bodies are defined in this source file, so other files can link only against the
// instantiations made here; another archive type needs its own lines.
template void MainModel::save(cereal::PortableBinaryOutputArchive&) const;
template void MainModel::load(cereal::PortableBinaryInputArchive&);
template void XGBoostModel::save(cereal::PortableBinaryOutputArchive&) const;
template void XGBoostModel::load(cereal::PortableBinaryInputArchive&);

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::MainModel, "MainModel")
VZ_REGISTER_TYPE(vennelcore::models::XGBoostModel, "XGBoostModel")
