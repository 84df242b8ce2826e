#pragma once
// The GPU allocator behind the models' slot seam: slots taken in the GPU
// usage tables of the data directory (AcquireGPUs), handed back by release.

namespace vennelcore::models {

// Installs the allocator as the acquire hook of every model; start-up calls it.
void install_gpu_allocator();

}  // namespace vennelcore::models
