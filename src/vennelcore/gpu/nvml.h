#pragma once
// NVIDIA's management library, loaded with dlopen only when asked, so the
// engine runs (and builds) on hosts without it. Its queries leave a context
// in the asking process, so the engine asks in a one-task child.

#include <memory>
#include <string>

#include "vennelcore/gpu/backend.h"

namespace vennelcore::gpu {

inline constexpr const char* kNvmlLibrary = "libnvidia-ml.so.1";

struct NvmlLoad {
  std::shared_ptr<const GpuBackend> backend;  // none when the library is of no use
  std::string why{};                          // then: the loader's reason, or the missing entry point
};
// Loads `library` and binds its entry points. A library that does not load
// (no GPU driver on this host) or lacks an entry point gives no backend.
NvmlLoad try_load_nvml(const std::string& library = kNvmlLibrary);
std::shared_ptr<const GpuBackend> load_nvml_backend();

}  // namespace vennelcore::gpu
