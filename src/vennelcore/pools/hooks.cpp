/*
 * Supplies the tables of process and GPU functions that the pools call, filled at first use with
 * fallbacks that work from /proc, the settings and plain system calls. Other modules replace
 * single entries through the two setters, and an entry they leave empty keeps its present
 * function. The process fallbacks share a few readers of /proc, where a process may vanish between
 * two reads; such a process is skipped rather than reported as an error. The GPU fallbacks work
 * out their counts from the settings and the number of visible GPUs. The setters lock against each
 * other but the getters take no lock, so the tables are to be set before other threads use them.
 */
#include "vennelcore/pools/hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools {

namespace {

struct ProcStat {
  long ppid = 0;
  // Counted in clock ticks; fallback_cpu_percent divides by sysconf(_SC_CLK_TCK) to get seconds.
  std::uint64_t ticks = 0;  // user + system time
};

std::optional<ProcStat> read_stat(long pid) {
  const auto text = system::procfs::read_text_file(fmt::format("/proc/{}/stat", pid));
  if (!text) return std::nullopt;
  // The name stands in parentheses and may itself hold blanks and parentheses, so the fields are
  // counted from the last ')'. In "42 (a) b) S 1 ..." the state is S and the parent 1.
  const auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest(*text);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    // The last field has no blank after it; it is stored with whatever ends the text, and the loop
    // stops here.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // After the name: state, ppid, ..., utime (index 11), stime (index 12).
  if (fields.size() < 13) return std::nullopt;
  ProcStat s;
  try {
    s.ppid = std::stol(std::string(fields[1]));
    s.ticks = std::stoull(std::string(fields[11])) + std::stoull(std::string(fields[12]));
  } catch (const std::exception&) {
    // A field that is no number, or is out of range, makes the process count as unreadable instead
    // of throwing at the caller.
    return std::nullopt;
  }
  return s;
}

std::vector<long> all_pids() {
  std::vector<long> pids;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return pids;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // The whole name must be digits: "self" yields no number at all, and a name with digits
    // followed by letters stops short of its end.
    if (end != e->d_name && *end == '\0') pids.push_back(pid);
  }
  ::closedir(d);
  return pids;
}

std::string title_of(long pid) {
  // An unreadable title becomes an empty one, in which count_mark finds no mark.
  return system::read_proctitle(pid).value_or(std::string());
}

int count_mark(std::string_view title, const ProcessMark& m) {
  // An empty mark would be found at the same position for ever in the search loop below.
  if (m.mark.empty()) return 0;
  int n = 0;
  // "front" counts how often the mark's first character is repeated at the start of the title, so
  // "#" in "##run #" gives 2. Other types count separate occurrences anywhere, which gives 3
  // there.
  if (m.type == "front") {
    while (static_cast<std::size_t>(n) < title.size() && title[static_cast<std::size_t>(n)] == m.mark[0]) ++n;
    return n;
  }
  for (std::size_t pos = title.find(m.mark); pos != std::string_view::npos;
       pos = title.find(m.mark, pos + m.mark.size())) {
    ++n;
  }
  return n;
}

bool marked_busy(long pid, const TreeProbe& probe, const std::string& own_title) {
  if (probe.marks.empty()) return false;
  const std::string title = title_of(pid);
  for (const ProcessMark& m : probe.marks) {
    // The threshold is relative to the caller's own title: with relmark_count 1 and two marks in
    // its own title, a process needs three to be busy. With relmark_count 0 and no mark in its own
    // title, any process passes.
    if (count_mark(title, m) >= m.relmark_count + count_mark(own_title, m)) return true;
  }
  return false;
}

std::vector<long> tree_of(const TreeProbe& probe) {
  std::vector<long> out;
  std::set<long> seen;
  for (long pid : probe.pids) {
    // Listed pids may be descendants of one another; `seen` keeps a process from being counted
    // twice.
    if (seen.insert(pid).second) out.push_back(pid);
    if (!probe.with_children) continue;
    for (long c : descendants_of(pid)) {
      if (seen.insert(c).second) out.push_back(c);
    }
  }
  return out;
}

double fallback_cpu_percent(const TreeProbe& probe) {
  const std::string own = system::get_proctitle();
  const std::vector<long> tree = tree_of(probe);
  double total = 0;
  std::map<long, std::uint64_t> before;
  for (long pid : tree) {
    if (marked_busy(pid, probe, own)) {
      // A marked process counts as busy without being measured, by a figure far above what
      // measuring would give.
      total += 1e6;
      continue;
    }
    if (auto s = read_stat(pid)) before[pid] = s->ticks;
  }
  // With no process left to measure, the answer comes back without the sleep.
  if (before.empty()) return total;
  const double interval = probe.interval > 0 ? probe.interval : 0.01;
  std::this_thread::sleep_for(std::chrono::duration<double>(interval));
  const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& [pid, t0] : before) {
    if (auto s = read_stat(pid)) {
      // Ticks to percent of one core: 25 ticks at 100 a second over 0.5 s are 25 / 100 / 0.5 * 100
      // = 50. The min keeps the unsigned difference at 0 instead of wrapping when the second
      // reading is lower, as when the pid has passed to a new process.
      total += static_cast<double>(s->ticks - std::min(s->ticks, t0)) / hz / interval * 100.0;
    }
  }
  return total;
}

bool hard_asserts() {
  return config::config().get_bool("hard_asserts");
}

void fallback_dump_stacks(const std::vector<long>& pids, bool, const logging::LoggerArg&) {
  // The stand-in signals only the listed processes (the pool's own workers,
  // which answer SIGUSR1 with a dump); their descendants may be programs that
  // SIGUSR1 would end.
  if (!hard_asserts()) return;
  for (long pid : pids) {
    // Each delivered signal holds the caller for a second, so three live workers take three
    // seconds; a pid that is gone costs no wait.
    if (::kill(static_cast<pid_t>(pid), SIGUSR1) == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// Parent pid -> child pids, from one walk of the process table.
std::multimap<long, long> child_table() {
  std::multimap<long, long> children;
  for (long p : all_pids()) {
    if (auto s = read_stat(p)) children.emplace(s->ppid, p);
  }
  return children;
}

// Walks down from `pid`, which is not in the answer itself. With 10 the parent of 11 and 12, and
// 12 the parent of 13, asking for 10 gives 11, 12, 13. `seen` also ends the walk if pids reused
// during the table's reading form a circle.
std::vector<long> descendants_in(const std::multimap<long, long>& children, long pid) {
  std::vector<long> out;
  std::vector<long> todo{pid};
  std::set<long> seen{pid};
  while (!todo.empty()) {
    const long parent = todo.back();
    todo.pop_back();
    auto [lo, hi] = children.equal_range(parent);
    for (auto it = lo; it != hi; ++it) {
      if (seen.insert(it->second).second) {
        out.push_back(it->second);
        todo.push_back(it->second);
      }
    }
  }
  return out;
}

std::string fallback_find_exception(const std::string& dir, const std::function<void()>&) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> stacks;
  // With the error code given, a directory that is missing or cannot be opened yields no entries,
  // and the answer is empty.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec) && e.path().extension() == ".stack") {
      stacks.emplace_back(e.last_write_time(ec), e.path());
    }
  }
  // Oldest first by time of last write, then by path where the times are equal.
  std::sort(stacks.begin(), stacks.end());
  for (const auto& [when, path] : stacks) {
    std::string text = system::procfs::read_text_file(path).value_or(std::string());
    // Removed once read, so a report is handed out a single time. Empty files are dropped on the
    // way, and files after the first one with text stay for the next call.
    fs::remove(path, ec);
    if (!text.empty()) return fmt::format(fmt::runtime(messages::kSubStack), text);
  }
  return {};
}

void fallback_locked_write(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // O_APPEND puts each write at the file's present end, even if another process has lengthened it
  // since the open. The lock taken next is advisory and holds off just those writers that also
  // call flock.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw OSError(fmt::format(fmt::runtime(messages::kCannotOpen), path, std::strerror(errno)));
  ::flock(fd, LOCK_EX);
  std::size_t done = 0;
  int err = 0;
  // A write may take only part of the text; the loop goes on from there under the same lock, so
  // the pieces stay together among the writers that lock.
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Kept aside because unlocking and closing may change errno, and the error is thrown only
      // after both are done.
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (err != 0) throw OSError(fmt::format(fmt::runtime(messages::kCannotWrite), path, std::strerror(err)));
}

std::pair<std::int64_t, std::int64_t> fallback_nproc_limit() {
  struct rlimit rl {};
  ::getrlimit(RLIMIT_NPROC, &rl);
  // The `limit_nproc` setting stands in for "no limit", so callers get an ordinary number for both
  // the soft and the hard limit.
  const std::int64_t unlimited = config::config().get_int("limit_nproc");
  const auto of = [unlimited](rlim_t v) {
    return v == RLIM_INFINITY ? unlimited : static_cast<std::int64_t>(v);
  };
  return {of(rl.rlim_cur), of(rl.rlim_max)};
}

// Reads at most `size` bytes of /proc/<pid>/<file>; -1 when it cannot be
// read (the process ended meanwhile).
ssize_t read_proc_file(int proc_fd, const char* pid, const char* file, char* buf, std::size_t size) {
  // Relative to the open /proc directory. The precisions bound it to 255 + 1 + 32 characters and
  // the final null, 289 bytes, so it fits.
  char path[320];
  std::snprintf(path, sizeof path, "%.255s/%.32s", pid, file);
  const int fd = ::openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = 0;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n;
}

// One walk of the process table. The short command name is read first (a
// small file that never touches the process's memory); the command line is
// read only for a short name of exactly 15 bytes (the kernel may have cut
// it), to find the rest of the name.
std::vector<std::int64_t> fallback_count_named(const std::vector<std::string>& texts) {
  // One count for each text, in the order of `texts`.
  std::vector<std::int64_t> n(texts.size(), 0);
  const auto contains_all = [&texts](std::string_view name) {
    return std::all_of(texts.begin(), texts.end(),
                       [name](const std::string& t) { return name.find(t) != std::string_view::npos; });
  };
  const auto count_in = [&](std::string_view name) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // A process adds at most one to a text's count however often its name holds the text, but it
      // may count for several texts.
      if (name.find(texts[i]) != std::string_view::npos) ++n[i];
    }
  };
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return n;
  const int proc_fd = ::dirfd(d);
  char comm[64];
  char cmdline[4096];
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    ssize_t len = read_proc_file(proc_fd, e->d_name, "comm", comm, sizeof comm);
    if (len <= 0) continue;
    // The newline must go before the length is compared, or a name of 15 bytes would measure 16
    // and never be looked up in the command line.
    if (comm[len - 1] == '\n') --len;
    const std::string_view short_name(comm, static_cast<std::size_t>(len));
    // Kernel threads carry longer names whole; only a name of exactly the
    // cut length may go on in the command line, and only a text the short
    // name lacks is worth looking for there.
    if (short_name.size() != kCommNameBytes || contains_all(short_name)) {
      count_in(short_name);
      continue;
    }
    const ssize_t clen = read_proc_file(proc_fd, e->d_name, "cmdline", cmdline, sizeof cmdline);
    // An empty command line is no failure: process_name then falls back to the short name.
    if (clen < 0) continue;
    count_in(process_name(short_name, std::string_view(cmdline, static_cast<std::size_t>(clen))));
  }
  ::closedir(d);
  return n;
}

// --- GPUs -------------------------------------------------------------------

std::int64_t ngpus_vis() {
  // Before the configuration is initialized no GPU counts as visible, which makes the fallback
  // counts 0.
  return config::initialized() ? config::load_time().ngpus_vis : 0;
}

std::optional<std::int64_t> optional_int(std::string_view key) {
  const Value& v = config::config().get(key);
  if (v.is_null()) return std::nullopt;
  return v.as_int();
}

std::int64_t fallback_gpus_per_experiment() {
  const auto per_exp = optional_int("num_gpus_per_experiment");
  const auto per_model = optional_int("num_gpus_per_model");
  // Unset or negative means every visible GPU. With 4 visible, -1 gives 4, 2 gives 2 and 8 gives
  // 4; a 0 in either setting then forces 0.
  std::int64_t n = (!per_exp || *per_exp <= -1) ? ngpus_vis() : std::min(ngpus_vis(), *per_exp);
  if ((per_model && *per_model == 0) || (per_exp && *per_exp == 0)) n = 0;
  return n;
}

std::int64_t fallback_gpus_per_model(const std::optional<std::string>& booster) {
  const auto setting = optional_int("num_gpus_per_model");
  std::int64_t v = 0;
  if (!setting) {
    // An unset setting means one GPU if there is one, and the booster's name is not checked on
    // this path.
    v = std::min<std::int64_t>(1, ngpus_vis());
  } else {
    // A negative setting means every visible GPU. With 4 visible and -1, "gbtree" gets 4,
    // "lightgbm" 1 and "ftrl" 0.
    const std::int64_t c = *setting < 0 ? ngpus_vis() : *setting;
    if (!booster) {
      v = c;
    } else {
      static constexpr std::string_view kAllowed[] = {"gblinear", "gbtree",   "dart", "tensorflow",
                                                      "rulefit",  "lightgbm", "ftrl"};
      if (std::find(std::begin(kAllowed), std::end(kAllowed), *booster) == std::end(kAllowed)) {
        throw AssertionError(core::pyformat(
            messages::kBoosterNotAllowed, *booster,
            Value::list({"gblinear", "gbtree", "dart", "tensorflow", "rulefit", "lightgbm", "ftrl"})));
      }
      if (*booster == "gbtree" || *booster == "gblinear" || *booster == "dart") {
        v = std::min(c, ngpus_vis());
      } else if (*booster == "ftrl") {
        v = 0;
      } else {
        v = std::min<std::int64_t>(1, c);
      }
    }
  }
  const std::int64_t e = fallback_gpus_per_experiment();
  if (v == 0 || e == 0) return 0;
  // A model never gets more than its experiment: 4 for "gbtree" under an experiment limit of 2
  // becomes 2.
  if (v > 0 && e > 0) return std::min(v, e);
  return v;
}

std::int64_t fallback_gpu_id() {
  std::int64_t id = 0;
  if (config::config().contains("gpu_id_start")) id = optional_int("gpu_id_start").value_or(0);
  const std::int64_t per_model = fallback_gpus_per_model(std::nullopt);
  if (ngpus_vis() == 0 || fallback_gpus_per_experiment() == 0 || per_model == 0) return 0;
  // Moves the start back so that a model's GPUs end within the visible ones: with 4 visible, 2 per
  // model and a start of 3, the answer is 2. The difference is not negative, as the count per
  // model was already capped by the experiment's.
  return std::min(id, ngpus_vis() - per_model);
}

struct Hooks {
  std::mutex mutex;
  ProcessHooks process = fallback_process_hooks();
  GpuHooks gpu = fallback_gpu_hooks();
};

// Built at the first call, from whichever thread, so code that runs during static initialization
// can already set or read hooks.
Hooks& hooks() {
  static Hooks h;
  return h;
}

template <class F>
void keep_or_take(F& target, F& given) {
  // An empty function means "leave as it is", so a setter cannot clear an entry.
  if (given) target = std::move(given);
}

}  // namespace

std::string process_name(std::string_view comm, std::string_view cmdline) {
  if (comm.size() != kCommNameBytes) return std::string(comm);
  // The first word of the command line: a retitled process's title runs to
  // its first blank, a program's path to the first separator.
  const std::string_view first = cmdline.substr(0, cmdline.find_first_of(std::string_view("\0 ", 2)));
  const std::size_t slash = first.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? first : first.substr(slash + 1);
  // The longer name is taken only when it continues the short one: "long-worker-nam" with
  // "/usr/bin/long-worker-name-7" gives "long-worker-name-7". A command line that starts with
  // another program, such as a script's interpreter, leaves the short name.
  return std::string(base.substr(0, comm.size()) == comm ? base : comm);
}

// Each call walks the whole process table again, so the answer is a snapshot and asking for many
// pids costs one walk apiece.
std::vector<long> descendants_of(long pid) {
  return descendants_in(child_table(), pid);
}

namespace {

std::optional<std::int64_t> fallback_count_bound() {
  const auto t = system::procfs::loadavg_threads();
  if (!t) return std::nullopt;
  // A process has at least one thread, so the host's thread total can serve as an upper bound on a
  // count of processes.
  return static_cast<std::int64_t>(t->total);
}

}  // namespace

ProcessHooks fallback_process_hooks() {
  // rerun_after_death gets no fallback here; a caller has to test it before calling.
  ProcessHooks h;
  h.cpu_percent = fallback_cpu_percent;
  h.gpu_percent = [](const TreeProbe&) { return 0.0; };
  h.dump_stacks = fallback_dump_stacks;
  h.dump_gdbs = [](const std::vector<long>&, bool, const logging::LoggerArg&) {};
  h.find_exception_if_broken_process_pool = fallback_find_exception;
  h.locked_write = fallback_locked_write;
  h.get_nproc_limit = fallback_nproc_limit;
  h.count_processes_named = fallback_count_named;
  h.count_bound = fallback_count_bound;
  return h;
}

GpuHooks fallback_gpu_hooks() {
  GpuHooks h;
  h.get_num_gpus_per_experiment = fallback_gpus_per_experiment;
  h.get_num_gpus_per_model = fallback_gpus_per_model;
  h.get_gpu_id = fallback_gpu_id;
  // Without the GPU module there are no slot tables to give back.
  h.release_gpus = [](const GpuReleaseRequest&) {};
  return h;
}

// Refers to the live table, so a caller that wants to change an entry copies it, edits the copy
// and passes that to set_process_hooks, as install_gpu_hooks does.
const ProcessHooks& process_hooks() {
  return hooks().process;
}

void set_process_hooks(ProcessHooks given) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  keep_or_take(h.process.cpu_percent, given.cpu_percent);
  keep_or_take(h.process.gpu_percent, given.gpu_percent);
  keep_or_take(h.process.dump_stacks, given.dump_stacks);
  keep_or_take(h.process.dump_gdbs, given.dump_gdbs);
  keep_or_take(h.process.find_exception_if_broken_process_pool, given.find_exception_if_broken_process_pool);
  keep_or_take(h.process.rerun_after_death, given.rerun_after_death);
  keep_or_take(h.process.locked_write, given.locked_write);
  keep_or_take(h.process.get_nproc_limit, given.get_nproc_limit);
  // The counter and its bound belong together: a counter given alone gets a bound that answers
  // nothing, so the fallback's thread total is not applied to a count made in another way.
  if (given.count_processes_named && !given.count_bound)
    given.count_bound = [] { return std::optional<std::int64_t>(); };
  keep_or_take(h.process.count_processes_named, given.count_processes_named);
  keep_or_take(h.process.count_bound, given.count_bound);
}

const GpuHooks& gpu_hooks() {
  return hooks().gpu;
}

// Merges like set_process_hooks: a table with only release_gpus filled leaves the three count and
// id functions in place.
void set_gpu_hooks(GpuHooks given) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  keep_or_take(h.gpu.get_num_gpus_per_experiment, given.get_num_gpus_per_experiment);
  keep_or_take(h.gpu.get_num_gpus_per_model, given.get_num_gpus_per_model);
  keep_or_take(h.gpu.get_gpu_id, given.get_gpu_id);
  keep_or_take(h.gpu.release_gpus, given.release_gpus);
}

}  // namespace vennelcore::pools
