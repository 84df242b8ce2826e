#pragma once
// GPU facts from the vendor's command-line tool, taken once at start-up:
// the number of GPUs it lists (passed through the visible-device check),
// the architecture, and the frame-buffer memory summed over the GPUs. A
// missing tool or unreadable output gives 0 GPUs, "unknown", zero memory.
// Each command has a time limit.

#include <cstdint>
#include <string>
#include <utility>

#include "vennelcore/gpu/backend.h"

namespace vennelcore::gpu {

// Lines of `nvidia-smi -L` output without "Failed to initialize NVML".
int count_smi_gpu_lines(const std::string& list_output);
// (total, used, free) bytes from `nvidia-smi -q`: for each "FB Memory Usage"
// line and the three after it, the third word of a "Total" / "Used" / "Free"
// line in MiB. A line that does not parse ends the scan with the sums so far.
GpuMemory parse_fb_memory(const std::string& query_output);
// The lines of `nvidia-smi -q` output that the memory sums read: each
// "FB Memory Usage" line and the three after it.
std::string fb_memory_blocks(const std::string& query_output);

// How many of `listed` GPUs this process may use (CUDA_VISIBLE_DEVICES), and
// which.
std::pair<int, std::vector<int>> cuda_vis_check(int listed);

int get_ngpus_vis();
std::string get_arch();
GpuMemory get_mem_gpus();

// The backend of this host: NVML when the library loads, else none.
std::shared_ptr<const GpuBackend> detect_gpu_backend();
// Once per process, after the settings are loaded: when detection found no
// usable NVML library, one debug line saying why (the host has no GPUs for
// the engine). Later calls, and calls after NVML loaded, write nothing.
void log_gpu_backend_choice();
// The GPU count and memory fixed at start-up: from the tool for NVML, from
// the backend itself for the others (no command runs without GPUs).
int startup_ngpus_vis(const GpuBackend& backend);
GpuMemory startup_gpu_memory(const GpuBackend& backend);

}  // namespace vennelcore::gpu
