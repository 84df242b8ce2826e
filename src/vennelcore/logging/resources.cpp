#include "vennelcore/logging/resources.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/bytes2human.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::logging {

namespace {
std::mutex gpu_query_mu;
std::function<std::vector<double>()>& gpu_query() {
  static std::function<std::vector<double>()> q;
  return q;
}

int sockets_now() {
  int s = logging_settings()->cpu_sockets;
  return s > 0 ? s : system::procfs::cpu_sockets();
}
}  // namespace

void set_gpu_usage_query(std::function<std::vector<double>()> query) {
  std::lock_guard lock(gpu_query_mu);
  gpu_query() = std::move(query);
}

std::string percent_array_to_bars(const std::vector<double>& usage) {
  static constexpr const char* bars[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  std::string out;
  for (double x : usage) {
    const double pos = std::trunc(x / 100.0 * 8.0 + 0.5);
    if (std::isnan(pos)) throw ValueError("cannot convert float NaN to integer");
    if (pos > 8) throw IndexError("string index out of range");
    out += bars[pos < 0 ? 0 : static_cast<int>(pos)];
  }
  return out;
}

std::vector<double> group_cpu_means(const std::vector<double>& cpu, int sockets) {
  std::vector<double> means;
  const std::size_t n = cpu.size();
  if (n == 0) return means;
  std::size_t g = sockets <= 1 ? n : n / static_cast<std::size_t>(sockets);
  if (g == 0) g = 1;  // more sockets than CPUs: one CPU per run
  for (std::size_t start = 0; start < n; start += g) {
    std::size_t end = std::min(n, start + g);
    double sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += cpu[i];
    means.push_back(sum / static_cast<double>(end - start));
  }
  return means;
}

std::string log_format_string(bool gpu_info) {
  auto settings = logging_settings();
  int ngpus = gpu_info ? settings->ngpus_vis : 0;
  int sockets = settings->cpu_sockets > 0 ? settings->cpu_sockets : system::procfs::cpu_sockets();
  if (ngpus > 0)
    return fmt::format(
        "%(asctime)-15s C:%(cpu)-{}s G:%(gpu)-{}s D:%(disk)-5s M:%(memory)-5s %(pid)-5d %(levelname)-7s: %(message)s",
        sockets, ngpus);
  return fmt::format(
      "%(asctime)-15s C:%(cpu)-{}s D:%(disk)-5s M:%(memory)-5s %(pid)-5d %(levelname)-7s: %(message)s",
      sockets);
}

MemoryPIDLogger::Sources MemoryPIDLogger::live_sources() {
  Sources s;
  s.mem_available = [] { return system::procfs::mem_available(); };
  s.disk_free = [] {
    const auto settings = logging_settings();
    return system::procfs::disk_free_bytes(settings->disk_directory.empty() ? settings->data_directory
                                                                            : settings->disk_directory);
  };
  s.cpu_percent = [] { return system::procfs::cpu_percent_per_cpu(); };
  s.gpu_usage = []() -> std::vector<double> {
    std::function<std::vector<double>()> q;
    {
      std::lock_guard lock(gpu_query_mu);
      q = gpu_query();
    }
    if (!q) return {0.0};
    return q();
  };
  s.clock = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  s.cpu_sockets = sockets_now();
  return s;
}

MemoryPIDLogger::MemoryPIDLogger(bool gpu_info) : MemoryPIDLogger(gpu_info, live_sources()) {}

MemoryPIDLogger::MemoryPIDLogger(bool gpu_info, Sources sources)
    : gpu_info_(gpu_info), sources_(std::move(sources)) {
  double now = 0;
  try {
    now = sources_.clock();
  } catch (...) {
  }
  refresh(snap_, now);
}

void MemoryPIDLogger::refresh(Snapshot& s, double now) {
  // Each reading on its own: one that fails keeps its previous value and the
  // others are still renewed.
  s.last_time = now;
  try {
    s.mem_avail = sources_.mem_available();
  } catch (...) {
  }
  try {
    s.disk_avail = sources_.disk_free();
  } catch (...) {
  }
  try {
    s.cpu_usage = sources_.cpu_percent();
  } catch (...) {
  }
  if (gpu_info_) {
    try {
      auto g = sources_.gpu_usage();
      s.gpu_usage = g.empty() ? std::vector<double>{0.0} : std::move(g);
    } catch (...) {
    }
  } else {
    s.gpu_usage = {0.0};
  }
}

bool MemoryPIDLogger::filter(LogRecord& record) {
  Snapshot s;
  try {
    std::lock_guard lock(mu_);
    double now = sources_.clock();
    if (now - snap_.last_time >= 1.0) refresh(snap_, now);
    s = snap_;
  } catch (...) {
    std::lock_guard lock(mu_);
    s = snap_;
  }
  try {
    record.memory = system::bytes2human(static_cast<double>(s.mem_avail));
    record.disk = system::bytes2human(static_cast<double>(s.disk_avail));
    record.cpu = percent_array_to_bars(group_cpu_means(s.cpu_usage, sources_.cpu_sockets));
    record.gpu = percent_array_to_bars(s.gpu_usage);
  } catch (...) {
    // Out of memory while rendering: the record goes out with what it has.
  }
  record.pid = static_cast<long>(::getpid());
  return true;
}

}  // namespace vennelcore::logging
