#pragma once
// The seam to the GPUs of the host. The engine asks a backend rather than a
// vendor tool, so hosts without GPUs (and tests) need nothing installed: the
// null backend reports none. NVML (loaded on demand, gpu/nvml.h) and a fake
// backend read from a JSON file (gpu/fake_backend.h, tests only) plug in here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::gpu {

struct GpuMemory {
  std::int64_t total = 0;  // bytes, summed over the GPUs
  std::int64_t used = 0;
  std::int64_t free = 0;
};

// One process that holds a context on a GPU.
struct GpuProcess {
  long pid = 0;
  std::int64_t memory = 0;  // bytes
  double usage = 0;         // percent of the GPU
};

struct GpuDevice {
  int id = 0;
  std::string name{};
  std::int64_t memory_total = 0;  // bytes
  std::int64_t memory_used = 0;
  double utilization = 0;  // percent
  int capability_major = 0;
  int capability_minor = 0;
  bool persistence = true;
  std::vector<GpuProcess> processes{};
};

// Which facts a query asks for; the layout of the answer follows the flags
// (see `GpuBackend::get_gpu_info_c`).
struct GpuQueryFlags {
  bool return_memory = false;
  bool return_name = false;
  bool return_usage = false;
  bool return_free_memory = false;
  bool return_capability = false;
  bool return_memory_by_pid = false;
  bool return_usage_by_pid = false;
  bool verbose = false;
};

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  // Name for messages ("none", "nvml", "fake").
  virtual std::string name() const = 0;
  // GPUs visible to this process, given the number the vendor tool lists.
  virtual int visible_count() const = 0;
  // The live facts of every GPU; throws when the GPUs cannot be asked.
  virtual std::vector<GpuDevice> devices() const = 0;
  // Whether a query may leave state behind in the asking process (a vendor
  // library's context), so that the engine asks in a short-lived child.
  virtual bool query_in_child() const { return false; }
  // Frame-buffer memory of all visible GPUs.
  GpuMemory memory() const;

  // The library answer: a list whose element 0 is the GPU count, followed by
  // one list per requested fact, one entry per GPU, in this order:
  //   memory (+ name (+ usage)) | memory + free memory | capability majors +
  //   minors | process counts + pid rows + memory rows | process counts + pid
  //   rows + usage rows; `verbose` alone: one text line per GPU.
  // Throws what asking the GPUs throws.
  Value get_gpu_info_c(const GpuQueryFlags& flags) const;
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
