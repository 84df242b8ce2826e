#pragma once
// The neural-network feature transformer's network on the network library:
// three epochs of batches of 128 shuffled rows (the process's NumPy
// generator, seeded with the network's seed) at the rates 0.001, 0.1 and
// 0.01, the weights of the epoch with the lowest validation loss (a tie
// goes to the later epoch), then the unseen value's embedding row zeroed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/models/networks/backend.h"
#include "vennelcore/transformers/numeric/neural_features_network.h"

namespace vennelcore::models {

// The rate of epoch x: the entry of the largest key not above x in
// {0: 0.001, 1: 0.1, 2: 0.01, 5: 0.001}; none for a negative x.
std::optional<double> neural_feature_rate(std::int64_t x);

using FeatureNetFactory = std::function<std::unique_ptr<net::FeatureNet>(const net::FeatureNetSpec&)>;

// The threads a feature network of `spec` runs on: one when
// `single_thread`; otherwise as many as a batch keeps busy, within the
// thread budget in force.
net::RuntimeConfig feature_network_runtime(const net::FeatureNetSpec& spec, bool single_thread);

class FeatureNetworkModel final : public transformers::NeuralFeatureNetwork {
 public:
  explicit FeatureNetworkModel(const transformers::NeuralFeatureNetSettings& s, FeatureNetFactory factory = {});
  void fit(const transformers::NeuralFeatureInputs& train, const std::vector<float>& y_train,
           const transformers::NeuralFeatureInputs& valid, const std::vector<float>& y_valid,
           std::int64_t ycols) override;
  Eigen::MatrixXd features(const transformers::NeuralFeatureInputs& X) const override;
  std::string save() const override;
  static std::unique_ptr<FeatureNetworkModel> load(const std::string& stored, bool single_thread = false,
                                                   FeatureNetFactory factory = {});
  bool single_thread() const { return single_thread_; }

  const std::vector<double>& val_loss() const { return val_loss_; }
  net::FeatureNet* network() const { return net_.get(); }

  static constexpr std::int64_t kEpochs = 3;
  static constexpr std::int64_t kBatchSize = 128;

 private:
  net::FeatureNetSpec spec_;
  bool single_thread_ = false;
  FeatureNetFactory factory_;
  std::unique_ptr<net::FeatureNet> net_;
  std::vector<double> val_loss_;
};

// The neural-network feature transformer's network library on these networks.
void register_neural_feature_networks();

}  // namespace vennelcore::models
