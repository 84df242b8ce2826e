/*
 * Checks the wrappers put around engine tasks: they add marks to the process title while a call
 * runs, take them off on success and leave them on failure. TracedCallable bodies receive
 * positional values and a keyword map, while trace_call runs a typed lambda directly. Each test
 * starts from the title "T", so the expected titles are that letter plus the marks. Environment
 * variables and configuration decide which wrappers write marks, log records, reports or attribute
 * files.
 */
#include "vennelcore/process/wrappers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/process/trans_trace.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {
namespace {

namespace fs = std::filesystem;

// A transformer as the call tracing sees it.
struct FakeTransformer : core::ValueObject, TracedAttributes {
  std::string type_name() const override { return "My Encoder"; }
  std::string repr() const override { return "<My Encoder>"; }
  std::vector<std::pair<std::string, Value>> traced_attributes() const override {
    // The attributes are deliberately out of order and include names the attribute file must leave
    // out or mask; the expected file text further down depends on this exact set.
    return {{"b_level", Value(2)},          {"_private", Value("x")},
            {"__dunder", Value(1)},         {"fitted_transformers", Value::list({1})},
            {"api_token", Value("s3cret")}, {"a_name", Value("it's")}};
  }
};

// Gives each test the known title "T" and undoes process-wide state afterwards. The title and the
// environment outlive a test, so a variable left set would switch marks or files on in the next
// one.
class Wrappers : public testing::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    saved_title_ = system::get_proctitle();
    system::set_proctitle("T");
  }
  void TearDown() override {
    system::set_proctitle(saved_title_);
    ::unsetenv("DEBUGEXTRA");
    ::unsetenv("DEBUGTRANS");
    ::unsetenv("QUIETFUNNEL");
    ProcessTest::TearDown();
  }
  std::string saved_title_;
};

TEST_F(Wrappers, TraceAndTracemungeEditTheirOwnMapAndKeepTheTitle) {
  // Holds a copy of the map the body received, so it can be compared with the map the caller
  // passed in.
  ValueMap seen;
  const TracedCallable body{"munge", [&](const Value::List&, ValueMap& kw) {
                              seen = kw;
                              return Value(1);
                            }};
  const ValueMap caller{{Value("tmp_dir"), Value(dir_.string())},
                        {Value("description"), Value("d")},
                        {Value("uses_gpu"), Value(true)}};
  ValueMap kw = caller;
  const TracedCallable traced = trace(body);
  EXPECT_EQ(traced.name, "munge");
  EXPECT_EQ(traced.fn({}, kw).as_int(), 1);
  EXPECT_EQ(system::get_proctitle(), "T");
  EXPECT_TRUE(seen.at(Value("uses_gpu")).as_bool());

  // The munged call hands its body an edited map: uses_gpu turns from true to false and
  // description is gone. Both edits must stay out of the caller's map.
  const TracedCallable munged = tracemunge(body);
  munged.fn({}, kw);
  EXPECT_FALSE(seen.at(Value("uses_gpu")).as_bool());
  EXPECT_FALSE(seen.contains(Value("description")));
  EXPECT_EQ(py_repr(Value(kw)), py_repr(Value(caller)));  // the caller's map is unchanged

  // After a failure the title keeps the failed call's marks.
  const TracedCallable failing =
      trace({"fit", [](const Value::List&, ValueMap&) -> Value { throw KeyError("k"); }});
  EXPECT_THROW(failing.fn({}, kw), Exception);
  // The mark uses the description "d" from the map in place of the callable's name "fit", giving
  // "T" + "d" + "-exception(prot=False)".
  EXPECT_EQ(system::get_proctitle(), "Td-exception(prot=False)");
}

TEST_F(Wrappers, TypedTasksRunTracedAndHandTheirResultBack) {
  // A value, a reference and nothing come back as the body gave them; the
  // title carries the task's marks while it runs and is set back after.
  std::string during;
  // The title is read inside the body, since the marks are already gone once trace_call returns.
  const std::vector<int> v = trace_call("pop_mutate", {}, [&] {
    during = system::get_proctitle();
    return std::vector<int>{1, 2};
  });
  EXPECT_EQ(v, (std::vector<int>{1, 2}));
  // With an empty map there is no description, so the task name itself is the mark.
  EXPECT_EQ(during, "Tpop_mutate-running");
  EXPECT_EQ(system::get_proctitle(), "T");
  int held = 3;
  int& ref = trace_call("held", {}, [&]() -> int& { return held; });
  // Comparing addresses proves that the reference came through the wrapper without a copy; equal
  // values would not show that.
  EXPECT_EQ(&ref, &held);
  bool ran = false;
  trace_call("void_task", {{Value("description"), Value("my task")}}, [&] {
    during = system::get_proctitle();
    ran = true;
  });
  EXPECT_TRUE(ran);
  // The space in "my task" becomes an underscore in the title, and the description wins over the
  // name void_task.
  EXPECT_EQ(during, "Tmy_task-running");

  // At debug_tvnmodel_level 2 the run report brackets the task.
  set_debug_print(true);
  config::config().set("debug_tvnmodel_level", Value(2));
  const auto [out, err] =
      logging::testing::capture_output(dir_, [&] { trace_call("calc_varimp", {}, [] {}); });
  // In the report the change goes the other way: calc_varimp is printed with a space.
  EXPECT_NE(out.find("[calc varimp] Begin"), std::string::npos) << out;
  EXPECT_NE(out.find("[calc varimp] End"), std::string::npos) << out;

  // An error goes on as a plain one raised from the body's, the title left
  // with its marks.
  ValueMap kw{{Value("tmp_dir"), Value(dir_.string())}};
  try {
    // The lambda only throws, so its return type has to be written out for trace_call to have a
    // result type.
    trace_call("detect_types", kw, []() -> int { throw KeyError("k"); });
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // The kind seen outside is the plain Exception, so a handler for KeyError alone would miss it.
    // The original is still found through the cause chain, and the text keeps the quotes a
    // KeyError puts around its key.
    EXPECT_EQ(e.kind(), "Exception");
    EXPECT_STREQ(e.what(), "'k'");
    EXPECT_TRUE(is_or_caused_by<KeyError>(e));
  }
  EXPECT_EQ(system::get_proctitle(), "Tdetect_types-exception(prot=False)");
}

TEST_F(Wrappers, DebugMarksAndTracedExceptions) {
  std::vector<std::string> titles;
  const TracedCallable inner = debugextra({"inner",
                                           [&](const Value::List&, ValueMap&) {
                                             titles.push_back(system::get_proctitle());
                                             return Value(1);
                                           }},
                                          logger_);
  const TracedCallable outer = debugextra({"outer",
                                           [&](const Value::List& a, ValueMap& k) {
                                             // The nested call runs before outer records its own
                                             // title, so the first entry in titles comes from
                                             // inner and the second shows whether inner's mark was
                                             // removed.
                                             inner.fn(a, k);
                                             titles.push_back(system::get_proctitle());
                                             return Value(2);
                                           }},
                                          logger_);
  ValueMap kw;
  outer.fn({}, kw);  // DEBUGEXTRA unset: no marks
  EXPECT_EQ(titles, (std::vector<std::string>{"T", "T"}));
  ::setenv("DEBUGEXTRA", "", 1);
  titles.clear();
  outer.fn({}, kw);
  // Marks stack while calls nest: inner sees both, and outer sees only its own again after inner
  // has returned.
  EXPECT_EQ(titles, (std::vector<std::string>{"T-outer:begin-inner:begin", "T-outer:begin"}));
  EXPECT_EQ(system::get_proctitle(), "T");
  EXPECT_EQ(messages(logging::log_levels::DEBUG),
            (std::vector<std::string>{"outer:begin.", "inner:begin.", "inner:end.", "outer:end."}));
  const TracedCallable failing =
      debugextra({"f", [](const Value::List&, ValueMap&) -> Value { throw ValueError("v"); }}, logger_);
  // Unlike trace_call, debugextra lets the error through with its own type.
  EXPECT_THROW(failing.fn({}, kw), ValueError);
  EXPECT_EQ(system::get_proctitle(), "T-f:exception");

  set_debug_print(true);
  const TracedCallable raising =
      trace_exception({"g", [](const Value::List&, ValueMap&) -> Value { throw KeyError("col"); }});
  // The throw is expected inside the captured function, so the error does not leave capture_output
  // before the printed text is collected.
  const auto [out, err] =
      logging::testing::capture_output(dir_, [&] { EXPECT_THROW(raising.fn({}, kw), KeyError); });
  EXPECT_NE(out.find("Traced Exception: 'col'"), std::string::npos) << out;
}

TEST_F(Wrappers, TransformerCallsLeaveAnAttributeFileOnFailure) {
  const Value receiver(std::make_shared<FakeTransformer>());
  ValueMap kw{{Value("tmp_dir"), Value(dir_.string())}};
  std::string running;
  // The body notes the title and then fails, which leaves both the title mark and the attribute
  // file behind for inspection.
  const TracedCallable fit = tracetrans({"fit_transform", [&](const Value::List&, ValueMap&) -> Value {
                                           running = system::get_proctitle();
                                           throw RuntimeError("fit failed");
                                         }});
  EXPECT_THROW(fit.fn({receiver}, kw), RuntimeError);
  ASSERT_EQ(running.rfind("T|FT_My_Encoder_", 0), 0u) << running;
  // The five digits stand for any tag of that length; only the size is compared because the tag
  // differs between calls.
  EXPECT_EQ(running.size(), std::string("T|FT_My_Encoder_12345-begin").size());
  // "T|FT_My_Encoder_" is 16 characters long (2 + 3 + 11), so the five-character tag starts at
  // index 16. The same tag names the file.
  const std::string tag = running.substr(16, 5);
  EXPECT_EQ(system::get_proctitle(), "T|FT_My_Encoder_" + tag + "-exception");
  const fs::path file = dir_ / ("FT_My_Encoder_" + tag + ".stdout");
  // The name heads the file with no line break before the first attribute. Attributes follow
  // sorted by name, with strings in Python quoting; __dunder and fitted_transformers are left out,
  // a single leading underscore is kept, and api_token is masked.
  EXPECT_EQ(system::testing::slurp(file),
            "FT_My_Encoder_" + tag +
                ".stdoutobj._private = 'x'\nobj.a_name = \"it's\"\nobj.api_token = '**********'\n"
                "obj.b_level = 2\n");
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The mask drops the file type bits; what remains is read and write for the owner alone, as
  // attribute values may be private.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A success removes the file unless DEBUGTRANS is set; QUIETFUNNEL writes none.
  const TracedCallable ok =
      tracetrans({"fit_transform", [](const Value::List&, ValueMap&) { return Value(1); }});
  // The failed call's file has to go first, or the empty directory check would not speak for the
  // successful call alone.
  fs::remove(file);
  ok.fn({receiver}, kw);
  EXPECT_TRUE(fs::is_empty(dir_));
  ::setenv("DEBUGTRANS", "", 1);
  ok.fn({receiver}, kw);
  EXPECT_FALSE(fs::is_empty(dir_));
  // A pool worker's call without a directory: its pool's own folder.
  fs::remove_all(dir_);
  const fs::path pool_dir = dir_ / "pool_diagnostics_x";
  // This also makes dir_ again, which was just removed; the only folder inside it is the pool's.
  fs::create_directories(pool_dir);
  set_diagnostics_dir(pool_dir.string());
  ValueMap none;
  // The map names neither a directory nor an experiment, so the diagnostics directory set above
  // decides where the file goes.
  ok.fn({receiver}, none);
  set_diagnostics_dir("");
  EXPECT_FALSE(fs::is_empty(pool_dir));
  fs::remove_all(dir_);
  ::setenv("QUIETFUNNEL", "", 1);
  // The whole map is replaced, so tmp_dir is gone and only the experiment id could lead to a
  // folder.
  kw = {{Value("experiment_id"), Value("e9")}};
  ok.fn({receiver}, kw);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_e9"));
}

// The attribute file is opened before the transformer runs, so a failure to write it stops the
// call with the title still unmarked.
TEST_F(Wrappers, ATransformerCallWhoseAttributeFileCannotBeWrittenDoesNotRun) {
  const Value receiver(std::make_shared<FakeTransformer>());
  bool ran = false;
  const TracedCallable fit = tracetrans({"fit_transform", [&](const Value::List&, ValueMap&) -> Value {
                                           ran = true;
                                           return Value(1);
                                         }});
  system::set_proctitle("T");
  // A given directory is never made; an experiment directory that cannot be
  // made (under a plain file) fails the same way.
  std::ofstream(dir_ / "plain") << "x";
  // With a plain file as the data directory, no experiment folder can be created below it.
  config::config().set("data_directory", Value((dir_ / "plain").string()));
  for (ValueMap kw : {ValueMap{{Value("tmp_dir"), Value((dir_ / "missing").string())}},
                      ValueMap{{Value("experiment_id"), Value("e9")}}}) {
    EXPECT_THROW(fit.fn({receiver}, kw), OSError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(system::get_proctitle(), "T");
  }
}

TEST_F(Wrappers, LongTransformerTitlesAreCut) {
  const std::string base(250, 'b');
  // 250 + 9 characters make 259, the longest name left whole.
  EXPECT_EQ(trans_titlename(base, std::string(9, 's')).size(), 259u);
  const std::string cut = trans_titlename(base, std::string(10, 's'));
  // One character more would make 260, so the base is cut in the middle: 128 + 3 + 118 + 10 is 259
  // again. The suffix is kept in full, as it tells calls apart.
  EXPECT_EQ(cut, std::string(128, 'b') + "___" + std::string(118, 'b') + std::string(10, 's'));
}

}  // namespace
}  // namespace vennelcore::process
