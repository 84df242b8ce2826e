#pragma once
// Fake GPUs for a models test: the JSON back-end, the visible count start-up
// would have found and GPU usage tables of their own, for the life of the
// object; the previous state comes back when it ends.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "models_test_util.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/gpu/backend.h"
#include "vennelcore/gpu/fake_backend.h"
#include "vennelcore/gpu/tables.h"

namespace vennelcore::models::testing {

// `n` fake GPUs of compute capability `major`.0 for the life of the object:
// the back-end, the visible count start-up would have found, and usage
// tables of their own.
class FakeGpus {
 public:
  explicit FakeGpus(int n, int major = 7) : old_load_(config::load_time()), old_backend_(gpu::gpu_backend()) {
    dir_ = scratch_dir() / ("gpus_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    const auto file = dir_ / "fake_gpus.json";
    std::ofstream out(file);
    out << "{\"gpus\": [";
    for (int i = 0; i < n; ++i)
      out << (i ? ", " : "")
          << "{\"name\": \"T\", \"memory_total\": 17179869184, \"memory_used\": 0, \"capability\": [" << major
          << ", 0]}";
    out << "]}";
    out.close();
    gpu::set_gpu_backend(std::make_shared<gpu::FakeGpuBackend>(file));
    config::LoadTimeSnapshot snap = old_load_;
    snap.ngpus_vis = n;
    snap.gpu_usage_file = (dir_ / "gpu.usage.lock").string();
    snap.gpu_past_usage_file = (dir_ / "gpu.past_usage.lock").string();
    snap.lock_file = (dir_ / "gpu.lock").string();
    config::set_load_time(snap);
  }
  ~FakeGpus() {
    config::set_load_time(old_load_);
    gpu::set_gpu_backend(old_backend_);
  }
  // Slots of the usage table that name this process.
  int held_here() const {
    int held = 0;
    if (!std::filesystem::exists(config::load_time().gpu_usage_file)) return 0;
    for (const auto& e : gpu::load_usage_table(config::load_time().gpu_usage_file))
      if (e && e->pid == ::getpid()) ++held;
    return held;
  }

 private:
  config::LoadTimeSnapshot old_load_;
  std::shared_ptr<const gpu::GpuBackend> old_backend_;
  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

}  // namespace vennelcore::models::testing
