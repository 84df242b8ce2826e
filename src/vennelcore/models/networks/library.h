#pragma once
// A trained network as the model base's library model: what rebuilds it
// (the graph's description and the weights in the stored layout, with the
// snapshot weight sets, the target encoder and the streaming statistics),
// and the live network built through the backend on first use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/networks/backend.h"
#include "vennelcore/models/networks/settings.h"

namespace vennelcore::models {

// Weight dictionaries as values: {layer name: [arrays]} with float32 NdArrays.
Value weight_dict_to_value(const net::WeightDict& d);
net::WeightDict weight_dict_from_value(const Value& v);

struct NetState {
  net::NetSpec spec;
  net::WeightDict weights;
  std::vector<net::WeightSet> model_weights;
  NetTarget target;
  bool has_target = false;
  std::optional<std::vector<double>> means{};
  std::optional<std::vector<double>> stds{};
  std::int64_t batch_size = 256;
  std::int64_t chunk_size = 1000;
  bool streaming = false;
};

class NetLibraryModel final : public LibraryModel {
 public:
  // A trained network and what rebuilds it.
  NetLibraryModel(NetState state, std::unique_ptr<net::Net> live);
  static std::shared_ptr<NetLibraryModel> from_bytes(const std::string& bytes);

  // The live network: built through the backend (and given its weights)
  // the first time it is needed in this process.
  net::Net& network();
  const NetState& state() const { return state_; }

  // The network's outputs (rows x outputs) for already-normalised features,
  // in row order; the mean over the snapshot weight sets when training kept
  // any, after which the network holds its own weights again (also when a
  // pass fails).
  framekit::NdArray outputs(const framekit::Frame& X);
  // Class positions, or regression values through the target encoder's inverse.
  framekit::NdArray predict(const framekit::Frame& X, const ValueMap& kwargs) override;
  bool has_predict_proba() const override { return true; }
  framekit::NdArray predict_proba(const framekit::Frame& X, const ValueMap& kwargs) override;
  // Regression column 0 through the target encoder's inverse; class
  // positions (first largest) unless `proba`.
  framekit::NdArray shape_outputs(const framekit::NdArray& out, bool proba) const;
  std::string to_bytes() const override;
  std::string name() const override { return "WnD"; }

 private:
  NetState state_;
  std::unique_ptr<net::Net> live_;
};

}  // namespace vennelcore::models
