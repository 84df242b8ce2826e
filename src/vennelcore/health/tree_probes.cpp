#include "vennelcore/health/tree_probes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <unordered_set>

#include "vennelcore/health/process_search.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::health {

namespace fs = std::filesystem;

namespace {

std::string proc_file(long pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

// "Key:   123 kB" lines of /proc files.
std::optional<std::int64_t> field_value(const std::string& text, std::string_view key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      line.remove_prefix(key.size() + 1);
      std::int64_t v = 0;
      std::size_t i = 0;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      bool any = false;
      for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        v = v * 10 + (line[i] - '0');
        any = true;
      }
      if (any) return v;
      return std::nullopt;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<std::int64_t> pss_bytes(long pid) {
  auto text = system::procfs::read_text_file(proc_file(pid, "smaps_rollup"));
  if (!text) return std::nullopt;
  auto kb = field_value(*text, "Pss");
  if (!kb) return std::nullopt;
  return *kb * 1024;
}

// Socket inodes of the internet sockets of the host (tcp, udp over both
// protocols) as the network namespace of `pid` shows them.
std::unordered_set<std::string> inet_socket_inodes(long pid) {
  std::unordered_set<std::string> inodes;
  for (const char* f : {"net/tcp", "net/tcp6", "net/udp", "net/udp6"}) {
    auto text = system::procfs::read_text_file(proc_file(pid, f));
    if (!text) continue;
    std::size_t pos = text->find('\n');  // header line
    while (pos != std::string::npos && pos + 1 < text->size()) {
      auto end = text->find('\n', pos + 1);
      std::string_view line(text->data() + pos + 1,
                            (end == std::string::npos ? text->size() : end) - pos - 1);
      // The inode is the tenth blank-separated field.
      int field = 0;
      std::size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t s = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > s && field++ == 9) {
          inodes.emplace(line.substr(s, i - s));
          break;
        }
      }
      pos = end;
    }
  }
  return inodes;
}

}  // namespace

std::int64_t get_cpu_procs(std::optional<long> ppid) {
  std::int64_t count = 0;
  try {
    process::Process root(ppid.value_or(::getpid()));
    count += 1;
    count += static_cast<std::int64_t>(root.children(true).size());
  } catch (...) {
  }
  return count;
}

std::int64_t get_cpu_mem(std::optional<long> ppid) {
  std::int64_t total = 0;
  try {
    process::Process root(ppid.value_or(::getpid()));
    auto own = pss_bytes(root.pid());
    if (!own) return 0;
    total += *own;
    for (const auto& child : root.children(true)) {
      // A descendant that ended or cannot be read ends the walk: the sum
      // holds the root and the descendants listed before it.
      const auto pss = pss_bytes(child.pid());
      if (!pss) break;
      total += *pss;
    }
  } catch (...) {
  }
  return total;
}

std::int64_t run_peak_memory() {
  std::int64_t peak = 0;
  const auto hwm = [](long pid) -> std::int64_t {
    const auto status = system::procfs::read_text_file(proc_file(pid, "status"));
    const auto kb = status ? field_value(*status, "VmHWM") : std::nullopt;
    return kb ? *kb * 1024 : 0;
  };
  struct rusage children {};
  if (::getrusage(RUSAGE_CHILDREN, &children) == 0)
    peak = static_cast<std::int64_t>(children.ru_maxrss) * 1024;
  peak = std::max(peak, hwm(::getpid()));
  try {
    for (const auto& child : process::Process(::getpid()).children(true))
      peak = std::max(peak, hwm(child.pid()));
  } catch (...) {
    // The table could not be walked: the peaks read so far stand.
  }
  return peak;
}

void get_psutil_stats(long pid, TreeStats& stats) {
  std::error_code ec;
  const fs::path fd_dir = proc_file(pid, "fd");
  // Sockets and descriptors.
  {
    std::int64_t fds = 0;
    std::int64_t sockets = 0;
    std::optional<std::unordered_set<std::string>> inet;
    bool ok = true;
    for (fs::directory_iterator it(fd_dir, ec), end; !ec && it != end; it.increment(ec)) {
      ++fds;
      std::error_code lec;
      auto target = fs::read_symlink(it->path(), lec).string();
      if (!lec && target.starts_with("socket:[")) {
        if (!inet) inet = inet_socket_inodes(pid);
        if (inet->contains(target.substr(8, target.size() - 9))) ++sockets;
      }
    }
    if (ec) ok = false;
    if (ok) {
      stats.connections += sockets;
      stats.num_fds += fds;
    }
  }
  if (auto io = system::procfs::read_text_file(proc_file(pid, "io"))) {
    auto r = field_value(*io, "read_bytes");
    auto w = field_value(*io, "write_bytes");
    if (r && w) {
      stats.read_bytes += *r;
      stats.write_bytes += *w;
    }
  }
  if (auto status = system::procfs::read_text_file(proc_file(pid, "status"))) {
    if (auto t = field_value(*status, "Threads")) stats.num_threads += *t;
  }
  if (auto maps = system::procfs::read_text_file(proc_file(pid, "maps"))) {
    // Regions grouped by path; regions without one form one group.
    std::set<std::string> paths;
    std::size_t pos = 0;
    while (pos < maps->size()) {
      auto end = maps->find('\n', pos);
      if (end == std::string::npos) end = maps->size();
      std::string_view line(maps->data() + pos, end - pos);
      int field = 0;
      std::size_t i = 0;
      std::string path = "[anon]";
      while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (field == 5) {
          if (i < line.size()) path = std::string(line.substr(i));
          break;
        }
        while (i < line.size() && line[i] != ' ') ++i;
        ++field;
      }
      paths.insert(path);
      pos = end + 1;
    }
    stats.num_memory_maps += static_cast<std::int64_t>(paths.size());
  }
}

TreeStats get_sys_info_more(std::optional<long> ppid) {
  TreeStats stats;
  try {
    process::Process root(ppid.value_or(::getpid()));
    get_psutil_stats(root.pid(), stats);
    for (const auto& child : root.children(true)) get_psutil_stats(child.pid(), stats);
  } catch (...) {
  }
  return stats;
}

// The figures come from /proc and getrlimit, not from shell pipelines (an
// open-file listing, the shell's open-file limit, a per-thread process
// listing): no shell runs, so an experiment id with blanks or shell
// characters is only ever compared as text. The counts are those the
// pipelines give: the listing's header line adds 1 to the user's open files
// whenever anything is open, and the listing shell's own line, whose
// command line holds the id, adds 1 to the experiment's threads. Open files
// are counted as descriptors.
SysInfo get_sys_info(const std::string& experiment_id) {
  SysInfo info;
  const auto mine = find_procs_with_name(experiment_id);
  const std::set<long> my_procs(mine.begin(), mine.end());
  const long uid = static_cast<long>(::geteuid());
  // Open files: descriptors of every process of this user.
  for (long pid : system::procfs::list_pids()) {
    system::procfs::ProcError err = system::procfs::ProcError::None;
    auto status = system::procfs::pid_status(pid, err);
    if (!status || status->uid != uid) continue;
    auto fds = system::procfs::pid_open_fds(pid, err);
    if (!fds) continue;
    info.open_count_user += static_cast<std::int64_t>(*fds);
    if (my_procs.contains(pid)) info.open_count_experiment += static_cast<std::int64_t>(*fds);
  }
  if (info.open_count_user > 0) info.open_count_user += 1;
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    info.limit_count = static_cast<std::int64_t>(lim.rlim_cur);
  }
  // Threads of the processes whose command line mentions the experiment.
  for (long pid : system::procfs::list_pids()) {
    system::procfs::ProcError err = system::procfs::ProcError::None;
    auto cmd = system::procfs::pid_cmdline(pid, err);
    if (!cmd) continue;
    std::string joined;
    for (const auto& a : *cmd) joined += (joined.empty() ? "" : " ") + a;
    if (joined.find(experiment_id) == std::string::npos) continue;
    std::error_code ec;
    for (fs::directory_iterator it(proc_file(pid, "task"), ec), end; !ec && it != end; it.increment(ec)) {
      ++info.thread_count;
    }
  }
  info.thread_count += 1;
  return info;
}

}  // namespace vennelcore::health
