/*
 * Watches one process from a loop that samples its memory, CPU, GPU, file and disk use and checks
 * that a server process still exists. The constructor fixes the periods and the data file name;
 * start() then runs run_func_wrapper() on a thread of this object or, through to_value() and
 * from_value(), on a copy inside a pool worker. Each pass of run_func() checks the parent, sleeps,
 * works out what is due and runs those steps. Maxima reach the owner through a small data file,
 * which stop() reads before deleting it. start() has to come before stop() and stopped().
 */
#include "vennelcore/health/ping_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/health/format.h"
#include "vennelcore/health/gpu_probes.h"
#include "vennelcore/health/messages.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/process/cpu_percent.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/process/stack_dumps.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/bytes2human.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::health {

namespace fs = std::filesystem;

namespace {

// Wall-clock seconds rather than a monotonic reading: the start time is handed to a worker process
// and has to keep its meaning there.
double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double cfg_double(std::string_view key) {
  return config::config().get_double(key);
}

// Draws 32 hex digits and puts hyphens after the 8th, 12th, 16th and 20th, which gives the
// 8-4-4-4-12 form of a version 4 UUID.
std::string uuid4() {
  std::random_device rd;
  std::uniform_int_distribution<int> nib(0, 15);
  const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    int v = nib(rd);
    if (i == 12) v = 4;
    // Keeps the low two bits and sets the top one, so this digit is 8, 9, a or b: a drawn 13 has
    // the low bits 01 and becomes 9.
    if (i == 16) v = 8 | (v & 3);
    s += hex[v];
    if (i == 7 || i == 11 || i == 15 || i == 19) s += '-';
  }
  return s;
}

std::string with_underscores(std::string s) {
  for (auto& c : s) {
    if (c == ' ') c = '_';
  }
  return s;
}

// Raises the stored value to v unless it is already as large. A failed exchange reloads cur, so
// the loop tests again against the newer value and a larger maximum stored by another thread is
// not overwritten.
void fetch_max(std::atomic<std::int64_t>& a, std::int64_t v) {
  auto cur = a.load();
  while (cur < v && !a.compare_exchange_weak(cur, v)) {
  }
}

}  // namespace

// The device has to equal the third column exactly, so sda does not match the row of sda1. The
// result is empty when the table cannot be read, has no such row, or the row is too short.
std::optional<std::int64_t> disk_write_bytes(const std::string& device) {
  auto text = system::procfs::read_text_file("/proc/diskstats");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string major, minor, name;
    f >> major >> minor >> name;
    if (name != device) continue;
    std::int64_t v[7] = {};
    for (auto& x : v) f >> x;
    // The seventh counter after the name is sectors written (512 bytes each).
    if (!f) return std::nullopt;
    // A counter of 2048 sectors gives 1,048,576 bytes.
    return v[6] * 512;
  }
  return std::nullopt;
}

// Has to run in the process that is to be watched: ppid and its start ticks are taken from the
// caller, and the pair later tells this process from another one that was given the same pid.
PingProcess::PingProcess(logging::LoggerArg logger, std::string experiment_id, PingOptions o) {
  ppid = ::getpid();
  ppid_start_ticks = process::Process::self().start_ticks();
  running = false;
  run_type = o.run_type.value_or(config::config().get_string("ping_run_type"));
  // The passed logger is kept only in thread mode. In other modes the loop runs in a worker, where
  // run_func() builds a logger from the experiment id and the context directories.
  if (run_type == "thread") _logger = std::move(logger);
  _experiment_id = std::move(experiment_id);
  check_system = o.check_system;
  check_server = o.check_server;
  server_on = o.server_on;
  _start_time = wall_now();
  if (o.context) {
    context = *o.context;
    // tmp_dir wins over experiment_tmp_dir. With neither set the path stays empty, and the init
    // steps throw unless the fork_path option fills it below.
    if (context.tmp_dir) {
      fork_path = *context.tmp_dir;
    } else if (context.experiment_tmp_dir) {
      fork_path = *context.experiment_tmp_dir;
    }
  } else {
    // The data directory as it stood at start-up; a later change of the
    // setting does not move the data files of helpers built without a context.
    const std::string dir = config::initialized() ? config::load_time().temporary_files_path
                                                  : config::config().get_string("data_directory");
    context = PingContext{.tmp_dir = dir, .experiment_tmp_dir = dir};
    fork_path = dir;
  }
  if (o.fork_path) fork_path = *o.fork_path;
  if (!check_system && !check_server) throw ValueError(msg::kNoCheck);
  _ping_check_period = o.ping_check_period.value_or(cfg_double("ping_check_period"));
  // With both checks on, the server step runs second, so its ping name and data file name are the
  // ones that remain. The check period shrinks through both steps.
  if (check_system) init_check_system(o.device, o.ping_check_period);
  if (check_server) init_check_server(o.ping_check_period);
  if (o.ping_period) {
    _ping_period = *o.ping_period;
  } else {
    const Value v = config::config().get("ping_period");
    _ping_period = v.is_null() ? 60.0 : v.as_double();
  }
  const double floor = cfg_double("pool_default_sleeptouse");
  // The floor is applied after the init steps have taken their minima. With a check period of 15
  // and a floor of 0.1 the loop sleeps min(1, 15) = 1 second at a time; with a floor of 5 it
  // sleeps 5 seconds, since the floor outranks the one-second cap.
  _ping_period = std::max(_ping_period, floor);
  _ping_check_period = std::max(_ping_check_period, floor);
  _sleep_period = std::max(std::min(1.0, _ping_check_period), floor);
  logging::loggerinfo(_logger, printf_text(msg::kPinging, ping_name.c_str(), static_cast<int>(_ping_period)));
  logging::loggerdebug(_logger,
                       printf_text(msg::kChecking, ping_name.c_str(), static_cast<int>(_ping_check_period)));
  logging::loggerdebug(_logger,
                       printf_text(msg::kSleeping, ping_name.c_str(), static_cast<int>(_sleep_period)));
}

void PingProcess::init_check_system(const std::optional<std::string>& device,
                                    std::optional<double> ping_check_period) {
  _device = device;
  // Both samples start out equal; the first usage check moves this one into stat_df_last and takes
  // its difference from there.
  stat_df = get_stat_df();
  stat_df_last = stat_df;
  if (fork_path.empty()) throw ValueError(msg::kNoDirectory);
  ping_data_name = (fs::path(fork_path) / (std::string(msg::kSystemDataPrefix) + uuid4())).string();
  ping_name = msg::kSystemName;
  // The total in the disk message counts from this reading, so writes made before construction are
  // left out. Without a device or a readable counter the baseline is 0.
  _write_bytes_begin = 0;
  if (_device && !_device->empty()) _write_bytes_begin = disk_write_bytes(*_device).value_or(0);
  _write_bytes_last = _write_bytes_begin;
  _ping_check_period_memory = ping_check_period.value_or(cfg_double("ping_check_period_memory"));
  _ping_check_period_usage = cfg_double("ping_check_period_usage");
  _ping_check_period_files = cfg_double("ping_check_period_files");
  // The loop has to pass at least as often as its most frequent check: periods of 15, 20, 5 and 60
  // give a check period of 5.
  _ping_check_period = std::min(
      {_ping_check_period, _ping_check_period_memory, _ping_check_period_usage, _ping_check_period_files});
  logging::loggerdebug(_logger,
                       printf_text(msg::kCheckingMemory, static_cast<int>(_ping_check_period_memory)));
  logging::loggerdebug(_logger, printf_text(msg::kCheckingUsage, static_cast<int>(_ping_check_period_usage)));
  logging::loggerdebug(_logger, printf_text(msg::kCheckingFiles, static_cast<int>(_ping_check_period_files)));
}

void PingProcess::init_check_server(std::optional<double> ping_check_period) {
  if (fork_path.empty()) throw ValueError(msg::kNoDirectory);
  ping_data_name = (fs::path(fork_path) / (std::string(msg::kServerDataPrefix) + uuid4())).string();
  ping_name = msg::kServerName;
  _ping_check_period_server = ping_check_period.value_or(cfg_double("ping_check_period_server_health"));
  _ping_check_period_server_exists =
      ping_check_period.value_or(cfg_double("ping_check_period_server_exists"));
  _ping_check_period =
      std::min({_ping_check_period, _ping_check_period_server, _ping_check_period_server_exists});
  logging::loggerdebug(_logger, printf_text(msg::kCheckingServerHealth, _ping_check_period_server));
}

PingProcess::~PingProcess() {
  // A loop thread must not outlive the object it works on.
  if (thread_.joinable()) {
    // The flag has to be set before the wake-up, because the sleeping loop tests it when notified.
    // A loop in a pool worker is not ended here; that takes stop() with the pool handle.
    stop_event_ = true;
    sleep_cv_.notify_all();
    thread_.join();
  }
}

// For experiment 7 with the system check in thread mode this gives "vennel-7_system_stats_thread".
// The text serves as pool description and as process title.
std::string PingProcess::description() const {
  return "vennel-" + _experiment_id + "_" + with_underscores(ping_name) + "_" + run_type;
}

// Returns null in thread mode, where the object owns the loop. Otherwise it returns the pool that
// runs the loop, and the caller has to keep it because stop() throws without it.
std::shared_ptr<pools::mppool> PingProcess::start() {
  const std::string desc = description();
  if (run_type == "thread") {
    // The helper runs one loop at a time: a second start ends the loop it
    // holds before it starts the next, so no thread is left without an owner.
    if (thread_.joinable()) {
      stop_event_ = true;
      sleep_cv_.notify_all();
      thread_.join();
    }
    // Cleared only after the old thread has been joined; cleared earlier, the old loop could miss
    // the request to stop and the join would not return.
    stop_event_ = false;
    started_ = true;  // before the thread starts: the loop reads it through stopped()
    thread_ = std::thread([this, desc] {
      try {
        run_func_wrapper(desc);
      } catch (...) {
        // Recorded in the failure stack file and the log by the wrapper.
      }
    });
    running = true;
    return nullptr;
  }
  auto pool = std::make_shared<pools::mppool>(pools::PoolArgs{.logger = _logger,
                                                              .max_workers = 1,
                                                              .num_tasks = 1,
                                                              .description = desc,
                                                              .shutdown = true,
                                                              .terminate = true,
                                                              .kill = true,
                                                              .shutdown_wait = false,
                                                              .stalled_time_ref = 1e30});
  // The worker gets a serialized copy of the helper, so later changes to this object do not reach
  // the loop. The two keys are the ones run_ping_task() reads.
  Value kwargs = Value::dict({{Value("helper"), to_value()}, {Value("description"), Value(desc)}});
  pool->submit({.logger = _logger, .function = msg::kRunTask, .args = Value::tuple(), .kwargs = kwargs});
  started_ = true;
  running = true;
  return pool;
}

// In thread mode this reports the request to stop, which is set before the loop has ended. In
// other modes it reports the running flag that start() sets and stop() clears; the pool handle has
// no influence on the answer.
bool PingProcess::stopped(const std::shared_ptr<pools::mppool>& p) const {
  if (!started_) throw RuntimeError(msg::kNotStarted);
  if (run_type == "thread") {
    return stop_event_.load();
  }
  (void)p;
  return !running.load();
}

// Ends the loop first, then collects its results, then removes the data file. In thread mode it
// blocks until the current pass is over, and a second call finds nothing to join.
void PingProcess::stop(const std::shared_ptr<pools::mppool>& p) {
  if (!started_) throw RuntimeError(msg::kNotStarted);
  if (run_type == "thread") {
    stop_event_ = true;
    sleep_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  } else {
    if (!p) throw ValueError(msg::kNoHandle);
    p->shutdown_and_cleanup(true, true, true);
  }
  // Has to come before the file is deleted: afterwards the maxima are answered from the members
  // alone.
  get_ping_fork_data();
  std::error_code ec;
  fs::remove(ping_data_name, ec);
  running = false;
}

// A missing file means no news, as before the first system check or after stop(), and the members
// keep their values. The file can also vanish between this test and the load, hence the separate
// catch for it.
void PingProcess::get_ping_fork_data() {
  if (!fs::exists(ping_data_name)) return;
  std::vector<std::int64_t> values;
  try {
    values = storage::load_obj<std::vector<std::int64_t>>(ping_data_name);
  } catch (const FileNotFoundError&) {
    logging::print_debug(msg::kNotFound);
    return;
  } catch (const EOFError&) {
    logging::print_debug(msg::kEnded);
    return;
  }
  // The positions are those of write_data_file(): bytes written at the last printout, CPU memory
  // maximum, GPU memory maximum.
  if (values.size() != 3) throw ValueError(printf_text(msg::kBadDataFile, ping_data_name.c_str()));
  // The file can lag behind a loop thread of this process that already
  // holds larger maxima: a read never lowers them.
  _write_bytes_last = values[0];
  // With 900 in memory and 700 in the file, 900 stays; with 1200 in the file, 1200 is taken.
  fetch_max(_cpu_mem_max, values[1]);
  fetch_max(_gpu_mem_max, values[2]);
}

// Reads the data file first, because a loop in a worker raises the maxima of its own copy only. A
// helper without the system check throws instead of returning a maximum that was not measured.
std::int64_t PingProcess::max_cpu_memory_usage() {
  get_ping_fork_data();
  if (!check_system) throw RuntimeError(msg::kNoSystemCheck);
  return _cpu_mem_max.load();
}

std::int64_t PingProcess::max_gpu_memory_usage() {
  get_ping_fork_data();
  if (!check_system) throw RuntimeError(msg::kNoSystemCheck);
  return _gpu_mem_max.load();
}

double PingProcess::total_runtime() const {
  return wall_now() - _start_time;
}

// When the loop throws, a text file named after the experiment id is left in fork_path and the
// exception is passed on. An earlier file of the same experiment is overwritten. If the file
// cannot be written, the OSError takes the place of the loop's own exception.
void PingProcess::run_func_wrapper(const std::optional<std::string>& description) {
  try {
    run_func(description);
  } catch (const std::exception& e) {
    const fs::path full = fs::path(fork_path) / printf_text(msg::kFailedFile, _experiment_id.c_str());
    const std::string text = printf_text(msg::kFailedText, _experiment_id.c_str(), e.what());
    {
      std::ofstream out(full, std::ios::binary | std::ios::trunc);
      if (!out)
        throw OSError(printf_text(msg::kStackUnwritable, errno, std::strerror(errno), full.string().c_str()));
      out << text;
      // Closing flushes the buffer, so a write that fails only at this point, on a full disk for
      // instance, still shows in the stream state tested next.
      out.close();
      if (!out) {
        // No stack file is left half-written: the write's error is the one raised.
        const int err = errno;
        std::error_code ec;
        fs::remove(full, ec);
        throw OSError(printf_text(msg::kStackUnwritable, err, std::strerror(err), full.string().c_str()));
      }
    }
    throw;
  }
}

// Sets the clocks to the present, so the first check and the first printout come a period after
// the start and not at once. The pid lists belong to the object and not to the loop state;
// clearing them keeps a restarted thread from comparing with the previous run.
void PingProcess::start_loop_state(PingLoopState& s) {
  // Read after run_func() has set the description as title. The pass counter is added to this base
  // each time, so the suffixes do not pile up.
  s.proctitle = system::get_proctitle();
  s.check_count = 0;
  s.last_check = wall_now();
  s.last_check_mem = wall_now();
  s.last_check_usage = wall_now();
  s.last_check_files = wall_now();
  s.last_check_server = wall_now();
  s.last_check_server_exists = wall_now();
  s.last_printout = wall_now();
  s.disk_msg.clear();
  s.cpu_mem_msg.clear();
  s.gpu_mem_msg.clear();
  server_pids.clear();
  server_pids_last.clear();
  vaz_server_pids.clear();
  vaz_server_pids_last.clear();
  s.server_lost = false;
}

// A printout forces the system checks, so an info line carries fresh figures, but it does not
// force the server checks. Comparisons are strict. With a check period of 15 and a memory period
// of 20, a pass after 16 seconds runs but reuses the last memory sample.
void PingProcess::compute_due_flags(PingLoopState& s) const {
  s.printout = s.now - s.last_printout > _ping_period;
  s.check = s.now - s.last_check > _ping_check_period || s.printout;
  s.check_mem = check_system && (s.now - s.last_check_mem > _ping_check_period_memory || s.printout);
  s.check_usage = check_system && (s.now - s.last_check_usage > _ping_check_period_usage || s.printout);
  s.check_files = check_system && (s.now - s.last_check_files > _ping_check_period_files || s.printout);
  s.check_server = check_server && s.now - s.last_check_server > _ping_check_period_server;
  s.check_server_exists =
      check_server && s.now - s.last_check_server_exists > _ping_check_period_server_exists;
}

// The predicate lets a stop request end the wait early and sends a spurious wake-up back to sleep.
void PingProcess::sleep_once() {
  std::unique_lock lock(sleep_mu_);
  sleep_cv_.wait_for(lock, std::chrono::duration<double>(_sleep_period),
                     [this] { return stop_event_.load(); });
}

void PingProcess::end_tree(const char* why) {
  (void)why;
  std::vector<long> pids;
  // The watched process is signalled only while its pid still names it.
  try {
    process::Process parent(ppid);
    if (parent.start_ticks() == ppid_start_ticks) pids.push_back(ppid);
  } catch (const Exception&) {
  }
  // The own process is on the list too, so a helper in a worker goes down together with the
  // process it watches.
  pids.push_back(::getpid());
  process::terminate_or_kill_pids(
      pids, {.kill_children = true, .terminate = true, .kill = true, .quiet = false, .kill_parent = true});
}

// A configured ping_period of zero or less turns the loop off. The setting itself is read here
// because the constructor raises _ping_period to the floor, where such a value would be lost; a
// null setting keeps the loop on.
void PingProcess::run_func(const std::optional<std::string>& description) {
  const Value pp = config::config().get("ping_period");
  if (!pp.is_null() && pp.as_double() <= 0) return;
  if (description) system::set_proctitle(*description);
  // A copy rebuilt in a worker arrives without the owner's logger, since to_value() does not carry
  // one. A logger that is set to discard is left as it is.
  if (!_logger.logger() && !_logger.is_discard()) {
    logging::ExperimentLoggerOptions lo;
    lo.experiment_id = _experiment_id;
    if (context.tmp_dir) lo.tmp_dir = *context.tmp_dir;
    if (context.experiment_tmp_dir) lo.experiment_tmp_dir = *context.experiment_tmp_dir;
    _logger = logging::make_experiment_logger(lo);
  }
  PingLoopState s;
  start_loop_state(s);
  // Only a loop on a thread asks stopped(). A copy from from_value() has not gone through start(),
  // so the call would throw there; that loop runs until its process is ended or a step returns.
  while (run_type != "thread" || !stopped()) {
    // Parent watch: gone, a reused pid, or a zombie all count as dead.
    bool dead = false;
    try {
      process::Process parent(ppid);
      if (parent.start_ticks() != ppid_start_ticks || !parent.is_running()) {
        dead = true;
        // The name is read only if the start ticks still match, as for a zombie; a newcomer on the
        // same pid would put a foreign name into the log line.
        if (parent.start_ticks() == ppid_start_ticks) s.parent_name = process::getprocname(parent);
      } else {
        s.parent_name = process::getprocname(process::Process(ppid));
      }
    } catch (const process::NoSuchProcess&) {
      dead = true;
    }
    if (dead) {
      // parent_name survives from earlier passes, so a vanished parent can still be named; the
      // placeholder covers one that was lost before its name was read.
      if (s.parent_name.empty()) s.parent_name = msg::kGoneParent;
      const std::string line =
          printf_text(msg::kDeadParent, _experiment_id.c_str(), s.disk_msg.c_str(), s.cpu_mem_msg.c_str(),
                      s.gpu_mem_msg.c_str(), s.parent_name.c_str());
      logging::loggerinfo(_logger, line);
      logging::loggerdebug(_logger, line);
      end_tree("parent");
      return;
    }
    sleep_once();
    // Taken once after the sleep, so that the due flags of a pass are measured against the same
    // moment.
    s.now = wall_now();
    compute_due_flags(s);
    if (!s.check) continue;
    system::set_proctitle(s.proctitle + "_" + std::to_string(s.check_count));
    // Set before the steps run, so the time they take counts towards the next check period.
    s.last_check = wall_now();
    // The system check goes first because the server-lost warning reuses the disk, CPU and GPU
    // messages it leaves in the loop state.
    if (check_system) system_check(s);
    if (check_server && s.check_server && server_on) server_health_step(s);
    if (check_server && s.check_server_exists && server_on) {
      // A false result means the process tree has already been told to end, so the loop must not
      // go on.
      if (!server_exists_step(s)) return;
    }
    ++s.check_count;
  }
}

// The order of the three values is a contract with get_ping_fork_data(), which knows them by
// position only.
void PingProcess::write_data_file() const {
  // Replaced whole through a temporary name, so a reader meets the old triple or the new one.
  storage::save_obj(
      std::vector<std::int64_t>{_write_bytes_last.load(), _cpu_mem_max.load(), _gpu_mem_max.load()},
      ping_data_name);
}

// Refreshes the samples that are due and builds the usage line from new and kept values alike, so
// a line is written on each check even when some figures are older. The maxima are raised before
// they are formatted, which keeps the printed maximum from falling below the printed usage.
void PingProcess::system_check(PingLoopState& s) {
  const auto& cfg = config::config();
  s.disk_msg.clear();
  if (s.printout && _device && !_device->empty()) {
    try {
      if (auto now_bytes = disk_write_bytes(*_device)) {
        const std::int64_t total = *now_bytes - _write_bytes_begin;
        // Measured from the previous printout, while the total is measured from construction. With
        // a baseline of 1000, a last value of 4000, a present value of 10000 and a period of 60,
        // the total is 9000 and the rate 6000 / 60 = 100 bytes per second.
        const std::int64_t last = *now_bytes - _write_bytes_last.load();
        // The rate is per print period, whatever time actually passed.
        s.disk_msg = printf_text(msg::kDiskMsg, system::bytes2human(static_cast<double>(total)).c_str(),
                                 system::bytes2human(static_cast<double>(last) / _ping_period).c_str());
        _write_bytes_last = *now_bytes;
      }
    } catch (...) {
    }
  }
  if (s.check_mem) {
    s.cpu_mem_usage = get_cpu_mem(ppid);
    s.last_check_mem = s.now;
  }
  fetch_max(_cpu_mem_max, s.cpu_mem_usage);
  if (s.check_usage) {
    // The counters grow steadily, so shares come from the difference of two samples; the old one
    // has to be saved before the new one replaces it.
    stat_df_last = stat_df;
    stat_df = get_stat_df();
    const auto diff = stat_df.subtract(stat_df_last);
    // No "cpu" row, or no time passed: the previous shares stay.
    if (const auto* row = diff.row("cpu")) {
      if (auto shares = cpu_shares(*row)) {
        user_perc = shares->user;
        nice_perc = shares->nice;
        system_perc = shares->system;
        wait_perc = shares->wait;
      }
    }
    cpu_cores_usage = process::get_cpu_percent(
        {.pid = ppid,
         .with_children = true,
         .interval = cfg.get_double("cpu_percent_per_experiment_check_period_logging")});
    s.last_check_usage = wall_now();
  }
  // Counted on each pass, because the open-file limit below is scaled by it: a limit of 1024 with
  // 3 processes is shown as 3072.
  proc_count = get_cpu_procs(ppid);
  if (s.check_files) {
    sys_info = get_sys_info(_experiment_id);
    sys_info_more_last = sys_info_more;
    sys_info_more = get_sys_info_more(ppid);
    const double t1 = wall_now();
    // 3,000,000 more bytes read over 15 seconds give 200,000 bytes per second. The tiny lower
    // bound on the divisor prevents a division by zero when no time has passed or the clock was
    // set back.
    double rr = static_cast<double>(sys_info_more.read_bytes - sys_info_more_last.read_bytes) /
                std::max(t1 - s.last_check_files, 1e-9);
    // Written as a negated test so that it catches NaN as well as a negative rate, which arises
    // when the newer total is the smaller one.
    if (!(rr > 0.0)) rr = 0.0;
    read_rate = system::bytes2human(rr);
    const double t2 = wall_now();
    double wr = static_cast<double>(sys_info_more.write_bytes - sys_info_more_last.write_bytes) /
                std::max(t2 - s.last_check_files, 1e-9);
    if (!(wr > 0.0)) wr = 0.0;
    write_rate = system::bytes2human(wr);
    // Moved forward only after both rates are done, since both divide by the time since the
    // previous file check.
    s.last_check_files = wall_now();
  }
  s.cpu_mem_msg = printf_text(msg::kCpuMsg, system::bytes2human(static_cast<double>(s.cpu_mem_usage)).c_str(),
                              system::bytes2human(static_cast<double>(_cpu_mem_max.load())).c_str(),
                              static_cast<int>(cpu_cores_usage), static_cast<int>(proc_count));
  const std::string extra = printf_text(
      msg::kExtraMsg, static_cast<int>(sys_info.open_count_experiment),
      static_cast<int>(sys_info.limit_count * proc_count), static_cast<int>(sys_info.open_count_user),
      static_cast<int>(sys_info.thread_count), read_rate.c_str(), write_rate.c_str(),
      static_cast<int>(sys_info_more.connections), static_cast<int>(sys_info_more.num_fds),
      static_cast<int>(sys_info_more.num_handles), static_cast<int>(sys_info_more.num_threads),
      static_cast<int>(sys_info_more.num_memory_maps), static_cast<int>(sys_info_more.num_open_files),
      static_cast<int>(user_perc), static_cast<int>(nice_perc), static_cast<int>(system_perc),
      static_cast<int>(wait_perc));
  if (s.check_mem) {
    s.gpu_mem_usage = get_gpu_mem(ppid);
    s.last_check_mem = wall_now();
  }
  fetch_max(_gpu_mem_max, s.gpu_mem_usage);
  if (s.check_usage) {
    gpus_usage = get_gpu_percent({.pid = ppid, .with_children = true});
    s.last_check_usage = wall_now();
  }
  s.gpu_mem_msg = printf_text(msg::kGpuMsg, system::bytes2human(static_cast<double>(s.gpu_mem_usage)).c_str(),
                              system::bytes2human(static_cast<double>(_gpu_mem_max.load())).c_str(),
                              static_cast<int>(gpus_usage));
  // Written on each system check, printout or not, so an owner in another process can ask for the
  // maxima between two info lines.
  write_data_file();
  const bool info = s.printout;
  if (info) s.last_printout = wall_now();
  s.parent_name = process::getprocname(process::Process(ppid));
  const std::string line =
      printf_text(msg::kUsageLine, _experiment_id.c_str(), s.disk_msg.c_str(), s.cpu_mem_msg.c_str(),
                  s.gpu_mem_msg.c_str(), extra.c_str(), s.parent_name.c_str());
  if (info) {
    logging::loggerinfo(_logger, line);
  } else {
    logging::loggerdebug(_logger, line);
  }
  // Limit warnings: on every pass while a condition lasts.
  const double disk_limit = cfg.get_double("disk_limit_gb");
  // Free bytes divided by 2^30: 5,368,709,120 bytes are 5.0, which does not yet count as low
  // against a limit of 5, as the test is strict.
  const double free_gb =
      static_cast<double>(system::procfs::disk_free_bytes(cfg.get_string("data_directory"))) / 1073741824.0;
  const bool disk_low = free_gb < disk_limit;
  if (disk_low)
    logging::loggerwarning(_logger, printf_text(msg::kDiskLow, static_cast<long long>(disk_limit)));
  if (cfg.contains("memory_limit_gb")) {
    // The key comes with the host checks; until then there is no memory limit to test.
    const double mem_limit = cfg.get("memory_limit_gb").as_double();
    const double avail_gb = static_cast<double>(system::procfs::mem_available()) / 1073741824.0;
    const bool mem_low = avail_gb < mem_limit;
    if (mem_low)
      logging::loggerwarning(_logger, printf_text(msg::kMemLow, static_cast<long long>(mem_limit)));
  }
}

// Looks for server calls that stay pending from one sample to the next. Such entries are logged
// and, if the setting allows it, the stacks of the known server processes are dumped.
void PingProcess::server_health_step(PingLoopState& s) {
  const auto& cfg = config::config();
  server_pids_last = server_pids;
  server_pids = get_pids_starts_with_pattern(ppid, cfg.get_string("task_sync_mark"),
                                             cfg.get_int("task_sync_key_length"))
                    .pid_key_pair;
  // Joins the previous and the present sample, so an entry found in both appears twice. With A and
  // B before and B and C now, B is the duplicate; an entry that went away in between is not
  // reported.
  std::vector<std::string> flattened = server_pids_last;
  flattened.insert(flattened.end(), server_pids.begin(), server_pids.end());
  const auto dups = return_dups(flattened);
  if (!dups.empty()) {
    std::vector<long> vaz;
    for (const auto& id : vaz_server_pids) vaz.push_back(id.pid);
    if (cfg.get_bool("server_health_sigusr1")) {
      // Only the very processes found: a pid that now names another process is left alone.
      std::vector<long> live;
      for (const auto& id : vaz_server_pids) {
        if (process_exists(id)) live.push_back(id.pid);
      }
      if (!live.empty()) {
        // No logger: a refused signal is printed, not written to the experiment's log.
        process::dump_stacks(
            {.pids = live, .with_children = false, .include_parent = true, .logger = nullptr});
      }
    }
    // The health line counts as a printout, so the next usage line at info level waits a full ping
    // period from here.
    s.last_printout = wall_now();
    s.parent_name = process::getprocname(process::Process(ppid));
    const std::string line =
        printf_text(msg::kServerHealthLine, _experiment_id.c_str(), s.parent_name.c_str(),
                    list_text(dups).c_str(), list_text(vaz).c_str());
    if (cfg.get_bool("ping_check_period_server_health_info_logger")) {
      logging::loggerinfo(_logger, line);
    } else {
      logging::loggerdebug(_logger, line);
    }
  }
  s.last_check_server = wall_now();
}

// Searches for the server by process title and warns while none is found. Returns false only when
// the process tree has been told to end.
bool PingProcess::server_exists_step(PingLoopState& s) {
  const auto& cfg = config::config();
  // Once a loss is noted, the last known pids are frozen. Otherwise the next pass would replace
  // them with the empty result, and the warning could no longer name them.
  if (!s.server_lost) vaz_server_pids_last = vaz_server_pids;
  vaz_server_pids = find_procs_containing(cfg.get_string("server_proctitle"));
  bool changed_name = false;
  if (vaz_server_pids.empty()) {
    // If a process from the last known list still exists, the server did not die but its title no
    // longer matches, and the warning says MISNAMED. With none left, or none known, it says DEAD.
    for (const auto& id : vaz_server_pids_last) {
      if (process_exists(id)) changed_name = true;
    }
    s.server_lost = true;
    std::vector<long> last;
    for (const auto& id : vaz_server_pids_last) last.push_back(id.pid);
    const std::string line = printf_text(
        msg::kServerLost, _experiment_id.c_str(), changed_name ? "MISNAMED" : "DEAD", list_text(last).c_str(),
        s.disk_msg.c_str(), s.cpu_mem_msg.c_str(), s.gpu_mem_msg.c_str(), s.parent_name.c_str());
    logging::loggerwarning(_logger, line);
    // Without this setting the helper only warns, and it repeats the warning each time the check
    // falls due while the server is missing.
    if (cfg.get_bool("terminate_experiment_if_server_lost") && server_on) {
      end_tree("server");
      return false;
    }
  }
  s.last_check_server_exists = wall_now();
  return true;
}

// Packs the state that the loop needs in a worker process. The watched pid and its start ticks
// travel along, because taken anew there they would name the worker itself. Logger, memory maxima
// and CPU samples are not carried.
Value PingProcess::to_value() const {
  auto opt = [](const std::optional<std::string>& o) { return o ? Value(*o) : Value::none(); };
  return Value::dict({
      {Value("ppid"), Value(static_cast<std::int64_t>(ppid))},
      {Value("ppid_start_ticks"), Value(static_cast<std::int64_t>(ppid_start_ticks))},
      {Value("run_type"), Value(run_type)},
      {Value("tmp_dir"), opt(context.tmp_dir)},
      {Value("experiment_tmp_dir"), opt(context.experiment_tmp_dir)},
      {Value("experiment_id"), Value(_experiment_id)},
      {Value("check_system"), Value(check_system)},
      {Value("check_server"), Value(check_server)},
      {Value("server_on"), Value(server_on)},
      {Value("start_time"), Value(_start_time)},
      {Value("fork_path"), Value(fork_path)},
      {Value("ping_name"), Value(ping_name)},
      {Value("ping_data_name"), Value(ping_data_name)},
      {Value("periods"), Value::list({Value(_ping_period), Value(_ping_check_period), Value(_sleep_period),
                                      Value(_ping_check_period_memory), Value(_ping_check_period_usage),
                                      Value(_ping_check_period_files), Value(_ping_check_period_server),
                                      Value(_ping_check_period_server_exists)})},
      {Value("device"), opt(_device)},
      {Value("write_bytes"), Value::list({Value(_write_bytes_begin), Value(_write_bytes_last.load())})},
  });
}

// Fills the object member by member without the public constructor, so periods and file names are
// the owner's own and are not worked out again from the settings. The owner can therefore find the
// data file that this copy writes.
std::unique_ptr<PingProcess> PingProcess::from_value(const Value& v) {
  std::unique_ptr<PingProcess> p(new PingProcess());
  auto opt = [&](const char* k) {
    const Value& x = v.get(Value(k));
    return x.is_null() ? std::optional<std::string>{} : std::optional<std::string>{x.as_string()};
  };
  p->ppid = static_cast<long>(v.get(Value("ppid")).as_int());
  p->ppid_start_ticks = static_cast<std::uint64_t>(v.get(Value("ppid_start_ticks")).as_int());
  p->run_type = v.get(Value("run_type")).as_string();
  p->context = PingContext{.tmp_dir = opt("tmp_dir"), .experiment_tmp_dir = opt("experiment_tmp_dir")};
  p->_experiment_id = v.get(Value("experiment_id")).as_string();
  p->check_system = v.get(Value("check_system")).as_bool();
  p->check_server = v.get(Value("check_server")).as_bool();
  p->server_on = v.get(Value("server_on")).as_bool();
  p->_start_time = v.get(Value("start_time")).as_double();
  p->fork_path = v.get(Value("fork_path")).as_string();
  p->ping_name = v.get(Value("ping_name")).as_string();
  p->ping_data_name = v.get(Value("ping_data_name")).as_string();
  const auto& per = v.get(Value("periods")).as_sequence();
  // The order has to be that of the "periods" list in to_value(). The values are told apart by
  // position alone, so a swap on one side would go unnoticed.
  double* fields[] = {&p->_ping_period,
                      &p->_ping_check_period,
                      &p->_sleep_period,
                      &p->_ping_check_period_memory,
                      &p->_ping_check_period_usage,
                      &p->_ping_check_period_files,
                      &p->_ping_check_period_server,
                      &p->_ping_check_period_server_exists};
  for (std::size_t i = 0; i < 8; ++i) *fields[i] = per.at(i).as_double();
  p->_device = opt("device");
  const auto& wb = v.get(Value("write_bytes")).as_sequence();
  p->_write_bytes_begin = wb.at(0).as_int();
  p->_write_bytes_last = wb.at(1).as_int();
  // The CPU baseline is sampled afresh, so the first shares cover the time since the copy was made
  // and not the time the task waited to run.
  if (p->check_system) {
    p->stat_df = get_stat_df();
    p->stat_df_last = p->stat_df;
  }
  p->running = true;
  return p;
}

namespace {

// Body of the pool task that start() submits. It runs for as long as the loop does and returns
// nothing of use, since results go through the data file; an exception from the loop passes on to
// the pool.
Value run_ping_task(const pools::TaskCall& call) {
  const Value& kw = call.kwargs;
  auto helper = PingProcess::from_value(kw.get(Value("helper")));
  const Value& d = kw.get(Value("description"));
  helper->run_func_wrapper(d.is_null() ? std::nullopt : std::optional<std::string>(d.as_string()));
  return Value::none();
}

}  // namespace

// start() submits the loop by name and not by function pointer, and this entry ties that name to
// run_ping_task().
void register_health_tasks() {
  static const pools::TaskEntry table[] = {VZ_TASK(msg::kRunTask, run_ping_task)};
  pools::register_tasks(table);
}

}  // namespace vennelcore::health
