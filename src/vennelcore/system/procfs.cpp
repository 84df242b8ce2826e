/*
 * Answers questions about processes, memory, CPUs and disk from the kernel's /proc and /sys
 * entries and `statvfs`. The parsers work on text alone; the readers fetch a file with
 * `read_text_file` and hand its text to a parser. For a single process, a failed read becomes a
 * `ProcError` through errno, which must therefore reach `error_of` unchanged.
 * `cpu_percent_per_cpu` keeps its last counters between calls behind a mutex, while the socket
 * count and the clock ticks are worked out once and kept.
 */
#include "vennelcore/system/procfs.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <initializer_list>
#include <mutex>
#include <set>
#include <system_error>

namespace vennelcore::system::procfs {

namespace {

// A '\n' is not removed, so text that still carries its line end fails in `parse_u64`.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls `f` once per line, without the '\n'. A '\n' at the end of the text does not produce an
// extra empty line, and empty text produces no call.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    f(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// True only when the trimmed text is a whole decimal number that fits 64 bits; "", "-1" and "12
// kB" fail. On failure `out` may already hold the leading digits ("12x" leaves 12), so test the
// result before using it.
bool parse_u64(std::string_view s, std::uint64_t& out) {
  s = trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo_text) {
  std::optional<std::uint64_t> result;
  for_each_line(meminfo_text, [&](std::string_view line) {
    if (result || line.substr(0, 13) != "MemAvailable:") return;
    std::string_view rest = trim(line.substr(13));
    std::uint64_t factor = 1;
    // Without a unit the number counts as bytes; "2048 kB" gives 2097152.
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB") {
      factor = 1024;
      rest = trim(rest.substr(0, rest.size() - 2));
    }
    std::uint64_t v = 0;
    if (parse_u64(rest, v)) result = v * factor;
  });
  return result;
}

std::vector<CpuTimes> parse_cpu_times(std::string_view stat_text) {
  std::vector<CpuTimes> cpus;
  for_each_line(stat_text, [&](std::string_view line) {
    // The digit after "cpu" leaves out the first line of the file, which sums up all CPUs and
    // would otherwise count as one more.
    if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9') return;
    auto sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view rest = line.substr(sp);
    // user nice system idle iowait irq softirq steal guest guest_nice
    std::uint64_t f[10] = {};
    int n = 0;
    while (n < 10) {
      rest = trim(rest);
      if (rest.empty()) break;
      auto end = rest.find(' ');
      if (!parse_u64(rest.substr(0, end), f[n])) break;
      ++n;
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end);
    }
    // User, nice, system and idle are the least needed; the later columns count as 0 when absent.
    if (n < 4) return;
    CpuTimes t;
    // guest and guest_nice are already part of user and nice.
    for (int i = 0; i < std::min(n, 8); ++i) t.total += f[i];
    // Idle and iowait are the time not worked. "cpu0 100 0 50 800 50 0 0 0" gives a total of 1000
    // and a busy time of 1000 - 800 - 50 = 150.
    t.busy = t.total - f[3] - (n > 4 ? f[4] : 0);
    cpus.push_back(t);
  });
  return cpus;
}

std::vector<double> cpu_percent_between(const std::vector<CpuTimes>& before,
                                        const std::vector<CpuTimes>& now) {
  std::vector<double> out;
  out.reserve(now.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    // A CPU without an earlier reading is compared with zero, which gives its average since the
    // counters began.
    CpuTimes b = i < before.size() ? before[i] : CpuTimes{};
    // A counter that went backwards (CPU taken offline and back) counts from zero.
    if (now[i].total < b.total || now[i].busy < b.busy) b = CpuTimes{};
    std::uint64_t dt = now[i].total - b.total;
    // Two readings within one tick show no time passed; 0.0 avoids the division by zero.
    if (dt == 0) {
      out.push_back(0.0);
      continue;
    }
    // From total 1000 and busy 150 to total 1200 and busy 200 is 100 * 50 / 200 = 25 percent.
    double pct = 100.0 * static_cast<double>(now[i].busy - b.busy) / static_cast<double>(dt);
    // The kernel's iowait can go down between readings, so busy may gain more than total and
    // exceed 100 without the clamp.
    out.push_back(std::clamp(pct, 0.0, 100.0));
  }
  return out;
}

int count_physical_ids(std::string_view cpuinfo_text) {
  // Each logical CPU repeats the id of its package, so a set counts the distinct ones: 0, 0, 1, 1
  // gives 2. Text without such lines counts as one package.
  std::set<std::string, std::less<>> ids;
  for_each_line(cpuinfo_text, [&](std::string_view line) {
    if (line.substr(0, 11) != "physical id") return;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    ids.emplace(trim(line.substr(colon + 1)));
  });
  return ids.empty() ? 1 : static_cast<int>(ids.size());
}

// Adds up the private memory, the part that no other process shares. 100 kB clean and 300 kB dirty
// give 409600 bytes.
std::optional<std::uint64_t> parse_uss(std::string_view text) {
  std::uint64_t total = 0;
  bool any = false;
  for_each_line(text, [&](std::string_view line) {
    for (std::string_view key : {"Private_Clean:", "Private_Dirty:", "Private_Hugetlb:"}) {
      if (line.substr(0, key.size()) != key) continue;
      std::string_view rest = trim(line.substr(key.size()));
      std::uint64_t factor = 1;
      if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB") {
        factor = 1024;
        rest = trim(rest.substr(0, rest.size() - 2));
      }
      std::uint64_t v = 0;
      if (parse_u64(rest, v)) {
        total += v * factor;
        any = true;
      }
    }
  });
  // `any` tells a real sum of 0 from text in which no such line could be read.
  if (!any) return std::nullopt;
  return total;
}

std::optional<long> parse_ppid(std::string_view text) {
  // The name may hold blanks and parentheses: the state follows the last ')'.
  auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // For "7 (a) b) S 1 9" the rest is "S 1 9": the state is skipped and the parent is 1.
  std::string_view rest = trim(text.substr(close + 1));
  auto sp = rest.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  rest = trim(rest.substr(sp + 1));
  auto end = rest.find(' ');
  std::uint64_t v = 0;
  if (!parse_u64(rest.substr(0, end), v)) return std::nullopt;
  return static_cast<long>(v);
}

namespace {
ProcError error_of(int err) {
  if (err == EACCES || err == EPERM) return ProcError::AccessDenied;
  // A process already gone makes the open fail with ENOENT; one that ends between open and read
  // can make the read fail with ESRCH.
  if (err == ENOENT || err == ESRCH) return ProcError::NoSuchProcess;
  return ProcError::Other;
}
}  // namespace

// A return of 0 is a real figure only when `error` is None, so callers have to look at `error`
// first.
std::uint64_t uss_bytes(long pid, ProcError& error) {
  error = ProcError::None;
  auto text = read_text_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!text) {
    error = error_of(errno);
    return 0;
  }
  auto v = parse_uss(*text);
  if (!v) {
    // An empty rollup is what the kernel gives for a process being reaped,
    // or for one whose memory we may not read.
    error = text->empty() ? ProcError::AccessDenied : ProcError::Other;
    return 0;
  }
  return *v;
}

std::optional<long> parent_pid(long pid, ProcError& error) {
  error = ProcError::None;
  auto text = read_text_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) {
    error = error_of(errno);
    return std::nullopt;
  }
  auto v = parse_ppid(*text);
  if (!v) error = ProcError::Other;
  // A parent of 0 is a valid answer, as for pid 1, and differs from nullopt.
  return v;
}

// Reads to the end in pieces, because files under /proc usually report a size of 0 and cannot be
// measured beforehand. On nullopt errno holds the cause.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      // `close` may overwrite errno, and callers pass it to `error_of`, so it is saved and put
      // back.
      int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<LoadavgThreads> parse_loadavg_threads(std::string_view text) {
  std::string_view field;
  // After four rounds `field` is the fourth field: "0.10 0.20 0.30 2/345 6789" leaves "2/345",
  // which gives 2 running of 345.
  for (int i = 0; i < 4; ++i) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    field = text.substr(0, text.find_first_of(" \t\r\n"));
    text.remove_prefix(field.size());
  }
  const std::size_t slash = field.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  LoadavgThreads t;
  if (!parse_u64(field.substr(0, slash), t.running) || !parse_u64(field.substr(slash + 1), t.total)) return std::nullopt;
  return t;
}

std::optional<LoadavgThreads> loadavg_threads() {
  auto text = read_text_file("/proc/loadavg");
  if (!text) return std::nullopt;
  return parse_loadavg_threads(*text);
}

std::uint64_t mem_available() {
  auto text = read_text_file("/proc/meminfo");
  if (!text) return 0;
  // 0 also stands for a file that could not be read or has no such entry.
  return parse_mem_available(*text).value_or(0);
}

// Gives the load of each CPU since the previous call by any thread, because `last` is shared by
// the whole process. An unreadable file gives an empty list and leaves `last` as it was.
std::vector<double> cpu_percent_per_cpu() {
  static std::mutex mu;
  static std::vector<CpuTimes> last;
  auto text = read_text_file("/proc/stat");
  if (!text) return {};
  auto now = parse_cpu_times(*text);
  // Comparing and replacing happen under one lock, so no other call can change `last` in between.
  std::lock_guard lock(mu);
  auto pct = cpu_percent_between(last, now);
  last = std::move(now);
  return pct;
}

std::uint64_t disk_free_bytes(const std::filesystem::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  // `f_bavail` leaves out the blocks reserved for root, and `f_frsize` is the unit it counts in.
  // Both are widened before multiplying so the product is formed in 64 bits.
  return static_cast<std::uint64_t>(st.f_frsize) * static_cast<std::uint64_t>(st.f_bavail);
}

int cpu_sockets() {
  static const int sockets = [] {
    int packages = 1;
    if (auto text = read_text_file("/proc/cpuinfo")) packages = count_physical_ids(*text);
    int nodes = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/sys/devices/system/node", ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Counts "node0" or "node12", but not "node" alone or other entries such as "online".
      if (name.size() > 4 && name.compare(0, 4, "node") == 0 &&
          std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        ++nodes;
    }
    // Without this a system that lists no nodes would make the minimum below 0.
    if (nodes == 0) nodes = 1;
    // The smaller count wins: 2 packages on 1 node give 1, and so does 1 package split into 4
    // nodes.
    return std::min(packages, nodes);
  }();
  return sockets;
}

std::optional<PidStat> parse_pid_stat(std::string_view text) {
  // "pid (comm) state ppid ..."; the name may hold blanks and parentheses,
  // so it ends at the last ')'.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  PidStat st;
  std::uint64_t pid = 0;
  if (!parse_u64(text.substr(0, open), pid)) return std::nullopt;
  st.pid = static_cast<long>(pid);
  st.comm = std::string(text.substr(open + 1, close - open - 1));
  // Fields from the state on; field numbers below count from 3 (state).
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(close + 1);
  for (;;) {
    const auto start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \t\r\n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // state(3) ppid(4) ... utime(14) stime(15) ... starttime(22)
  constexpr std::size_t kState = 0, kPpid = 1, kUtime = 11, kStime = 12, kStart = 19;
  // An index is the field number less 3, so starttime, field 22, sits at 19 and at least 20 fields
  // are needed. The state must be a single character.
  if (fields.size() <= kStart || fields[kState].size() != 1) return std::nullopt;
  st.state = fields[kState][0];
  std::uint64_t ppid = 0;
  if (!parse_u64(fields[kPpid], ppid) || !parse_u64(fields[kUtime], st.utime) ||
      !parse_u64(fields[kStime], st.stime) || !parse_u64(fields[kStart], st.starttime)) {
    return std::nullopt;
  }
  st.ppid = static_cast<long>(ppid);
  return st;
}

std::optional<PidStatus> parse_pid_status(std::string_view text) {
  PidStatus st;
  bool have_uid = false;
  bool have_sigcgt = false;
  for_each_line(text, [&](std::string_view line) {
    if (line.substr(0, 4) == "Uid:") {
      std::string_view rest = trim(line.substr(4));
      // The line holds the real, effective, saved and file system ids in that order; only the
      // first, the real one, is taken.
      const auto tab = rest.find_first_of(" \t");
      std::uint64_t v = 0;
      if (parse_u64(rest.substr(0, tab), v)) {
        st.uid = static_cast<long>(v);
        have_uid = true;
      }
    } else if (line.substr(0, 7) == "SigCgt:") {
      const std::string_view hex = trim(line.substr(7));
      std::uint64_t v = 0;
      // The mask is hexadecimal without a prefix, and bit n - 1 stands for signal n: 4002 has bits
      // 1 and 14 set, so signals 2 and 15 are caught.
      auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
      if (ec == std::errc() && p == hex.data() + hex.size()) {
        st.sig_caught = v;
        have_sigcgt = true;
      }
    }
  });
  // Both entries are required; a half-filled record is never returned.
  if (!have_uid || !have_sigcgt) return std::nullopt;
  return st;
}

namespace {
std::string proc_path(long pid, std::string_view leaf) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(leaf);
}

// Reads /proc/PID/<leaf>; nullopt with the failure's kind.
std::optional<std::string> read_pid_file(long pid, std::string_view leaf, ProcError& error) {
  error = ProcError::None;
  // No process has such a number, so the answer is given without touching /proc.
  if (pid <= 0) {
    error = ProcError::NoSuchProcess;
    return std::nullopt;
  }
  auto text = read_text_file(proc_path(pid, leaf));
  if (!text) error = error_of(errno);
  return text;
}
}  // namespace

std::optional<PidStat> pid_stat(long pid, ProcError& error) {
  auto text = read_pid_file(pid, "stat", error);
  if (!text) return std::nullopt;
  auto st = parse_pid_stat(*text);
  // Empty text counts as a process that has gone, while text that does not parse is reported as
  // Other.
  if (!st) error = text->empty() ? ProcError::NoSuchProcess : ProcError::Other;
  return st;
}

std::optional<PidStatus> pid_status(long pid, ProcError& error) {
  auto text = read_pid_file(pid, "status", error);
  if (!text) return std::nullopt;
  auto st = parse_pid_status(*text);
  if (!st) error = text->empty() ? ProcError::NoSuchProcess : ProcError::Other;
  return st;
}

// Splits at the NULs: "a\0b\0" gives "a" and "b". Empty arguments in the middle are kept, those at
// the end are dropped. A process with an empty command line, such as a kernel thread, gives an
// empty list and no error.
std::optional<std::vector<std::string>> pid_cmdline(long pid, ProcError& error) {
  auto text = read_pid_file(pid, "cmdline", error);
  if (!text) return std::nullopt;
  std::vector<std::string> args;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  // A title written over the argument area ends in a run of NULs.
  while (!args.empty() && args.back().empty()) args.pop_back();
  return args;
}

// Counts the entries of the process's fd directory. For the calling process that includes the
// descriptor this listing itself holds open.
std::optional<std::size_t> pid_open_fds(long pid, ProcError& error) {
  error = ProcError::None;
  std::error_code ec;
  std::size_t n = 0;
  std::filesystem::directory_iterator it(proc_path(pid, "fd"), ec);
  if (ec) {
    error = error_of(ec.value());
    return std::nullopt;
  }
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // An error midway ends the count and returns what was counted so far, with `error` still None.
    if (ec) break;
    ++n;
  }
  return n;
}

std::vector<long> list_pids() {
  std::vector<long> pids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::uint64_t v = 0;
    // Only names made up of digits are processes; "self" or "meminfo" fail in `parse_u64`.
    if (parse_u64(name, v) && v > 0) pids.push_back(static_cast<long>(v));
  }
  // Directory order is not guaranteed, so sorting gives callers a steady ascending order. A listed
  // process may have ended by the time it is looked at.
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The unit of the times in `PidStat`: at 100 ticks per second a `utime` of 250 is 2.5 seconds. If
// the system gives no positive value, 100 is used, so the result can be divided by.
long clock_ticks_per_second() {
  static const long ticks = [] {
    const long t = ::sysconf(_SC_CLK_TCK);
    return t > 0 ? t : 100L;
  }();
  return ticks;
}

}  // namespace vennelcore::system::procfs
