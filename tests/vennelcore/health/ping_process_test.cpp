#include "vennelcore/health/ping_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "health_test_util.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::health {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::slurp;
using testing::titled_sleep;

constexpr int kInfo = 20;
constexpr int kDebug = 10;
constexpr int kWarning = 30;

class PingTest : public testing::HealthTest {
 protected:
  void SetUp() override {
    HealthTest::SetUp();
    set("pool_default_sleeptouse", Value(0.1));
    title_ = system::get_proctitle();
  }
  void TearDown() override {
    system::set_proctitle(title_);
    HealthTest::TearDown();
  }
  // Short periods, so a loop makes several passes in a second.
  void fast_periods() {
    for (const char* k :
         {"ping_check_period", "ping_check_period_memory", "ping_check_period_usage",
          "ping_check_period_files", "ping_check_period_server_health", "ping_check_period_server_exists"}) {
      set(k, Value(0.15));
    }
    set("ping_period", Value(0.3));
    set("cpu_percent_per_experiment_check_period_logging", Value(0.02));
  }
  PingContext ctx() const { return {.tmp_dir = dir_.string(), .experiment_tmp_dir = dir_.string()}; }
  std::string id() const { return "exp" + std::to_string(::getpid()); }
  std::string title_;
};

TEST_F(PingTest, ScheduleFromArgumentsAndSettings) {
  set("ping_check_period_usage", Value(30.0));
  set("ping_check_period_files", Value(60.0));
  const struct {
    std::optional<double> ping_period, check_period;
    double floor;
    double want_ping, want_tick, want_sleep, want_memory;
  } cases[] = {
      {.ping_period = 30,
       .check_period = 5,
       .floor = 0.1,
       .want_ping = 30,
       .want_tick = 5,
       .want_sleep = 1,
       .want_memory = 5},
      {.ping_period = 30,
       .check_period = 5,
       .floor = 2,
       .want_ping = 30,
       .want_tick = 5,
       .want_sleep = 2,
       .want_memory = 5},
      {.ping_period = 0.01,
       .check_period = 0.5,
       .floor = 0.1,
       .want_ping = 0.1,
       .want_tick = 0.5,
       .want_sleep = 0.5,
       .want_memory = 0.5},
  };
  for (const auto& c : cases) {
    set("pool_default_sleeptouse", Value(c.floor));
    PingProcess p(logger_, id(),
                  {.ping_period = c.ping_period,
                   .ping_check_period = c.check_period,
                   .sleep_period = 30,
                   .run_type = "thread",
                   .context = ctx()});
    EXPECT_DOUBLE_EQ(p._ping_period, c.want_ping);
    EXPECT_DOUBLE_EQ(p._ping_check_period, c.want_tick);
    EXPECT_DOUBLE_EQ(p._sleep_period, c.want_sleep);
    EXPECT_DOUBLE_EQ(p._ping_check_period_memory, c.want_memory);
  }
  set("ping_period", Value::none());
  PingProcess none(logger_, id(), {.run_type = "thread", .context = ctx()});
  EXPECT_DOUBLE_EQ(none._ping_period, 60);

  // A server helper with a check period takes it for both server periods.
  PingProcess both(logger_, id(),
                   {.ping_check_period = 20, .run_type = "thread", .context = ctx(), .check_server = true});
  EXPECT_DOUBLE_EQ(both._ping_check_period_server, 20);
  EXPECT_DOUBLE_EQ(both._ping_check_period_server_exists, 20);
  EXPECT_EQ(both.ping_name, "server health");
  EXPECT_TRUE(fs::path(both.ping_data_name).filename().string().starts_with("server_health_fork_"));
  EXPECT_EQ(fs::path(both.ping_data_name).filename().string().size(),
            std::string("server_health_fork_").size() + 36);
}

TEST_F(PingTest, ConstructionLinesNamesAndModes) {
  set("ping_check_period", Value(2.5));
  set("ping_check_period_memory", Value(2.5));
  PingProcess p(logger_, id(), {.run_type = "thread", .context = ctx()});
  const auto debug = messages(kDebug);
  ASSERT_EQ(debug.size(), 5u);
  EXPECT_EQ(debug[0], "Checking memory every 2 seconds.");
  EXPECT_EQ(debug[3], "Checking system stats every 2 seconds.");
  EXPECT_EQ(messages(kInfo),
            std::vector<std::string>{"Pinging system stats every " +
                                     std::to_string(static_cast<int>(p._ping_period)) + " seconds."});
  EXPECT_EQ(fs::path(p.ping_data_name).parent_path(), dir_);
  EXPECT_EQ(p.description(), "vennel-" + id() + "_system_stats_thread");

  // Two helpers of one experiment: distinct files in one directory.
  PingProcess q(logger_, id(), {.run_type = "thread", .context = ctx()});
  EXPECT_NE(p.ping_data_name, q.ping_data_name);

  // Any other run type is the forked mode, which holds no logger.
  PingProcess forked(logger_, id(),
                     {.run_type = "Thread", .context = PingContext{.experiment_tmp_dir = dir_.string()}});
  EXPECT_EQ(forked._logger.logger(), nullptr);
  EXPECT_EQ(fs::path(forked.ping_data_name).parent_path(), dir_);
  PingProcess nocontext(logger_, id(), {.run_type = "thread"});
  EXPECT_EQ(nocontext.context.tmp_dir, dir_.string());
  EXPECT_EQ(nocontext.fork_path, dir_.string());
  // An experiment's own directory, given apart from the context: the data
  // file lies there, while the context (and so the forked loop's logger)
  // keeps the shared directory.
  const fs::path run = dir_ / "vennel_experiment_x";
  PingProcess own(logger_, id(), {.run_type = "thread", .context = ctx(), .fork_path = run.string()});
  EXPECT_EQ(fs::path(own.ping_data_name).parent_path(), run);
  EXPECT_EQ(own.context.tmp_dir, ctx().tmp_dir);

  EXPECT_THROW(PingProcess(logger_, id(), {.context = ctx(), .check_system = false}), vennelcore::ValueError);
  EXPECT_THROW(PingProcess(logger_, id(), {.context = PingContext{}}), vennelcore::ValueError);
  // A device the kernel does not list: no baseline, no error.
  PingProcess nodev(logger_, id(), {.device = "vz_no_such_disk", .run_type = "thread", .context = ctx()});
  EXPECT_EQ(nodev._write_bytes_begin, 0);
  EXPECT_THROW(nodev.stop(), vennelcore::RuntimeError);
  EXPECT_THROW(nodev.stopped(), vennelcore::RuntimeError);
  // A forked helper that was never started cannot be stopped or asked either.
  PingProcess unstarted(logger_, id(), {.run_type = "fork", .context = ctx()});
  EXPECT_THROW(unstarted.stopped(), vennelcore::RuntimeError);
  EXPECT_THROW(unstarted.stop(), vennelcore::RuntimeError);
  EXPECT_FALSE(unstarted.running);
}

// Built without a context, a helper keeps its data file in the data directory
// of start-up, not in one the setting names later. Run in a child, since the
// start-up values are process-wide.
TEST_F(PingTest, WithoutContextTheStartUpDataDirectoryHolds) {
  const std::string startup = (dir_ / "startup").string();
  EXPECT_EXIT(
      {
        config::LoadTimeSnapshot snap;
        snap.temporary_files_path = startup;
        config::set_load_time(snap);
        set("data_directory", Value((dir_ / "later").string()));
        PingProcess p(logger_, id(), {.run_type = "thread"});
        const bool ok = p.fork_path == startup && p.context.tmp_dir == startup &&
                        p.context.experiment_tmp_dir == startup &&
                        fs::path(p.ping_data_name).parent_path() == startup;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PingTest, DueFlags) {
  PingProcess p(logger_, id(),
                {.ping_period = 10, .ping_check_period = 1, .run_type = "thread", .context = ctx()});
  PingLoopState s;
  p.start_loop_state(s);
  s.now = s.last_printout + 0.5;
  s.last_check = s.last_check_mem = s.last_check_usage = s.last_check_files = s.last_printout;
  p.compute_due_flags(s);
  EXPECT_FALSE(s.check);
  s.now = s.last_printout + 1.0;  // exactly one period: not due
  p.compute_due_flags(s);
  EXPECT_FALSE(s.check_mem);
  s.now = s.last_printout + 11;  // the printout forces every system check, never the server ones
  p.compute_due_flags(s);
  EXPECT_TRUE(s.printout && s.check && s.check_mem && s.check_usage && s.check_files);
  EXPECT_FALSE(s.check_server || s.check_server_exists);
}

TEST_F(PingTest, ThreadModeRunLogsRecordsMaximaAndCleansUp) {
  fast_periods();
  PingProcess p(logger_, id(), {.run_type = "thread", .context = ctx()});
  EXPECT_EQ(p.start(), nullptr);
  // A second start ends the loop the helper holds and runs a new one: no
  // thread is left running on the helper without an owner.
  EXPECT_EQ(p.start(), nullptr);
  EXPECT_TRUE(p.running);
  EXPECT_FALSE(p.stopped());
  for (int i = 0; i < 200 && !any_message_contains("Ping from experiment " + id() + ". CPU memory usage");
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(fs::exists(p.ping_data_name));
  // The loop stores the triple as an object file.
  const auto stored = storage::load_obj<std::vector<std::int64_t>>(p.ping_data_name);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_GT(stored[1], 0);
  EXPECT_GT(p.max_cpu_memory_usage(), 0);
  EXPECT_EQ(p.max_gpu_memory_usage(), 0);
  EXPECT_TRUE(system::get_proctitle().starts_with(p.description() + "_")) << system::get_proctitle();
  p.stop();
  EXPECT_TRUE(p.stopped());
  EXPECT_FALSE(p.running);
  EXPECT_FALSE(fs::exists(p.ping_data_name));
  const auto maximum = p.max_cpu_memory_usage();
  EXPECT_GT(maximum, 0);
  p.stop();  // a second stop changes nothing
  EXPECT_EQ(p.max_cpu_memory_usage(), maximum);

  bool info_line = false;
  for (const auto& m : messages(kInfo)) {
    if (m.starts_with("Ping from experiment " + id()) && m.find("OpenFiles:") != std::string::npos &&
        m.find("[") != std::string::npos) {
      info_line = true;
    }
  }
  EXPECT_TRUE(info_line);
  EXPECT_GT(p.total_runtime(), 0.5);
}

TEST_F(PingTest, FailingLoopLeavesTheStackFileOnly) {
  fast_periods();
  PingProcess p(logger_, id(), {.run_type = "thread", .context = ctx()});
  p.ping_data_name = (dir_ / "missing" / "ping_fork_x").string();
  p.start();
  const fs::path stack = dir_ / ("PING_FAILED_" + id() + ".stack");
  for (int i = 0; i < 200 && !fs::exists(stack); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The object file's writer names the path it could not write.
  EXPECT_TRUE(slurp(stack).starts_with("PING_FAILED_" + id() + " with exception: ")) << slurp(stack);
  EXPECT_NE(slurp(stack).find(p.ping_data_name), std::string::npos) << slurp(stack);
  // The stack file is the failure's only record.
  EXPECT_TRUE(messages(kWarning).empty());
  EXPECT_TRUE(p.running);  // until stop
  p.stop();
  EXPECT_FALSE(p.running);
}

// A stack file that cannot be written: its write error is raised, and no file is left.
TEST_F(PingTest, UnwritableStackFileRaisesTheWriteError) {
  fast_periods();
  PingProcess p(logger_, id(), {.run_type = "thread", .context = ctx()});
  p.ping_data_name = (dir_ / "missing" / "ping_fork_x").string();
  p.fork_path = (dir_ / "gone").string();
  const fs::path stack = dir_ / "gone" / ("PING_FAILED_" + id() + ".stack");
  try {
    p.run_func_wrapper("d");
    ADD_FAILURE() << "the failing loop returned";
  } catch (const vennelcore::OSError& e) {
    EXPECT_NE(std::string(e.what()).find(stack.string()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(stack));
}

TEST_F(PingTest, LimitWarningsOnEveryPass) {
  set("disk_limit_gb", Value(1e12));
  PingProcess p(logger_, id(), {.ping_period = 1000, .run_type = "thread", .context = ctx()});
  PingLoopState s;
  p.start_loop_state(s);
  for (int i = 0; i < 3; ++i) p.system_check(s);
  const auto warnings = messages(kWarning);
  ASSERT_EQ(warnings.size(), 3u);
  for (const auto& w : warnings)
    EXPECT_EQ(w,
              "Disk space below required limit of 1000000000000 GB, uncontrolled failures/crashes can occur");
  // The usage line of a pass that does not print goes out at DEBUG, without the data-written piece.
  EXPECT_TRUE(messages(kDebug).back().starts_with("Ping from experiment " + id() + ". CPU memory usage: "));
  EXPECT_TRUE(fs::exists(p.ping_data_name));
}

// The amount since the last ping is a rate per print period, whatever time passed.
TEST_F(PingTest, DiskRateIsPerPingPeriod) {
  std::string device;
  {
    std::ifstream in("/proc/diskstats");
    std::string major, minor;
    in >> major >> minor >> device;
  }
  if (device.empty() || !disk_write_bytes(device)) GTEST_SKIP() << "no disk counters on this host";
  PingProcess p(logger_, id(), {.device = device, .ping_period = 10, .run_type = "thread", .context = ctx()});
  PingLoopState s;
  p.start_loop_state(s);
  s.printout = true;
  p._write_bytes_last = *disk_write_bytes(device) - 10 * 1024 * 1024;
  p.system_check(s);
  EXPECT_NE(s.disk_msg.find(", since last ping: 1.0MB/s"), std::string::npos) << s.disk_msg;
}

TEST_F(PingTest, DataFileReadBack) {
  PingProcess p(logger_, id(), {.run_type = "thread", .context = ctx()});
  storage::save_obj(std::vector<std::int64_t>{100, 2000, 30}, p.ping_data_name);
  p.get_ping_fork_data();
  EXPECT_EQ(p._write_bytes_last, 100);
  EXPECT_EQ(p._cpu_mem_max, 2000);
  EXPECT_EQ(p.max_gpu_memory_usage(), 30);
  // The loop thread's own maxima run ahead of the file: a read never lowers
  // a peak the loop has already seen.
  p._cpu_mem_max = 9000;
  p.get_ping_fork_data();
  EXPECT_EQ(p._cpu_mem_max, 9000);
  p._cpu_mem_max = 2000;
  storage::save_obj(std::vector<std::int64_t>{1, 2}, p.ping_data_name);
  EXPECT_THROW(p.get_ping_fork_data(), vennelcore::ValueError);
  EXPECT_EQ(p._cpu_mem_max, 2000);
  // A file of zero bytes ends early: at once under hard_asserts, after the
  // load's retries otherwise; the fields keep their values either way.
  std::ofstream(p.ping_data_name, std::ios::trunc).close();
  set("hard_asserts", Value(true));
  p.get_ping_fork_data();
  EXPECT_EQ(p._write_bytes_last, 100);
  set("hard_asserts", Value(false));
  p.get_ping_fork_data();
  EXPECT_EQ(p._write_bytes_last, 100);
  EXPECT_EQ(p._cpu_mem_max, 2000);
  // A server-only helper has no maxima.
  PingProcess server(logger_, id(),
                     {.run_type = "thread", .context = ctx(), .check_system = false, .check_server = true});
  EXPECT_THROW(server.max_cpu_memory_usage(), vennelcore::RuntimeError);
  EXPECT_GE(server.total_runtime(), 0);
}

TEST_F(PingTest, ServerExistenceReportsDeadAndMisnamed) {
  const std::string title = "vzfakeserver" + std::to_string(::getpid());
  set("server_proctitle", Value(title));
  PingProcess p(logger_, id(),
                {.run_type = "thread",
                 .context = ctx(),
                 .check_system = false,
                 .check_server = true,
                 .server_on = true});
  PingLoopState s;
  p.start_loop_state(s);
  // The first step without any server: DEAD with an empty former list.
  EXPECT_TRUE(p.server_exists_step(s));
  ASSERT_EQ(messages(kWarning).size(), 1u);
  EXPECT_EQ(messages(kWarning)[0], "Experiment " + id() + " got DEAD server process (pids were: [])    [].");
  {
    PingLoopState s1;
    p.start_loop_state(s1);
    Child server(titled_sleep(title));
    server.wait_title(title);
    const long pid = server.pid;
    EXPECT_TRUE(p.server_exists_step(s1));
    EXPECT_EQ(messages(kWarning).size(), 1u);
    server.end();
    EXPECT_TRUE(p.server_exists_step(s1));
    ASSERT_EQ(messages(kWarning).size(), 2u);
    EXPECT_NE(
        messages(kWarning)[1].find("got DEAD server process (pids were: [" + std::to_string(pid) + "])"),
        std::string::npos);
  }
  // A server process that lives on under another title: it takes the other
  // title once the first step has seen it under the server's (a timer would
  // race the step on a busy host). It waits with builtins only: a child it
  // forked would carry the server's title until its own exec, and a step
  // could count it as a second server.
  PingLoopState s2;
  p.start_loop_state(s2);
  const fs::path rename_now = dir_ / "rename_now";
  Child renamed({"/bin/bash", "-c",
                 "exec -a '" + title + "' bash -c 'while [ ! -e \"" + rename_now.string() +
                     "\" ]; do :; done; exec sleep 30'"});
  renamed.wait_title(title);
  EXPECT_TRUE(p.server_exists_step(s2));
  std::ofstream(rename_now) << "now\n";
  renamed.wait_title("sleep 30");
  EXPECT_TRUE(p.server_exists_step(s2));
  ASSERT_EQ(messages(kWarning).size(), 3u);
  EXPECT_NE(messages(kWarning)[2].find("got MISNAMED server process (pids were: [" +
                                       std::to_string(renamed.pid) + "])"),
            std::string::npos);
}

TEST_F(PingTest, ServerHealthReportsASyncThatLastsTwoSteps) {
  const std::string mark = "vzsync" + std::to_string(::getpid()) + "_";
  set("task_sync_mark", Value(mark));
  set("task_sync_key_length", Value(std::int64_t{6}));
  PingProcess p(logger_, id(),
                {.run_type = "thread",
                 .context = ctx(),
                 .check_system = false,
                 .check_server = true,
                 .server_on = true});
  PingLoopState s;
  p.start_loop_state(s);
  Child task(titled_sleep(mark + "123456rest"));
  task.wait_title(mark);
  const auto before = messages(kDebug).size();
  p.server_health_step(s);
  EXPECT_EQ(messages(kDebug).size(), before);  // one search holds no repeats
  p.server_health_step(s);
  const auto debug = messages(kDebug);
  ASSERT_EQ(debug.size(), before + 1);
  EXPECT_TRUE(debug.back().starts_with("Server Health Ping from experiment " + id() + ". ["));
  EXPECT_NE(debug.back().find("dup_pids: ['" + std::to_string(task.pid) + "_123456'] server_pids: []"),
            std::string::npos)
      << debug.back();
}

// The stacks of the server's processes are asked for without the
// experiment's logger: a process that may not be signalled (here one without
// the stack-dump handler) gives a printed warning, not a line in the log.
TEST_F(PingTest, ServerStackRequestWarnsOnTheConsoleNotInTheExperimentsLog) {
  const std::string mark = "vzsyncq" + std::to_string(::getpid()) + "_";
  set("task_sync_mark", Value(mark));
  set("task_sync_key_length", Value(std::int64_t{6}));
  set("hard_asserts", Value(true));
  set("server_health_sigusr1", Value(true));
  PingProcess p(logger_, id(),
                {.run_type = "thread",
                 .context = ctx(),
                 .check_system = false,
                 .check_server = true,
                 .server_on = true});
  PingLoopState s;
  p.start_loop_state(s);
  Child task(titled_sleep(mark + "123456rest"));
  task.wait_title(mark);
  const std::string server_title = "vzserverq" + std::to_string(::getpid());
  Child server(titled_sleep(server_title));
  server.wait_title(server_title);
  p.vaz_server_pids = find_procs_containing(server_title);
  ASSERT_EQ(p.vaz_server_pids.size(), 1u);
  p.server_health_step(s);
  ::testing::internal::CaptureStdout();
  p.server_health_step(s);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("dump_stacks exception2: "), std::string::npos) << printed;
  for (const auto& m : messages(kWarning)) EXPECT_EQ(m.find("dump_stacks"), std::string::npos) << m;
}

// A reaped child: a pid that names no process.
long dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

bool log_contains(const fs::path& dir, const std::string& text) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && slurp(it->path()).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(PingTest, ForkedModeRecordsMaximaAndReportsADeadParent) {
  fast_periods();
  PingProcess p(logger_, id(), {.run_type = "fork", .context = ctx()});
  auto pool = p.start();
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(p.running);
  EXPECT_FALSE(p.stopped(pool));
  for (int i = 0; i < 500 && !fs::exists(p.ping_data_name); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(p.ping_data_name));
  EXPECT_GT(p.max_cpu_memory_usage(), 0);
  EXPECT_THROW(p.stop(nullptr), vennelcore::ValueError);
  p.stop(pool);
  EXPECT_TRUE(p.stopped(pool));
  EXPECT_FALSE(fs::exists(p.ping_data_name));

  PingProcess orphan(logger_, id(), {.run_type = "fork", .context = ctx()});
  orphan.ppid = dead_pid();
  auto pool2 = orphan.start();
  const std::string line = "Ping from DEAD experiment " + id();
  bool found = false;
  for (int i = 0; i < 500 && !(found = log_contains(dir_, line)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found);
  orphan.stop(pool2);
}

}  // namespace
}  // namespace vennelcore::health
