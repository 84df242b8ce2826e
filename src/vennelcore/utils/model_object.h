#pragma once
// What modelkit needs to know of a stored model: the one question it asks
// (can the model give per-feature prediction contributions?) and the release
// of its native memory. The model base class of the models module derives
// from it, so every fitted model or ensemble is saved and loaded as a
// `std::shared_ptr<ModelObject>`:
//
//   struct XGBoostModel : ModelObject {
//     bool has_pred_contribs() const override { return true; }
//     template <class A> void serialize(A& ar, std::uint32_t) {
//       ar(cereal::base_class<ModelObject>(this), ...);
//     }
//   };
//   VZ_REGISTER_TYPE(vennelcore::models::XGBoostModel, "XGBoostModel")

#include <cstdint>

namespace vennelcore::utils {

class ModelObject {
 public:
  virtual ~ModelObject() = default;

  // True when the model can return per-feature prediction contributions
  // (XGBoost and LightGBM models; an ensemble only when all its base models
  // can). A question about the model, never a computation.
  virtual bool has_pred_contribs() const = 0;

  // Frees what the model holds outside the object (native boosters,
  // tensors). Called once the model has been saved and is no longer needed;
  // the object must stay destructible afterwards.
  virtual void finalize() {}

  // The base holds no fields; derived classes name it with
  // cereal::base_class so that files keep one layout for every model.
  template <class Archive>
  void serialize(Archive&, std::uint32_t) {}
};

}  // namespace vennelcore::utils
