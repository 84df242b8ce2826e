/*
 * Checks how trace events are built, cleaned and sent. A TraceEvent turns seconds into nanoseconds
 * and dumps itself inside a typed envelope; make_args_serializable limits and masks the arguments;
 * trace_simple and trace_helper hand the result to a task handle. RecordingTask stands at the end
 * of that path and keeps both the payloads and the order of the calls, while EnvScope switches
 * tracing through the environment for one case at a time.
 */
#include "vennelcore/process/trace_events.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::process {
namespace {

// A task handle that records what it is given.
struct RecordingTask : logging::TaskHandle {
  std::vector<std::pair<std::string, Value>> synced;
  // Shared by all three recording methods, so it shows the order of sync and flush, which synced
  // alone cannot.
  std::vector<std::string> calls;
  bool done = false;
  void sync(const std::string& key, const Value& progress) override {
    synced.emplace_back(key, progress);
    calls.push_back("sync");
  }
  void flush() override { calls.push_back("flush"); }
  void flush_fast() override { calls.push_back("flush_fast"); }
  bool is_done() override { return done; }
};

// Sets an environment variable for a scope.
struct EnvScope {
  std::string name;
  EnvScope(std::string n, const char* value) : name(std::move(n)) {
    // A null value means the variable is unset, which is a different case from an empty string.
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // Leaves the variable unset whatever it was before, so one case cannot leak into the next.
  ~EnvScope() { ::unsetenv(name.c_str()); }
};

class TraceEvents : public testing::ProcessTest {};

TEST_F(TraceEvents, TimeStampsInNanosecondsAndTheDumpedForm) {
  struct Case {
    double ts;
    std::int64_t ns;
  };
  // Fractions of a nanosecond are cut off, not rounded: 2.9999999999 s is 2999999999.9 ns and
  // gives 2999999999, where rounding would give 3000000000.
  const Case cases[] = {{.ts = 0, .ns = 0},
                        {.ts = 1e-10, .ns = 0},
                        {.ts = 1.5, .ns = 1500000000},
                        {.ts = 2.9999999999, .ns = 2999999999},
                        {.ts = -0.5, .ns = -500000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(TraceEvent(Value("x"), Value("B"), Value(c.ts), Value(1), Value(2), Value(3), Value()).ts(),
              c.ns);
  }
  const TraceEvent e(Value("fit"), Value("B"), Value(1.5), Value(1), Value(2), Value(3), Value::dict());
  EXPECT_EQ(py_repr(e.make_event_dict()),
            "{'type': 'trace_events', 'data': {'trace_events': [{'name': 'fit', 'ph': 'B', 'ts': 1500000000, "
            "'ppid': 1, 'pid': 2, 'tid': 3, 'args': {}}]}}");
  // The text form is the bare event, without the type and data envelope.
  EXPECT_EQ(e.repr(),
            "{'name': 'fit', 'ph': 'B', 'ts': 1500000000, 'ppid': 1, 'pid': 2, 'tid': 3, 'args': {}}");
  // Each dump is a new value. Both temporaries live until the end of the expression, so their
  // identities cannot match by reuse of memory.
  EXPECT_NE(e.dump().identity(), e.dump().identity());
  const TraceEvent loaded = TraceEvent::load(Value::dict(
      {{"name", "x"}, {"ph", "E"}, {"ts", 2}, {"ppid", 1}, {"pid", 2}, {"tid", 3}, {"args", Value()}}));
  // load takes ts in seconds, as the constructor does, so 2 becomes 2000000000.
  EXPECT_EQ(loaded.ts(), 2000000000);
  EXPECT_TRUE(loaded.args().is_null());
}

TEST_F(TraceEvents, AssignTrivialFillsSlotZero) {
  Value out = Value::list({Value()});
  assign_trivial(out, Value(5));
  EXPECT_EQ(py_repr(out), "[5]");
  // The slot has to exist already; assign_trivial does not grow the list.
  Value empty = Value::list();
  EXPECT_THROW(assign_trivial(empty, Value(5)), IndexError);
}

TEST_F(TraceEvents, BadArgumentsAreTypeErrors) {
  EXPECT_THROW(TraceEvent(Value(1), Value("B"), Value(0), Value(), Value(), Value(), Value()), TypeError);
  EXPECT_THROW(TraceEvent(Value("x"), Value("B"), Value("now"), Value(), Value(), Value(), Value()),
               TypeError);
  EXPECT_THROW(TraceEvent(Value("x"), Value("B"), Value(0), Value(), Value(), Value(), Value::list()),
               TypeError);
  EXPECT_THROW(TraceEvent::load(Value()), TypeError);
  EXPECT_THROW(TraceEvent::load(Value::dict({{"name", "x"}})), TypeError);
  // The same dictionary loads without error in the time-stamp test; only the extra key makes it
  // fail here.
  EXPECT_THROW(TraceEvent::load(Value::dict({{"name", "x"},
                                             {"ph", "E"},
                                             {"ts", 2},
                                             {"ppid", 1},
                                             {"pid", 2},
                                             {"tid", 3},
                                             {"args", Value()},
                                             {"extra", 1}})),
               TypeError);
}

TEST_F(TraceEvents, ArgumentsAreBoundedAndSecretsMasked) {
  // Containers are kept at levels 0 and 1 and replaced by a type name at level 2, so the inner
  // list of a becomes '(list)'. A list of five is kept and one of six replaced. Masking goes by
  // key, and also reaches an assignment written inside a string value.
  const Value in = Value::dict({
      {"a", Value::list({1, Value::list({1, 2})})},
      {"b", Value::dict({{"c", Value::dict({{"d", 1}})}})},
      {"five", Value::list({1, 2, 3, 4, 5})},
      {"six", Value::list({1, 2, 3, 4, 5, 6})},
      {"pair", Value::tuple({1, "x"})},
      {"blob", Value::bytes("xy")},
      {"password", "hunter2"},
      {"redis_pwd", "s3cret"},
      {"config_overrides", "redis_pwd = 's3cret'"},
  });
  EXPECT_EQ(py_repr(make_args_serializable(0, in)),
            "{'a': [1, '(list)'], 'b': {'c': '(dict)'}, 'five': [1, 2, 3, 4, 5], 'six': '(list)', "
            "'pair': [1, 'x'], 'blob': 'bytes', 'password': '**********', 'redis_pwd': '**********', "
            "'config_overrides': \"redis_pwd = '**********'\"}");
  // The first argument is the level to start from: an empty list survives at 1 but not at 2, while
  // text passes even at 5.
  EXPECT_EQ(py_repr(make_args_serializable(1, Value::list())), "[]");
  EXPECT_EQ(py_repr(make_args_serializable(2, Value::list())), "'(list)'");
  EXPECT_EQ(py_repr(make_args_serializable(5, Value("text"))), "'text'");
}

TEST_F(TraceEvents, TraceSimpleSendsOneEventUnlessSwitchedOff) {
  auto task = std::make_shared<RecordingTask>();
  const ValueMap kwargs{{Value("description"), Value("a_b_c")},
                        {Value("task"), Value(task)},
                        {Value("experiment_id"), Value("exp1")},
                        {Value("genes_collection"), Value(1)}};
  trace_simple(true, kwargs);
  ASSERT_EQ(task->synced.size(), 1u);
  EXPECT_EQ(task->synced[0].first, "exp1");
  const Value event = task->synced[0].second.get(Value("data")).get(Value("trace_events")).at(0);
  // Underscores in the description become spaces in the event's name, while the args keep the
  // original text.
  EXPECT_EQ(py_repr(event.get(Value("name"))), "'a b c'");
  EXPECT_EQ(py_repr(event.get(Value("ph"))), "'B'");
  EXPECT_EQ(py_repr(event.get(Value("args"))), "{'description': 'a_b_c'}");
  EXPECT_EQ(event.get(Value("pid")).as_int(), ::getpid());
  trace_simple(false, kwargs);
  // A begin event is followed by a full flush, an end event by the fast one.
  EXPECT_EQ(task->calls, (std::vector<std::string>{"sync", "flush", "sync", "flush_fast"}));

  struct Case {
    const char* value;
    bool sends;
  };
  // Having the variable set is not enough to stop the events: 0, false, TrUe and the empty string
  // still send.
  const Case cases[] = {{.value = "1", .sends = false},    {.value = "t", .sends = false},
                        {.value = "yes", .sends = false},  {.value = "DISABLED", .sends = false},
                        {.value = "0", .sends = true},     {.value = "false", .sends = true},
                        {.value = "TrUe", .sends = true},  {.value = "", .sends = true},
                        {.value = " true", .sends = true}, {.value = nullptr, .sends = true}};
  for (const Case& c : cases) {
    EnvScope env("DISABLETRACE", c.value);
    task->synced.clear();
    trace_simple(true, kwargs);
    EXPECT_EQ(task->synced.size(), c.sends ? 1u : 0u) << (c.value ? c.value : "(unset)");
    // A direct trace point is not switchable.
    trace_helper("data preparation", true, task, Value("exp1"));
    // The list was emptied for this case, so the direct trace point adds one to the 0 or 1 already
    // there.
    EXPECT_EQ(task->synced.size(), c.sends ? 2u : 1u);
  }
  // No task: nothing, and no error; no description: an error even so.
  trace_simple(true, {{Value("description"), Value("x")}});
  trace_helper("x", true, nullptr, Value());
  // There is no task here either, so the missing description is reported before the lack of a task
  // can end the call quietly.
  EXPECT_THROW(trace_simple(true, {}), ValueError);
}

}  // namespace
}  // namespace vennelcore::process
