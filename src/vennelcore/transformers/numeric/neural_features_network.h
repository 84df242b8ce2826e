#pragma once
// What the neural-network feature transformer needs of its network: built
// from the encoded inputs' sizes, trained from fresh weights on a training
// and a validation part (the best epoch's weights kept), the bottleneck's
// activations for encoded rows, and its stored form. The network library
// installs the factory at start-up; without it the class cannot fit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace vennelcore::transformers {

struct NeuralFeatureNetSettings {
  std::int64_t numeric = 0;               // standardised numeric inputs
  std::vector<std::int64_t> vocab_sizes;  // per categorical column: its categories + 1
  std::int64_t dims = 5;
  std::vector<std::int64_t> hidden;       // hidden layer widths, in order
  std::int64_t n_features = 1;
  std::int64_t classes = 1;
  std::int64_t seed = 42;
  // The network runs on one thread (a reproducible run whose networks may
  // not use every core).
  bool single_thread = false;
};

// Encoded rows: `rows` x numeric values and `rows` x categorical codes, row-major.
struct NeuralFeatureInputs {
  std::int64_t rows = 0;
  std::vector<float> numeric;
  std::vector<float> codes;
};

class NeuralFeatureNetwork {
 public:
  virtual ~NeuralFeatureNetwork() = default;
  // Targets row-major, `ycols` per row.
  virtual void fit(const NeuralFeatureInputs& train, const std::vector<float>& y_train,
                   const NeuralFeatureInputs& valid, const std::vector<float>& y_valid, std::int64_t ycols) = 0;
  // rows x n_features.
  virtual Eigen::MatrixXd features(const NeuralFeatureInputs& X) const = 0;
  virtual std::string save() const = 0;
};

struct NeuralFeatureLibrary {
  std::function<std::unique_ptr<NeuralFeatureNetwork>(const NeuralFeatureNetSettings&)> make;
  std::function<std::unique_ptr<NeuralFeatureNetwork>(const std::string& stored, bool single_thread)> load;
};

// Installed at start-up by the network family; cleared with an empty one.
void set_neural_feature_library(NeuralFeatureLibrary library);
std::shared_ptr<const NeuralFeatureLibrary> neural_feature_library();

}  // namespace vennelcore::transformers
