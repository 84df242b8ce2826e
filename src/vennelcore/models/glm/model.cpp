/*
 * Fits, reads back and stores a linear XGBoost model, leaving the search over penalties to
 * gblinear_fit_try. A fit passes through two nested retry layers: the outer may drop the custom
 * scorer, the inner may drop scaling, so one fit runs at most four path searches. The scaler that
 * the successful search returns is what linear_predict_inputs later needs to prepare features the
 * same way. Coefficients come from the booster's dump, either in this process or through a worker
 * and two temporary files.
 */
#include "vennelcore/models/glm/model.h"

#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/glm/booster_weights.h"
#include "vennelcore/models/glm/messages.h"
#include "vennelcore/models/glm/path.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/training/model_inputs.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

// Works on a copy, so the base constructor already sees the linear booster while the caller's map
// stays as it was.
ValueMap with_linear_booster(const ValueMap& kwargs) {
  ValueMap kw = kwargs;
  kw.set("booster", "gblinear");
  return kw;
}

double setting_number(std::string_view key, double fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_double() : fallback;
}

}  // namespace

// While the base constructor runs, a virtual call cannot reach this class's check_consistency, so
// the GLM check is made in this body.
GLMModel::GLMModel(std::shared_ptr<system::RundriverRuntimeContext> context,
                   const std::optional<std::string>& unfitted_pipeline_path, Names transformed_features,
                   const ValueMap& kwargs)
    : XGBoostModel(FamilyConstruction{}, std::move(context), unfitted_pipeline_path,
                   std::move(transformed_features), with_linear_booster(kwargs)) {
  check_consistency();
  load_library_where_allowed();
  params.set("booster", "gblinear");
}

void GLMModel::check_consistency() {
  params.set("booster", "gblinear");
  const Value gpus = params.get("n_gpus", Value(0));
  // The updater is overwritten at every check, so it follows a changed GPU count; a missing, null
  // or zero "n_gpus" gives "coord_descent". A tolerance already present is kept.
  params.set("updater", !gpus.is_null() && gpus.as_double() > 0 ? "gpu_coord_descent" : "coord_descent");
  if (!params.contains("tolerance")) params.set("tolerance", 0.01);
  check_path_params(params);
  XGBoostModel::check_consistency();
}

// The message tested is that of the inner layer's second attempt, since the first one's error is
// swallowed there. Any other error, or a second failure, reaches the caller.
std::int64_t GLMModel::gblinear_fit(XgbEstimator& est, Value& scaler, Value& fit_params,
                                    const LinearFitInputs& in) {
  for (int trial = 0;; ++trial) {
    try {
      return gblinear_fit_scaled_or_not(est, scaler, fit_params, in);
    } catch (const std::exception& e) {
      // Interruptions and exit requests are no std::exception: they pass.
      if (trial == 0 &&
          std::string_view(e.what()).find(glm_messages::kInputContainsNaN) != std::string_view::npos) {
        // This erases from the model's own parameters, not from `fit_params`, because the path
        // search looks the scorer up there. The next trial then ranks steps by the booster's
        // metric, and the key stays gone after the fit.
        params.erase("score_f_name");
        continue;
      }
      throw;
    }
  }
}

std::int64_t GLMModel::gblinear_fit_scaled_or_not(XgbEstimator& est, Value& scaler, const Value& fit_params,
                                                  const LinearFitInputs& in) {
  // Every attempt starts from the scaler the fit was given, never from one
  // a failed attempt made.
  const Value given = scaler;
  // False is a request, not a guarantee: the search still scales when the largest absolute cell is
  // above 1e12 or below 1e-12.
  for (const bool do_scaling : {true, false}) {
    try {
      PathResult r =
          run_path(est, fit_params, given, in,
                   PathOptions{.do_scaling = do_scaling, .do_warmstart = false, .upper_bound = 1e12});
      // Reached only on success, so a fit that fails twice leaves the caller's scaler untouched.
      scaler = r.scaler;
      return r.iterations;
    } catch (...) {
      // The first attempt's failure, whatever its kind (an interruption or
      // an exit request too), only sends the fit on to the second; a pending
      // interruption stays raised for the second attempt to meet.
      if (!do_scaling) throw;
    }
  }
  return 0;  // not reached: the second attempt returns or throws
}

PathResult GLMModel::run_path(XgbEstimator& est, const Value& fit_params, const Value& scaler,
                              const LinearFitInputs& in, const PathOptions& options) {
  return gblinear_fit_try(*this, est, fit_params, scaler, in, options);
}

// Without a stored scaler the features are imputed but not scaled. There is no evaluation set at
// prediction time, hence the nullopt.
fk::Frame GLMModel::linear_predict_inputs(const fk::Frame& X) const {
  const auto s = scaler_of(scaler);
  return data_impute(*this, X, s, static_cast<bool>(s), std::nullopt, scaler_fill(scaler)).X;
}

std::vector<double> GLMModel::coef_() {
  if (work_in_process()) return booster_weights(get_xgb_model()->estimator().get_booster());
  VZ_ASSERT(model_bytes.has_value(), "");
  const std::string model_path = handoff_path(*this, "modelcoef_");
  const std::string weight_dest = handoff_path(*this, "weightcoef_");
  // Both files are private to the owner. Each goes once the read has passed
  // it: a failed worker leaves the model file, an unreadable answer the
  // weight file.
  storage::save_obj(Value::bytes(*model_bytes), model_path);
  // The stall time grows in proportion to the data's cell count. With a shape of 1000 by 50, a
  // reference of 1000000 cells and a reference time of 60, it is 50000 / 1000000 * 60 = 3. The
  // casts come before the product, so large shapes cannot overflow an integer.
  const double stall = X_shape ? static_cast<double>(X_shape->first) * static_cast<double>(X_shape->second) /
                                     setting_number("stalled_time_nrowscols_ref", 1) *
                                     setting_number("stalled_time_ref", 60)
                               : setting_number("stalled_time_ref", 60);
  // The tuple follows the parameter order of subprocess_booster_weights: the model file first,
  // then the destination.
  pools::call_subprocess_onetask({.func = std::string(kBoosterWeightsTask),
                                  .args = Value::tuple({Value(model_path), Value(weight_dest)}),
                                  .kwargs = Value::dict(),
                                  .stalled_time_ref = stall});
  storage::remove(model_path);
  const Value stored = storage::load_obj<Value>(weight_dest);
  storage::remove(weight_dest);
  std::vector<double> out;
  for (const Value& w : stored.as_sequence()) out.push_back(w.as_double());
  return out;
}

namespace {
// load accepts formats from 1 up to this number, so it has to rise whenever the fields written by
// save change.
constexpr std::uint32_t kGLMModelFormat = 1;
}

template <class Archive>
void GLMModel::save(Archive& ar) const {
  ar(cereal::base_class<XGBoostModel>(this));
  const std::uint32_t format = kGLMModelFormat;
  // The archive is read back by position: load must take the base, the format and these fields in
  // the same order.
  ar(format, optimal_reg_alpha, optimal_reg_lambda, optimal_ilambda, coefs);
}

template <class Archive>
void GLMModel::load(Archive& ar) {
  ar(cereal::base_class<XGBoostModel>(this));
  std::uint32_t format = 0;
  ar(format);
  // Checked before the remaining fields are read, so a layout from a newer format is refused
  // rather than misread.
  if (format == 0 || format > kGLMModelFormat)
    throw ValueError(pyformat(glm_messages::kStoredFormat, Value(static_cast<std::int64_t>(format))));
  ar(optimal_reg_alpha, optimal_reg_lambda, optimal_ilambda, coefs);
}

// The template bodies live in this source file, so other sources can link only against the archive
// types instantiated here.
template void GLMModel::save(cereal::PortableBinaryOutputArchive&) const;
template void GLMModel::load(cereal::PortableBinaryInputArchive&);

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::GLMModel, "GLMModel")
