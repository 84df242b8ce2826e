#include "lumex/explanation/explainer.h"

#include "lumex/messages.h"
#include "vennelcore/core/errors.h"

namespace lumex::explanation {

using vennelcore::ValueError;

Explainer::Explainer(std::string explainer_name, std::string explainer_type,
                     std::shared_ptr<InterpretableModel> interpretable_model) {
  if (explainer_name.empty()) throw ValueError(std::string(messages::kExplainerNameEmpty));
  explainer_name_ = std::move(explainer_name);
  if (explainer_type.empty()) throw ValueError(std::string(messages::kExplainerTypeEmpty));
  explainer_type_ = std::move(explainer_type);
  i_model_ = std::move(interpretable_model);
}

Value Explainer::attribute(std::string_view name) const {
  const Value* v = attributes_.find(std::string(name));
  return v ? *v : Value::none();
}

std::string Explainer::class_label(std::size_t c) {
  return std::string(LABEL_PREFIX_CLASS) + std::to_string(c);
}

void Explainer::set_params(const std::vector<std::string>& parameter_names, const Kwargs& kwargs) {
  for (const auto& [name, value] : kwargs) {
    bool listed = false;
    for (const auto& n : parameter_names) listed = listed || n == name;
    if (listed) set_param(name, value);
  }
}

void Explainer::set_param(const std::string& name, const Value& value) {
  attributes_.set(name, value);
}

PredictMethod Explainer::explainer_precondition(const PredictMethod& predict_method) const {
  if (predict_method) return predict_method;
  if (!i_model_ || !i_model_->predict_method) throw ValueError(std::string(messages::kPredictMethodMissing));
  return i_model_->predict_method;
}

}  // namespace lumex::explanation
