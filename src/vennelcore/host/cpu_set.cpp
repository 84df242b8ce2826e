#include "vennelcore/host/cpu_set.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::host {

namespace fs = std::filesystem;

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> whole(std::string_view s) {
  s = trim_blanks(s);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> quota_of(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

// The directories from `dir` up to `mount`, the deepest first.
std::vector<fs::path> up_to(const fs::path& mount, std::string_view rel) {
  std::vector<fs::path> out;
  fs::path r = fs::path(std::string(rel)).relative_path();
  for (;;) {
    out.push_back(mount / r);
    if (r.empty()) break;
    r = r.parent_path();
  }
  return out;
}

void lower(std::optional<double>& best, std::optional<double> q) {
  if (q && (!best || *q < *best)) best = q;
}

}  // namespace

std::optional<std::vector<int>> affinity_cpus() {
  // Hosts with more CPUs than a cpu_set_t holds need a larger mask.
  for (std::size_t n = CPU_SETSIZE; n <= (std::size_t{1} << 20); n *= 2) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(bytes, set);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      // The mask a word at a time: the processors are few among the bits.
      std::vector<int> cpus;
      const std::size_t bits = 8 * sizeof(__cpu_mask);
      const auto* words = reinterpret_cast<const __cpu_mask*>(set);
      for (std::size_t w = 0; w * bits < n; ++w)
        for (__cpu_mask m = words[w]; m != 0; m &= m - 1) {
          const std::size_t c = w * bits + static_cast<std::size_t>(std::countr_zero(m));
          if (c < n) cpus.push_back(static_cast<int>(c));
        }
      CPU_FREE(set);
      if (cpus.empty()) return std::nullopt;
      return cpus;
    }
    const int err = errno;
    CPU_FREE(set);
    if (err != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> parse_cpu_max(std::string_view text) {
  text = trim_blanks(text);
  const auto blank = text.find(' ');
  const std::string_view q = text.substr(0, blank);
  const std::string_view p =
      blank == std::string_view::npos ? std::string_view("100000") : text.substr(blank + 1);
  if (q == "max") return std::nullopt;
  const auto quota = whole(q);
  const auto period = whole(p);
  if (!quota || !period) return std::nullopt;
  return quota_of(*quota, *period);
}

std::optional<double> parse_cfs_quota(std::string_view quota, std::string_view period) {
  const auto q = whole(quota);
  const auto p = whole(period);
  if (!q || !p) return std::nullopt;
  return quota_of(*q, *p);
}

std::optional<double> cgroup_cpu_quota(const fs::path& root, std::string_view proc_self_cgroup) {
  std::optional<std::string> v1_path, v2_path;
  std::istringstream in{std::string(proc_self_cgroup)};
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(':');
    const auto b = a == std::string::npos ? std::string::npos : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) v2_path = path;
    std::istringstream cs(controllers);
    std::string c;
    while (std::getline(cs, c, ','))
      if (c == "cpu") v1_path = path;
  }
  const auto read = [](const fs::path& p) { return system::procfs::read_text_file(p); };
  std::optional<double> best;
  if (v1_path) {
    for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
      for (const fs::path& dir : up_to(root / mount, *v1_path)) {
        const auto quota = read(dir / "cpu.cfs_quota_us");
        const auto period = read(dir / "cpu.cfs_period_us");
        if (quota && period) lower(best, parse_cfs_quota(*quota, *period));
      }
    }
  } else if (v2_path) {
    for (const fs::path& dir : up_to(root, *v2_path))
      if (const auto text = read(dir / "cpu.max")) lower(best, parse_cpu_max(*text));
  }
  return best;
}

std::optional<double> cgroup_cpu_quota() {
  static const std::optional<double> quota = [] {
    const auto self = system::procfs::read_text_file("/proc/self/cgroup");
    return self ? cgroup_cpu_quota("/sys/fs/cgroup", *self) : std::nullopt;
  }();
  return quota;
}

int usable_cpus(int allowed, std::optional<double> quota) {
  int n = std::max(1, allowed);
  if (quota && *quota > 0) n = std::min(n, static_cast<int>(std::max(1.0, std::ceil(*quota - 1e-9))));
  return n;
}

int usable_cpu_count() {
  const auto cpus = affinity_cpus();
  return usable_cpus(cpus ? static_cast<int>(cpus->size()) : logical_cpu_count(), cgroup_cpu_quota());
}

int cap_max_cores(std::int64_t requested) {
  const int usable = usable_cpu_count();
  if (requested <= usable) return static_cast<int>(std::max<std::int64_t>(requested, 1));
  static std::atomic<bool> warned{false};
  // A pool's worker runs with its owner's settings; the owner has warned.
  const bool worker = pools::current_worker() != nullptr;
  if (!worker && !warned.exchange(true))
    system::printflush_warning(
        core::pyformat(messages::kThreadsCapped,
                       {requested, static_cast<std::int64_t>(usable), static_cast<std::int64_t>(usable)}));
  return usable;
}

}  // namespace vennelcore::host
