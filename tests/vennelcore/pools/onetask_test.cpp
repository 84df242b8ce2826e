// One-task calls: the result from a worker of its own, retries that raise
// `reduce_count`, the last error raised, the caller's title kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/model_libraries.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::pools {
namespace {

using testing::PoolTest;

class OnetaskTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    set("onetask_trials", Value(3));
  }
};

TEST_F(OnetaskTest, ResultComesFromAFreshWorker) {
  // No parked worker to take: each call starts its own.
  set("pool_warm_workers", Value(0));
  system::set_proctitle("vennel-onetask");
  const Value who = call_subprocess_onetask({.func = "whoami", .sleeptouse = 0.01});
  EXPECT_NE(who.get("pid").as_int(), static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(who.get("ppid").as_int(), static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(who.get("title").as_string(), "@vennel-onetask");
  EXPECT_EQ(system::get_proctitle(), "vennel-onetask");
  const Value large = call_subprocess_onetask({.func = "whoami", .large = true});
  EXPECT_NE(large.get("pid").as_int(), who.get("pid").as_int());
}

TEST_F(OnetaskTest, RetriesRaiseReduceCountUntilTheTaskSucceeds) {
  Value kwargs = Value::dict({{"reduce_count", 0}, {"succeed_at", 2}});
  const Value got = call_subprocess_onetask({.func = "flaky", .kwargs = kwargs, .sleeptouse = 0.01});
  EXPECT_EQ(got.as_int(), 2);
  EXPECT_EQ(kwargs.get("reduce_count").as_int(), 2);
  // A caller's higher count is kept.
  Value high = Value::dict({{"reduce_count", 5}, {"succeed_at", 5}});
  EXPECT_EQ(call_subprocess_onetask({.func = "flaky", .kwargs = high, .sleeptouse = 0.01}).as_int(), 5);
}

TEST_F(OnetaskTest, LastFailureIsRaisedAndTheTitleRestored) {
  system::set_proctitle("vennel-before");
  Value kwargs = Value::dict({{"reduce_count", 0}, {"succeed_at", 10}});
  try {
    call_subprocess_onetask({.func = "flaky", .kwargs = kwargs, .sleeptouse = 0.01});
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "not yet at 2");
  }
  EXPECT_EQ(kwargs.get("reduce_count").as_int(), 2);
  EXPECT_EQ(system::get_proctitle(), "vennel-before");
  // With costly checks on, the first failure is final.
  set("hard_asserts", Value(true));
  Value once = Value::dict({{"reduce_count", 0}, {"succeed_at", 10}});
  EXPECT_THROW(call_subprocess_onetask({.func = "flaky", .kwargs = once, .sleeptouse = 0.01}), RuntimeError);
  EXPECT_EQ(once.get("reduce_count").as_int(), 0);
}

// Without a logger of the caller the warnings reach the console: each
// failed trial's traceback, then the retry line, and the final line last.
TEST_F(OnetaskTest, FailedTrialsWarnWithTheirTracebacks) {
  Value kwargs = Value::dict({{"reduce_count", 0}, {"succeed_at", 10}});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(call_subprocess_onetask({.func = "flaky", .kwargs = kwargs, .sleeptouse = 0.01}),
               RuntimeError);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  std::string order;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WARNING: ('Traceback (most recent call last):") != std::string::npos) order += 'T';
    if (line.find("WARNING: ('Trying call_subprocesss_onetask again for func=flaky") != std::string::npos)
      order += 'R';
    if (line.find("WARNING: ('Failed call_subprocesss_onetask again for func=flaky") != std::string::npos)
      order += 'F';
  }
  EXPECT_EQ(order, "TRTRTF") << printed;
}

TEST_F(OnetaskTest, ADataErrorIsRetriedLikeAnyOther) {
  for (const char* kind : {"InvalidDataError", "ValueError"}) {
    Value kwargs = Value::dict({{"kind", kind}, {"message", "bad rows"}, {"reduce_count", 0}});
    try {
      call_subprocess_onetask({.func = "raise_kind", .kwargs = kwargs, .sleeptouse = 0.01});
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), kind);
    }
    // Three trials: the count of the last one is 2.
    EXPECT_EQ(kwargs.get("reduce_count").as_int(), 2) << kind;
  }
  // A count that cannot be raised ends the call before the second trial.
  Value kwargs = Value::dict({{"kind", "ValueError"}, {"message", "bad rows"}, {"reduce_count", Value()}});
  try {
    call_subprocess_onetask({.func = "raise_kind", .kwargs = kwargs, .sleeptouse = 0.01});
    FAIL() << "no error";
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "'>' not supported between instances of 'NoneType' and 'int'");
  }
}

// The library probes run in a worker of their own: a loader the asking
// process holds is never called, and the answer comes back across the pipe.
// A worker takes its owner's flags instead of probing again.
TEST_F(OnetaskTest, LibraryProbesRunInAWorkerThatTakesTheOwnersFlags) {
  struct Restore {
    ~Restore() {
      utils::set_probe_runner(nullptr);
      utils::set_network_library_loader(nullptr);
    }
  } restore;
  install_probe_runner();
  int owner_loads = 0;
  utils::set_network_library_loader([&owner_loads] {
    ++owner_loads;
    throw RuntimeError("loaded in the asking process");
  });
  set("enable_tensorflow_import", Value(true));
  set("enable_lightgbm_import", Value(true));
  (void)utils::get_have_tensorflow("modelkit");
  EXPECT_EQ(owner_loads, 0);
  EXPECT_EQ(utils::get_have_lightgbm(), (utils::ProbeAnswer{.available = true, .gpu = false, .cpu = false}));

  utils::ModelkitFlags f;
  f.HAVE_TF = true;
  f.got_cpu_tf = true;
  f.HAVE_LIGHTGBM = true;
  utils::set_modelkit_flags(f);
  EXPECT_EQ(call_subprocess_onetask({.func = "modelkit_flags_seen", .sleeptouse = 0.01}),
            utils::modelkit_flags_to_value(f));
  // A probe asked inside a worker runs in a fresh worker of its own too.
  EXPECT_EQ(call_subprocess_onetask({.func = "network_probe_loads_here", .sleeptouse = 0.01}), Value(0));
}

TEST_F(OnetaskTest, NoTrialsIsAnErrorNotAnEmptyAnswer) {
  EXPECT_THROW(call_subprocess_onetask({.func = "echo", .trials_override = 0}), ValueError);
}

TEST_F(OnetaskTest, CrashedTaskIsRetriedInANewWorker) {
  try {
    call_subprocess_onetask({.func = "crash", .trials_override = 2, .sleeptouse = 0.01});
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message().rfind("Subprocess failed:\n", 0), 0u);
  }
}

// A task whose keywords hold no try count (the final model's fit) still
// knows its try: a fault injected at random is drawn afresh on a retry
// rather than repeated on every try, and no count enters its keywords.
TEST_F(OnetaskTest, ARetryWithoutATryCountDrawsItsInjectedFaultAfresh) {
  const struct {
    const char* name;
    bool in_process;
  } cases[] = {{"worker", false}, {"in process", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("use_dummy_pool_onetask", Value(c.in_process));
    const Value first =
        call_subprocess_onetask({.func = "crash_at_draw", .trials_override = 1, .sleeptouse = 0.01});
    Value kwargs = Value::dict({{"crash_at", first}});
    if (!c.in_process) kwargs.set("segfault", true);
    const Value rerun =
        call_subprocess_onetask({.func = "crash_at_draw", .kwargs = kwargs, .sleeptouse = 0.01});
    EXPECT_NE(rerun.as_double(), first.as_double());
    EXPECT_EQ(kwargs.find(Value("reduce_count")), nullptr);
  }
}

TEST_F(OnetaskTest, InProcessSettingRunsTheTaskHere) {
  set("use_dummy_pool_onetask", Value(true));
  const Value who = call_subprocess_onetask({.func = "whoami"});
  EXPECT_EQ(who.get("pid").as_int(), static_cast<std::int64_t>(::getpid()));
}

TEST_F(OnetaskTest, ModelProbeOfTheLowerLayersRunsThroughTheOneTaskCall) {
  set("onetask_trials", Value(1));
  const std::string path = (dir_ / "none.pickle").string();
  storage::save_obj(utils::ModelPtr(), path);
  // The probe's worker reads a stored None and fails as the loader makes it.
  EXPECT_THROW(utils::have_pred_contribs(path), AttributeError);
}

}  // namespace
}  // namespace vennelcore::pools
