/*
 * Runs small callables through traced_func and checks what it leaves behind: process titles, stack
 * files, trace events and the error the caller receives. The fixture collects titles through an
 * observer and points the temporary directory at the test's own, so that capture and stack files
 * can be found by their ending. The process level, the trigger size and the unit pool setting
 * decide whether the callable runs directly or goes to the installed one-task runner, which the
 * retry test replaces with a fake. Observer and runner are process-wide hooks and have to be
 * removed after each test.
 */
#include "vennelcore/process/traced.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <typeinfo>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {
namespace {

namespace fs = std::filesystem;

// Keeps only the phase letter of each event. With fail set, sync throws in place of recording, as
// a lost server would.
struct TracedRecordingTask : logging::TaskHandle {
  std::vector<std::string> phases;
  bool done = false;
  bool fail = false;
  void sync(const std::string&, const Value& progress) override {
    if (fail) throw RuntimeError("server gone");
    phases.push_back(
        progress.get(Value("data")).get(Value("trace_events")).at(0).get(Value("ph")).as_string());
  }
  void flush() override {}
  bool is_done() override { return done; }
};

class Traced : public testing::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    saved_title_ = system::get_proctitle();
    // Set before the observer is installed, so the starting title is not recorded as one of the
    // task's.
    system::set_proctitle("P");
    system::set_proctitle_observer([this](const std::string& t) {
      // Titles of the funnel's end are left out, so the expected lists hold only the steps of the
      // task itself.
      if (t.find("-endfunnel") == std::string::npos) titles_.push_back(t);
    });
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture and must go first; otherwise restoring the
    // title below would still call it.
    system::set_proctitle_observer({});
    system::set_proctitle(saved_title_);
    // The runners installed by a test refer to its local variables, which are gone by now.
    set_onetask_runner(nullptr);
    ProcessTest::TearDown();
  }
  // Starts from the test's own directory as tmp_dir and then applies the entries, so an entry of
  // that name would replace it.
  ValueMap kwargs(std::initializer_list<std::pair<const char*, Value>> entries) {
    ValueMap m{{Value("tmp_dir"), Value(dir_.string())}};
    for (const auto& [k, v] : entries) m.set(Value(k), v);
    return m;
  }
  std::vector<fs::path> files_ending(const std::string& tail) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      // The length check comes first because the subtraction would wrap around for a name shorter
      // than the tail.
      if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
        out.push_back(e.path());
    }
    return out;
  }
  // What the tasks' funnels captured on standard output.
  std::string funnelled_stdout() const {
    // Capture files of earlier runs stay in place, so the text grows with each run and callers
    // search it for a phrase rather than compare it whole.
    std::string all;
    for (const auto& p : files_ending(".stdout")) all += system::testing::slurp(p);
    return all;
  }
  std::string saved_title_;
  std::vector<std::string> titles_;
};

TEST_F(Traced, TitlesOfASuccessfulTaskAndWhatTheTaskSees) {
  ValueMap seen;
  const TracedCallable fit{"fit", [&](const Value::List& args, ValueMap& kw) {
                             seen = kw;
                             return Value(args.at(0).as_int() + 1);
                           }};
  EXPECT_EQ(traced_func(fit, {Value(4)},
                        kwargs({{"description", Value("fit model")}, {"QUIETFUNNEL", Value(false)}}))
                .as_int(),
            5);
  // The entry title P is the prefix of each step and comes back alone at the end. The
  // description's space has turned into an underscore.
  EXPECT_EQ(titles_,
            (std::vector<std::string>{"Pfit_model-begin", "Pfit_model-begin-f", "Pfit_model-running",
                                      "Pfit_model-finally(prot=False)", "Pfit_model-end(prot=False)", "P"}));
  // These two keys steer the run itself and are taken out before the task sees its arguments.
  EXPECT_FALSE(seen.contains(Value("proc_type")));
  EXPECT_FALSE(seen.contains(Value("QUIETFUNNEL")));
  EXPECT_TRUE(files_ending(".stack").empty());

  struct Case {
    Value level;
    const char* running;
  };
  const Case cases[] = {{.level = Value("NORMAL"), .running = "Pfit-running"},
                        {.level = Value("SUBPROCESS_NO_PROTECTION"), .running = "Pfit-running(prot=False)"},
                        {.level = Value("SUBPROCESS_FAIL_PROTECTION"), .running = "Pfit-running(prot=True)"}};
  config::config().set("use_unit_pool_protection", Value(false));
  for (const Case& c : cases) {
    titles_.clear();
    traced_func(fit, {Value(1)}, kwargs({{"proc_type", c.level}}));
    ASSERT_GE(titles_.size(), 3u);
    // Index 2 is the running title, after begin and begin-f. No description is given here, so the
    // callable's own name is used.
    EXPECT_EQ(titles_[2], c.running);
    EXPECT_EQ(titles_.back(), "P");
  }
  // The funnel's capture files stay where the task left them, empty ones too.
  EXPECT_EQ(files_ending(".stdout").size(), 2u);
  EXPECT_EQ(files_ending(".stderr").size(), 2u);
  titles_.clear();
  traced_func(fit, {Value(1)}, kwargs({{"superproc_type", Value("SUBPROCESS_FAIL_PROTECTION")}}));
  // The level of an enclosing run shows up as subprot, apart from the task's own prot.
  EXPECT_EQ(titles_[2], "Pfit-running(subprot=True)");
}

TEST_F(Traced, AFailedProtectedTaskLeavesAStackFileAndItsOwnError) {
  config::config().set("use_unit_pool_protection", Value(false));
  // The line is flushed before the throw because the report quotes what the funnel captured on
  // standard error.
  const TracedCallable fit{"fit", [](const Value::List&, ValueMap&) -> Value {
                             std::fputs("Error: the inner story\n", stderr);
                             std::fflush(stderr);
                             throw KeyError("boom");
                           }};
  // The caller gets a plain error with the task's text, raised from the
  // task's own error.
  try {
    traced_func(
        fit, {},
        kwargs({{"description", Value("fit model")}, {"proc_type", Value("SUBPROCESS_FAIL_PROTECTION")}}));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // The exact type is compared, since a catch by reference would also accept a derived KeyError.
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_STREQ(e.what(), "'boom'");
    EXPECT_TRUE(is_or_caused_by<KeyError>(e));
  }
  // After the failure the exception title becomes the new prefix, so the finally and end steps are
  // appended to it. The process keeps that title at the end instead of going back to P.
  EXPECT_EQ(
      titles_,
      (std::vector<std::string>{
          "Pfit_model-begin", "Pfit_model-begin-f", "Pfit_model-running(prot=True)",
          "Pfit_model-exception(prot=True)", "Pfit_model-exception(prot=True)-begin_find_exception",
          "Pfit_model-exception(prot=True)fit_model-finally(prot=True)",
          "Pfit_model-exception(prot=True)fit_model-end(prot=True)", "Pfit_model-exception(prot=True)"}));
  const auto stacks = files_ending(".stderr.stack");
  ASSERT_EQ(stacks.size(), 1u);
  const std::string report = system::testing::slurp(stacks[0]);
  // Only the start is compared; the full list of captured lines follows it in the report.
  EXPECT_EQ(report.rfind("'boom' with stderr=(['Error: the inner story\\n'", 0), 0u) << report;
}

TEST_F(Traced, AStackFileThatCannotBeWrittenLeavesTheTasksOwnError) {
  // The temporary directory lies under a plain file: no stack file can be
  // made there, and the caller still learns why the task failed.
  std::ofstream(dir_ / "plain") << "x";
  const TracedCallable fit{"fit", [](const Value::List&, ValueMap&) -> Value { throw KeyError("boom"); }};
  // The usable tmp_dir that kwargs() supplies is replaced on the next line by a path that cannot
  // be created.
  ValueMap kw = kwargs({});
  kw.set(Value("tmp_dir"), Value((dir_ / "plain" / "tmp").string()));
  try {
    logging::testing::capture_output(dir_, [&] { traced_func(fit, {}, kw); });
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'boom'");
    EXPECT_TRUE(is_or_caused_by<KeyError>(e));
  }
}

TEST_F(Traced, AFailedDriverGetsNoStackFileAndEndsOnTheEntryTitle) {
  // Under this name the error keeps its own type instead of being wrapped in a plain one.
  const TracedCallable driver{"do_rundriver",
                              [](const Value::List&, ValueMap&) -> Value { throw ValueError("bad"); }};
  EXPECT_THROW(traced_func(driver, {}, kwargs({})), ValueError);
  EXPECT_EQ(titles_.back(), "P");
  EXPECT_TRUE(files_ending(".stack").empty());
}

TEST_F(Traced, TheUnitPoolRunRetriesUntilTheLimit) {
  set_debug_print(true);
  config::config().set("use_unit_pool_protection", Value(true));
  config::config().set("reduce_count_max", Value(1));
  std::vector<ValueMap> calls;
  // Plays the worker pool: the first attempt fails as a dead worker would, the second returns 7.
  // Each attempt's arguments are copied, so later changes to them do not alter the record.
  set_onetask_runner(
      [&](const TracedCallable&, const Value::List&, ValueMap& kw, const OnetaskRunOptions& o) -> Value {
        calls.push_back(kw);
        // The list is derived from gpu_id in the param dictionary, 2 in this test.
        EXPECT_EQ(o.gpu_id_list.size(), 1u);
        EXPECT_EQ(o.gpu_id_list.at(0).as_int(), 2);
        if (calls.size() < 2) throw RuntimeError("Subprocess failed: worker died");
        return Value(7);
      });
  const TracedCallable fit{"fit", [](const Value::List&, ValueMap&) { return Value(0); }};
  // A trigger size just above 1.0 is enough to send the task to the runner.
  auto kw = kwargs({{"proc_type", Value("SUBPROCESS_FAIL_PROTECTION")},
                    {"trigger_size", Value(1.0001)},
                    {"param", Value::dict({{"gpu_id", 2}})}});
  // The 7 comes from the runner; the callable itself would have returned 0.
  EXPECT_EQ(traced_func(fit, {}, kw).as_int(), 7);
  const std::string out = funnelled_stdout();
  ASSERT_EQ(calls.size(), 2u);
  // The runner gets the task with its own protection lowered, while the level asked for moves to
  // superproc_type.
  EXPECT_EQ(calls[0].at(Value("proc_type")).as_string(), "SUBPROCESS_NO_PROTECTION");
  EXPECT_EQ(calls[0].at(Value("superproc_type")).as_string(), "SUBPROCESS_FAIL_PROTECTION");
  EXPECT_EQ(calls[1].at(Value("reduce_count")).as_int(), 1);
  EXPECT_NE(out.find("adding to reduce_count 1"), std::string::npos) << out;
  EXPECT_NE(out.find("gpu_id_list: [2]"), std::string::npos) << out;
  // A count the call brings is not the run's own: its first attempt sees 0.
  calls.clear();
  ValueMap brought = kw;
  // A count of 3 is already past the limit of 1; if it were taken over, the first failure would be
  // final and there would be no second call.
  brought.set(Value("reduce_count"), Value(3));
  EXPECT_EQ(traced_func(fit, {}, brought).as_int(), 7);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].at(Value("reduce_count")).as_int(), 0);
  EXPECT_EQ(calls[1].at(Value("reduce_count")).as_int(), 1);

  // With the limit at 0 the first failure is final; a size of exactly 1.0 is
  // not large, and a missing one fails the task.
  config::config().set("reduce_count_max", Value(0));
  calls.clear();
  try {
    traced_func(fit, {}, kw);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_TRUE(is_or_caused_by<RuntimeError>(e));
  }
  EXPECT_EQ(calls.size(), 1u);
  const std::string out2 = funnelled_stdout();
  // The number printed is the count including this failure, 1, and not the configured limit of 0.
  EXPECT_NE(out2.find("but reached limit of reduce_count 1"), std::string::npos) << out2;
  // The limit is read at each failure: one lowered during the run ends it.
  config::config().set("reduce_count_max", Value(3));
  calls.clear();
  // The limit starts at 3, which would allow more attempts; the runner lowers it to 0 just before
  // failing, so a value read once at the start would show up as extra calls.
  set_onetask_runner(
      [&](const TracedCallable&, const Value::List&, ValueMap& k, const OnetaskRunOptions&) -> Value {
        calls.push_back(k);
        config::config().set("reduce_count_max", Value(0));
        throw RuntimeError("Subprocess failed: worker died");
      });
  EXPECT_THROW(traced_func(fit, {}, kw), Exception);
  EXPECT_EQ(calls.size(), 1u);
  calls.clear();
  kw.set(Value("trigger_size"), Value(1.0));
  traced_func(fit, {}, kw);
  EXPECT_TRUE(calls.empty());
  kw.erase(Value("trigger_size"));
  try {
    traced_func(fit, {}, kw);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(is_or_caused_by<KeyError>(e));
    // The text of a KeyError is its key in quotes.
    EXPECT_STREQ(e.what(), "'trigger_size'");
  }
  EXPECT_TRUE(calls.empty());
}

// Begin and end events are sent only when both a task and an experiment id are given, and trouble
// in sending them must not change the task's result.
TEST_F(Traced, TraceEventsAroundTheTaskNeverFailIt) {
  auto task = std::make_shared<TracedRecordingTask>();
  const TracedCallable fit{"fit", [](const Value::List&, ValueMap&) { return Value(1); }};
  traced_func(fit, {}, kwargs({{"task", Value(task)}, {"experiment_id", Value("e1")}}));
  EXPECT_EQ(task->phases, (std::vector<std::string>{"B", "E"}));
  task->phases.clear();
  traced_func(fit, {}, kwargs({{"task", Value(task)}}));  // no experiment id: no events
  EXPECT_TRUE(task->phases.empty());
  task->done = true;
  traced_func(fit, {}, kwargs({{"task", Value(task)}, {"experiment_id", Value("e1")}}));
  // A finished task handle still gets the begin event; only the end event is held back.
  EXPECT_EQ(task->phases, (std::vector<std::string>{"B"}));
  // done is still true, so the sync that throws here is the one for the begin event, before the
  // callable has run.
  task->fail = true;
  Value r;
  logging::testing::capture_output(dir_, [&] {
    r = traced_func(fit, {}, kwargs({{"task", Value(task)}, {"experiment_id", Value("e1")}}));
  });
  // The callable still ran and its value came back although the event could not be sent.
  EXPECT_EQ(r.as_int(), 1);
}

}  // namespace
}  // namespace vennelcore::process
