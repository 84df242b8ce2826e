// The experiment-overview section over a small experiment directory: run
// arguments and timing files, host facts, iterations and stopping reasons,
// stage timings, problem type and the performance table.
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/report/sections/experiment_overview.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../report_fixtures.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/facts.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;
namespace experiment_overview_test {

using namespace testing;

// Fixed facts, handed to the section as a function, keep the expected texts independent of the
// machine running the tests. The shift makes the memory 1024 GiB in bytes.
HostFacts fake_host() {
  return {.gpu_allowance = 2, .num_cpus = 8, .system = "Linux", .memory_bytes = 1024ull << 30};
}

// Every test starts from a fresh experiment directory with valid argument and timing files and a
// training set whose target y has two distinct values. Tests in one process share the same path,
// so the removal in TearDown keeps files from leaking into the next test.
class Overview : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("vz_overview_" + std::to_string(::getpid()));
    fs::create_directories(base / "exp1");
    write("args_do_rundriver.json", R"({"iterations": 10, "num_individuals": 2})");
    // The lengths probe rounding and the model counts probe absence: one is given, one is missing
    // and one is an explicit null.
    write("timing.json", R"({"Feature evolution": {"length": 999.995, "models": 3, "expected_models": 5},
                             "Data preparation": {"length": 2, "expected_models": 0},
                             "Final pipeline training": {"length": 0.125, "models": null}})");
    train = dataset(
        numeric_column("y", "int", R"("unique": 2)") + "," + text_column("c", "str", R"("unique": 3)"), 100);
  }
  void TearDown() override { fs::remove_all(base); }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream truncates any earlier file and closes at the end of the statement, so
    // the text is on disk before the next read.
    std::ofstream(base / "exp1" / name) << text;
  }

  records::RecordPtr model(const std::string& extra = "", const std::string& params = "") {
    // Both arguments are pasted into the JSON and must begin with a comma: params goes inside
    // parameters, extra after it at the top level. A key repeated in extra, such as valid_score,
    // is meant to replace the value given here, which needs the later duplicate to win.
    return load("Model", R"({"summary_path": "exp1/summary.zip", "valid_score": 0.87654, "scorer": "AUC",
                            "training_duration": 93784.5,
                            "iteration_data": [{"scores": {"iteration": [0, 3, 1]}}],
                            "parameters": {"target_col": "y", "is_classification": true, "enable_gpus": false)" +
                             params + "}" + extra + "}");
  }
  ExperimentOverview make(const records::RecordPtr& m, records::RecordPtr valid = nullptr,
                          records::RecordPtr test = nullptr) {
    // The directory part of the record's summary_path, exp1, is looked up under base, which is
    // where write puts its files.
    return ExperimentOverview(m, train, valid, test, "greatest", base.string(), "docx", fake_host);
  }

  fs::path base;
  records::RecordPtr train;
};

TEST_F(Overview, ConstructionFillsEveryAttribute) {
  const auto o = make(model());
  EXPECT_EQ(py_repr(o._internal_args), "{'iterations': 10, 'num_individuals': 2}");
  // The host allows 2 GPUs, but the model has enable_gpus set to false, so 0 is reported. Memory
  // is converted from bytes to GiB.
  EXPECT_EQ(py_repr(o._system_stats), "{'num_gpus': 0, 'num_cpus': 8, 'system': 'Linux', 'memory': 1024}");
  // 93784.5 seconds are 86400 + 7200 + 184.5, that is 1 day, 2 hours, 3 minutes and 4.5 seconds.
  // The half second is dropped, and the short form keeps the plural in "1 days".
  EXPECT_EQ(py_repr(o._experiment_duration),
            "{'formatted_time': '1 days and 2 hours', 'string_time': '1 day, 2:03:04'}");
  // The highest number in the list 0, 3, 1 counts, not the last. Stopping at 3 of 10 with no
  // warnings is put down to the user.
  EXPECT_EQ(
      py_repr(o._iteration_info),
      "{'actual_num_iterations': 3, 'expected_num_iterations': 10, 'stopping_reason': 'Stopped by User'}");
  // 999.995 rounds up to 1,000.00, and 0.125, an exact tie, goes to the even digit, 0.12. A
  // missing models entry becomes the text 'None', while an explicit null stays a null.
  EXPECT_EQ(py_repr(o._stage_info),
            "{'Feature evolution': {'time': '1,000.00', 'models': 3}, 'Data preparation': {'time': '2.00', "
            "'models': 'None'}, 'Final pipeline training': {'time': '0.12', 'models': None}}");
  EXPECT_EQ(py_repr(o._problem_type), "'binary'");
  EXPECT_TRUE(o._total_num_models.is_null());
  EXPECT_EQ(py_repr(o.attribute("_scorer_direction")), "'greatest'");
  // The cells are system, memory, CPUs and GPUs in that order, all as text, with a thousands
  // separator in the memory.
  EXPECT_EQ(py_repr(o.get_system_stats_table().get(Value("tbl_contents"))),
            "[{'cols': ['Linux', '1,024', '8', '0']}]");
}

TEST_F(Overview, StoppingReasons) {
  const std::string conv =
      "Experiment was stopped early due to detected convergence (early stopping behavior depends on time knob settings).";
  struct Case {
    std::string extra;
    const char* reason;
  };
  // Each case stops at iteration 3 of the planned 10, so the warnings alone decide. The full
  // convergence message gives early stopping; an abort message, an upper-case shortened variant
  // and a null list all fall back to the user.
  const Case cases[] = {
      {.extra = R"(, "warnings": [")" + conv + R"("])", .reason = "'Early Stopping'"},
      {.extra = R"(, "warnings": ["Experiment was aborted and model can be less accurate."])",
       .reason = "'Stopped by User'"},
      {.extra = R"(, "warnings": ["EXPERIMENT WAS STOPPED EARLY DUE TO DETECTED CONVERGENCE"])",
       .reason = "'Stopped by User'"},
      {.extra = R"(, "warnings": null)", .reason = "'Stopped by User'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(py_repr(make(model(c.extra))._iteration_info.get(Value("stopping_reason"))), c.reason)
        << c.extra;
  // Reaching the plan leaves no reason, even with the convergence warning.
  write("args_do_rundriver.json", R"({"iterations": 3})");
  EXPECT_TRUE(make(model(R"(, "warnings": [")" + conv + R"("])"))
                  ._iteration_info.get(Value("stopping_reason"))
                  .is_null());
  // The run's last reported plan counts the tuning iterations and the final
  // model; the argument file's set-up count (1 here) is only the fallback.
  write("args_do_rundriver.json", R"({"iterations": 1})");
  // The last entry wins: its max_iterations of 4 overrides both the 3 before it and the 1 in the
  // file. The actual count is the highest number, 4, not the length of the list, which repeats
  // iterations and has seven items.
  const auto planned = load("Model", R"({"summary_path": "exp1/s.zip", "training_duration": 1,
      "iteration_data": [{"iteration": 3, "max_iterations": 3, "scores": {"iteration": [2, 3, 0, 1, 2, 3]}},
                         {"iteration": 4, "max_iterations": 4, "scores": {"iteration": [2, 3, 0, 1, 2, 3, 4]}}],
      "parameters": {"target_col": "y", "is_classification": false}})");
  EXPECT_EQ(py_repr(make(planned)._iteration_info),
            "{'actual_num_iterations': 4, 'expected_num_iterations': 4, 'stopping_reason': None}");
  // No progress record at all: 0 iterations, not a crash.
  const auto none =
      load("Model", R"({"summary_path": "exp1/s.zip", "training_duration": 1, "iteration_data": [],
                                      "parameters": {"target_col": "y", "is_classification": false}})");
  EXPECT_EQ(py_repr(make(none)._iteration_info.get(Value("actual_num_iterations"))), "0");
}

TEST_F(Overview, PerformanceTableLayouts) {
  // This dataset has no columns; passing it merely marks validation or test data as provided.
  const auto some = dataset("", 1);
  const auto with_test = model(R"(, "test_score": 0.0625)");
  // Without validation data the score is labelled internal, and 0.87654 is rounded to three
  // decimals.
  EXPECT_EQ(py_repr(make(model()).get_performance_table()),
            "{'col_labels': ['Dataset', 'AUC'], 'tbl_contents': [{'cols': ['Internal Validation', '0.877']}, "
            "{'cols': ['Test Data', 'Test Data not Provided']}]}");
  // Test data was given but the record has no test_score, which the table explains as a missing
  // target column.
  EXPECT_EQ(
      py_repr(make(model(), some, some).get_performance_table().get(Value("tbl_contents"))),
      "[{'cols': ['Provided Validation Data', '0.877']}, {'cols': ['Test Data', 'Test Data did not have Target Column']}]");
  // 0.0625 lies exactly between two three-decimal values and rounds to the even one, 0.062.
  EXPECT_EQ(py_repr(make(with_test, nullptr, some).get_performance_table().get(Value("tbl_contents"))),
            "[{'cols': ['Internal Validation', '0.877']}, {'cols': ['Test Data', '0.062']}]");
  // The missing dataset is decisive: the test_score in the record is not shown when no test data
  // was passed.
  EXPECT_EQ(
      py_repr(make(with_test).get_performance_table().get(Value("tbl_contents"))),
      "[{'cols': ['Internal Validation', '0.877']}, {'cols': ['Test Data', 'Test Data not Provided']}]");
  // Three decimals are an upper limit, not a fixed width: 0.99951 rounds to 1 and keeps a single
  // zero. Unlike the stage times, large scores get no thousands separator.
  EXPECT_EQ(score_text(Value(0.99951)), "1.0");
  EXPECT_EQ(score_text(Value(12345.6789)), "12345.679");
  // The validation score must be a number: a record without one is an error,
  // not a table cell reading "None".
  EXPECT_THROW(make(model(R"(, "valid_score": null)")).get_performance_table(), TypeError);
}

TEST_F(Overview, MissingAndBrokenFiles) {
  fs::remove(base / "exp1" / "args_do_rundriver.json");
  EXPECT_THROW(
      {
        try {
          // The inner block checks the exact message and then rethrows, so that the outer
          // expectation can still check the type.
          make(model());
        } catch (const ValueError& e) {
          EXPECT_STREQ(e.what(), "args_do_rundriver.json not found");
          throw;
        }
      },
      ValueError);
  // The JSON is cut off after the colon. The error has to name the file, but the parser's own
  // wording after it is left open.
  write("args_do_rundriver.json", "{\"iterations\": ");
  try {
    make(model());
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("args_do_rundriver.json: "), std::string::npos) << e.what();
  }
  // An empty object is a valid argument file, which lets construction get as far as the timing
  // file.
  write("args_do_rundriver.json", "{}");
  fs::remove(base / "exp1" / "timing.json");
  // A directory carrying the file's name is reported as not found, just like an absent file. It
  // has to be removed again before write can create a real file there.
  fs::create_directory(base / "exp1" / "timing.json");
  try {
    make(model());
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "timing.json not found");
  }
  fs::remove(base / "exp1" / "timing.json");
  write("timing.json", R"({"Data preparation": {"models": 1}})");
  // A stage without a length is a KeyError, while the next case, a length given as text, is a
  // ValueError even though the text is numeric.
  EXPECT_THROW(make(model()), KeyError);
  write("timing.json", R"({"Data preparation": {"length": "12"}})");
  EXPECT_THROW(make(model()), ValueError);
  // A boolean length is a number to the format: true is 1.00.
  write("timing.json", R"({"Data preparation": {"length": true, "models": 1}})");
  EXPECT_EQ(py_repr(make(model())._stage_info), "{'Data preparation': {'time': '1.00', 'models': 1}}");
  // A summary path leading out of the base is refused before anything is read.
  EXPECT_THROW(make(load("Model", R"({"summary_path": "../x/summary.zip"})")), ValueError);
  // An absolute path is refused as well; joining one to a base with std::filesystem would discard
  // the base.
  EXPECT_THROW(make(load("Model", R"({"summary_path": "/etc/summary.zip"})")), ValueError);
}

// The host's memory comes from its meminfo file; one that cannot be read,
// or lacks its lines, is an error, never a memory of 0.
TEST_F(Overview, MemoryOfAnUnreadableOrIncompleteMeminfoIsAnError) {
  write("meminfo", "MemTotal:       16777216 kB\nMemFree:  1 kB\nMemAvailable:   8388608 kB\n");
  // 16777216 kB times 1024 is 16 GiB. The total is returned, not the 8 GiB that are available.
  EXPECT_EQ(total_memory_bytes((base / "exp1" / "meminfo").string()), 16ull << 30);
  EXPECT_THROW(total_memory_bytes((base / "exp1" / "no_meminfo").string()), OSError);
  // A readable file without the needed lines is a ValueError naming the file, distinct from the
  // OSError for a file that cannot be opened.
  write("meminfo", "MemFree:  1 kB\n");
  try {
    total_memory_bytes((base / "exp1" / "meminfo").string());
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              (base / "exp1" / "meminfo").string() + " holds no MemTotal and MemAvailable lines");
  }
  models::testing::load_settings();
  // The real CPU count differs between machines, so it is compared with the host's own count and
  // not with a constant.
  EXPECT_EQ(live_host_facts().num_cpus, host::online_cpu_count());
}

TEST_F(Overview, ProblemTypeFromTheTargetsDistinctValues) {
  const auto of = [&](const std::string& unique, bool classification) {
    // make passes the fixture's train, so replacing that member changes the target's statistics.
    // The count is pasted in as JSON text, which allows 2.0 and null as well as whole numbers.
    train = dataset(numeric_column("y", "int", R"("unique": )" + unique), 10);
    const auto m = load("Model", R"({"summary_path": "exp1/summary.zip", "training_duration": 1,
                                     "parameters": {"target_col": "y", "is_classification": )" +
                                     std::string(classification ? "true" : "false") + "}}");
    return py_repr(make(m)._problem_type);
  };
  // The classification flag is decisive here: a target with two distinct values is still a
  // regression when the flag is false.
  EXPECT_EQ(of("2", false), "'regression'");
  // A real 2.0 counts as two classes just like a whole 2.
  EXPECT_EQ(of("2.0", true), "'binary'");
  EXPECT_EQ(of("3", true), "'multinomial'");
  // A single class fits neither kind of classification and gives a null type without an error,
  // whereas a null count, below, throws.
  EXPECT_EQ(of("1", true), "None");
  EXPECT_THROW(of("null", true), TypeError);
}

}  // namespace experiment_overview_test

}  // namespace
}  // namespace vennelcore::report
