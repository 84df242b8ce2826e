#pragma once
// The meta learners of a stacked ensemble: what the ensemble asks of the
// learner that blends its base models' outputs.
//
// Every call receives the base-prediction matrix: one row per data row and
// one group of w columns per base model, in the ensemble's base-model order
// (w is 1 for a regression and for two classes, K for K > 2 classes), so
// column j belongs to base model j / w and class position j % w. At fit time
// the rows hold out-of-fold predictions; at prediction time each entry is
// the mean over a base model's fold models.
//
// `fit` trains in place. `predict` gives values (regression) or class
// indices from 0 (classification), `predict_proba` class probabilities (one
// column, or one per class). A learner that can return per-feature
// contributions says so per operation; the ensemble refuses margins and
// contributions for the others. `blend_weights` gives one weight per base
// model once fitted, or none for a learner without weights (the ensemble
// then computes no importance).
//
// A learner is saved whole inside the ensemble's model file (cereal,
// registered under its class name); `clone_meta` gives an independent copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::ensemble {

struct MetaFitArgs {
  std::optional<framekit::NdArray> sample_weight{};
  logging::LoggerArg logger{};
  // The ensemble fit's further named options, passed on unchanged.
  ValueMap kwargs{};
};

struct MetaPredictArgs {
  // Only for a learner whose operation takes it (see below).
  bool pred_contribs = false;
  ValueMap kwargs{};
};

class MetaModel : public core::ValueObject {
 public:
  ~MetaModel() override = default;

  virtual std::string class_name() const { return "MetaModel"; }
  std::string type_name() const override { return class_name(); }
  std::string repr() const override { return "<" + class_name() + ">"; }

  virtual void fit(const framekit::NdArray& X, const framekit::NdArray& y, const MetaFitArgs& args) = 0;
  virtual framekit::NdArray predict(const framekit::NdArray& X, const MetaPredictArgs& args) const = 0;
  virtual framekit::NdArray predict_proba(const framekit::NdArray& X, const MetaPredictArgs& args) const = 0;

  // Whether `predict` / `predict_proba` take `pred_contribs`.
  virtual bool predict_takes_pred_contribs() const { return false; }
  virtual bool predict_proba_takes_pred_contribs() const { return false; }

  // One blend weight per base model, in base-model order; none when the
  // learner has no weights (or is not fitted).
  virtual std::optional<std::vector<double>> blend_weights() const { return std::nullopt; }

  // An independent copy: it shares no mutable state with this one.
  virtual std::shared_ptr<MetaModel> clone_meta() const = 0;
  std::shared_ptr<core::ValueObject> clone() const override { return clone_meta(); }

  template <class A>
  void serialize(A& /*ar*/, std::uint32_t /*version*/) {}
};

using MetaModelPtr = std::shared_ptr<MetaModel>;

}  // namespace vennelcore::ensemble
