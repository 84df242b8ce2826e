#include "vennelcore/models/base/gpu_allocator.h"

#include <memory>
#include <optional>
#include <string>

#include "vennelcore/gpu/acquire.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

namespace {

class TableSlots final : public GpuSlots {
 public:
  explicit TableSlots(const gpu::AcquireOptions& options) : slots_(options) {}
  // The lowest GPU id held (a window that wraps round takes its first slot
  // above the others); in the no-GPU case the first GPU id of the
  // experiment, 0 when it has no GPU. Nothing held at all: GPU 0.
  std::int64_t first_gpu_id() const override {
    return slots_.gpu_id_list().empty() ? 0 : slots_.start_id();
  }
  void release() override { slots_.delete_(); }

 private:
  gpu::AcquireGPUs slots_;
};

}  // namespace

void install_gpu_allocator() {
  set_acquire_gpus_hook([](std::int64_t n_gpus, const std::optional<std::string>& experiment_id,
                           const std::optional<utils::DataShape>& train_shape,
                           const std::optional<utils::DataShape>& valid_shape) -> std::unique_ptr<GpuSlots> {
    return std::make_unique<TableSlots>(gpu::AcquireOptions{.n_gpu = static_cast<int>(n_gpus),
                                                            .experiment_id = experiment_id,
                                                            .train_shape = train_shape,
                                                            .valid_shape = valid_shape});
  });
}

}  // namespace vennelcore::models
