// GPU questions that need a child process run in a one-task worker; the
// pools' GPU counts and release reach the GPU module.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/backend.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/pools/hooks.h"

namespace vennelcore::pools::testing {
namespace {

class OneGpuAskedInAChild final : public gpu::GpuBackend {
 public:
  std::string name() const override { return "child-only"; }
  int visible_count() const override { return 1; }
  std::vector<gpu::GpuDevice> devices() const override { return {gpu::GpuDevice{.memory_total = 7}}; }
  bool query_in_child() const override { return true; }
};

TEST_F(PoolTest, AGpuQueryOfABackendThatNeedsAChildRunsInAWorker) {
  gpu::set_gpu_backend(std::make_shared<OneGpuAskedInAChild>());
  // In this process the answer would be [1, [7]]; the worker asks the host's
  // own GPUs (none here).
  EXPECT_EQ(core::py_repr(gpu::get_gpu_info_c_safe({.return_memory = true})), "[0, []]");
  gpu::set_gpu_backend(nullptr);
  EXPECT_EQ(gpu_hooks().get_num_gpus_per_experiment(), 0);
  gpu_hooks().release_gpus({.experiment_id = "e"});  // no GPU per model: nothing to do
}

}  // namespace
}  // namespace vennelcore::pools::testing
