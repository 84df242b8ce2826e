// The "rulefit" family at start-up: its factory in the model catalogue and
// the saved form of the model.
#include <cstdint>

#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/rulefit/messages.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace {
// 2: the kept linear columns follow the rule mask.
constexpr std::uint32_t kRuleFitModelFormat = 3;
}  // namespace

template <class Archive>
void RuleFitModel::save(Archive& ar) const {
  // The base part is written first and carries no format number of this class; `load` has to start
  // with it too.
  ar(cereal::base_class<LightGBMModel>(this));
  const std::uint32_t format = kRuleFitModelFormat;
  // The working members of a fit, such as `ensemble` and `coef_`, are not written here. The fitted
  // record travels in `model_bytes` instead.
  ar(format, n_rules, alpha, sgd_learning_rate, sgd_learning_rate_schema, n_jobs, model_type, lin_standardise,
     intercept_, rule_mask, feature_mask, id);
}

template <class Archive>
void RuleFitModel::load(Archive& ar) {
  ar(cereal::base_class<LightGBMModel>(this));
  std::uint32_t format = 0;
  ar(format);
  // Refused before any further field is read, since the layout behind an unknown number cannot be
  // relied on.
  if (format == 0 || format > kRuleFitModelFormat)
    throw ValueError(pyformat(rulefit_messages::kStoredFormat, Value(std::int64_t{format})));
  ar(n_rules, alpha, sgd_learning_rate, sgd_learning_rate_schema, n_jobs, model_type, lin_standardise,
     intercept_, rule_mask);
  // Fields added later are read only where the stored format has them. A format 1 model keeps an
  // empty `feature_mask`, and formats 1 and 2 leave `id` at its default.
  if (format >= 2) ar(feature_mask);
  if (format >= 3) ar(id);
}

// The template bodies are in this source file while the header only declares them, so the two
// archive types are instantiated here for other files to link against.
template void RuleFitModel::save(cereal::PortableBinaryOutputArchive&) const;
template void RuleFitModel::load(cereal::PortableBinaryInputArchive&);

void register_rulefit_model() {
  // The factory passes ownership to the caller as a `MainModel` pointer.
  set_model_factory("RuleFitModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                       const std::optional<std::string>& unfitted_pipeline_path,
                                       Names transformed_features, const ValueMap& kwargs) {
    return std::unique_ptr<MainModel>(std::make_unique<RuleFitModel>(
        std::move(context), unfitted_pipeline_path, std::move(transformed_features), kwargs));
  });
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::RuleFitModel, "RuleFitModel")
