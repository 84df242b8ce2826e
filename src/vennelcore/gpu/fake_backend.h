#pragma once
// GPUs described by a JSON file, for tests of inventory and of allocation
// across processes on hosts without GPUs. Never chosen by the engine on its
// own: a test (or a test's child process) sets it. The file is read again on
// every question, so a test can change the GPUs under a running process.
//
//   {"visible": 4,                          optional; default: the GPU count
//    "fail": {"query": "text",              every query raises RuntimeError(text)
//             "visible_check": "text"},     visible_count raises it
//    "gpus": [{"name": "Tesla V100", "memory_total": 17179869184,
//              "memory_used": 0, "utilization": 0, "capability": [7, 0],
//              "persistence": true,
//              "processes": [{"pid": 4711, "memory": 1048576, "usage": 10}]}]}

#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/gpu/backend.h"

namespace vennelcore::gpu {

class FakeGpuBackend final : public GpuBackend {
 public:
  explicit FakeGpuBackend(std::filesystem::path file) : file_(std::move(file)) {}
  std::string name() const override { return "fake"; }
  int visible_count() const override;
  std::vector<GpuDevice> devices() const override;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace vennelcore::gpu
