#pragma once
// The two classes of the boosted-tree family beside XGBoostModel itself:
// GBMModel, the same model under its own class name, and
// XGBoostModelDefaultsQuick, a model built from the quick defaults of the
// parameter policy for its class count and knobs.

#include <cstdint>
#include <optional>
#include <string>

#include <cereal/types/base_class.hpp>

#include "vennelcore/models/xgboost/model.h"

namespace vennelcore::models {

class GBMModel final : public XGBoostModel {
 public:
  using XGBoostModel::XGBoostModel;
  std::string class_name() const override { return "GBMModel"; }

  template <class Archive>
  void save(Archive& ar) const {
    ar(cereal::base_class<XGBoostModel>(this));
  }
  template <class Archive>
  void load(Archive& ar) {
    ar(cereal::base_class<XGBoostModel>(this));
  }

 private:
  GBMModel() = default;
  friend class cereal::access;
};

// The quick-defaults constructor's own parameters; the further keyword
// entries replace the defaults they name.
struct QuickDefaults {
  // Required: without it the constructor fails with a TypeError, since the
  // class count decides between the regression and the classification defaults.
  std::optional<std::int64_t> num_classes;
  std::optional<std::string> booster;
  std::int64_t seed = 1234;
  std::int64_t accuracy = 5, time_tolerance = 5, interpretability = 5;
};

// Takes the constructor parameters out of a keyword map (TypeError naming a
// parameter of the wrong kind); what is left are the model's parameters.
QuickDefaults take_quick_defaults(ValueMap& kwargs);
// The quick parameters of the policy for `quick` (TypeError without a class
// count), with the entries of `kwargs` in place of the ones they name, after
// the others.
ValueMap quick_defaults_params(const QuickDefaults& quick, const ValueMap& kwargs);

class XGBoostModelDefaultsQuick final : public XGBoostModel {
 public:
  XGBoostModelDefaultsQuick(std::shared_ptr<system::RundriverRuntimeContext> context,
                            const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
                            Names transformed_features = std::nullopt, const QuickDefaults& quick = {},
                            const ValueMap& kwargs = {});
  std::string class_name() const override { return "XGBoostModelDefaultsQuick"; }

  template <class Archive>
  void save(Archive& ar) const {
    ar(cereal::base_class<XGBoostModel>(this));
  }
  template <class Archive>
  void load(Archive& ar) {
    ar(cereal::base_class<XGBoostModel>(this));
  }

 private:
  XGBoostModelDefaultsQuick() = default;
  friend class cereal::access;
};

// The catalogue factories of the two classes.
void register_xgboost_variants();

}  // namespace vennelcore::models

// Both classes derive from core::ValueObject, whose empty non-member
// serialize (storage/value.h) argument-dependent lookup also finds for them
// wherever that header is seen; cereal then counts two ways to save each, and
// binds neither to any archive. Naming the member save and load, as
// XGBoostModel does, makes the binding the same in every translation unit.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::GBMModel, cereal::specialization::member_load_save);
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::XGBoostModelDefaultsQuick,
                                   cereal::specialization::member_load_save);
