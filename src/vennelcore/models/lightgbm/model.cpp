/*
 * Keeps the engine's parameter map and the LightGBM record derived from it in step, loads the
 * library and turns stored bytes back into a usable estimator. Construction transcribes params
 * into lightgbm_params and the fields beside it, and a device switch repeats that transcription.
 * get_model_instance builds an unfitted estimator from the record and writes its report back, so
 * it needs a successful transcription first. Once there are fitted bytes, get_lgb_model restores
 * the estimator and pipeline on demand, and calc_imp turns per-column gains into the importance
 * table.
 */
#include "vennelcore/models/lightgbm/model.h"

#include <unistd.h>

#include <algorithm>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/lightgbm/full_params.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::models {

namespace fk = framekit;

LightGBMModel::LightGBMModel(std::shared_ptr<system::RundriverRuntimeContext> ctx,
                             const std::optional<std::string>& unfitted_pipeline_path, Names transformed,
                             const ValueMap& kwargs)
    : MainModel(std::move(ctx), unfitted_pipeline_path, std::move(transformed), kwargs),
      id("LGBM_" + logging::uuid4_text().substr(0, 5)) {
  // The base has checked and completed the caller's parameters (gpu_id
  // included) before the family's name is written into them.
  params.set("booster", "lightgbm");
  transcribe_params();
  // A pid other than the context's means this object is being built in another process, which
  // loads the library whatever xgb_in_subprocess says. In the context's own process the load
  // happens here only when that setting is off.
  const bool other_process = context->pid != ::getpid();
  if ((other_process || !config::config().get("xgb_in_subprocess").truthy()) &&
      !pools::lightgbm_already_imported())
    load_library_here();
}

void LightGBMModel::load_library_here() {
  pools::mark_import_xgboost_or_lightgbm();
  const std::string title = system::get_proctitle();
  // The title is saved before the suffix is added, so the suffix shows only during the load and
  // the same text can be put back afterwards.
  system::set_proctitle(title + lgb_messages::kImportTitleSuffix);
  (void)utils::gbmloader();
  // The booster runtime is linked in: using it here is what loading means.
  pools::note_library_loaded(pools::BoostingLibrary::lightgbm);
  system::set_proctitle(title);
  pools::postmark_import_xgboost_or_lightgbm();
  VZ_ASSERT(pools::lightgbm_already_imported(), lgb_messages::kNeedLightgbmImported);
}

void LightGBMModel::apply(LgbTranscription t) {
  lightgbm_params = std::move(t.lightgbm_params);
  labels = std::move(t.labels);
  num_classes = std::move(t.num_classes);
  tmp_dir = std::move(t.tmp_dir);
  output_features_to_drop_more = std::move(t.output_features_to_drop_more);
  silent = t.silent;
  eval_metric = std::move(t.eval_metric);
  early_stopping_rounds = std::move(t.early_stopping_rounds);
}

void LightGBMModel::transcribe_params(Value* given) {
  Value& target = given ? *given : params;
  // No record until a transcription has made one.
  lightgbm_params = Value();
  // The transcription is evaluated before apply runs, so if it throws, the other fields keep their
  // earlier values while lightgbm_params is already null.
  apply(transcribe_lightgbm_params(target, lightgbm_transcribe_settings()));
}

void LightGBMModel::get_model_fullparams() {
  // A null num_classes counts as 1, the regressor. A record that is not a dict, such as the null
  // left by a failed transcription, raises TypeError.
  lightgbm_params = lightgbm_full_params(num_classes.is_null() ? 1 : num_classes.as_int(), lightgbm_params);
}

std::shared_ptr<LgbLibraryModel> LightGBMModel::get_model_instance() {
  const utils::LoaderFlags& f = utils::gbmloader();
  logging::print_debug(pyformat(lgb_messages::kBuildFlags, Value(f.got_cpu), Value(f.got_gpu)));
  auto est =
      std::make_shared<LgbLibraryModel>(lightgbm_params, num_classes.is_null() ? 1 : num_classes.as_int());
  // The report is written over the record's entries: a key in both takes the report's value, and a
  // key only in the record stays.
  Value merged = Value::dict(lightgbm_params.as_dict());
  const Value report = est->get_params();
  for (const auto& [k, v] : report.as_dict()) merged.set(k, v);
  lightgbm_params = merged;
  const Value leaves = lightgbm_params.get("num_leaves");
  // A negative leaf count becomes 0 and others pass unchanged: -1 gives 0, 31 gives 31.
  params.set("max_leaves", py_less(leaves, Value(0)) ? Value(0) : leaves);
  return est;
}

// --- devices ---------------------------------------------------------------

void LightGBMModel::switch_to_cpu(Value& map) {
  // Step by step: a failing transcription leaves the model and the given
  // map asking for no GPU, and the slots held.
  n_gpus = 0;
  map.set("n_gpus", 0);
  transcribe_params(&map);
  params.set("n_gpus", 0);
  // Transcribed after the caller's map, so the fields that remain are those derived from the
  // model's own params.
  transcribe_params();
  free_gpu();
}

void LightGBMModel::switch_to_gpu(Value& map) {
  if (!lightgbm_transcribe_settings().have_gpu_lightgbm) return;
  const Value b = map.get("booster");
  // The count is asked for the booster named in the caller's map, not in params; a value that is
  // not a string is passed on as no name.
  n_gpus = get_num_gpus_per_model(b.is_string() ? std::optional<std::string>(b.as_string()) : std::nullopt);
  map.set("n_gpus", n_gpus);
  transcribe_params(&map);
  params.set("n_gpus", n_gpus);
  transcribe_params();
}

// --- model access ------------------------------------------------------------

std::shared_ptr<LibraryModel> LightGBMModel::model_from_bytes(const std::string& bytes) const {
  return LgbLibraryModel::from_bytes(bytes);
}

std::shared_ptr<LgbLibraryModel> LightGBMModel::get_lgb_model() {
  if (!model) {
    did_get_model = true;
    if (!model_bytes) throw AssertionError(lgb_messages::kNoModelBytes);
    (void)utils::gbmloader();
    model = model_from_bytes(*model_bytes);
  }
  // Tested apart from the model, so a model already in memory still gets its pipeline; without
  // fitted bytes the pipeline stays null.
  if (!pipeline && fitted_pipeline_bytes) pipeline = load_pipeline(*fitted_pipeline_bytes);
  auto l = std::dynamic_pointer_cast<LgbLibraryModel>(model);
  if (!l) throw TypeError(class_name() + " holds a library model that is not a lightgbm estimator");
  return l;
}

bool LightGBMModel::work_in_process() const {
  return booster_work_in_process(*this);
}

// --- importance --------------------------------------------------------------

void LightGBMModel::calc_imp() {
  if (!lightgbm_feature_importances) return;
  // Missing names count as an empty list, which passes the length check only when there are no
  // gains either.
  const std::vector<std::string> names = feature_names_fitted.value_or(std::vector<std::string>{});
  if (names.size() != lightgbm_feature_importances->size())
    throw ValueError(pyformat("Length of values (%d) does not match length of index (%d)",
                              Value(static_cast<std::int64_t>(lightgbm_feature_importances->size())),
                              Value(static_cast<std::int64_t>(names.size()))));
  RawImportance t;
  // Names and gains are paired by position, which is why their lengths must agree; the rows keep
  // the order of the names and are not sorted by gain here.
  for (std::size_t i = 0; i < names.size(); ++i)
    t.rows.push_back({.fi = names[i], .fi_depth = 0, .gain = (*lightgbm_feature_importances)[i]});
  feature_importances =
      Value(std::static_pointer_cast<core::ValueObject>(std::make_shared<RawImportanceObject>(std::move(t))));
}

}  // namespace vennelcore::models
