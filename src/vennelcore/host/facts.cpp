/*
 * Measures the machine for the engine: disk, memory, processors, load and the overcommit setting,
 * from system calls, /proc, /sys and lscpu. Most of the parsing sits in functions that take text,
 * and thin readers feed them the live files. Memory figures start from the host and are then
 * lowered to the cgroup's limit. Physical cores are counted from sysfs first and from lscpu when
 * that is inconclusive, restricted to the CPUs in the affinity mask. Memory and disk sizes are in
 * bytes, and many readers return an empty optional when their source fails.
 */
#include "vennelcore/host/facts.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::host {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The trimmed text must be one unsigned number and nothing else. A sign, a word such as "max",
  // an empty text or a value beyond 64 bits gives none.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<std::string> read(const std::filesystem::path& p) {
  return system::procfs::read_text_file(p);
}

}  // namespace

DiskInfo diskinfo(const config::Config& cfg) {
  DiskInfo d;
  try {
    const double limit_gb = cfg.get_double("disk_limit_gb");
    // The data directory itself (a relative one from the current
    // directory): one that does not exist yet cannot be measured.
    const std::string dir = cfg.get_string("data_directory");
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) {
      d.error = std::strerror(errno);
      return d;
    }
    // statvfs counts blocks in units of f_frsize, not f_bsize. f_bavail leaves out the blocks
    // reserved for the superuser, so the available figure is what an ordinary process can still
    // write.
    d.total_disk = static_cast<double>(st.f_frsize) * static_cast<double>(st.f_blocks);
    d.avail_disk = static_cast<double>(st.f_frsize) * static_cast<double>(st.f_bavail);
    d.limit_disk = limit_gb * 1073741824.0;
    d.measured = true;
  } catch (const std::exception& e) {
    // Back to the defaults, so that a failure carries no half-filled figures, only its error text.
    d = DiskInfo{};
    d.error = e.what();
  }
  return d;
}

DiskInfo diskinfo() {
  return diskinfo(*config::config().snapshot());
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> avail, total;
  std::istringstream in{std::string(text)};
  std::string line;
  auto field = [](const std::string& l) -> std::optional<std::uint64_t> {
    std::istringstream ls(l);
    std::string name, number;
    ls >> name >> number;
    const auto v = parse_u64(number);
    if (!v) return std::nullopt;
    // The kernel gives these figures in units of 1024 bytes: "MemTotal: 16 kB" becomes 16384.
    return *v * 1024;
  };
  while (std::getline(in, line)) {
    if (!avail && line.rfind("MemAvailable", 0) == 0) {
      avail = field(line);
      // A line that is there but does not read ends the parse with none, which sends the caller to
      // its sysinfo fallback instead of working with one figure.
      if (!avail) return std::nullopt;
    } else if (!total && line.rfind("MemTotal", 0) == 0) {
      total = field(line);
      if (!total) return std::nullopt;
    }
  }
  if (!avail || !total) return std::nullopt;
  return std::make_pair(*avail, *total);
}

std::optional<std::uint64_t> parse_cgroup_limit(std::string_view text) {
  const auto v = parse_u64(text);
  // cgroup v1 spells "no limit" as the largest page-aligned signed value.
  if (!v || *v >= (std::uint64_t{1} << 62)) return std::nullopt;
  return v;
}

CgroupMemory cgroup_memory() {
  CgroupMemory cg;
  const auto self = read("/proc/self/cgroup");
  if (!self) return cg;
  std::istringstream in(*self);
  std::string line, v1_path, v2_path;
  bool v2 = false;
  while (std::getline(in, line)) {
    const auto a = line.find(':');
    const auto b = line.find(':', a == std::string::npos ? 0 : a + 1);
    // Each line has the form "id:controllers:path". The path is everything after the second colon,
    // so colons inside it are kept.
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (line.rfind("0::", 0) == 0) {
      v2 = true;
      v2_path = path;
    }
    std::istringstream cs(controllers);
    std::string c;
    // Controllers come as a list such as "cpu,memory", and whole names are compared so that a
    // longer name containing "memory" does not match.
    while (std::getline(cs, c, ','))
      if (c == "memory") v1_path = path;
  }
  auto pick = [&](const std::vector<std::filesystem::path>& limits,
                  const std::vector<std::filesystem::path>& usages) {
    // The process's own cgroup is tried before the root of the mount, since inside a container the
    // listed path may not exist there. The first readable file decides: when it says "max", the
    // limit stays empty and the root file is not consulted.
    for (const auto& p : limits) {
      if (const auto t = read(p)) {
        cg.limit = parse_cgroup_limit(*t);
        break;
      }
    }
    for (const auto& p : usages) {
      if (const auto t = read(p)) {
        cg.usage = parse_u64(*t);
        break;
      }
    }
  };
  // v1 goes first because on a host with both versions mounted a line naming the memory controller
  // means that v1 manages memory.
  if (!v1_path.empty()) {
    const std::filesystem::path root = "/sys/fs/cgroup/memory";
    // The leading slash has to go: joining a std::filesystem::path with an absolute path discards
    // the left side, and the mount point would be lost.
    pick({root / v1_path.substr(1) / "memory.limit_in_bytes", root / "memory.limit_in_bytes"},
         {root / v1_path.substr(1) / "memory.usage_in_bytes", root / "memory.usage_in_bytes"});
  } else if (v2) {
    const std::filesystem::path root = "/sys/fs/cgroup";
    const std::string rel = v2_path.empty() ? "" : v2_path.substr(1);
    pick({root / rel / "memory.max", root / "memory.max"},
         {root / rel / "memory.current", root / "memory.current"});
  }
  return cg;
}

std::pair<std::uint64_t, std::uint64_t> apply_cgroup(std::pair<std::uint64_t, std::uint64_t> host,
                                                     const CgroupMemory& cg) {
  if (!cg.limit) return host;
  auto [avail, total] = host;
  total = std::min(total, *cg.limit);
  const std::uint64_t used = cg.usage.value_or(0);
  // Usage can exceed the limit for a moment, and the unsigned difference would then wrap to a huge
  // number, so it is held at 0. Example: host 10 available of 16, limit 8, usage 3 gives a total
  // of 8 and 5 available. An unknown usage counts as 0.
  const std::uint64_t cg_avail = *cg.limit > used ? *cg.limit - used : 0;
  avail = std::min({avail, cg_avail, total});
  return {avail, total};
}

std::pair<std::uint64_t, std::uint64_t> get_vm_available_and_total() {
  std::pair<std::uint64_t, std::uint64_t> host;
  const auto text = read("/proc/meminfo");
  const auto parsed = text ? parse_meminfo(*text) : std::nullopt;
  if (parsed) {
    host = *parsed;
  } else {
    system::printflush_debug(
        core::pyformat(messages::kVmFallback,
                       std::string(text ? "no MemAvailable or MemTotal line" : "cannot read /proc/meminfo")));
    struct sysinfo si {};
    if (::sysinfo(&si) != 0) throw std::runtime_error(std::strerror(errno));
    // The counts are in units of mem_unit bytes. Free plus buffer memory leaves out the page
    // cache, so this fallback tends to report less than MemAvailable would.
    host = {(static_cast<std::uint64_t>(si.freeram) + si.bufferram) * si.mem_unit,
            static_cast<std::uint64_t>(si.totalram) * si.mem_unit};
  }
  return apply_cgroup(host, cgroup_memory());
}

bool is_vm_available_pct_total(double pct) {
  const auto [avail, total] = get_vm_available_and_total();
  // True when memory is short, not when it is plentiful: with a total of 100 and pct 50, 50
  // available gives true and 51 gives false.
  return static_cast<double>(avail) <= (pct / 100.0) * static_cast<double>(total);
}

int logical_cpu_count() {
  return online_cpu_count().value_or(1);
}

std::optional<int> online_cpu_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n <= 0) return std::nullopt;
  return static_cast<int>(n);
}

std::optional<double> load_average() {
  double load[1];
  // getloadavg returns the number of samples it filled in, or -1, so anything but 1 means there is
  // no one-minute average.
  if (::getloadavg(load, 1) != 1) return std::nullopt;
  return load[0];
}

std::optional<int> parse_runnable_threads(std::string_view loadavg) {
  const auto t = system::procfs::parse_loadavg_threads(loadavg);
  if (!t) return std::nullopt;
  return static_cast<int>(t->running);
}

std::optional<int> runnable_threads() {
  const auto t = system::procfs::loadavg_threads();
  if (!t) return std::nullopt;
  return static_cast<int>(t->running);
}

int count_lscpu_cores(std::string_view output, const std::vector<int>* cpus) {
  std::set<std::pair<std::string, std::string>> pairs;
  for (const std::string& line : split_lines_keep(std::string(output))) {
    if (!line.empty() && line[0] == '#') continue;
    std::vector<std::string> fields;
    std::string f;
    std::istringstream ls(line);
    while (std::getline(ls, f, ',')) fields.push_back(f);
    // std::getline yields no field after a closing comma; adding the empty one lets "0,0,0," count
    // as four fields instead of being skipped.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    if (fields.size() < 4) continue;
    if (cpus) {
      int cpu = -1;
      const auto [p, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), cpu);
      // The binary search needs `cpus` in ascending order. A row whose first field is not a number
      // is not filtered out.
      if (ec == std::errc() && p == fields[0].data() + fields[0].size() &&
          !std::binary_search(cpus->begin(), cpus->end(), cpu))
        continue;
    }
    // The columns are CPU, core, socket and node, so threads of one core collapse into one pair:
    // rows "0,0,0,0", "1,0,0,0" and "2,1,0,0" give 2.
    pairs.emplace(fields[1], fields[3]);
  }
  return static_cast<int>(pairs.size());
}

std::optional<int> get_physical_cores() {
  // The cores of the CPUs this process may run on: a process pinned to two
  // hyperthreads of one core has one core, whatever the host has.
  const std::optional<std::vector<int>> allowed = affinity_cpus();
  const int logical = allowed ? static_cast<int>(allowed->size()) : logical_cpu_count();
  const auto in_mask = [&](int cpu) {
    return !allowed || std::binary_search(allowed->begin(), allowed->end(), cpu);
  };
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code ec;
  // With the error code given, a directory that cannot be opened yields an empty range, and the
  // count falls through to lscpu.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", ec)) {
    const std::string name = entry.path().filename().string();
    // The directory also holds entries such as "cpufreq" and "cpuidle". Only "cpu" followed by
    // digits passes, which std::stoi below relies on.
    if (name.rfind("cpu", 0) != 0 || name.size() < 4 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    if (!in_mask(std::stoi(name.substr(3)))) continue;
    const auto core = read(entry.path() / "topology/core_id");
    const auto package = read(entry.path() / "topology/physical_package_id");
    // Core ids repeat from one package to the next, so the package id has to be part of the key.
    if (core && package) cores.emplace(*package, *core);
  }
  std::optional<int> p;
  if (!cores.empty()) p = std::min(static_cast<int>(cores.size()), logical);
  // A count below the logical one shows that threads share cores and is taken as it is: 4 cores
  // for 8 CPUs returns 4. Equal counts, 8 for 8, go on to lscpu.
  if (p && *p != logical) return p;
  // Hosts whose topology the kernel does not show, or shows one core per
  // thread: ask lscpu, as the tools do.
  const ProgramRun r = run_program({"lscpu", "-p"}, {.timeout = 30});
  if (!r.ok() || !is_valid_utf8(r.out)) {
    const std::string why =
        r.not_found ? r.start_error
        : r.timed_out
            ? std::string("lscpu -p timed out")
            : (r.ok() ? std::string("output is not UTF-8")
                      : "lscpu -p exited with status " + std::to_string(r.exit_status.value_or(-1)));
    system::write_all(1, core::pyformat(messages::kNoLscpu, why) + "\n");
    // Without lscpu the sysfs count stands, here equal to the logical count, or none when sysfs
    // gave nothing.
    return p;
  }
  return std::min(logical, count_lscpu_cores(r.out, allowed ? &*allowed : nullptr));
}

std::optional<int> physical_cores_count() {
  // An empty result is kept as well, so a failed detection is not tried again.
  static const std::optional<int> count = get_physical_cores();
  return count;
}

std::optional<std::vector<long>> parse_overcommit(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  if (lines.empty()) return std::nullopt;
  std::vector<long> values;
  std::istringstream ls(lines.back());
  std::string tok;
  while (ls >> tok) {
    long v = 0;
    auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    // A token that is not a whole number becomes 0 instead of being dropped, so later values keep
    // their positions. Only the last line of the text is read.
    values.push_back(ec == std::errc() && p == tok.data() + tok.size() ? v : 0);
  }
  return values;
}

std::optional<std::vector<long>> get_proc_overcommit() {
  const auto text = read("/proc/sys/vm/overcommit_memory");
  if (!text) return std::nullopt;
  return parse_overcommit(*text);
}

}  // namespace vennelcore::host
