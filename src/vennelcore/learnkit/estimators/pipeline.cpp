/*
 * Chains named estimators so that the output of one is the input of the next. fit runs
 * fit_transform on the steps before the last and fit on the last; transform and predict_proba send
 * data through the same leading steps with prefix_transform, then ask the last one. Parameter keys
 * are split at "__" to find the step they belong to.
 */
#include "vennelcore/learnkit/estimators/pipeline.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

void Pipeline::fit(const Data& x, const std::vector<double>& y) {
  // steps_.back() needs at least one step, hence this guard here and in the methods below that use
  // the last step.
  if (steps_.empty()) return;
  Data cur = x;
  for (std::size_t i = 0; i + 1 < steps_.size(); ++i) cur = steps_[i].second->fit_transform(cur, y);
  steps_.back().second->fit(cur, y);
}

Data Pipeline::fit_transform(const Data& x, const std::vector<double>& y) {
  Data cur = x;
  for (const Step& s : steps_) cur = s.second->fit_transform(cur, y);
  return cur;
}

Data Pipeline::prefix_transform(const Data& x) const {
  Data cur = x;
  // Comparing i + 1 avoids size() - 1, which would wrap round for an empty pipeline.
  for (std::size_t i = 0; i + 1 < steps_.size(); ++i) cur = steps_[i].second->transform(cur);
  return cur;
}

Data Pipeline::transform(const Data& x) const {
  if (steps_.empty()) return x;
  return steps_.back().second->transform(prefix_transform(x));
}

RowMatrix Pipeline::predict_proba(const Data& x) const {
  if (steps_.empty()) return Estimator::predict_proba(x);
  return steps_.back().second->predict_proba(prefix_transform(x));
}

const std::shared_ptr<Estimator>& Pipeline::step(const std::string& name) const {
  for (const Step& s : steps_)
    if (s.first == name) return s.second;
  throw ValueError(core::pyformat(messages::kUnknownStep, name));
}

core::ValueMap Pipeline::get_params() const {
  core::ValueMap out;
  for (const auto& [name, est] : steps_)
    for (const auto& [k, v] : est->get_params()) out.set(core::Value(name + "__" + k.as_string()), v);
  return out;
}

void Pipeline::set_params(const core::ValueMap& values) {
  // Grouped by step first, so that a bad key changes nothing.
  std::vector<core::ValueMap> per_step(steps_.size());
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    // The first "__" is the cut: "a__b__c" goes to step "a" as "b__c", so a nested pipeline can
    // split the rest itself.
    const std::size_t cut = key.find("__");
    if (cut == std::string::npos) params::unknown(k, class_name());
    const std::string name = key.substr(0, cut);
    std::size_t i = 0;
    while (i < steps_.size() && steps_[i].first != name) ++i;
    if (i == steps_.size()) throw ValueError(core::pyformat(messages::kUnknownStep, name));
    per_step[i].set(core::Value(key.substr(cut + 2)), v);
  }
  // Every group is tried on a clone before any real step changes, so an error in the last step
  // also leaves the first one untouched.
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (per_step[i].empty()) continue;
    std::shared_ptr<Estimator> trial = steps_[i].second->clone();
    trial->set_params(per_step[i]);  // refuses before the fitted step changes
  }
  for (std::size_t i = 0; i < steps_.size(); ++i)
    if (!per_step[i].empty()) steps_[i].second->set_params(per_step[i]);
}

std::shared_ptr<Estimator> Pipeline::clone() const {
  std::vector<Step> steps;
  // Copying the pointers instead would make both pipelines fit the same step objects.
  for (const auto& [name, est] : steps_) steps.emplace_back(name, est->clone());
  return std::make_shared<Pipeline>(std::move(steps));
}

}  // namespace vennelcore::learnkit
