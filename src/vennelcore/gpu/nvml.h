#pragma once
// NVIDIA's management library, loaded with dlopen only when asked, so the
// engine runs (and builds) on hosts without it. Its queries leave a context
// in the asking process, so the engine asks in a one-task child.

#include <memory>

#include "vennelcore/gpu/backend.h"

namespace vennelcore::gpu {

// None when "libnvidia-ml.so.1" does not load or lacks an entry point.
std::shared_ptr<const GpuBackend> load_nvml_backend();

}  // namespace vennelcore::gpu
