/*
 * Chooses the GPU backend for this host and reads GPU count, memory and architecture by running
 * command-line tools and parsing their text. Detection tries NVML first and falls back to a null
 * backend, keeping the reason in a mutex-guarded note for log_gpu_backend_choice to report. The
 * start-up functions run the tool only for the NVML backend and ask other backends directly. A
 * tool run that gives nothing usable comes out as a zero count, zero sums or the word "unknown".
 */
#include "vennelcore/gpu/smi.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "vennelcore/gpu/messages.h"
#include "vennelcore/gpu/nvml.h"
#include "vennelcore/host/command.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::gpu {

namespace {
constexpr double kToolTimeout = 60;

// Why the last detection found no NVML, until it is logged.
struct DetectionNote {
  std::mutex mu;
  std::optional<std::string> why;
  bool logged = false;
};
DetectionNote& detection_note() {
  static DetectionNote n;
  return n;
}
}  // namespace

// Three lines of which one carries the NVML failure text count as 2, so the tool's own error
// message is not taken for a GPU.
int count_smi_gpu_lines(const std::string& out) {
  if (out.empty()) return 0;
  std::vector<std::string> lines = host::split_lines_keep(out);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // a final line break makes no line
  int n = 0;
  for (const auto& l : lines)
    if (l.find("Failed to initialize NVML") == std::string::npos) ++n;
  return n;
}

GpuMemory parse_fb_memory(const std::string& out) {
  GpuMemory m;
  const std::vector<std::string> lines = host::split_lines_keep(out);
  int after = -1;  // lines left of the current block
  for (const std::string& line : lines) {
    if (line.find("FB Memory Usage") != std::string::npos) {
      // The window is limited to three lines because the report has Total and Used lines under
      // other headings too, such as BAR1 memory.
      after = 3;
      continue;
    }
    if (after <= 0) continue;
    --after;
    const bool total = line.find("Total") != std::string::npos;
    const bool used = line.find("Used") != std::string::npos;
    const bool free = line.find("Free") != std::string::npos;
    if (!total && !used && !free) continue;
    std::istringstream words(line);
    std::string w1, w2, w3;
    // For "Total : 16384 MiB" the third word is "16384", which adds 16384 * 1048576 = 17179869184
    // bytes.
    words >> w1 >> w2 >> w3;
    std::int64_t mib = 0;
    std::size_t pos = 0;
    try {
      mib = std::stoll(w3, &pos);
    } catch (...) {
      return m;
    }
    // stoll stops at the first character that is no digit, so "12x" would pass as 12 without this
    // check; "N/A" has already thrown above.
    if (pos != w3.size()) return m;
    const std::int64_t bytes = mib * 1048576;
    if (total) m.total += bytes;
    if (used) m.used += bytes;
    if (free) m.free += bytes;
  }
  return m;
}

// With 4 GPUs listed, "0,2,7,1" gives {0, 2}: 7 is out of range and ends the scan before 1 is
// reached. An unset variable allows every listed GPU, while one set to nothing allows none.
std::pair<int, std::vector<int>> cuda_vis_check(int listed) {
  std::vector<int> which;
  const char* env = std::getenv("CUDA_VISIBLE_DEVICES");
  if (!env) {
    for (int i = 0; i < listed; ++i) which.push_back(i);
    return {listed, which};
  }
  std::istringstream in(env);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      std::size_t pos = 0;
      const int id = std::stoi(item, &pos);
      if (pos != item.size() || id < 0 || id >= listed) break;  // the runtime stops at the first bad entry
      which.push_back(id);
    } catch (...) {
      break;
    }
  }
  return {static_cast<int>(which.size()), which};
}

int get_ngpus_vis() {
  int count = 0;
  const host::ProgramRun r =
      host::run_program({"nvidia-smi", "-L"}, {.timeout = kToolTimeout, .capture_stderr = true});
  if (r.ok() && host::is_valid_utf8(r.out)) count = count_smi_gpu_lines(r.out);
  // After a failed run count is still 0, and the result is then 0 whatever the variable holds,
  // since no id is below 0.
  return cuda_vis_check(count).first;
}

std::string get_arch() {
  const host::ProgramRun r = host::run_program({"arch"}, {.timeout = kToolTimeout});
  if (!r.ok() || !host::is_valid_utf8(r.out)) return "unknown";
  const auto b = r.out.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  return r.out.substr(b, r.out.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

std::string fb_memory_blocks(const std::string& out) {
  std::string kept;
  int after = 0;  // lines of the current block still to keep
  for (const std::string& line : host::split_lines_keep(out)) {
    if (line.find("FB Memory Usage") != std::string::npos) {
      // A heading met inside a block starts the count again, as in parse_fb_memory, so both
      // functions agree on which lines belong to a block.
      after = 3;
    } else if (after > 0) {
      --after;
    } else {
      continue;
    }
    kept += line;
    kept += '\n';
  }
  return kept;
}

GpuMemory get_mem_gpus() {
  const host::ProgramRun r =
      host::run_program({"nvidia-smi", "-q"}, {.timeout = kToolTimeout, .capture_stderr = true});
  // Only the memory blocks of the report count, whatever status the tool
  // ended with: a report that lists some GPUs before it fails still sums
  // them. A tool that had to be stopped gives nothing.
  if (r.timed_out) return {};
  // The UTF-8 check sees only the kept lines, so odd bytes elsewhere in the report do not discard
  // the sums.
  const std::string blocks = fb_memory_blocks(r.out);
  if (!host::is_valid_utf8(blocks)) return {};
  return parse_fb_memory(blocks);
}

std::shared_ptr<const GpuBackend> detect_gpu_backend() {
  // The library is loaded before the mutex is taken, so a slow load does not hold up
  // log_gpu_backend_choice.
  NvmlLoad nvml = try_load_nvml();
  auto& note = detection_note();
  std::lock_guard lock(note.mu);
  if (nvml.backend) {
    note.why.reset();
    return nvml.backend;
  }
  note.why = std::move(nvml.why);
  return std::make_shared<NullGpuBackend>();
}

void log_gpu_backend_choice() {
  std::string why;
  {
    auto& note = detection_note();
    std::lock_guard lock(note.mu);
    // With no reason kept, logged stays false, so a later detection that fails can still be
    // reported.
    if (note.logged || !note.why) return;
    note.logged = true;
    why = *note.why;
  }
  logging::loggerdebug(nullptr, fmt::format(messages::kNoNvml, why));
}

int startup_ngpus_vis(const GpuBackend& backend) {
  if (backend.name() == "nvml") return get_ngpus_vis();
  return backend.visible_count();
}

GpuMemory startup_gpu_memory(const GpuBackend& backend) {
  if (backend.name() == "nvml") return get_mem_gpus();
  return backend.memory();
}

}  // namespace vennelcore::gpu
