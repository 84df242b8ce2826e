#pragma once
// The meta model of a stacked ensemble: what the ensemble asks of whatever
// blends its base models' predictions (the blenders, the average model).
//
// Every meta model receives the base-prediction matrix: one row per data row
// and one group of `pdim` columns per base model, the groups in the order of
// the ensemble's base models (column j belongs to base model j / pdim and to
// class position j % pdim). Position alone carries the meaning.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cereal/access.hpp>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::ensemble {

// One validation pair (matrix, targets). Meta models accept a validation
// list and never score on it.
struct EvalPair {
  framekit::NdArray X{};
  framekit::NdArray y{};
};

// The named options of a meta model's fit beyond X, y and the row weights.
struct MetaFitOptions {
  std::optional<std::vector<EvalPair>> eval_set{};
  std::optional<framekit::NdArray> sample_weight_eval_set{};
  logging::LoggerArg logger{};
};

// The scoring-pipeline export (write_to_vexo) reads the base-prediction
// columns in the same layout; a meta model without an export of its own
// keeps the base's, which refuses with NotImplementedError.
class MetaModel : public vexo::VexoExporter {
 public:
  virtual ~MetaModel() = default;

  // The class name the system gives the meta model ("LinearBlenderEx").
  virtual std::string class_name() const = 0;
  // A deep copy; the ensemble keeps its own copy of the meta model it is given.
  virtual std::shared_ptr<MetaModel> clone() const = 0;

  // Fits on the base-prediction matrix `X` (rows x n_models*pdim doubles),
  // the targets `y` (class indices 0..K-1 for classification) and optional
  // row weights. The fitted state stays in the object.
  virtual void fit(const framekit::NdArray& X, const framekit::NdArray& y,
                   const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {}) = 0;

  // Regression: one value per row. Two classes: the probability of class
  // index 1 per row (flat). K > 2 classes: rows x K in class-index order.
  // `pred_contribs` asks for blended per-feature contributions; only a meta
  // model whose `takes_pred_contribs()` is true is ever asked for them.
  virtual framekit::NdArray predict_proba(const framekit::NdArray& X, bool pred_contribs = false) const = 0;
  // Regression: as predict_proba. Classification: int64 class indices.
  virtual framekit::NdArray predict(const framekit::NdArray& X, bool pred_contribs = false) const = 0;
  virtual bool takes_pred_contribs() const { return false; }

  // One weight per base model after a fit, when the meta model has them
  // (the ensemble's importance weights its fold models by them).
  virtual std::optional<std::vector<double>> model_weights() const { return std::nullopt; }

  template <class Archive>
  void serialize(Archive&, std::uint32_t) {}
};

}  // namespace vennelcore::ensemble
