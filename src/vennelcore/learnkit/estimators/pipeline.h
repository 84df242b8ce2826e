#pragma once
// The toolkit's Pipeline: named steps, each fitted on the previous step's
// output and handing it its own; the last step gives predict_proba.
// Parameters of a step read and set as "step__param". Steps are shared
// pointers: a caller that keeps a step (the vectoriser, the model) sees the
// pipeline's fitted object.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/learnkit/estimators/estimator.h"

namespace vennelcore::learnkit {

using Step = std::pair<std::string, std::shared_ptr<Estimator>>;

class Pipeline : public Estimator {
 public:
  Pipeline() = default;
  explicit Pipeline(std::vector<Step> steps) : steps_(std::move(steps)) {}

  std::string_view class_name() const override { return "Pipeline"; }
  void fit(const Data& x, const std::vector<double>& y) override;
  Data fit_transform(const Data& x, const std::vector<double>& y) override;
  Data transform(const Data& x) const override;
  RowMatrix predict_proba(const Data& x) const override;

  // "step__param" for every parameter of every step, in step order.
  core::ValueMap get_params() const override;
  // ValueError naming an unknown step or a key without "__"; the step's own
  // error for a parameter it does not have.
  void set_params(const core::ValueMap& params) override;
  // Every step cloned.
  std::shared_ptr<Estimator> clone() const override;

  const std::vector<Step>& steps() const { return steps_; }
  const std::shared_ptr<Estimator>& step(const std::string& name) const;

 private:
  // The output of every step but the last.
  Data prefix_transform(const Data& x) const;

  std::vector<Step> steps_;
};

}  // namespace vennelcore::learnkit
