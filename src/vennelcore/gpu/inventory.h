#pragma once
// The host's GPUs as plain lists, for the log lines, the worker node's
// statistics, usage statistics and the acquisition's sharing rule. Every
// query but `return_gpu_info` answers a failure with the zero result:
// count 0, [0], [0] (and, with usage, one 0 per GPU of the experiment).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::gpu {

// A record of GPU facts for usage statistics.
struct GpuInfo {
  std::int64_t num_gpus = 0;
  std::int64_t gpu_memory_in_gb = 0;
  Value gpu_type;  // the first GPU's name, the integer 0 when none is known; none until filled
};

// [count, memory list, name list(, usage list)], the query run in a child
// when the backend needs one.
Value get_gpu_info_safe(bool return_memory = true, bool return_name = true, bool return_usage = false,
                        bool return_free_memory = false, bool server = false);
// The same asked in the calling process; silent on failure.
Value get_gpu_info_unsafe(bool return_memory = true, bool return_name = true, bool return_usage = false);
// Free memory of each GPU in bytes ([0] after a failure).
Value get_gpus_free_memory();
GpuInfo get_gpu_info_track();
// The library's default answer, each element logged at info through
// `logger`, asked while descriptors 1 and 2 are funnelled into files in
// `tmp_dir`: (the answer, what was written to standard output, what was
// written to standard error).
std::tuple<Value, std::string, std::string> return_gpu_info(const std::filesystem::path& tmp_dir,
                                                            const logging::LoggerArg& logger = nullptr);
int ngpus_vis_another();
std::int64_t totalmem_gpus_unsafe();

// The zero result for `return_usage`.
Value zero_gpu_info(bool return_usage);
// The inventory result from a library answer (throws when it is short).
Value inventory_from(const Value& library_result, bool return_usage);

}  // namespace vennelcore::gpu
