#pragma once
// The batch generator of the network models: rows cut into chunks of at
// most chunk_size x batch_size rows, served as an endless stream of batches
// (each pass in a fresh random chunk and row order when shuffling, drawn
// from the process-wide NumPy generator), standardised per chunk with the
// training statistics when asked, with targets encoded by the model's
// target encoder and optional per-row weights.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/networks/backend.h"
#include "vennelcore/models/networks/settings.h"

namespace vennelcore::models {

struct GeneratorChunk {
  std::int64_t min = 0;
  std::int64_t max = 0;  // inclusive
  std::vector<std::int64_t> indexes;
};

struct GeneratorOptions {
  std::int64_t batch_size = 32;
  bool shuffle = true;
  // Encodes the target of every batch; fitted on the target by every
  // generator that has one, in training mode or not (one shared by a fit's
  // training and validation generators is left fitted on the one built last).
  NetTarget* target_transformer = nullptr;
  std::int64_t chunk_size = 1000;
  bool normalize = true;
  bool is_train = true;
  std::optional<std::vector<double>> means{};
  std::optional<std::vector<double>> stds{};
  // Per-row weights of the loss (none: every row weighs 1).
  std::optional<std::vector<float>> weights{};
};

class TensorFlowDataGenerator {
 public:
  // Features from a frame (the target given apart, or as `y_name`, a
  // column of the frame) or a numeric array. ValueError for a batch size
  // or chunk size below 1 and for data without rows.
  TensorFlowDataGenerator(const framekit::Frame& X, std::optional<framekit::NdArray> y,
                          GeneratorOptions o = {});
  TensorFlowDataGenerator(const framekit::Frame& X, const std::string& y_name, GeneratorOptions o = {});
  TensorFlowDataGenerator(const framekit::NdArray& X, std::optional<framekit::NdArray> y,
                          GeneratorOptions o = {});

  class Stream;
  // A new stream; computes nothing until the first batch is asked for.
  std::unique_ptr<Stream> generate();

  // Rows, and feature columns (the target column excluded).
  std::pair<std::int64_t, std::int64_t> shape{0, 0};
  std::string datatype;
  bool no_target = true;
  std::optional<std::string> y_name;
  std::int64_t batch_size = 32;
  std::int64_t chunk_size = 1000;
  bool shuffle = true;
  bool is_train = true;
  bool normalize = true;
  NetTarget* target_transformer = nullptr;
  std::optional<std::vector<double>> means;
  std::optional<std::vector<double>> stds;
  std::vector<GeneratorChunk> chunks;
  std::vector<std::int64_t> chunk_order;

 private:
  void finish(GeneratorOptions& o);
  void exploration_order();
  // The chunk's feature rows (row-major floats) and its targets.
  void prepare(const GeneratorChunk& c, std::vector<float>& X, std::vector<double>& y,
               std::vector<float>& w) const;

  std::optional<framekit::Frame> frame_;
  std::vector<float> array_;  // "numpy" rows, row-major
  std::optional<std::vector<double>> y_;
  std::optional<std::vector<float>> weights_;
};

class TensorFlowDataGenerator::Stream final : public net::BatchStream {
 public:
  explicit Stream(TensorFlowDataGenerator& g) : g_(g) {}
  net::Batch next() override;

 private:
  TensorFlowDataGenerator& g_;
  std::size_t chunk_pos_ = 0;
  bool started_ = false;
  std::vector<float> X_;
  std::vector<double> y_;
  std::vector<float> w_;
  std::vector<std::vector<std::int64_t>> batches_;
  std::size_t batch_pos_ = 0;
  std::vector<float> bx_, by_, bw_;
};

}  // namespace vennelcore::models
