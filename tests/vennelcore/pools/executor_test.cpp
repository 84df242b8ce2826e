// The process executor over real worker processes: tasks and their errors
// round trip, what a worker starts with, a crashed worker, shutdown, and no
// worker left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "pool_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/poll_timeout.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/tname.h"

namespace vennelcore::pools {
namespace {

using testing::gone_within;
using testing::PoolTest;

class ExecutorTest : public PoolTest {
 protected:
  std::unique_ptr<Executor> executor(int workers, std::string title = "vennel-exectest") {
    ProcessExecutorOptions o;
    o.max_workers = workers;
    o.bootstrap = bootstrap_of_current_process();
    o.bootstrap.proctitle = std::move(title);
    o.bootstrap.diagnostics_dir = dir_.string();
    return make_process_executor(std::move(o));
  }
};

TEST_F(ExecutorTest, TaskValueComesBackAsSent) {
  auto ex = executor(2);
  const Value args =
      Value::tuple({Value(1), Value(2.5), Value("x"), Value::list({Value()}), Value::bytes("\x00\x01")});
  const Value kwargs = Value::dict({{"k", Value::tuple({Value(true)})}});
  auto f = ex->submit("echo", args, kwargs, 7);
  const Value got = f->result(30.0);
  EXPECT_EQ(core::py_repr(got.get("args")), core::py_repr(args));
  EXPECT_EQ(core::py_repr(got.get("kwargs")), core::py_repr(kwargs));
  EXPECT_EQ(f->state(), FutureState::Finished);
}

// A task handle of a registered type crosses to the worker whole; one that
// lives in this process only reaches it as a stand-in whose calls run here,
// on the caller's handle, in the order the task made them, and whose abort
// question this process answers.
TEST_F(ExecutorTest, TaskHandlesCrossWholeOrAsAStandInThatTheOwnerAnswers) {
  struct LocalHandle final : logging::TaskHandle {
    explicit LocalHandle(bool aborted) : aborted_(aborted) {}
    void sync(const std::string& key, const Value& progress) override {
      seen.push_back(key + " " + core::py_repr(progress));
    }
    void flush() override { seen.push_back("flush"); }
    void flush_fast() override { seen.push_back("flush_fast"); }
    bool is_aborted() override {
      seen.push_back("is_aborted");
      return aborted_;
    }
    std::string repr() const override { return "<LocalHandle>"; }
    std::vector<std::string> seen;
    bool aborted_;
  };
  auto ex = executor(1);
  const auto kwargs = [](std::shared_ptr<core::ValueObject> h) {
    return Value::dict({{"task", Value(std::move(h))}, {"steps", 2}});
  };
  // Straight from the worker, and from a worker of the worker.
  for (const bool aborted : {true, false}) {
    auto local = std::make_shared<LocalHandle>(aborted);
    const char* task = aborted ? "use_handle" : "use_handle_nested";
    const Value got = ex->submit(task, Value::tuple({}), kwargs(local), 1)->result(30.0);
    ASSERT_TRUE(got.is_dict()) << aborted;
    EXPECT_EQ(got.get("aborted").as_bool(), aborted);
    EXPECT_EQ(got.get("repr").as_string(), "<LocalHandle>");
    EXPECT_EQ(local->seen, (std::vector<std::string>{"exp {'step': 0}", "exp {'step': 1}", "flush",
                                                     "flush_fast", "is_aborted"}));
  }
  {
    // Told to end while it waits for the owner's answer: the task still
    // gets it, and the worker then ends.
    auto last = executor(1);
    auto local = std::make_shared<LocalHandle>(true);
    auto f = last->submit("use_handle", Value::tuple({}), kwargs(local), 1);
    const long pid = last->processes()->front();
    last->shutdown(false);
    EXPECT_TRUE(f->result(30.0).get("aborted").as_bool());
    last->shutdown(true);
    EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
  }
  const Value noop =
      ex->submit("echo", Value::tuple({}), kwargs(std::make_shared<experiment::NoOpTask>()), 1)->result(30.0);
  ASSERT_TRUE(noop.get("kwargs").get("task").is_object());
  EXPECT_EQ(noop.get("kwargs").get("task").as_object()->type_name(), "NoOpTask");
}

TEST_F(ExecutorTest, ErrorsComeBackAsTheSameKindWithTheWorkersStack) {
  auto ex = executor(1);
  struct Row {
    const char* kind;
    const char* expect_kind;
    const char* text;
  };
  const Row rows[] = {
      {.kind = "ValueError", .expect_kind = "ValueError", .text = "bad value"},
      {.kind = "InvalidDataError", .expect_kind = "InvalidDataError", .text = "column <<<a>>>"},
      {.kind = "KeyError", .expect_kind = "KeyError", .text = "'missing'"},
      {.kind = "LumexError", .expect_kind = "LumexError", .text = "lumex - try again"},
      {.kind = "std", .expect_kind = "IndexError", .text = "out of range"},
      {.kind = "SomeForeignError", .expect_kind = "SomeForeignError", .text = "foreign"},
  };
  for (const Row& r : rows) {
    std::string msg = r.text;
    if (std::string(r.kind) == "KeyError") msg = "missing";
    if (std::string(r.kind) == "LumexError") msg = "lumex";
    auto f = ex->submit("raise_kind", Value::tuple(), Value::dict({{"kind", r.kind}, {"message", msg}}), 1);
    try {
      f->result(30.0);
      ADD_FAILURE() << r.kind << " not raised";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), r.expect_kind);
      EXPECT_EQ(e.py_str(), r.text);
      if (std::string(r.kind) != "std" && std::string(r.kind) != "SomeForeignError") {
        EXPECT_NE(e.stack_text().find("raise_kind"), std::string::npos) << e.stack_text();
      }
    }
  }
  // The worker lives on after task errors.
  EXPECT_EQ(ex->submit("echo", Value::tuple(), Value::dict(), 1)->result(30.0).get("args").size(), 0u);
  // A kind the owner knows is caught as that class.
  auto f = ex->submit("raise_kind", Value::tuple(),
                      Value::dict({{"kind", "InvalidDataError"}, {"message", "m"}}), 1);
  EXPECT_THROW(f->result(30.0), ValueError);
}

TEST_F(ExecutorTest, WorkerStartsWithTheOwnersSettingsTitleAndParent) {
  set("max_cores", Value(3));
  auto ex = executor(1, "@vennel-exp1-stage");
  const Value who =
      ex->submit("whoami", Value::tuple(), Value::dict({{"setting", "max_cores"}}), 1)->result(30.0);
  EXPECT_EQ(who.get("ppid").as_int(), static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(who.get("setting").as_int(), 3);
  EXPECT_EQ(who.get("temporary_files_path").as_string(), dir_.string());
  EXPECT_EQ(who.get("title").as_string(), "@vennel-exp1-stage");
  // Visible to every process on the host, as `ps` shows it.
  const auto seen = system::read_proctitle(static_cast<long>(who.get("pid").as_int()));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "@vennel-exp1-stage");
  EXPECT_EQ(ex->processes()->size(), 1u);
}

// A worker draws its own identifier for working column names and keeps it
// for its life; the owner's own names stay its own.
TEST_F(ExecutorTest, WorkerNamesItsWorkingColumnsWithItsOwnIdentifier) {
  const std::string mine = utils::tname("");
  auto ex = executor(1);
  const Value first = ex->submit("whoami", Value::tuple(), Value::dict(), 1)->result(30.0);
  const Value second = ex->submit("whoami", Value::tuple(), Value::dict(), 1)->result(30.0);
  ASSERT_EQ(first.get("pid"), second.get("pid"));
  const std::string theirs = first.get("working_column").as_string();
  EXPECT_EQ(theirs.size(), 45u);
  EXPECT_EQ(theirs.substr(0, 7), "_dummy_");
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(second.get("working_column").as_string(), theirs);
  EXPECT_EQ(utils::tname(""), mine);
}

// framekit's strict warnings and core logger in a worker are those its
// owner's start-up fixed, whatever the owner's settings say by now.
TEST_F(ExecutorTest, WorkerTakesFramekitsOptionsAsItsOwnersStartUpSetThem) {
  set("hard_asserts", Value(true));
  set("framekit_verbose_log", Value(true));
  for (const bool at_load : {false, true}) {
    ProcessExecutorOptions o;
    o.max_workers = 1;
    o.bootstrap = bootstrap_of_current_process();
    o.bootstrap.diagnostics_dir = dir_.string();
    o.bootstrap.load_time.framekit_warnings_as_errors = at_load;
    o.bootstrap.load_time.fread_verbose = at_load;
    auto ex = make_process_executor(std::move(o));
    const Value who = ex->submit("whoami", Value::tuple(), Value::dict(), 1)->result(30.0);
    EXPECT_EQ(who.get("framekit_strict").as_bool(), at_load);
    EXPECT_EQ(who.get("framekit_logger").as_bool(), at_load);
  }
}

TEST_F(ExecutorTest, TasksBeyondTheWorkersWaitTheirTurn) {
  auto ex = executor(2);
  std::vector<std::shared_ptr<TaskFuture>> fs;
  for (int i = 0; i < 6; ++i) fs.push_back(ex->submit("echo", Value::tuple({Value(i)}), Value::dict(), 1));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(fs[static_cast<std::size_t>(i)]->result(30.0).get("args").at(0).as_int(), i);
  EXPECT_EQ(ex->processes()->size(), 2u);
}

TEST_F(ExecutorTest, BoundedWaitRunsOutWithoutHarm) {
  auto ex = executor(1);
  auto f = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 0.5}}), 1);
  EXPECT_THROW(f->result(0.05), PoolTimeout);
  EXPECT_FALSE(f->done());
  EXPECT_GT(f->result(30.0).as_int(), 0);
}

// Waiting on several tasks ends with the first of them to end, on either
// kind of executor.
TEST_F(ExecutorTest, WaitAnyEndsWithTheFirstTaskToEnd) {
  for (const bool threads : {false, true}) {
    auto ex = threads ? make_thread_executor(2) : executor(2);
    // A thread cannot be ended: its slow task is kept short.
    auto slow = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", threads ? 1.0 : 30.0}}), 1);
    auto fast = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 0.05}}), 1);
    EXPECT_TRUE(wait_any({slow, fast}, 60.0)) << threads;
    EXPECT_TRUE(fast->done()) << threads;
    EXPECT_FALSE(slow->done()) << threads;
    EXPECT_TRUE(wait_any({slow, fast}, 0.0)) << threads;
    EXPECT_FALSE(wait_any({slow}, 0.05)) << threads;
    EXPECT_FALSE(wait_any({}, 1.0)) << threads;
  }
}

// A wait is never cut short to a zero-length poll while time is left: a
// driver waiting out a slow task in short slices would spin otherwise.
TEST(PollTimeout, RoundsTheTimeLeftUp) {
  using std::chrono::microseconds;
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    microseconds left;
    int ms;
  };
  for (const Case& c : {Case{microseconds(300), 1}, Case{microseconds(999), 1}, Case{microseconds(1000), 1},
                        Case{microseconds(1001), 2}, Case{microseconds(4200), 5}, Case{microseconds(5000), 5},
                        Case{microseconds(0), 0}, Case{microseconds(-2500), 0},
                        Case{microseconds(3'000'000'000'000LL), 1 << 30}})
    EXPECT_EQ(poll_timeout_ms(now + c.left, now), c.ms) << c.left.count();
}

TEST_F(ExecutorTest, CrashedWorkerBreaksTheExecutorAndLeavesItsReport) {
  auto ex = executor(2);
  const auto pids = *ex->processes();
  auto slow = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 30.0}}), 1);
  auto dead = ex->submit("crash", Value::tuple(), Value::dict(), 1);
  auto queued = ex->submit("echo", Value::tuple(), Value::dict(), 1);
  EXPECT_THROW(dead->result(30.0), BrokenProcessPool);
  EXPECT_EQ(slow->state(), FutureState::Broken);
  EXPECT_EQ(queued->state(), FutureState::Broken);
  EXPECT_TRUE(ex->broken());
  EXPECT_THROW(ex->submit("echo", Value::tuple(), Value::dict(), 1), BrokenProcessPool);
  // The other worker of a broken executor is ended too.
  for (long pid : pids) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5))) << pid;
  // The crashed worker wrote what killed it where the pool looks.
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    if (e.path().extension() == ".stack") {
      found = std::filesystem::file_size(e.path()) > 0;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ExecutorTest, ShutdownWithOrWithoutWaitRunsTheQueueAndDestructionLeavesNoWorker) {
  {
    auto ex = executor(1);
    auto running = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 0.3}}), 1);
    auto queued = ex->submit("echo", Value::tuple(), Value::dict(), 1);
    ex->shutdown(true);
    EXPECT_EQ(running->state(), FutureState::Finished);
    EXPECT_EQ(queued->state(), FutureState::Finished);
    EXPECT_FALSE(ex->processes().has_value());
    EXPECT_THROW(ex->submit("echo", Value::tuple(), Value::dict(), 1), RuntimeError);
  }
  for (const bool threads : {false, true}) {
    auto ex = threads ? make_thread_executor(1) : executor(1);
    auto running = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 0.3}}), 1);
    auto queued = ex->submit("echo", Value::tuple(), Value::dict(), 1);
    const long pid = threads ? 0 : ex->processes()->front();
    ex->shutdown(false);
    EXPECT_THROW(ex->submit("echo", Value::tuple(), Value::dict(), 1), RuntimeError) << threads;
    // The running task and the queued one still deliver; the worker then exits.
    EXPECT_GT(running->result(30.0).as_int(), 0) << threads;
    EXPECT_EQ(queued->result(30.0).get("args").size(), 0u) << threads;
    ex->shutdown(true);
    if (!threads) {
      EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
    }
  }
  {
    // Shut down without waiting and dropped with nobody waiting on it: its
    // running and queued tasks still deliver before its worker goes.
    auto ex = executor(1);
    auto running = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 0.3}}), 1);
    auto queued = ex->submit("echo", Value::tuple(), Value::dict({{"k", 1}}), 1);
    const long pid = ex->processes()->front();
    ex->shutdown(false);
    ex.reset();
    EXPECT_EQ(running->state(), FutureState::Finished);
    EXPECT_GT(running->result(0.0).as_int(), 0);
    EXPECT_EQ(queued->result(0.0).get("kwargs").get("k").as_int(), 1);
    EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
  }
  long busy_pid = 0;
  {
    // Dropped without a shutdown: its workers are ended at once.
    auto ex = executor(1);
    auto f = ex->submit("sleep_for", Value::tuple(), Value::dict({{"seconds", 60.0}}), 1);
    busy_pid = ex->processes()->front();
  }
  EXPECT_TRUE(gone_within(busy_pid, std::chrono::seconds(5)));
}

// Workers are started side by side on threads of their own: a pool made on
// a thread that then ends keeps its workers, and a program that cannot be
// started fails the submission.
TEST_F(ExecutorTest, WorkersOutliveTheThreadThatStartedThem) {
  std::unique_ptr<Executor> ex;
  std::thread([&] {
    ex = executor(3);
    ex->submit("echo", Value::tuple(), Value::dict(), 1)->result(30.0);
  }).join();
  const std::vector<long> pids = *ex->processes();
  EXPECT_EQ(pids.size(), 3u);
  FutureList fs;
  for (int i = 0; i < 6; ++i) fs.push_back(ex->submit("echo", Value::tuple({Value(i)}), Value::dict(), 1));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(fs[static_cast<std::size_t>(i)]->result(30.0).get("args").at(0).as_int(), i);
  EXPECT_EQ(*ex->processes(), pids);
  ex.reset();
  for (long pid : pids) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5))) << pid;

  ProcessExecutorOptions o;
  o.max_workers = 2;
  o.bootstrap = bootstrap_of_current_process();
  o.program = (dir_ / "no-such-program").string();
  auto missing = make_process_executor(std::move(o));
  EXPECT_THROW(missing->submit("echo", Value::tuple(), Value::dict(), 1), OSError);
}

TEST_F(ExecutorTest, TheVennelProgramServesAsWorker) {
  ProcessExecutorOptions o;
  o.max_workers = 1;
  o.bootstrap = bootstrap_of_current_process();
  o.bootstrap.proctitle = "@vennel-cli-worker";
  o.program = std::string(VENNEL_BINARY_DIR) + "/vennel";
  auto ex = make_process_executor(std::move(o));
  EXPECT_EQ(ex->submit("dummy_function", Value::tuple(), Value::dict(), 1)->result(30.0).as_int(), 0);
  EXPECT_EQ(system::read_proctitle(ex->processes()->front()).value_or(""), "@vennel-cli-worker");
  // A task the program does not know comes back as the error it is.
  EXPECT_THROW(ex->submit("echo", Value::tuple(), Value::dict(), 1)->result(30.0), KeyError);
}

TEST_F(ExecutorTest, WorkersOfAWorkerDieWithIt) {
  auto ex = executor(1);
  const Value grandchild =
      ex->submit("nested_pool", Value::tuple(), Value::dict({{"seconds", 60.0}}), 1)->result(60.0);
  ASSERT_GT(grandchild.as_int(), 0);
  EXPECT_TRUE(testing::process_exists(grandchild.as_int()));
  ::kill(static_cast<pid_t>(ex->processes()->front()), SIGKILL);
  EXPECT_TRUE(gone_within(grandchild.as_int(), std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vennelcore::pools
