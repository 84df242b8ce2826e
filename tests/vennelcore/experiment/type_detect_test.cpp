#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/error_message.h"
#include "vennelcore/experiment/driver/pool_runners.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/column_stats.h"
#include "vennelcore/experiment/prep/schema_capture.h"
#include "vennelcore/experiment/prep/type_detect.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;
using framekit::SType;

TEST(ColumnStats, TextScores) {
  const struct {
    std::string text;
    double score;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {std::string(200, 'x'), 0},
      {"a b", 0.3},
      {"ab  cd", 0.3},
      {"abcdefgh abcdefgh abcdefgh", 0.999999},
      {"abcdefgh abcdefgh abcdefg", 0.3},
      {"abcd abcd abcd abcd abcd abcd", 0.3},
      {"abcde abcde abcde abcde abcde", 0.999999},
      {"abcdefgh\tabcdefgh\tabcdefgh\tabcdefgh", 0},
      {"12.5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(str_stats(c.text), c.score) << c.text;
  const struct {
    std::int64_t rows, max;
  } limits[] = {{0, 2}, {29, 2}, {30, 3}, {35, 3}, {99999, 9999}, {100000, 10000}, {250000, 10000}};
  for (const auto& l : limits)
    EXPECT_EQ(get_cat_unique_limits(l.rows), (std::pair<std::int64_t, std::int64_t>{2, l.max})) << l.rows;
  EXPECT_EQ(level_check(Value()), Value("NaN"));
  EXPECT_EQ(level_check(Value("")), Value(""));
}

TEST(ColumnStats, Benford) {
  // Powers of 2 follow Benford's law closely; a run of consecutive integers does not.
  std::vector<double> powers, run;
  for (int i = 10; i < 60; ++i) powers.push_back(std::ldexp(1.0, i));
  for (int i = 500; i < 600; ++i) run.push_back(i);
  const double benford_like = get_benford(powers, "p");
  EXPECT_LT(benford_like, get_benford(run, "r"));
  std::vector<double> shuffled(powers.rbegin(), powers.rend());
  EXPECT_EQ(get_benford(shuffled, "p"), benford_like);
  EXPECT_EQ(get_benford({}, "e"), 0);
}

class TypeDetect : public testing::EngineTest {
 protected:
  // 200 rows: a real column, an integer column of 5 levels, an integer
  // counter, day dates, date-times, sentences, unique codes, "ID" and a
  // boolean column.
  std::string write_fixture() {
    std::vector<Scalar> real, levels, counter, dates, stamps, sentences, codes, ids, flags;
    for (int i = 0; i < 200; ++i) {
      real.push_back(Scalar(std::sin(i) * 100.0));
      levels.push_back(Scalar(i % 5));
      counter.push_back(Scalar(1000 + i));
      const std::string day = std::to_string(10 + i % 18);
      dates.push_back(Scalar("2019-03-" + day));
      stamps.push_back(Scalar("2019-03-" + day + " " + std::to_string(10 + i % 13) + ":15"));
      sentences.push_back(
          Scalar("the quick brown foxes number " + std::to_string(i) + " jumped over lazy dogs"));
      codes.push_back(Scalar("u" + std::to_string(100000 + i * 7)));
      ids.push_back(Scalar(std::string(1, static_cast<char>('a' + i % 3))));
      flags.push_back(Scalar(i % 2 == 1));
    }
    Frame f({{"real", Column::from_scalars(real)},
             {"levels", Column::from_scalars(levels)},
             {"counter", Column::from_scalars(counter)},
             {"dates", Column::from_scalars(dates)},
             {"stamps", Column::from_scalars(stamps)},
             {"sentences", Column::from_scalars(sentences)},
             {"codes", Column::from_scalars(codes)},
             {"ID", Column::from_scalars(ids)},
             {"flags", Column::from_scalars(flags)}});
    const std::string p = path("train.jay");
    storage::write_dataframe(f, p);
    return p;
  }

  DetectTypesArgs args(const std::string& p) {
    DetectTypesArgs a;
    a.df_path = p;
    a.columns = {"real", "levels", "counter", "dates", "stamps", "sentences", "codes", "ID", "flags"};
    a.tmp_dir = (dir_ / "tmp").string();
    return a;
  }

  static std::map<std::string, std::vector<std::string>> as_map(const TypeNames& t) {
    return {t.begin(), t.end()};
  }

  // Sample files left in the engine's temporary root, each checked for its
  // name form; none may lie in the caller's directory.
  size_t leftover_samples() const {
    if (std::filesystem::exists(dir_ / "tmp")) {
      for (const auto& e : std::filesystem::directory_iterator(dir_ / "tmp"))
        EXPECT_FALSE(e.path().filename().string().starts_with("coltype_")) << e.path();
    }
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(config::load_time().temporary_files_path)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with("coltype_")) continue;
      EXPECT_TRUE(std::regex_match(name, std::regex("coltype_[0-9a-f]{6}\\.bin"))) << name;
      ++n;
    }
    return n;
  }
};

const std::map<std::string, std::vector<std::string>> kExpected = {
    {"num", {"counter", "flags", "levels", "real"}},
    // The counter's consecutive values stray far from Benford's law.
    {"cat", {"ID", "codes", "counter", "dates", "flags", "levels", "sentences", "stamps"}},
    {"date", {"dates"}},
    {"datetime", {"stamps"}},
    {"text", {"sentences"}},
    {"id", {"ID", "codes", "counter", "sentences"}},
};

TEST_F(TypeDetect, CandidateMapInProcess) {
  const std::string p = write_fixture();
  set("use_dummy_pool_detect_types", Value(true));
  const auto got = detect_types(args(p));
  ASSERT_TRUE(got.has_value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : *got) keys.push_back(k);
  EXPECT_EQ(keys, all_column_types());
  EXPECT_EQ(as_map(*got), kExpected);
  EXPECT_EQ(leftover_samples(), 0u);

  const auto counts = detect_types_and_cardinality(args(p));
  for (const auto& [t, list] : *counts) {
    if (t != "cat") continue;
    const auto levels =
        std::find_if(list.begin(), list.end(), [](const auto& e) { return e.first == "levels"; });
    ASSERT_NE(levels, list.end());
    EXPECT_EQ(levels->second, 5);
  }
}

// Batches run through the installed runner (as worker pools run them), finishing
// in reverse order and several columns at a time: the same map.
TEST_F(TypeDetect, CandidateMapThroughABatchRunner) {
  const std::string p = write_fixture();
  set("use_dummy_pool_detect_types", Value(false));
  size_t batches_seen = 0;
  set_type_batch_runner(
      [&](const std::vector<TypeBatchArgs>& batches, int, double, bool, const logging::LoggerArg&) {
        batches_seen = batches.size();
        std::vector<TypeBatchResult> out;
        for (auto it = batches.rbegin(); it != batches.rend(); ++it)
          out.push_back(possible_type_detector(*it));
        return out;
      });
  DetectTypesArgs a = args(p);
  a.max_workers = 1;
  const auto got = detect_types(a);
  set_type_batch_runner(nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_GE(batches_seen, 1u);
  EXPECT_EQ(as_map(*got), kExpected);
}

// Batches in the worker processes of a small job pool: the same map.
TEST_F(TypeDetect, CandidateMapInWorkerProcesses) {
  const std::string p = write_fixture();
  set("use_dummy_pool_detect_types", Value(false));
  install_pool_runners();
  DetectTypesArgs a = args(p);
  a.max_workers = 1;
  // The detector sets its process's frame threads to 1; this process keeps its own.
  framekit::set_nthreads(3);
  const auto got = detect_types(a);
  EXPECT_EQ(framekit::get_nthreads(), 3);
  set_type_batch_runner(nullptr);
  set_schema_batch_runner(nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(as_map(*got), kExpected);
  EXPECT_EQ(leftover_samples(), 0u);
}

// Dates the engine cannot hold get no date type, and the detection names
// their columns with one such value, in the caller and through workers;
// a column that is no date apart from that is not named.
TEST_F(TypeDetect, DatesOutOfRangeAreNamed) {
  std::vector<Scalar> early, late, mixed;
  for (int i = 0; i < 60; ++i) {
    const std::string day = std::to_string(10 + i % 18);
    early.push_back(Scalar(i == 7 ? std::string("1492-10-12") : "2019-03-" + day));
    late.push_back(Scalar("23" + std::to_string(10 + i % 50) + "-01-" + day));
    mixed.push_back(Scalar(i == 3 ? std::string("1200-01-01") : i == 4 ? std::string("soon") : "2019-03-" + day));
  }
  const std::string p = path("dates.jay");
  storage::write_dataframe(Frame({{"early", Column::from_scalars(early)},
                                  {"late", Column::from_scalars(late)},
                                  {"mixed", Column::from_scalars(mixed)}}),
                           p);
  const std::vector<std::pair<std::string, std::string>> want = {{"early", "1492-10-12"}, {"late", "2310-01-10"}};
  for (const bool workers : {false, true}) {
    SCOPED_TRACE(workers ? "workers" : "in process");
    set("use_dummy_pool_detect_types", Value(!workers));
    if (workers) install_pool_runners();
    DetectTypesArgs a;
    a.df_path = p;
    a.columns = {"early", "late", "mixed"};
    a.tmp_dir = (dir_ / "tmp").string();
    a.max_workers = 1;
    std::vector<std::pair<std::string, std::string>> out_of_range{{"stale", "entry"}};
    a.out_of_range_dates = &out_of_range;
    const auto got = detect_types(a);
    set_type_batch_runner(nullptr);
    set_schema_batch_runner(nullptr);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(as_map(*got).at("date").empty());
    EXPECT_EQ(out_of_range, want);
  }
}

TEST_F(TypeDetect, BatchSetUpAndAllMissingText) {
  const std::string p = path("missing.jay");
  storage::write_dataframe(Frame({{"empty", Column::make_na(SType::str32, 20)}}), p);
  set("log_level", Value(1));
  ::testing::internal::CaptureStdout();
  const TypeBatchResult r = possible_type_detector(
      {.df_path = p, .cols = {"empty"}, .is_int_cols = std::nullopt, .num_as_cat = true, .types_to_detect = {"text"}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r.cols_types[0].empty());
  // The score of a column without a present value is logged as NaN.
  EXPECT_NE(out.find("String-is-text-score for categorical column empty (0 non-missing): nan"), std::string::npos)
      << out;
  // The math library is set to the frame library's one thread.
  testing::expect_math_library_threads(1);
}

TEST_F(TypeDetect, OptionsAndFailures) {
  const std::string p = write_fixture();
  set("use_dummy_pool_detect_types", Value(true));
  DetectTypesArgs a = args(p);
  a.columns = {"levels", "real"};
  a.num_as_cat = false;
  a.int_cols = std::set<std::string>{"real"};
  const auto got = detect_types_and_cardinality(a);
  ASSERT_TRUE(got.has_value());
  for (const auto& [t, list] : *got) {
    if (t == "cat") {
      EXPECT_TRUE(list.empty());
    }
    if (t == "num") {
      ASSERT_EQ(list.size(), 2u);
      EXPECT_EQ(list[0].second, -1);
    }
  }
  // Fewer sampled rows than the data has.
  set("statistical_threshold_data_size_small", Value(5));
  EXPECT_TRUE(detect_types(args(p)).has_value());

  set("onetask_trials", Value(0));
  EXPECT_FALSE(detect_types(args(p)).has_value());
  // A failing batch: retried, raised after the last attempt; each failed
  // attempt leaves its own sample behind.
  set("onetask_trials", Value(2));
  int calls = 0;
  set_type_batch_runner([&](const std::vector<TypeBatchArgs>&, int, double, bool,
                            const logging::LoggerArg&) -> std::vector<TypeBatchResult> {
    ++calls;
    throw RuntimeError("batch failed");
  });
  set("use_dummy_pool_detect_types", Value(false));
  VZ_EXPECT_RAISED_FROM(detect_types(args(p)), RuntimeError);
  EXPECT_EQ(calls, 2);
  // An error from outside the engine's own kinds is retried the same way.
  calls = 0;
  set_type_batch_runner([&](const std::vector<TypeBatchArgs>&, int, double, bool,
                            const logging::LoggerArg&) -> std::vector<TypeBatchResult> {
    ++calls;
    throw std::runtime_error("disk gone");
  });
  VZ_EXPECT_RAISED_FROM(detect_types(args(p)), std::runtime_error);
  set_type_batch_runner(nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(leftover_samples(), 4u);

  // A sample that is delimited text is read as such, with the missing-value markers.
  { std::ofstream(path("sample.csv")) << "a,b\n1,x\n2,?\n3,y\n"; }
  const TypeBatchResult text = possible_type_detector({.df_path = path("sample.csv"),
                                                       .cols = {"a", "b"},
                                                       .is_int_cols = std::nullopt,
                                                       .num_as_cat = true,
                                                       .types_to_detect = all_column_types()});
  EXPECT_EQ(text.cols_types[0].front(), "num");
  EXPECT_EQ(text.cols_nuniques[1], 3);  // x, y and one missing value
  // A sample that is neither (a missing one is retried by the frame reader first).
  { std::ofstream(path("damaged.bin")) << "\x01\x02\x03"; }
  TypeBatchArgs unreadable{.df_path = path("damaged.bin"),
                           .cols = {"x"},
                           .is_int_cols = std::nullopt,
                           .num_as_cat = true,
                           .types_to_detect = all_column_types()};
  try {
    possible_type_detector(unreadable);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Couldn't read data at " + path("damaged.bin") + " - please check runtime configuration.");
  }
}

struct DetectTraceTask : logging::TaskHandle {
  void sync(const std::string& /*key*/, const Value& progress) override {
    events.push_back(core::py_repr(progress));
  }
  void flush() override {}
  std::vector<std::string> events;
};

// Every batch task gets the caller's keywords with the task wrapper's
// protection level, description and directory; the caller's task handle
// only while the detection is traced, and then, in the caller too, the
// batch reports its trace through it.
TEST_F(TypeDetect, BatchTasksGetTheCallersKeywordsAndRunTraced) {
  const std::string p = write_fixture();
  auto task = std::make_shared<DetectTraceTask>();
  std::vector<ValueMap> seen;
  set_type_batch_runner(
      [&](const std::vector<TypeBatchArgs>& batches, int, double, bool, const logging::LoggerArg&) {
        std::vector<TypeBatchResult> out;
        for (const TypeBatchArgs& b : batches) {
          seen.push_back(type_batch_kwargs(b));
          out.push_back(possible_type_detector(b));
        }
        return out;
      });
  set("use_dummy_pool_detect_types", Value(false));
  const struct {
    bool traced;
    bool own_dir;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    set("trace_detect_types", Value(c.traced));
    DetectTypesArgs a = args(p);
    if (!c.own_dir) a.tmp_dir.reset();
    a.kwargs = ValueMap{
        {Value("benford"), Value(true)}, {Value("experiment_id"), Value("e1")}, {Value("task"), Value(task)}};
    seen.clear();
    ASSERT_TRUE(detect_types(a).has_value());
    ASSERT_FALSE(seen.empty());
    for (const ValueMap& kw : seen) {
      EXPECT_EQ(kw.at(Value("proc_type")).as_string(), "SUBPROCESS_NO_PROTECTION");
      EXPECT_EQ(kw.at(Value("description")).as_string(), "detect column types");
      EXPECT_EQ(kw.at(Value("tmp_dir")).as_string(),
                c.own_dir ? (dir_ / "tmp").string() : config::load_time().temporary_files_path);
      EXPECT_TRUE(kw.at(Value("benford")).truthy());
      EXPECT_EQ(kw.at(Value("experiment_id")).as_string(), "e1");
      EXPECT_EQ(kw.contains(Value("task")), c.traced);
      EXPECT_TRUE(kw.at(Value("df_path")).as_string().find("coltype_") != std::string::npos);
    }
  }
  set_type_batch_runner(nullptr);
  EXPECT_TRUE(task->events.empty());
  set("use_dummy_pool_detect_types", Value(true));
  DetectTypesArgs a = args(p);
  a.kwargs = ValueMap{{Value("experiment_id"), Value("e1")}, {Value("task"), Value(task)}};
  ASSERT_TRUE(detect_types(a).has_value());
  ASSERT_FALSE(task->events.empty());
  EXPECT_NE(task->events.front().find("detect column types"), std::string::npos) << task->events.front();

  // Traced with a handle, in worker processes: the handle stays in the caller.
  set("use_dummy_pool_detect_types", Value(false));
  set("trace_detect_types", Value(true));
  install_pool_runners();
  a.max_workers = 1;
  task->events.clear();
  const auto in_workers = detect_types(a);
  set_type_batch_runner(nullptr);
  set_schema_batch_runner(nullptr);
  ASSERT_TRUE(in_workers.has_value());
  EXPECT_EQ(as_map(*in_workers), kExpected);
  EXPECT_TRUE(task->events.empty());
}

}  // namespace
}  // namespace vennelcore::experiment
