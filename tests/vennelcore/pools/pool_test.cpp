// The pool over real workers: counting and submission passes, collection
// into the caller's accumulator, titles, sizing, task failures and a broken
// pool, the overall time limit, and TensorFlow twin pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools {
namespace {

using testing::gone_within;
using testing::PoolTest;

Processor pool_appender() {
  return Processor{.name = "append_result", .fn = [](Value out, const Value& r) { out.append(r); }};
}

class MppoolTest : public PoolTest {};

TEST_F(MppoolTest, CountThenSubmitCollectsEveryResultIntoTheAccumulator) {
  system::set_proctitle("vennel-exp7-munge");
  mppool pool({.max_workers = 8, .processor = pool_appender(), .sleeptouse = 0.01});
  Value out = Value::list();
  for (int i = 0; i < 5; ++i) pool.submit_tryget({.function = "echo", .justcount = true});
  EXPECT_EQ(pool.num_tasks, 5);
  EXPECT_EQ(pool.p, nullptr);
  for (int i = 0; i < 5; ++i) {
    pool.submit_tryget({.function = "whoami", .out = out, .args = Value::tuple({Value(i)})});
  }
  // The warm-up started one worker per counted task (8 capped at 5), all
  // carrying the pool's mark in front of the submitter's title.
  EXPECT_EQ(pool.max_workers, 5);
  ASSERT_TRUE(pool.worker_pids.has_value());
  EXPECT_EQ(pool.worker_pids->size(), 5u);
  EXPECT_EQ(pool.pids, *pool.worker_pids);
  for (long pid : pool.pids) EXPECT_EQ(system::read_proctitle(pid).value_or(""), "@vennel-exp7-munge");
  pool.finish();
  EXPECT_EQ(out.size(), 5u);
  EXPECT_TRUE(pool.future.empty());
  EXPECT_EQ(system::get_proctitle(), "vennel-exp7-munge");
  // Finishing parked the workers for the next pool; they end with the engine.
  std::vector<long> parked = WarmWorkers::instance().idle_pids();
  std::sort(parked.begin(), parked.end());
  std::vector<long> pids = pool.pids;
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(parked, pids);
  WarmWorkers::instance().end_all();
  for (long pid : pool.pids) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
}

TEST_F(MppoolTest, SubmissionToAPoolWithNoCountedTaskIsRefused) {
  mppool pool({.max_workers = 2});
  EXPECT_THROW(pool.submit({.function = "echo"}), ValueError);
  EXPECT_THROW(pool.submit_tryget({.function = "echo"}), ValueError);
  EXPECT_EQ(pool.p, nullptr);
  // A start asked for before any task is counted uses the start up: the pool
  // never gets an executor, and a task counted later cannot be handed over.
  pool.initpool();
  EXPECT_EQ(pool.didinitpool, 1);
  EXPECT_EQ(pool.p, nullptr);
  pool.submit({.function = "echo", .justcount = true});
  Value out = Value::list();
  try {
    pool.submit({.function = "echo", .out = out});
    ADD_FAILURE() << "expected a failure";
  } catch (const AttributeError& e) {
    EXPECT_STREQ(e.what(), "'NoneType' object has no attribute 'submit'");
  }
  EXPECT_EQ(pool.p, nullptr);
  pool.finish();
}

TEST_F(MppoolTest, ConstructionSizesAndStallReference) {
  struct Row {
    std::optional<std::int64_t> max_workers;
    std::optional<std::int64_t> num_tasks;
    std::optional<std::int64_t> expect_field;
    std::int64_t expect_result;
  };
  const Row rows[] = {
      {.max_workers = 8, .num_tasks = 3, .expect_field = 3, .expect_result = 3},
      {.max_workers = std::nullopt, .num_tasks = 5, .expect_field = 5, .expect_result = 5},
      {.max_workers = 4, .num_tasks = 0, .expect_field = 1, .expect_result = 1},
      {.max_workers = 4, .num_tasks = std::nullopt, .expect_field = 4, .expect_result = 1},
  };
  for (const Row& r : rows) {
    mppool pool({.max_workers = r.max_workers, .num_tasks = r.num_tasks});
    EXPECT_EQ(pool.max_workers, r.expect_field);
    EXPECT_EQ(pool.num_tasks, r.num_tasks.value_or(0));
    EXPECT_EQ(pool.get_max_workers(), r.expect_result);
  }
  set("stalled_time_min", Value(100.0));
  EXPECT_EQ(mppool({.max_workers = 1, .stalled_time_ref = 10.0}).stalled_time_ref, 100.0);
  EXPECT_EQ(mppool({.max_workers = 1, .stalled_time_ref = 500.0}).stalled_time_ref, 500.0);
  // Named after the function that built it, unless given a name.
  EXPECT_NE(mppool({.max_workers = 1}).description.find("TestBody"), std::string::npos);
  EXPECT_EQ(mppool({.max_workers = 1, .description = "fit"}).description, "fit");
  EXPECT_EQ(mppool({.max_workers = 1, .proctitle = "X"}).parent_proctitle, "X");
}

TEST_F(MppoolTest, ShutdownHonoursItsFlagTheNonBlockingFormDoesNotAndGpusGoBackByWorkersFirst) {
  mppool pool({.max_workers = 1,
               .sleeptouse = 0.01,
               .num_tasks = 1,
               .shutdown = false,
               .experiment_id = "e1",
               .proctitle = "vennel-owner"});
  pool.submit({.function = "echo"});
  system::set_proctitle("vennel-caller");
  pool.shutdown();
  EXPECT_TRUE(pool.p->processes().has_value());  // not ended
  EXPECT_EQ(system::get_proctitle(), "vennel-caller");
  // Workers known: their slots are freed by process, not by experiment.
  std::vector<GpuReleaseRequest> asked;
  GpuHooks g = fallback_gpu_hooks();
  g.release_gpus = [&asked](const GpuReleaseRequest& r) { asked.push_back(r); };
  set_gpu_hooks(g);
  pool.release_gpus();
  pool.pids.clear();
  pool.release_gpus();
  pool.experiment_id.reset();
  pool.release_gpus();
  set_gpu_hooks(fallback_gpu_hooks());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].pids && !asked[0].experiment_id);
  EXPECT_TRUE(!asked[1].pids && asked[1].experiment_id == "e1" && !asked[1].gpu_id_list);
  pool.shutdown_nonblock();
  EXPECT_FALSE(pool.p->processes().has_value());
  EXPECT_EQ(system::get_proctitle(), "vennel-caller");
  pool.finish();
}

TEST_F(MppoolTest, FullBacklogHoldsTheSubmitterUntilAResultArrives) {
  mppool pool({.max_workers = 2, .processor = pool_appender(), .sleeptouse = 0.01, .num_tasks = 4});
  Value out = Value::list();
  pool.submit_tryget({.function = "sleep_for", .out = out, .kwargs = Value::dict({{"seconds", 0.3}})});
  EXPECT_EQ(pool.future.size(), 1u);  // below capacity: one pass, nothing waited for
  pool.submit_tryget({.function = "sleep_for", .out = out, .kwargs = Value::dict({{"seconds", 0.3}})});
  // At capacity (2 workers x 1): the call returned only with a result in.
  EXPECT_GE(out.size(), 1u);
  pool.finish();
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(MppoolTest, EachWaitIsOnTheOldestHandleAndThePauseBetweenPassesIsWhole) {
  // The older task ends well within one wait, the younger one at once: the
  // wait on the older handle is not cut short by the younger one's end, so
  // results come in submission order.
  mppool pool({.max_workers = 2, .processor = pool_appender(), .sleeptouse = 1.5, .num_tasks = 2});
  Value out = Value::list();
  pool.submit({.function = "sleep_for", .out = out, .kwargs = Value::dict({{"seconds", 0.3}})});
  pool.submit({.function = "echo", .out = out});
  const auto start = std::chrono::steady_clock::now();
  pool.finish();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out.at(0).is_int()) << core::py_repr(out);
  EXPECT_TRUE(out.at(1).is_dict()) << core::py_repr(out);
  // Both were in after the first pass; its pause still lasts the whole
  // `sleeptouse` before the empty pass ends the call.
  EXPECT_GE(took, 1.5);
}

TEST_F(MppoolTest, WaitingOnOnePoolMovesTheQueuesOfThePoolsBesideItAlong) {
  // The first pool's task waits for a file that only the second pool's
  // queued task makes: finishing the first pool must start that task.
  const std::string flag = (dir_ / "made_beside").string();
  mppool first({.max_workers = 1, .processor = pool_appender(), .sleeptouse = 0.01, .num_tasks = 1});
  mppool second({.max_workers = 1, .processor = pool_appender(), .sleeptouse = 0.01, .num_tasks = 2});
  Value waited = Value::list(), made = Value::list();
  first.submit(
      {.function = "await_file", .out = waited, .kwargs = Value::dict({{"path", flag}, {"seconds", 20.0}})});
  second.submit({.function = "sleep_for", .out = made, .kwargs = Value::dict({{"seconds", 0.05}})});
  second.submit({.function = "touch", .out = made, .kwargs = Value::dict({{"path", flag}})});
  first.side_by_side = second.side_by_side = {&first, &second};
  first.finish();
  second.finish();
  ASSERT_EQ(waited.size(), 1u);
  EXPECT_TRUE(waited.at(0).truthy());
  EXPECT_EQ(made.size(), 2u);
}

// A task's error reaches the caller unchanged, after the GPU release and the
// end of the stragglers. A release that fails ends the handler there: its
// own error reaches the caller, the worker is not ended and the title stays
// at "(begin)".
TEST_F(MppoolTest, TaskFailureReachesTheCallerUnchangedAndEndsTheWorkers) {
  for (const bool release_fails : {false, true}) {
    SCOPED_TRACE(release_fails ? "failing release" : "release");
    GpuHooks g = fallback_gpu_hooks();
    if (release_fails)
      g.release_gpus = [](const GpuReleaseRequest&) { throw OSError("the GPU lock file cannot be opened"); };
    set_gpu_hooks(g);
    mppool pool({.max_workers = 1,
                 .sleeptouse = 0.01,
                 .num_tasks = 1,
                 .terminate = true,
                 .kill = true,
                 .proctitle = "vennel-fail"});
    pool.submit({.function = "raise_kind",
                 .kwargs = Value::dict({{"kind", "InvalidDataError"}, {"message", "bad <<<c>>>"}})});
    const long worker = pool.pids.front();
    std::string caught;
    try {
      pool.finish();
      ADD_FAILURE() << "no error";
    } catch (const InvalidDataError& e) {
      caught = "task: " + e.message();
    } catch (const OSError& e) {
      caught = "release: " + e.message();
    }
    set_gpu_hooks(fallback_gpu_hooks());
    if (release_fails) {
      EXPECT_EQ(caught, "release: the GPU lock file cannot be opened");
      EXPECT_EQ(system::get_proctitle(), "vennel-fail_Exception1 in subprocess(begin): bad <<<c>>>");
      EXPECT_FALSE(gone_within(worker, std::chrono::milliseconds(500)));
    } else {
      EXPECT_EQ(caught, "task: bad <<<c>>>");
      EXPECT_EQ(system::get_proctitle(), "vennel-fail_Exception1 in subprocess(end): bad <<<c>>>");
      EXPECT_TRUE(gone_within(worker, std::chrono::seconds(5)));
    }
  }
}

// A broken pool whose report file cannot be written: the caller gets the
// file system's error, the owner's title stays at "(begin)", and no GPU slot
// is freed.
TEST_F(MppoolTest, ABrokenPoolWhoseReportCannotBeWrittenGivesTheWriteError) {
  std::vector<GpuReleaseRequest> asked;
  GpuHooks g = fallback_gpu_hooks();
  g.release_gpus = [&asked](const GpuReleaseRequest& r) { asked.push_back(r); };
  set_gpu_hooks(g);
  const ProcessHooks saved = process_hooks();
  ProcessHooks h = saved;
  h.locked_write = [](const std::string&, const std::string&) {
    throw OSError("[Errno 28] No space left on device");
  };
  set_process_hooks(h);
  mppool pool({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 1, .proctitle = "vennel-full"});
  pool.submit({.function = "crash"});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  try {
    pool.finish();
    ADD_FAILURE() << "no error";
  } catch (const OSError& e) {
    EXPECT_EQ(e.message(), "[Errno 28] No space left on device");
  }
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  set_process_hooks(saved);
  set_gpu_hooks(fallback_gpu_hooks());
  EXPECT_EQ(system::get_proctitle().rfind("vennel-full_BrokenProcessPool in subprocess(begin): ", 0), 0u)
      << system::get_proctitle();
  EXPECT_TRUE(asked.empty());
}

// Run through the tracing wrapper in a worker, the task's error reaches the
// submitting process as the plain error raised from it, with the task's own
// kind still known behind it.
TEST_F(MppoolTest, ATracedTasksErrorArrivesAsAPlainOneWithItsCause) {
  mppool pool({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 1});
  pool.submit({.function = "traced_func",
               .args = Value::tuple({Value("raise_kind")}),
               .kwargs = Value::dict({{"kind", "InvalidDataError"},
                                      {"message", "bad <<<c>>>"},
                                      {"proc_type", "SUBPROCESS_NO_PROTECTION"},
                                      {"tmp_dir", dir_.string()}})});
  try {
    pool.finish();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.kind(), "Exception");
    EXPECT_EQ(e.message(), "bad <<<c>>>");
    EXPECT_TRUE(is_or_caused_by<InvalidDataError>(e));
  }
}

TEST_F(MppoolTest, CrashedWorkerBreaksThePoolWithAReportAndNoOrphan) {
  logging::ExperimentLoggerOptions log_options;
  log_options.experiment_id = "broken";
  log_options.tmp_dir = dir_;
  mppool pool({.logger = logging::make_experiment_logger(log_options),
               .max_workers = 2,
               .sleeptouse = 0.01,
               .num_tasks = 2,
               .description = "crash_pool",
               .proctitle = "vennel-broken"});
  pool.submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", 60.0}})});
  pool.submit({.function = "crash"});
  const std::vector<long> workers = pool.pids;
  std::string message;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  try {
    pool.finish();
  } catch (const RuntimeError& e) {
    message = e.message();
  }
  // The console's two debug lines (the notice, then the owner's traceback)
  // and standard error's notice with the traceback on the same line.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::size_t notice = printed.find("PDEBUG : ('Broken process pool',)\n");
  ASSERT_NE(notice, std::string::npos) << printed;
  EXPECT_NE(printed.find("PDEBUG : ('Traceback (most recent call last):\\n", notice), std::string::npos)
      << printed;
  EXPECT_EQ(errors.rfind("Broken process poolTraceback (most recent call last):\n", 0), 0u) << errors;
  EXPECT_NE(errors.find("BrokenProcessPool: "), std::string::npos) << errors;
  ASSERT_EQ(
      message.rfind("Subprocess failed:\ncrash_pool\npool_type: mppool\nmax_workers: 2\nnum_tasks: 2\n", 0),
      0u)
      << message;
  std::string report_text;
  for (const auto& e : std::filesystem::directory_iterator(pool.diagnostics_dir())) {
    if (e.path().extension() == ".brokenstack") {
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      report_text = ss.str();
    }
  }
  // The error is the report file's content byte for byte, with what the
  // crashed worker left (its fatal signal) as its additional info.
  EXPECT_EQ(message, report_text);
  EXPECT_NE(report_text.find("Additional info: "), std::string::npos) << report_text;
  EXPECT_NE(report_text.find("Fatal signal 11"), std::string::npos) << report_text;
  EXPECT_EQ(system::get_proctitle().rfind("vennel-broken_BrokenProcessPool in subprocess(end): ", 0), 0u);
  for (long pid : workers) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5))) << pid;
}

TEST_F(MppoolTest, SubmissionToABrokenPoolRaisesItAndDumpsTheWorkersForDebugging) {
  mppool pool({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 2});
  pool.submit({.function = "crash"});
  const long worker = pool.pids.at(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pool.p->broken() && std::chrono::steady_clock::now() < deadline) pool.future.front()->wait(0.05);
  ASSERT_TRUE(pool.p->broken());
  set("debug_print", Value(true));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(pool.submit({.function = "echo"}), BrokenProcessPool);
  const std::string printed =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Broken Pool in finish A simple"), std::string::npos) << printed;
  // The dead worker is one line of its own: its id, then how it ended.
  EXPECT_NE(printed.find(std::to_string(worker) + " : "), std::string::npos) << printed;
  EXPECT_EQ(pool.future.size(), 1u);
}

// A traced task under fail protection whose worker dies runs again, on a
// worker started in its place, told by its `reduce_count` that it follows a
// failure; the other tasks and the pool go on. Without protection, or once
// the reruns are spent, the death breaks the pool as before.
TEST_F(MppoolTest, ProtectedTaskWhoseWorkerDiesRunsAgainOnANewWorker) {
  set("reduce_count_max", Value(2));
  auto traced = [](const char* task, const char* level) {
    return SubmitArgs{
        .function = "traced_func",
        .args = Value::tuple({Value(task)}),
        .kwargs = Value::dict({{"proc_type", level}, {"description", task}, {"trigger_size", 0.5}})};
  };
  {
    Value out = Value::list();
    mppool pool({.max_workers = 2, .processor = pool_appender(), .sleeptouse = 0.01, .num_tasks = 5});
    for (int i = 0; i < 4; ++i) {
      SubmitArgs a = traced("crash_first_run", "SUBPROCESS_FAIL_PROTECTION");
      a.out = out;
      pool.submit(std::move(a));
    }
    const std::vector<long> first_workers = pool.pids;
    SubmitArgs last = traced("echo", "SUBPROCESS_FAIL_PROTECTION");
    last.out = out;
    pool.submit(std::move(last));
    pool.finish(out);
    ASSERT_EQ(out.size(), 5u);
    for (const Value& r : out.as_sequence()) {
      if (r.is_dict()) continue;  // the echo
      EXPECT_EQ(r.at(0).as_int(), 1) << core::py_repr(r);
      EXPECT_EQ(std::count(first_workers.begin(), first_workers.end(), r.at(1).as_int()), 0);
    }
    // The pool stayed whole, and the dead workers' crash reports were taken up.
    EXPECT_FALSE(pool.p->broken());
    for (long pid : first_workers) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5))) << pid;
    for (const auto& e : std::filesystem::directory_iterator(pool.diagnostics_dir()))
      EXPECT_NE(e.path().extension(), ".stack") << e.path();
  }
  struct Case {
    const char* task;
    const char* level;
  };
  for (const Case& c :
       {Case{"crash", "SUBPROCESS_FAIL_PROTECTION"}, Case{"crash_first_run", "SUBPROCESS_NO_PROTECTION"},
        Case{"crash_first_run", "NORMAL"}}) {
    mppool pool({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 1, .description = "rerun_pool"});
    pool.submit(traced(c.task, c.level));
    std::string message;
    try {
      pool.finish();
    } catch (const RuntimeError& e) {
      message = e.message();
    }
    EXPECT_EQ(message.rfind("Subprocess failed:\nrerun_pool\n", 0), 0u) << c.task << " " << c.level << "\n"
                                                                        << message;
  }
}

TEST_F(MppoolTest, TimeLimitEndsTheWaitWithAnErrorNamingWhatIsLeft) {
  mppool pool({.max_workers = 1, .sleeptouse = 0.01, .timeout = 0.2, .num_tasks = 1});
  pool.submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", 30.0}})});
  const long worker = pool.pids.front();
  EXPECT_THROW(pool.finish(), PoolTimeout);
  // Cleaned up all the same.
  EXPECT_TRUE(gone_within(worker, std::chrono::seconds(5)));
}

TEST_F(MppoolTest, CostlyChecksRefuseOversizedTasksAndResults) {
  set("hard_asserts", Value(true));
  mppool pool({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 3});
  const std::string big(70000, 'x');
  try {
    pool.submit({.function = "echo", .kwargs = Value::dict({{"blob", big}})});
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message().rfind("Payload for subprocess too large: function: ", 0), 0u)
        << e.message().substr(0, 200);
    EXPECT_NE(e.message().find("kwargs[blob] = "), std::string::npos);
  }
  EXPECT_TRUE(pool.future.empty());
  // Positional arguments are measured one by one, each size a plain line on
  // standard output; an empty keyword map gives an empty list of lines.
  ::testing::internal::CaptureStdout();
  try {
    pool.submit({.function = "echo", .args = Value::tuple({Value(1), Value(big)})});
    FAIL() << "no error";
  } catch (const ValueError& e) {
    const std::string m = e.message();
    EXPECT_EQ(m.substr(m.size() - 5), " : []") << m.substr(0, 200);
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("arg 0: size: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("\narg 1: size: 700"), std::string::npos) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
  EXPECT_TRUE(pool.future.empty());
  pool.submit({.function = "big_result", .kwargs = Value::dict({{"size", 2000000}})});
  try {
    pool.finish();
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message().rfind("return of subprocess too large: ", 0), 0u);
  }
  // Without the checks, both pass.
  set("hard_asserts", Value(false));
  mppool open({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 1});
  open.submit({.function = "big_result", .kwargs = Value::dict({{"size", 2000000}})});
  open.finish();
}

TEST_F(MppoolTest, GpuHandOverPinsWorkerIToGpuIModN) {
  mppool pool({.max_workers = 3, .gpu_id_list = std::vector<std::int64_t>{0, 1}, .set_worker_pids = true});
  pool.worker_pids = std::vector<long>{101, 102, 103};
  Value kwargs = Value::dict();
  hand_over_gpus(pool, kwargs);
  EXPECT_EQ(core::py_repr(kwargs.get("worker_pids")), "{101: 0, 102: 1, 103: 0}");
  // Before the workers are known, with no slot locking: by submission count.
  set("gpu_locking_type", Value("none"));
  pool.worker_pids.reset();
  pool.gpu_id_list = std::vector<std::int64_t>{4, 5};
  pool.num_submit = 1;
  Value with_param = Value::dict({{"param", Value::dict()}});
  hand_over_gpus(pool, with_param);
  EXPECT_EQ(with_param.get("param").get("gpu_id").as_int(), 5);
  EXPECT_TRUE(with_param.get("worker_pids").is_null());
  set("gpu_locking_type", Value("global"));
  Value locked = Value::dict({{"param", Value::dict()}});
  hand_over_gpus(pool, locked);
  EXPECT_FALSE(locked.get("param").contains(Value("gpu_id")));
  // An empty list with known workers leaves an empty map.
  pool.worker_pids = std::vector<long>{7};
  pool.gpu_id_list = std::vector<std::int64_t>{};
  Value empty = Value::dict();
  hand_over_gpus(pool, empty);
  EXPECT_EQ(empty.get("worker_pids").size(), 0u);
}

TEST_F(MppoolTest, SubmissionFillsTheTaskMapAsWorkersExpect) {
  mppool pool({.max_workers = 1, .use_gpus = true});
  Value kwargs = Value::dict({{"tmp_dir", dir_.string()}, {"experiment_id", "e1"}});
  pool.submit({.function = "echo", .justcount = true, .kwargs = kwargs});
  EXPECT_TRUE(kwargs.get("uses_gpu").as_bool());
  EXPECT_EQ(pool.experiment_id, "e1");
  EXPECT_EQ(pool.tmp_dir, dir_.string());
  EXPECT_FALSE(kwargs.contains(Value("worker_pids")));
  Value empty = Value::dict();
  pool.submit({.function = "echo", .justcount = true, .kwargs = empty});
  EXPECT_EQ(empty.size(), 0u);
}

TEST_F(MppoolTest, TensorFlowTasksGetTwinPoolsUpToTheCap) {
  struct Row {
    std::int64_t cap;
    int submissions;
    std::size_t expect_twins;
  };
  for (const Row& r : {Row{.cap = 0, .submissions = 2, .expect_twins = 1},
                       Row{.cap = 1, .submissions = 2, .expect_twins = 1},
                       Row{.cap = 3, .submissions = 4, .expect_twins = 3}}) {
    mppool pool({.max_workers = 4, .num_tasks = 5, .kill = true, .max_workers_tf = r.cap});
    for (int i = 0; i < r.submissions; ++i) pool.pick_update_pool(true);
    EXPECT_EQ(pool.p_tf.size(), r.expect_twins);
    const mppool& twin = *pool.p_tf.back();
    EXPECT_EQ(twin.max_workers, 1);
    EXPECT_EQ(twin.num_tasks, 1);
    EXPECT_EQ(twin.max_workers_tf, 0);
    EXPECT_TRUE(twin.do_kill);
    EXPECT_EQ(pool.count_all_tasks(), 5 + static_cast<std::int64_t>(r.expect_twins));
  }
  mppool plain({.max_workers = 1});
  EXPECT_EQ(&plain.pick_update_pool(false), &plain);
}

TEST_F(MppoolTest, TwinTaskStillRunningIsWaitedForBeforeCleanUp) {
  mppool pool({.max_workers = 1,
               .processor = pool_appender(),
               .sleeptouse = 0.01,
               .num_tasks = 1,
               .max_workers_tf = 2});
  Value out = Value::list();
  pool.submit({.function = "echo", .out = out});
  pool.submit(
      {.function = "sleep_for", .out = out, .kwargs = Value::dict({{"seconds", 0.5}}), .is_tf = true});
  pool.finish(out);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(MppoolTest, OwnerThatRanOpenMpStartsWorkersThatRunOpenMp) {
  // The owner's OpenMP threads exist now, as after a model fit in process.
  std::int64_t here = 0;
// libgomp is not instrumented for ThreadSanitizer, which would see its
// barriers as races.
#if !defined(__SANITIZE_THREAD__)
#pragma omp parallel for reduction(+ : here)
#endif
  for (std::int64_t i = 0; i < 1000000; ++i) here += i;
  mppool pool(
      {.max_workers = 2, .processor = pool_appender(), .sleeptouse = 0.01, .timeout = 60.0, .num_tasks = 4});
  Value out = Value::list();
  for (int i = 0; i < 4; ++i) {
    pool.submit_tryget({.function = "omp_sum", .out = out, .kwargs = Value::dict({{"n", 1000000}})});
  }
  pool.finish();
  ASSERT_EQ(out.size(), 4u);
  for (const Value& v : out.as_list()) EXPECT_EQ(v.as_int(), here);
}

TEST_F(MppoolTest, ThreadBackedPoolRunsTasksInThisProcess) {
  mppool pool({.max_workers = 2,
               .processor = pool_appender(),
               .sleeptouse = 0.01,
               .num_tasks = 3,
               .threading = true});
  Value out = Value::list();
  for (int i = 0; i < 3; ++i) pool.submit_tryget({.function = "whoami", .out = out});
  pool.finish();
  ASSERT_EQ(out.size(), 3u);
  for (const Value& v : out.as_list())
    EXPECT_EQ(v.get("pid").as_int(), static_cast<std::int64_t>(::getpid()));
}

}  // namespace
}  // namespace vennelcore::pools
