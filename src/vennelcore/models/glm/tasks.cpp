// The GLM family at start-up: its two classes in the model catalogue and
// the worker task behind the coefficients.
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/glm/booster_weights.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/glm/quick.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::models {

namespace {

// args: (model_path, weight_dest).
Value booster_weights_task(const pools::TaskCall& call) {
  // The order is fixed by position, so whoever submits the task must pass the model path first and
  // the destination second.
  subprocess_booster_weights(call.args.at(0).as_string(), call.args.at(1).as_string());
  return Value();
}

constexpr pools::TaskEntry kGlmTasks[] = {
    VZ_TASK(kBoosterWeightsTask, booster_weights_task),
};

}  // namespace

// Sets the factories under the two class names and registers the worker task; a model can be
// created by name through these factories only after this has run.
void register_glm_model() {
  set_model_factory("GLMModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                   const std::optional<std::string>& unfitted_pipeline_path,
                                   Names transformed_features, const ValueMap& kwargs) {
    // The lambda's return type is deduced, so the pointer to the base class is spelled out here;
    // otherwise it would return a GLMModel pointer.
    return std::unique_ptr<MainModel>(std::make_unique<GLMModel>(std::move(context), unfitted_pipeline_path,
                                                                 std::move(transformed_features), kwargs));
  });
  set_model_factory("GLMModelDefaultsQuick", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                                const std::optional<std::string>& unfitted_pipeline_path,
                                                Names transformed_features, const ValueMap& kwargs) {
    // kwargs is const, so the quick settings are taken from a copy. This must happen before the
    // model is made, because the constructor receives what is left in `rest` as its ordinary
    // entries.
    ValueMap rest = kwargs;
    const QuickDefaults quick = take_quick_defaults(rest);
    return std::unique_ptr<MainModel>(std::make_unique<GLMModelDefaultsQuick>(
        std::move(context), unfitted_pipeline_path, std::move(transformed_features), quick, rest));
  });
  pools::register_tasks(kGlmTasks);
}

}  // namespace vennelcore::models
