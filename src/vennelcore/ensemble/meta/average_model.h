#pragma once
// The meta learner that blends by the unweighted mean, class by class: it
// learns nothing, and a fresh instance predicts as a fitted one.

#include <cstdint>
#include <memory>
#include <optional>

#include "vennelcore/ensemble/meta/model.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::ensemble {

class AverageModel : public MetaModel {
 public:
  AverageModel() = default;
  explicit AverageModel(std::shared_ptr<system::RundriverRuntimeContext> context,
                        std::optional<std::int64_t> num_classes = std::nullopt)
      : num_classes(num_classes), context(std::move(context)) {}

  std::string class_name() const override { return "AverageModel"; }

  // Does nothing.
  void fit(const framekit::NdArray& X, const framekit::NdArray& y,
           const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {}) override;
  // Regression: the row means. Two classes: the rounded mean probability
  // (halves to even), as int64. More: the index of the largest class mean
  // (the first on ties), as int64.
  framekit::NdArray predict(const framekit::NdArray& X, bool pred_contribs = false) const override;
  // Two classes: the row means (a flat vector). Otherwise n x K float64:
  // class c is the mean of the columns c, c + K, c + 2K, ... (K = 1 for a
  // regression). A ValueError without `num_classes`. Neither operation
  // gives contributions (`takes_pred_contribs` is false): the flag is ignored.
  framekit::NdArray predict_proba(const framekit::NdArray& X, bool pred_contribs = false) const override;

  std::shared_ptr<MetaModel> clone() const override;

  // One row sum and one division per class group ("AverageModel_%d", in
  // class order; one group for a regression, two classes or no class count):
  // the values of predict_proba.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    // The context belongs to the process that reads the model back.
    ar(cereal::base_class<MetaModel>(this), num_classes);
  }

  std::optional<std::int64_t> num_classes;
  std::shared_ptr<system::RundriverRuntimeContext> context;
};

}  // namespace vennelcore::ensemble
