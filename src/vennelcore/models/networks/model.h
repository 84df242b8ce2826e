#pragma once
// TensorFlowModel: the engine's dense wide-and-deep network model (the
// family "tensorflow"), trained by our own loop inside the `vennel_torch`
// library. Construction reads and checks every setting of the map, so a
// bad map fails before any fit; the fit prepares the inputs, configures the
// session, builds the batch generators, optionally searches a learning
// rate, trains under the chosen schedule and computes the importance; the
// prediction averages over the snapshot weight sets.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cereal/types/base_class.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/networks/backend.h"
#include "vennelcore/models/networks/generator.h"
#include "vennelcore/models/networks/settings.h"

namespace vennelcore::models {

class NetLibraryModel;

class TensorFlowModel : public MainModel {
 public:
  // "booster" becomes "tensorflow"; the tree keys leave the map. Needs a
  // class count ("num_classes" or "num_class") and "n_gpus".
  TensorFlowModel(std::shared_ptr<system::RundriverRuntimeContext> context,
                  const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
                  Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

  std::string class_name() const override { return "TensorFlowModel"; }
  bool is_vaz_model() const override { return true; }
  // Releases the GPU slots, drops the network and refuses.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  framekit::NdArray predict_internal_booster(const framekit::Frame& X, bool proba, ValueMap kwargs) override;

  // The session configuration of a fit: GPUs, threads and devices.
  void set_tf_config(const ValueMap& kwargs, const std::optional<utils::DataShape>& train_shape,
                     const std::optional<utils::DataShape>& valid_shape);
  // Trains `net` (search: one epoch under the range finder, returning its
  // proposal).
  std::optional<double> netfit(net::Net& net, TensorFlowDataGenerator& training,
                               TensorFlowDataGenerator* validation, bool search_lr);
  // The trained network's weights by layer name (empty before a fit).
  net::WeightDict weights_to_dict();

  NetSettings settings;
  std::string tf_id;
  // The constructor's "weights_dict", as {layer: [arrays]}; none without one.
  Value init_weights_dict;
  std::optional<net::RuntimeConfig> tf_config;
  std::int64_t threads = 1;
  NetTarget target_preproc;
  bool has_target_preproc = false;
  std::optional<std::vector<double>> means;
  std::optional<std::vector<double>> stds;
  std::int64_t M = 0;
  std::vector<net::WeightSet> model_weights;

  template <class Archive>
  void save(Archive& ar) const {
    ar(cereal::base_class<MainModel>(this));
    const std::uint32_t format = 1;
    ar(format, settings, tf_id, init_weights_dict, threads, target_preproc, has_target_preproc, means, stds, M);
  }
  template <class Archive>
  void load(Archive& ar);

 protected:
  TensorFlowModel() = default;
  friend class cereal::access;

  void _fit(const framekit::Frame& X, const framekit::NdArray& y, const FitArgs& args, ValueMap& kwargs) override;
  std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const override;

 private:
  std::unique_ptr<net::Net> build(std::int64_t input_size, const std::string& optimizer);
  std::shared_ptr<NetLibraryModel> net_model();
};

// The catalogue factory of TensorFlowModel. Every program calls it once at start-up.
void register_tensorflow_model();

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::TensorFlowModel, cereal::specialization::member_load_save);
