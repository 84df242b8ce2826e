// The "lightgbm" family at start-up: its factory in the model catalogue,
// its worker tasks (the fit from hand-off files, the worker prediction),
// and the saved form of the model.
#include <cstdint>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace {

// 2: the model's `id` after the fields of format 1.
constexpr std::uint32_t kLightGBMModelFormat = 2;

// args: (the model, cleared for the hand-over); kwargs: the paths and the fit's keywords.
Value fit_task(const pools::TaskCall& call) {
  const std::shared_ptr<LightGBMModel> m = call.args.at(0).as_object<LightGBMModel>();
  ValueMap kw = call.kwargs.as_dict();
  BoosterFitInputs in = take_fit_paths(kw, lgb_messages::kFitTaskPaths);
  m->fit_lgb_from_dt_or_paths(std::move(in), std::move(kw));
  return Value();
}

constexpr pools::TaskEntry kLightgbmTasks[] = {
    VZ_TASK("LightGBMModel.fit_lgb_from_dt_or_paths", fit_task),
};

}  // namespace

template <class Archive>
void LightGBMModel::save(Archive& ar) const {
  ar(cereal::base_class<MainModel>(this));
  const std::uint32_t format = kLightGBMModelFormat;
  ar(format, lightgbm_params, tmp_dir, silent, eval_metric, early_stopping_rounds, optimal_n_estimators, id);
}

template <class Archive>
void LightGBMModel::load(Archive& ar) {
  ar(cereal::base_class<MainModel>(this));
  std::uint32_t format = 0;
  ar(format);
  if (format == 0 || format > kLightGBMModelFormat)
    throw ValueError("stored LightGBMModel has format " + std::to_string(format) +
                     ", which this build cannot read");
  ar(lightgbm_params, tmp_dir, silent, eval_metric, early_stopping_rounds, optimal_n_estimators);
  if (format >= 2) ar(id);
}

template void LightGBMModel::save(cereal::PortableBinaryOutputArchive&) const;
template void LightGBMModel::load(cereal::PortableBinaryInputArchive&);

void register_lightgbm_model() {
  set_model_factory("LightGBMModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                        const std::optional<std::string>& unfitted_pipeline_path,
                                        Names transformed_features, const ValueMap& kwargs) {
    return std::unique_ptr<MainModel>(std::make_unique<LightGBMModel>(
        std::move(context), unfitted_pipeline_path, std::move(transformed_features), kwargs));
  });
  pools::register_tasks(kLightgbmTasks);
  register_lightgbm_predict_ops();
  // The family's booster is linked in: a CPU build is always there.
  LibraryFlags flags = library_flags();
  flags.have_lightgbm = true;
  flags.have_gpu_lightgbm = false;
  set_library_flags(flags);
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::LightGBMModel, "LightGBMModel")
