/*
 * Times ten frame writes, ten arithmetic tasks and ten passes over a matrix, turns each time into
 * a rate and warns where a rate lies under its minimum. micro_benchmarks drives the whole: disk,
 * CPU and memory are measured one after another, so that they do not compete for the host, and
 * lscpu then supplies a processor name for the CPU warning. The CPU measurement goes through a
 * process-wide runner kept behind a mutex; while that is empty, the work is done in forked
 * children.
 */
#include "vennelcore/experiment/prep/speed_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/system/command.h"

namespace vennelcore::experiment {
namespace {

// Seconds lscpu may take before the hint falls back to the plain one.
constexpr double kProbeCommandTimeout = 30;

// Guards probe_runner(). Both are function-local statics, built on first use, so a runner can be
// installed even during static initialisation.
std::mutex& probe_runner_mutex() {
  static std::mutex m;
  return m;
}
// Read or replace it only with the mutex held. An empty function selects the forked workers.
CpuProbeRunner& probe_runner() {
  static CpuProbeRunner r;
  return r;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs the tasks in worker processes forked for this call, one per logical
// processor (at most one per task); worker w takes tasks w, w + workers, ...
// The children only run the arithmetic and leave with _exit; how each one
// ends does not enter the figure. Workers that could not be started fail the
// probe, once those started have been waited for.
void run_in_workers(int tasks, std::int64_t n) {
  // Ten tasks on four processors give worker 0 tasks 0, 4 and 8, worker 1 tasks 1, 5 and 9, and
  // the other two workers two tasks each. The lower bound of 1 keeps the stride t += workers from
  // being zero.
  const int workers = std::max(1, std::min(host::usable_cpu_count(), tasks));
  std::vector<pid_t> pids;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // _exit skips the destructors, exit handlers and stream flushes inherited from the parent; a
      // plain exit could print the parent's buffered output a second time.
      for (int t = w; t < tasks; t += workers) run_loop(n);
      ::_exit(0);
    }
    // Leaving the loop rather than throwing lets the children already started be reaped below; the
    // shorter pid list then reveals the failure.
    if (pid < 0) break;
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    // A signal may interrupt the wait. Without the retry the function could return while a child
    // still runs, and the time taken would be too short.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (static_cast<int>(pids.size()) != workers) throw RuntimeError(std::string(kCpuProbeWorkersFailed));
}

// The standard output of an absolute command, or none when it cannot run,
// fails or outlasts its time.
std::optional<std::string> command_output(const std::vector<std::string>& argv) {
  try {
    system::CommandResult r = system::run_command(argv, {.timeout = kProbeCommandTimeout});
    if (!r.ok()) return std::nullopt;
    return std::move(r.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The volatile accumulator forces a real load and store at each step, so the loop cannot be
// optimised away. Each pass brings it back to 1: for k = 3 it goes 1, 4, 1, 3, 1. Starting at k =
// 1 avoids a division by zero.
void run_loop(std::int64_t n) {
  volatile double acc = 1;
  for (std::int64_t k = 1; k <= n; ++k) {
    const auto kd = static_cast<double>(k);
    acc = acc + kd;
    acc = acc - kd;
    acc = acc * kd;
    acc = acc / kd;
  }
}

// An empty runner brings back the forked workers. A benchmark that has already taken its copy is
// not affected.
void set_cpu_probe_runner(CpuProbeRunner r) {
  std::lock_guard lock(probe_runner_mutex());
  probe_runner() = std::move(r);
}

double benchmark_cpu(const logging::LoggerArg& logger) {
  constexpr int kPasses = 10;
  constexpr std::int64_t kN = 1000000;
  CpuProbeRunner r;
  {
    // Copied under the lock but called outside it, so a long probe does not block
    // set_cpu_probe_runner.
    std::lock_guard lock(probe_runner_mutex());
    r = probe_runner();
  }
  const double t1 = now_seconds();
  if (r)
    r(kPasses, kN);
  else
    run_in_workers(kPasses, kN);
  const double t2 = now_seconds();
  // 10 x 1000000 x 1500 is 1.5e10 operations, so 1.5 seconds give 10 GFLOPS, just the minimum in
  // speed_warnings. The time includes starting the workers and waiting for them.
  const double operations = static_cast<double>(kPasses) * static_cast<double>(kN) * 1500.0;
  const double speed = operations * 1e-9 / (t2 - t1);
  if (logger.logger()) logging::loggerinfo(logger, core::pyformat(kCpuSpeed, speed));
  return speed;
}

double benchmark_disk(const std::string& tmp_dir, const logging::LoggerArg& logger) {
  constexpr int kPasses = 10;
  constexpr size_t kValues = 1000000;
  // The random part keeps simultaneous checks in one directory from overwriting each other's
  // files; the pass number 0 to 9 is appended to it.
  const std::string stem = (std::filesystem::path(tmp_dir) / ("bm_" + logging::uuid4_text())).string();
  const framekit::Frame frame({{"C1", framekit::Column::from_vector(std::vector<double>(kValues, 1.0))}});
  ::sync();
  // The sync before the clock starts keeps earlier pending writes out of the figure; the one after
  // the loop charges the test for flushing its own data, not just for filling the page cache.
  const double t0 = now_seconds();
  for (int i = 0; i < kPasses; ++i) storage::write_dataframe(frame, stem + std::to_string(i));
  ::sync();
  const double t1 = now_seconds();
  for (int i = 0; i < kPasses; ++i) storage::remove(stem + std::to_string(i));
  // Counts the raw column values, not the file sizes: 80 MB in all, so 1.6 seconds give the
  // minimum of 50 MB/s.
  const double megabytes = static_cast<double>(kValues) * 8 * kPasses / 1e6;
  const double speed = megabytes / (t1 - t0);
  if (logger.logger()) logging::loggerinfo(logger, core::pyformat(kDiskSpeed, speed));
  return speed;
}

double benchmark_mem(const logging::LoggerArg& logger) {
  constexpr size_t kN = 1000;
  constexpr int kPasses = 10;
  // Drawn from the process-wide generator: the check consumes its draws.
  std::vector<double> a = core::process_rng().numpy().standard_normal(static_cast<std::int64_t>(kN * kN));
  // Allocated and zeroed before the clock starts, so first-touch page costs stay out of the
  // figure.
  std::vector<double> transposed(kN * kN);
  const double t1 = now_seconds();
  for (int p = 0; p < kPasses; ++p) {
    // One loop of each pair walks memory with a stride of a whole row. Adding the transpose of the
    // transpose doubles each element and the last loop doubles it again, so ten passes multiply
    // the values by 4^10 = 1048576, far from overflow.
    for (size_t i = 0; i < kN; ++i)
      for (size_t j = 0; j < kN; ++j) transposed[j * kN + i] = a[i * kN + j];
    for (size_t i = 0; i < kN; ++i)
      for (size_t j = 0; j < kN; ++j) a[i * kN + j] += transposed[j * kN + i];
    for (double& x : a) x += x;
  }
  const double t2 = now_seconds();
  // Reading a result through a volatile gives the loops a visible effect; otherwise the compiler
  // could drop them.
  volatile double sink = a[kN * kN / 2];
  (void)sink;
  // Comes to 320000000 bytes, so 0.16 seconds give the minimum of 2 GB/s.
  const double bytes = static_cast<double>(kPasses) * kN * kN * 8 * 4;
  const double speed = bytes * 1e-9 / (t2 - t1);
  if (logger.logger()) logging::loggerinfo(logger, core::pyformat(kMemorySpeed, speed));
  return speed;
}

std::string cpu_hint_from_lscpu(const std::optional<std::string>& output) {
  std::string hint(kCheckArchitecture);
  // Output that is not UTF-8 is treated like a failed lscpu: the check only
  // informs and must not end the experiment over a model name.
  if (!output || !host::is_valid_utf8(*output)) return hint;
  size_t start = 0;
  // The <= admits a last line without a newline; start then becomes size + 1 and the loop ends.
  while (start <= output->size()) {
    size_t end = output->find('\n', start);
    if (end == std::string::npos) end = output->size();
    const std::string_view line(output->data() + start, end - start);
    constexpr std::string_view kMarker = "Model name:";
    if (const size_t at = line.find(kMarker); at != std::string_view::npos) {
      // Keeps the text between the first marker and a second one on the same line, trimmed: "Model
      // name:  X 9 " gives "X 9".
      std::string_view rest = line.substr(at + kMarker.size());
      if (const size_t again = rest.find(kMarker); again != std::string_view::npos)
        rest = rest.substr(0, again);
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
      // The loop goes on after a match, so with several matching lines the last one wins.
      hint = std::string(rest);
    }
    start = end + 1;
  }
  return hint;
}

std::vector<std::string> speed_warnings(double disk, double cpu, double memory, const std::string& cpu_hint) {
  const struct {
    const char* key;
    double speed;
    double minimum;
    const char* unit;
    std::string hint;
  } rows[] = {
      {"disk", disk, 50, "MB/s", std::string(kCheckSsd)},
      {"CPU", cpu, 10, "GFLOPS", cpu_hint},
      {"memory", memory, 2, "GB/s", std::string(kCheckArchitecture)},
  };
  std::vector<std::string> out;
  for (const auto& r : rows) {
    // A speed equal to its minimum gives no warning. Figures of 40, 12 and 1.5 warn about disk and
    // memory only.
    if (r.speed < r.minimum)
      out.push_back(core::pyformat(kSlowResource, std::string(r.key), r.speed, std::string(r.unit), r.minimum,
                                   std::string(r.unit), r.hint));
  }
  return out;
}

std::vector<std::pair<std::string, double>> micro_benchmarks(const SpeedCheckOptions& o) {
  if (o.logger.logger()) logging::loggerinfo(o.logger, "Quick Performance Benchmark:");
  const double disk = benchmark_disk(o.tmp_dir, o.logger);
  const double cpu = benchmark_cpu(o.logger);
  const double memory = benchmark_mem(o.logger);
  // Runs after the timings, so that the extra process cannot disturb them, and whether or not the
  // CPU turns out slow.
  const std::string hint = cpu_hint_from_lscpu(command_output({"/usr/bin/lscpu"}));
  for (const std::string& warning : speed_warnings(disk, cpu, memory, hint)) {
    logging::loggerwarning(o.logger, warning);
    // The task is told only when both the handle and the experiment id are there; the log gets the
    // warning either way.
    if (o.task && o.experiment_id)
      o.task->sync(*o.experiment_id,
                   Value(ValueMap{{Value("type"), Value("warning")}, {Value("data"), Value(warning)}}));
  }
  return {{"Disk Speed in MB/s", disk}, {"CPU Speed in GFLOPS", cpu}, {"Memory Speed in GB/s", memory}};
}

}  // namespace vennelcore::experiment
