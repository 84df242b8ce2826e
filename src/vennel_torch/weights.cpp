/*
 * Moves weights between a libtorch module and plain float arrays. Reading and writing walk the
 * same weight_tensors list, so index k names the same tensor both ways.
 */
#include "vennel_torch/weights.h"

#include <torch/torch.h>

#include <stdexcept>
#include <string>

namespace vennel_torch {

namespace net = vennelcore::models::net;

namespace {

std::vector<torch::Tensor> weight_tensors(const torch::nn::Module& m) {
  std::vector<torch::Tensor> out = m.parameters();
  // Integer buffers, such as batch normalisation's num_batches_tracked, are skipped and keep their
  // values on a write.
  for (const torch::Tensor& b : m.buffers())
    if (b.scalar_type() == torch::kFloat32) out.push_back(b);
  return out;
}

}  // namespace

net::WeightSet read_weights(const torch::nn::Module& m) {
  net::WeightSet out;
  for (const torch::Tensor& p : weight_tensors(m)) {
    // Packs strided views into row-major order, so the pointer range below is valid.
    const torch::Tensor c = p.detach().contiguous();
    net::Tensor t;
    t.shape.assign(c.sizes().begin(), c.sizes().end());
    t.data.assign(c.data_ptr<float>(), c.data_ptr<float>() + c.numel());
    out.push_back(std::move(t));
  }
  return out;
}

void write_weights(torch::nn::Module& m, const net::WeightSet& w) {
  const std::vector<torch::Tensor> tensors = weight_tensors(m);
  if (tensors.size() != w.size())
    throw std::invalid_argument("the weight set has " + std::to_string(w.size()) + " arrays for " +
                                std::to_string(tensors.size()) + " in the network");
  // Without this, autograd rejects in-place copies into leaf parameters that require gradients.
  torch::NoGradGuard guard;
  for (std::size_t k = 0; k < tensors.size(); ++k) {
    const std::vector<std::int64_t> shape(tensors[k].sizes().begin(), tensors[k].sizes().end());
    // {2,3} against {3,2} is refused although both hold six values.
    if (shape != w[k].shape) throw std::invalid_argument("weight array " + std::to_string(k) + " has another shape");
    torch::Tensor target = tensors[k];
    // from_blob borrows w's memory without copying; copy_ only reads it, and target shares the
    // module's storage.
    target.copy_(torch::from_blob(const_cast<float*>(w[k].data.data()), shape, torch::kFloat32));
  }
}

}  // namespace vennel_torch
