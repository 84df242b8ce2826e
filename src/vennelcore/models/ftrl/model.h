#pragma once
// FTRLModel: the engine's model of the family "ftrl", on framekit's Ftrl
// learner, trained and used in the calling process. It never takes a GPU,
// offers neither contributions nor margins and is not exported to the
// scoring pipeline.

#include <optional>
#include <string>

#include <cereal/types/base_class.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>

#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::models {

class FTRLModel : public MainModel {
 public:
  // "n_gpus" becomes 0 and "booster" "ftrl", whatever `kwargs` say.
  FTRLModel(std::shared_ptr<system::RundriverRuntimeContext> context,
            const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
            Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

  std::string class_name() const override { return "FTRLModel"; }
  bool is_vaz_model() const override { return true; }

  // Always NotImplementedError.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  // Adds "booster" "ftrl" when missing, then cleans the map up for its family.
  void check_consistency();

  // The prediction hook: the learner's output through the base's fix-up
  // (class labels for a class request, the target transform's inverse for
  // a regression).
  framekit::NdArray predict_internal_booster(const framekit::Frame& X, bool proba, ValueMap kwargs) override;
  // The importance table from the live learner, scaled so that the largest
  // is 1 (all zero when the learner gives no importance at all).
  void calc_imp();

  // The directory of the debug reproducers: the context's working directory.
  std::optional<std::string> tmp_dir;

  template <class Archive>
  void save(Archive& ar) const {
    ar(cereal::base_class<MainModel>(this));
    const std::uint32_t format = 1;
    ar(format, tmp_dir);
  }
  template <class Archive>
  void load(Archive& ar);

 protected:
  FTRLModel() = default;
  friend class cereal::access;

  void _fit(const framekit::Frame& X, const framekit::NdArray& y, const FitArgs& args,
            ValueMap& kwargs) override;
  std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const override;
};

// The importance table of fitted features and their learner importances:
// each divided by the largest, or all 0 when none is above 0; ValueError
// when the counts differ.
RawImportance ftrl_importance_table(const std::vector<std::string>& names, const std::vector<double>& gains);

// The catalogue factory of FTRLModel. Every program calls it once at start-up.
void register_ftrl_model();

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::FTRLModel, cereal::specialization::member_load_save);
