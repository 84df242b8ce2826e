#pragma once
// Checks of the NVIDIA side of the host before GPU work: the driver's tool,
// persistence mode, the OpenCL platform. A check that must stop the process
// writes its ERROR lines and throws ExitRequest(-1); with `fatal`, the GPU
// checks do so only while both GPU-count settings are not 0.

#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::host {

struct SmiStatus {
  bool got_nvidia_smi = false;
  bool mismatch = false;  // "Driver/library version mismatch": the host needs a restart
  std::string err;
};
// Runs nvidia-smi, for at most `time_limit` seconds: a wedged driver can
// leave the tool hanging, and the check must come back. ValueError for
// output that is not UTF-8.
SmiStatus nvidia_smi_working(const logging::LoggerArg& logger = nullptr, bool fatal = false,
                             bool print_out = true, double time_limit = 60);

// Persistence mode on every GPU an experiment may use (outside containers),
// asked in a one-task child.
void check_gpu_persistence(const logging::LoggerArg& logger = nullptr);
// The probe: true when a GPU lacks persistence mode. Throws when the GPUs
// cannot be asked.
bool check_gpu_persistence_subprocess();
Value check_gpu_persistence_task(const ValueMap& kwargs);

// clinfo must report exactly one OpenCL platform, NVIDIA CUDA (30 s limit).
void check_clinfo(const logging::LoggerArg& logger);

// ExitRequest(-1) when `fatal` and neither GPU-count setting is 0.
void exit_if_gpus_configured(bool fatal);

}  // namespace vennelcore::host
