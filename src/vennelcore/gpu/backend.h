#pragma once
// The seam to the GPUs of the host. The engine asks a backend rather than a
// vendor tool, so hosts without GPUs (and tests) need nothing installed: the
// null backend reports none. A backend reading NVML, or a fake one for tests
// of allocation, plugs in here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vennelcore::gpu {

struct GpuMemory {
  std::int64_t total = 0;  // bytes, summed over the GPUs
  std::int64_t used = 0;
  std::int64_t free = 0;
};

struct GpuDevice {
  int id = 0;
  std::string name;
  std::int64_t memory_total = 0;  // bytes
  std::int64_t memory_used = 0;
};

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  // Name for messages ("none", "nvml", "fake").
  virtual std::string name() const = 0;
  // GPUs visible to this process.
  virtual int visible_count() const = 0;
  virtual std::vector<GpuDevice> devices() const = 0;
  // Frame-buffer memory of all visible GPUs.
  GpuMemory memory() const;
};

// No GPUs: the default.
class NullGpuBackend final : public GpuBackend {
 public:
  std::string name() const override { return "none"; }
  int visible_count() const override { return 0; }
  std::vector<GpuDevice> devices() const override { return {}; }
};

// The process-wide backend (the null backend until one is set).
std::shared_ptr<const GpuBackend> gpu_backend();
void set_gpu_backend(std::shared_ptr<const GpuBackend> backend);

}  // namespace vennelcore::gpu
