#include "vennelcore/experiment/api/runpresets.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/api/runpresets_bind.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/files.h"

extern char** environ;

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

// Rows of "x1,x2,y" with a numeric target fixed by the row number.
std::string regression_csv(int rows) {
  std::string out = "x1,x2,y\n";
  for (int i = 0; i < rows; ++i) {
    const double x1 = (i * 37 % 101) / 101.0, x2 = (i * 13 % 29) / 29.0;
    out += std::to_string(x1) + "," + std::to_string(x2) + "," + std::to_string(3 * x1 - x2) + "\n";
  }
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PresetsRecordingTask final : public RundriverTask {
 public:
  void sync(const std::string&, const Value&) override {}
  void flush() override {}
  void failed(const ValueMap& kwargs) override { failures.push_back(kwargs); }
  std::vector<ValueMap> failures;
};

class Runpresets : public testing::EngineTest {
 protected:
  std::string train() {
    const std::string p = path("train.csv");
    std::ofstream(p) << regression_csv(300);
    return p;
  }
  RunpresetsArgs args(const std::string& id) {
    return RunpresetsArgs{.task = nullptr, .experiment_id = id, .train_data = train(), .target = "y"};
  }
  std::string log_of(const std::string& id) { return slurp(dir_ / logging::exp_log(id)); }
};

TEST_F(Runpresets, GivenKnobsAreReportedAndTurnedIntoParameters) {
  RunpresetsArgs a = args("given");
  a.accuracy = 3;
  a.time_tolerance = 2;
  a.interpretability = 6;
  a.max_rows = 250;
  a.strategy = "";
  const RundriverReturn r = do_runpresets_api(std::move(a));
  EXPECT_EQ(r.tmp_dir(), (dir_ / "vennel_experiment_given").string());
  const std::string log = log_of("given");
  // All three knobs given: the data are not read for defaults.
  EXPECT_EQ(log.find("Automatically selecting settings"), std::string::npos);
  for (const char* line :
       {"Selected Accuracy: 3 / 10", "Selected Time: 2 / 10", "Selected Interpretability: 6 / 10",
        "Turning accuracy/time/interpretability into:", "  max_rows=250\n", "  strategy=\n",
        "API Returning from experiment given"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("API returning with exception"), std::string::npos);
}

// The time-series report shows the caller's values as given: an integer
// period without a decimal point, a fractional one with it, unset ones as
// None. The report is written before the driver runs (which refuses a time
// column that holds no dates).
TEST_F(Runpresets, TimeSeriesReportShowsTheCallersValuesAsGiven) {
  const struct {
    const char* id;
    std::optional<Value> period;
    const char* line;
  } cases[] = {{.id = "whole", .period = Value(3600), .line = "  Selected Time Period: 3600 secs\n"},
               {.id = "fraction", .period = Value(1800.5), .line = "  Selected Time Period: 1800.5 secs\n"},
               {.id = "unset", .period = std::nullopt, .line = "  Selected Time Period: None secs\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    RunpresetsArgs a = args(c.id);
    a.accuracy = 1;
    a.time_tolerance = 1;
    a.interpretability = 5;
    a.time_column = "x1";
    a.time_period_in_seconds = c.period;
    try {
      do_runpresets_api(std::move(a));
    } catch (const std::exception&) {
    }
    const std::string log = log_of(c.id);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("  Selected Number of Prediction Periods: None\n"), std::string::npos);
  }
}

TEST_F(Runpresets, DefaultKnobsComeFromTheDataOrFallBackToFive) {
  RunpresetsArgs a = args("defaults");
  a.accuracy = 4;
  do_runpresets_api(std::move(a));
  const std::string log = log_of("defaults");
  EXPECT_NE(log.find("Automatically selecting settings for Accuracy / Time / Interpretability."),
            std::string::npos);
  EXPECT_NE(log.find("Selected Accuracy: 4 / 10"), std::string::npos);

  // Data that cannot be measured for the knobs (here: no target column; a
  // missing file falls back the same way, the driver then refusing it).
  RunpresetsArgs b = args("fallback");
  std::ofstream(path("no_target.csv")) << "x1,x2\n1,2\n3,4\n";
  b.train_data = path("no_target.csv");
  EXPECT_ANY_THROW(do_runpresets_api(std::move(b)));
  const std::string log_b = log_of("fallback");
  EXPECT_NE(log_b.find("Falling back to default settings for Accuracy / Time / Interpretability."),
            std::string::npos);
  // Without a task the driver's error comes back, after both closing lines.
  const auto with_exception = log_b.find("API returning with exception from experiment fallback");
  ASSERT_NE(with_exception, std::string::npos);
  EXPECT_GT(log_b.find("API Returning from experiment fallback"), with_exception);
}

TEST_F(Runpresets, DummyAndTestingModes) {
  RunpresetsArgs a = args("modes");
  a.accuracy = 5;
  a.time_tolerance = 5;
  a.interpretability = 5;
  a.dummy = true;
  a.testing = true;
  a.benchmark_settings = BenchmarkSettings{};
  const RundriverReturn r = do_runpresets_api(std::move(a));
  // Testing without a directory extends the id by eight letters.
  const std::string id = r.experiment_id();
  ASSERT_TRUE(std::regex_match(id, std::regex("modes_[a-z]{8}"))) << id;
  EXPECT_TRUE(fs::is_directory(dir_ / ("vennel_experiment_" + id)));
  const std::string log = log_of(id);
  const auto bench = log.find("Running in benchmark mode.");
  ASSERT_NE(bench, std::string::npos);
  EXPECT_GT(log.find("DUMMY mode is enabled"), bench);
  for (const char* line : {"  individuals: 2\n", "  iterations=3\n", "  parameter_tuning_num_models=0\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(Runpresets, FailureBeforeTheDriverIsReportedToTheTaskOnce) {
  auto task = std::make_shared<PresetsRecordingTask>();
  RunpresetsArgs a = args("bad_overrides");
  a.task = task;
  a.config_overrides = "this is = = not toml";
  EXPECT_ANY_THROW(do_runpresets_api(std::move(a)));
  ASSERT_EQ(task->failures.size(), 1u);
  const ValueMap& f = task->failures[0];
  EXPECT_EQ(f.find(Value("key"))->as_string(), "bad_overrides");
  EXPECT_FALSE(f.find(Value("error"))->as_string().empty());
}

// Inputs that cannot make an experiment are refused before anything is made
// for it; a failure after its directory was made leaves "FAILED" there with
// the reason, never a directory without a status.
TEST_F(Runpresets, RefusedInputsMakeNothingAndLaterFailuresLeaveFailed) {
  ASSERT_EQ(::mkfifo(path("pipe.csv").c_str(), 0600), 0);
  const auto experiment_dirs = [this] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("vennel_experiment_") && e.is_directory())
        out.push_back(e.path().filename().string());
    return out;
  };
  const struct {
    const char* name;
    void (*set)(RunpresetsArgs&, const fs::path&);
    const char* message;
  } cases[] = {
      {"an id that is a path", [](RunpresetsArgs& a, const fs::path&) { a.experiment_id = "../evil"; },
       "Invalid experiment id '../evil': it must be a single path component"},
      {"an id holding a control character",
       [](RunpresetsArgs& a, const fs::path&) { a.experiment_id = "run\x1b[2Jx"; },
       "Invalid experiment id 'run\\x1b[2Jx'"},
      {"a pipe as training data",
       [](RunpresetsArgs& a, const fs::path& d) { a.train_data = (d / "pipe.csv").string(); },
       "is a pipe: an experiment reads its data more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunpresetsArgs a = args("r");
    c.set(a, dir_);
    try {
      do_runpresets_api(std::move(a));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
    }
    EXPECT_EQ(experiment_dirs(), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "evil"));

  // Data that cannot be read fails where it is read, in the run's directory.
  std::ofstream(path("binary.csv")) << std::string(100, '\0');
  const struct {
    const char* id;
    void (*set)(RunpresetsArgs&, const fs::path&);
    const char* message;
  } later[] = {
      {"v", [](RunpresetsArgs& a, const fs::path& d) { a.valid_data = (d / "binary.csv").string(); },
       "are not text"},
      {"gone", [](RunpresetsArgs& a, const fs::path& d) { a.test_data = (d / "none.csv").string(); },
       "none.csv"},
      // The driver refuses it before it writes a status of its own.
      {"seed", [](RunpresetsArgs& a, const fs::path&) { a.seed = std::int64_t{-1}; },
       "Seed must be between 0 and 2**32 - 1"},
  };
  for (const auto& c : later) {
    SCOPED_TRACE(c.id);
    RunpresetsArgs a = args(c.id);
    c.set(a, dir_);
    try {
      do_runpresets_api(std::move(a));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
    }
    const fs::path d = dir_ / ("vennel_experiment_" + std::string(c.id));
    ASSERT_TRUE(fs::exists(d / "FAILED"));
    const std::string failed = slurp(d / "FAILED");
    EXPECT_EQ(failed.rfind("Traceback (most recent call last):", 0), 0u) << failed;
    EXPECT_NE(failed.find(c.message), std::string::npos) << failed;
  }
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_v" / "STARTED"));
}

// A run of an id whose directory another run holds is refused before it
// writes anything there: no "FAILED" of its own over the running one's files.
TEST_F(Runpresets, ADirectoryInUseIsLeftAsItWas) {
  const fs::path d = dir_ / "vennel_experiment_busy";
  fs::create_directories(d);
  const auto running = ExperimentDirLock::take(d.string(), "busy");
  auto task = std::make_shared<PresetsRecordingTask>();
  RunpresetsArgs a = args("busy");
  a.task = task;
  try {
    do_runpresets_api(std::move(a));
    ADD_FAILURE() << "no error";
  } catch (const FileExistsError& e) {
    EXPECT_NE(e.message().find("Experiment busy is running in " + d.string()), std::string::npos)
        << e.message();
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"experiment.lock"});
  EXPECT_EQ(task->failures.size(), 1u);
}

// A rerun of an id whose run was killed in its directory: the dead run's
// scratch files there (named by fold and individual alone, so the new run
// would read them as its own) go before the run starts; a live run's
// directory beside it is not touched, and a finished id is still refused
// with its directory as it was.
TEST_F(Runpresets, ARerunSweepsItsDeadRunsLeftoversAndAFinishedIdIsRefused) {
  auto leave = [&](const fs::path& d) {
    fs::create_directories(d / "pool_diagnostics_1f");
    std::ofstream(d / "pool_diagnostics_1f" / "1.stack") << "x";
    std::ofstream(d / "train.fold_0.LabelEncoder_y.tmp.pickle") << "x";
    std::ofstream(d / "ping_fork_0d1e") << "[1, 2, 3]";
    std::ofstream(d / "summary.json") << "{}";
  };
  const std::vector<std::string> leftovers = {"pool_diagnostics_1f", "train.fold_0.LabelEncoder_y.tmp.pickle",
                                              "ping_fork_0d1e"};
  const fs::path d = dir_ / "vennel_experiment_rerun", live = dir_ / "vennel_experiment_live";
  leave(d);
  leave(live);
  // The killed run's status and argument record.
  std::ofstream(d / "STARTED") << "";
  std::ofstream(d / "args_do_rundriver.json") << "{\"experiment_id\": \"rerun\"}";
  {
    const auto killed = ExperimentDirLock::take(d.string(), "rerun");  // its run has ended
  }
  const auto running = ExperimentDirLock::take(live.string(), "live");
  // Data the driver refuses (a constant target): the sweep came before.
  RunpresetsArgs a = args("rerun");
  std::ofstream(path("constant.csv")) << "x1,y\n1,5\n2,5\n3,5\n";
  a.train_data = path("constant.csv");
  a.accuracy = a.time_tolerance = a.interpretability = 1;
  EXPECT_ANY_THROW(do_runpresets_api(std::move(a)));
  for (const auto& n : leftovers) {
    EXPECT_FALSE(fs::exists(d / n)) << n;
    EXPECT_TRUE(fs::exists(live / n)) << n;
  }
  EXPECT_TRUE(fs::exists(d / "summary.json"));

  fs::remove(d / "FAILED");
  std::ofstream(d / "FINISHED") << "";
  leave(d);
  try {
    do_runpresets_api(args("rerun"));
    ADD_FAILURE() << "no error";
  } catch (const FileExistsError& e) {
    EXPECT_NE(e.message().find("Experiment rerun has already finished in "), std::string::npos)
        << e.message();
  }
  for (const auto& n : leftovers) EXPECT_TRUE(fs::exists(d / n)) << n;
  // Only the hold on a directory sweeps it.
  EXPECT_THROW(sweep_own_dead_run(*running, d.string()), AssertionError);
}

TEST_F(Runpresets, ProcessesTheCallerKeepsSurviveTheCleanUp) {
  pid_t pid = 0;
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  RunpresetsArgs a = args("survive");
  a.accuracy = a.time_tolerance = a.interpretability = 5;
  do_runpresets_api(std::move(a));
  EXPECT_EQ(::kill(pid, 0), 0) << "the caller's own child was ended";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Settings text that ends a call right after the usage tracker is set up.
constexpr const char* kBadToml = "this is = = not toml";

TEST_F(Runpresets, TheUsageTrackerFollowsTheCallersLoggerElseTheServerLogger) {
  std::vector<std::shared_ptr<logging::Logger>> seen;
  set_usage_hooks({.reinit = [&seen](const std::shared_ptr<logging::Logger>& l) { seen.push_back(l); }});
  struct Reset {
    ~Reset() { set_usage_hooks({}); }
  } reset;
  auto caller = std::make_shared<logging::Logger>("runpresets_caller", logging::root_logger());
  RunpresetsArgs a = args("with_logger");
  a.logger = caller;
  a.config_overrides = kBadToml;
  EXPECT_ANY_THROW(do_runpresets_api(std::move(a)));
  RunpresetsArgs b = args("without_logger");
  b.config_overrides = kBadToml;
  EXPECT_ANY_THROW(do_runpresets_api(std::move(b)));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], caller);
  // Not the experiment logger the call made for itself.
  EXPECT_EQ(seen[1], logging::root_logger());
}

TEST_F(Runpresets, NoIdInTestModeWithoutADirectoryFailsBeforeAnythingIsMade) {
  auto task = std::make_shared<PresetsRecordingTask>();
  RunpresetsArgs a = args("unused");
  a.task = task;
  a.experiment_id = std::nullopt;
  a.testing = true;
  a.config_overrides = kBadToml;
  try {
    do_runpresets_api(std::move(a));
    ADD_FAILURE() << "no error";
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "unsupported operand type(s) for +: 'NoneType' and 'str'");
  }
  ASSERT_EQ(task->failures.size(), 1u);
  EXPECT_TRUE(task->failures[0].find(Value("key"))->is_null());
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_FALSE(e.path().filename().string().starts_with("vennel_experiment_")) << e.path();
}

// A failing closing line: the clean-up's error leaves in place of the
// pending one.
TEST_F(Runpresets, AnErrorOfTheCleanUpTakesThePlaceOfThePendingOne) {
  struct FailOnClosingLine final : logging::Filter {
    bool filter(logging::LogRecord& r) override {
      if (r.message.starts_with("API Returning from experiment")) throw RuntimeError("closing line refused");
      return true;
    }
  };
  auto caller = std::make_shared<logging::Logger>("runpresets_failing_close", logging::root_logger());
  caller->set_level(logging::log_levels::DEBUG);
  caller->add_filter(std::make_shared<FailOnClosingLine>());
  RunpresetsArgs a = args("close_fails");
  a.logger = caller;
  a.config_overrides = kBadToml;
  try {
    do_runpresets_api(std::move(a));
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "closing line refused");
  }
}

// The default of `run_benchmarks` is the setting as the process had it
// before its first call: that call's own overrides do not change it. The
// death test's child is a fresh process, so its call is the first.
// The default of `run_benchmarks` is the setting of start-up: neither a
// later change of the setting nor the call's own overrides reach it.
TEST_F(Runpresets, TheFirstCallsOverridesLeaveTheRunBenchmarksDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        config::config().set("enable_benchmark_each_experiment", Value(true));
        RunpresetsArgs a = args("bench_default");
        a.accuracy = a.time_tolerance = a.interpretability = 1;
        // Stops the driver in its ingest, after it recorded its arguments.
        a.target = "no_such_column";
        a.config_overrides = "enable_benchmark_each_experiment = true";
        try {
          do_runpresets_api(std::move(a));
        } catch (const std::exception&) {
        }
        const Value recorded = core::parse_py_json(
            storage::read_file_bytes((dir_ / "vennel_experiment_bench_default" / "args_do_rundriver.json").string()));
        std::_Exit(recorded.get("run_benchmarks").truthy() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The experiment directory lies in the data directory joined to the working
// directory as paths join, the joined text kept as it is.
TEST_F(Runpresets, TheExperimentDirectoryIsTheDataDirectoryJoinedToTheWorkingDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fs::current_path(dir_);
        config::config().set("data_directory", Value("./rel"));
        RunpresetsArgs a = args("joined");
        a.accuracy = a.time_tolerance = a.interpretability = 1;
        // Stops the driver in its ingest, after it recorded its arguments.
        a.target = "no_such_column";
        try {
          do_runpresets_api(std::move(a));
        } catch (const std::exception&) {
        }
        const fs::path dir = dir_ / "rel" / "vennel_experiment_joined";
        const Value recorded =
            core::parse_py_json(storage::read_file_bytes((dir / "args_do_rundriver.json").string()));
        const std::string want = (dir_ / "./rel/vennel_experiment_joined").string();
        std::_Exit(recorded.get("tmp_dir").as_string() == want ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunpresetsBinding, KeywordMapAndPositionsBindAsTheCallTakesThem) {
  auto task = std::make_shared<PresetsRecordingTask>();
  const RunpresetsArgs a = bind_runpresets_args(
      Value::List{arg_object<std::shared_ptr<RundriverTask>>(task, "Task"), Value("exp")},
      ValueMap{{"train_data", "train.csv"},
               {"target", "y"},
               {"classification", 1},
               {"cols_to_drop", Value::list({Value("a"), Value("b")})},
               {"seed", true},
               {"accuracy", 7},
               {"run_benchmarks", false},
               {"benchmark_settings", Value::dict({{Value("num_individuals"), Value(3)}})}});
  EXPECT_EQ(a.task, task);
  EXPECT_EQ(a.experiment_id.value_or(""), "exp");
  EXPECT_EQ(std::get<std::string>(a.train_data), "train.csv");
  EXPECT_TRUE(a.classification);
  EXPECT_EQ(a.cols_to_drop, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(std::get<bool>(a.seed), true);
  EXPECT_EQ(a.accuracy, 7);
  EXPECT_EQ(a.run_benchmarks, false);
  ASSERT_TRUE(a.benchmark_settings);
  EXPECT_EQ(a.benchmark_settings->num_individuals, 3);
  EXPECT_EQ(std::get<std::int64_t>(a.benchmark_settings->seed), 42);
  // Left out: the defaults (the empty text for the resumed id, the module's
  // default for run_benchmarks).
  const RunpresetsArgs d = bind_runpresets_args({}, ValueMap{{"task", Value()},
                                                             {"experiment_id", "e"},
                                                             {"train_data", "t.csv"},
                                                             {"target", "y"},
                                                             {"classification", false}});
  EXPECT_EQ(d.resumed_experiment_id, "");
  EXPECT_FALSE(d.run_benchmarks);
  EXPECT_FALSE(d.benchmark_settings);
}

TEST(RunpresetsBinding, ArgumentErrorsNameTheFunctionOrTheArgument) {
  const ValueMap required{{"task", Value()},
                          {"experiment_id", "e"},
                          {"train_data", "t.csv"},
                          {"target", "y"},
                          {"classification", false}};
  auto with = [&](std::string key, Value v) {
    ValueMap m = required;
    m.set(key, std::move(v));
    return m;
  };
  ValueMap missing = required;
  missing.erase(Value("target"));
  struct Case {
    Value::List args;
    ValueMap kwargs;
    std::string message;
  } cases[] = {
      {.args = Value::List(48, Value()),
       .kwargs = {},
       .message = "do_runpresets_api() takes from 5 to 47 positional arguments but 48 were given"},
      {.args = {}, .kwargs = missing, .message = "do_runpresets_api() missing required argument: 'target'"},
      {.args = {Value()},
       .kwargs = required,
       .message = "do_runpresets_api() got multiple values for argument 'task'"},
      {.args = {},
       .kwargs = with("tmp_dir_base", "x"),
       .message = "do_runpresets_api() got an unexpected keyword argument 'tmp_dir_base'"},
      {.args = {},
       .kwargs = with("experiment_id", 5),
       .message = "argument 'experiment_id' must be str or None, not int"},
      {.args = {},
       .kwargs = with("tmp_dir", Value::list()),
       .message = "argument 'tmp_dir' must be str or None, not list"},
  };
  for (const Case& c : cases) {
    try {
      bind_runpresets_args(c.args, c.kwargs);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TypeError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // Text arguments are checked in their order: the first wrong one is named.
  ValueMap two = with("strategy", 1);
  two.set("weight_column", 2.5);
  try {
    bind_runpresets_args({}, two);
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "argument 'weight_column' must be str or None, not float");
  }
}

TEST_F(Runpresets, TheKeywordFormRunsTheExperiment) {
  const RundriverReturn r = do_runpresets_api({}, ValueMap{{"task", Value()},
                                                           {"experiment_id", "kw"},
                                                           {"train_data", train()},
                                                           {"target", "y"},
                                                           {"classification", false},
                                                           {"accuracy", 1},
                                                           {"time_tolerance", 1},
                                                           {"interpretability", 5},
                                                           {"dummy", true}});
  EXPECT_EQ(r.tmp_dir(), (dir_ / "vennel_experiment_kw").string());
  EXPECT_NE(log_of("kw").find("Selected Accuracy: 1 / 10"), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::experiment
