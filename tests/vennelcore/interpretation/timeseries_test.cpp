// The time-series interpretation's parts: its JSON files against pandas'
// (tests/tools/interpretation/make_ts_json_goldens.py), the per-step and
// per-group scorers, the frame service's windows and selections, the logs
// archive, and the driver's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "framekit/file/frame_file.h"
#include "framekit/matrix/ndarray.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/interpretation/timeseries/driver.h"
#include "vennelcore/interpretation/timeseries/frame_service.h"
#include "vennelcore/interpretation/timeseries/groups.h"
#include "vennelcore/interpretation/timeseries/logs.h"
#include "vennelcore/interpretation/timeseries/scorers.h"
#include "vennelcore/interpretation/timeseries/shapley_output.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::interpretation {
namespace {

namespace fs = std::filesystem;

// Exercises the time-series interpretation from its single functions up to whole driver runs. The
// part tests call one function on a small frame and then read back the file it wrote, or compare
// the returned JSON text. The run tests train and save a small XGBoost model, describe it in a
// Model record, call do_interpret_timeseries, and check the progress messages, frames and logs it
// leaves. Output names are fixed, so a later call on the same directory overwrites an earlier
// result, which must therefore be read first.
std::string fixture(const std::string& name) {
  return std::string(VENNEL_SOURCE_DIR) + "/tests/vennelcore/interpretation/fixtures/ts_json/" + name;
}

// Keeps the progress messages in the order they were sent, which lets the tests address one by its
// index. The first argument of sync is dropped, and flush has nothing to do because nothing is
// held back.
class Recorder final : public experiment::RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override { seen.push_back(progress); }
  void flush() override {}
  std::string type_name() const override { return "Recorder"; }
  std::string repr() const override { return "<Recorder>"; }
  std::vector<Value> seen;
};

class TimeSeriesInterp : public test_support::EngineTest {
 protected:
  TimeSeriesInterp() : EngineTest("vz_tsinterp_") {}
  // Reads a fixture through the storage layer's own reader, with its log output discarded, so the
  // column types are those that reader settles on.
  framekit::Frame csv(const std::string& name) {
    return storage::read_data(logging::LoggerArg::discard(), fixture(name), std::nullopt, false);
  }
  // Returns the raw bytes of a file under the test's directory, so comparisons with goldens cover
  // spacing and number format as well as values.
  std::string out(const std::string& name) { return storage::read_file_bytes(path(name)); }
};

TEST_F(TimeSeriesInterp, JsonFilesMatchPandas) {
  struct Case {
    const char* name;
    const char* scorer;
  };
  for (const Case c :
       {Case{.name = "top_bottom_11", .scorer = "R2"}, Case{.name = "top_bottom_10", .scorer = "R2"},
        Case{.name = "top_bottom_single", .scorer = "R2"},
        Case{.name = "top_bottom_grouped_one", .scorer = "RMSE"},
        Case{.name = "top_bottom_big", .scorer = "RMSE"}}) {
    // Each case writes the same top_bottom_grouped_r2s.json, whatever the scorer, so the
    // comparison has to follow at once, before the next case replaces it.
    top_bottom_group_scorer(csv(std::string(c.name) + ".csv"), dir_.string(), c.scorer);
    EXPECT_EQ(out("top_bottom_grouped_r2s.json"),
              storage::read_file_bytes(fixture(std::string(c.name) + ".json")))
        << c.name;
  }
  framekit::Frame keys = csv("unique_groups_text.csv");
  // The frame is passed as changeable because a single-series call adds a column to it. Here two
  // names are given each time, and the check below the two calls shows that the frame stays
  // unmarked.
  get_unique_groups(keys, {"a", "b"}, dir_.string());
  EXPECT_EQ(out("unique_groups.json"), storage::read_file_bytes(fixture("unique_groups_text.json")));
  get_unique_groups(keys, {"b", "k"}, dir_.string());
  EXPECT_EQ(out("unique_groups.json"), storage::read_file_bytes(fixture("unique_groups_int.json")));
  EXPECT_FALSE(keys.has_column("EntireTimeSeries"));

  const framekit::Frame shap = csv("shapley_global.csv");
  EXPECT_EQ(shapley_global_importance(framekit::NdArray::from_frame(shap), shap.names()),
            storage::read_file_bytes(fixture("shapley_global.json")));

  const framekit::Frame window = csv("split_window.csv");
  // The query takes a file name and a directory instead of a frame, so the window goes to disk
  // first. The text "20:30" then selects rows 20 to 29.
  storage::write_dataframe(window, path("w.bin"));
  EXPECT_EQ(query_framekit_process("w.bin", dir_.string(), "20:30"),
            storage::read_file_bytes(fixture("split_window.json")));
}

TEST_F(TimeSeriesInterp, SingleSeriesListsOneGroupAndMarksTheRows) {
  framekit::Frame df({{"t", framekit::Column::from_strings({"2021-01-01", "2021-01-02"})},
                      {"store", framekit::Column::from_strings({"a", "b"})}});
  // One name, even a real group column, is a single series.
  get_unique_groups(df, {"store"}, dir_.string());
  // The text is spelled out in full because its form counts too: a table schema with the index as
  // primary key, then the data rows. The stores "a" and "b" do not appear, only the one fixed
  // group name.
  EXPECT_EQ(
      out("unique_groups.json"),
      "{\"schema\":{\"fields\":[{\"name\":\"index\",\"type\":\"integer\"},{\"name\":\"EntireTimeSeries\","
      "\"type\":\"string\"}],\"primaryKey\":[\"index\"],\"pandas_version\":\"1.4.0\"},\"data\":[{\"index\":0,"
      "\"EntireTimeSeries\":\"Entire Time Series (one group)\"}]}");
  // The listing also marks the caller's frame, so that later steps can join or label rows by the
  // same single group.
  ASSERT_TRUE(df.has_column("EntireTimeSeries"));
  EXPECT_EQ(df.column("EntireTimeSeries").str(1), "Entire Time Series (one group)");
  // No score at all: refused, nothing written.
  const framekit::Frame none({{"index", framekit::Column::from_vector(std::vector<int64_t>{0})},
                              {"R2", framekit::Column::from_vector(std::vector<double>{std::nan("")})},
                              {"count", framekit::Column::from_vector(std::vector<double>{3})}});
  // The group has a count but its only score is NaN, which leaves nothing to rank as best or
  // worst.
  EXPECT_THROW(top_bottom_group_scorer(none, path("nowhere"), "R2"), ValueError);
}

// Rows of two stores over five days, the second store predicted badly, and
// time texts in two layouts.
framekit::Frame scored_rows() {
  // Consecutive rows form one day. Store a is predicted exactly; store b is off by 7, 3, 6, 7 and
  // 8 on the five days. The expected scores in the tests below come from these errors.
  return framekit::Frame(
      {{"t", framekit::Column::from_strings({"03/01/2018", "2018-03-01", "03/02/2018", "2018-03-02",
                                             "2018-03-03", "2018-03-03", "2018-03-04", "2018-03-04",
                                             "03/05/2018", "2018-03-05"})},
       {"store", framekit::Column::from_strings({"a", "b", "a", "b", "a", "b", "a", "b", "a", "b"})},
       {"y", framekit::Column::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
       {"predictions", framekit::Column::from_vector(std::vector<double>{1, 9, 3, 1, 5, 0, 7, 1, 9, 2})}});
}

TEST_F(TimeSeriesInterp, ScoresPerTimeStepInTimeOrderWithinTheHorizon) {
  // Binds a score function and the target's name into one callable, which the scorers then apply
  // to chosen rows of a frame.
  const auto rmse = make_calc_vaz_score(metrics::scorer_entry("RMSE").score_f, "y");
  const framekit::Frame df = scored_rows();
  // The window covers only 2 and 3 March, yet the file gets a row for each of the five days: the
  // window decides whether the call is refused, not which steps are written.
  scorer_ts("t", rmse, df, dir_.string(), "RMSE", "2018-03-02 00:00:00", "2018-03-04 00:00:00");
  const framekit::Frame ts = storage::open_dt(path("r2_ts.bin"));
  ASSERT_EQ(ts.names(), (std::vector<std::string>{"t", "RMSE"}));
  ASSERT_EQ(ts.nrows(), 5u);  // both layouts of one day are one step
  // Whichever layout a row used, the written time is in the full year-first form with a time of
  // day.
  EXPECT_EQ(ts.column("t").str(0), "2018-03-01 00:00:00");
  EXPECT_EQ(ts.column("t").str(4), "2018-03-05 00:00:00");
  // On the first day store a is exact and store b is 2 against 9, so the mean squared error is (0
  // + 49) / 2.
  EXPECT_NEAR(ts.column("RMSE").get(0).as_double(), std::sqrt(49.0 / 2), 1e-12);
  // No step inside [start, end): refused, the earlier file kept.
  fs::remove(path("r2_ts.bin"));
  // The file was removed just before, so its absence after both refused calls shows that neither
  // of them wrote one.
  EXPECT_THROW(scorer_ts("t", rmse, df, dir_.string(), "RMSE", "2019-01-01 00:00:00", "2019-01-02 00:00:00"),
               ValueError);
  // Empty bounds give no window at all and are refused in the same way.
  EXPECT_THROW(scorer_ts("t", rmse, df, dir_.string(), "RMSE", "", ""), ValueError);
  EXPECT_FALSE(fs::exists(path("r2_ts.bin")));
}

TEST_F(TimeSeriesInterp, GroupScoresBestFirstWithTheirCounts) {
  const framekit::Frame df = scored_rows();
  const auto rmse = make_calc_vaz_score(metrics::scorer_entry("RMSE").score_f, "y");
  // The last argument goes with the direction of the score: false here, where a lower RMSE is
  // better, and true for R2 below, where higher is better.
  const framekit::Frame g = scorer_per_group(rmse, {"store"}, dir_.string(), df, "RMSE", false);
  // One name: the whole frame as one row "index" 0.
  ASSERT_EQ(g.names(), (std::vector<std::string>{"index", "RMSE", "count"}));
  EXPECT_EQ(g.column("count").get(0).as_double(), 10.0);

  framekit::Frame two = df;
  // The second column splits the ten rows unevenly: a/x and b/x get four rows each, a/y only row 8
  // and b/y only row 9. The one-row groups matter for R2 further down.
  two.set_column("dept", framekit::Column::from_strings({"x", "x", "x", "x", "x", "x", "x", "x", "y", "y"}));
  const framekit::Frame by = scorer_per_group(rmse, {"store", "dept"}, dir_.string(), two, "RMSE", false);
  ASSERT_EQ(by.names(), (std::vector<std::string>{"store", "dept", "RMSE", "count"}));
  ASSERT_EQ(by.nrows(), 4u);
  // Perfect groups first (a/x, a/y in key order), the worst (b/y, RMSE 8) last.
  EXPECT_EQ(by.column("store").str(0), "a");
  // Groups a/x and a/y both score 0, and the tie leaves them in key order, so the second row is
  // a/y.
  EXPECT_EQ(by.column("dept").str(1), "y");
  EXPECT_EQ(by.column("store").str(3), "b");
  EXPECT_EQ(by.column("dept").str(3), "y");
  // Group b/y is the single row with 10 against 2, so its RMSE is 8. Group b/x has errors 7, 3, 6
  // and 7, which give about 5.98, and therefore stands before it.
  EXPECT_EQ(by.column("RMSE").get(3).as_double(), 8.0);
  EXPECT_EQ(by.column("count").get(0).as_double(), 4.0);
  // The file is named groups_r2.bin for RMSE as well; the score's name is found in the column
  // instead.
  EXPECT_EQ(storage::open_dt(path("groups_r2.bin")).nrows(), 4u);

  // R2: higher first, a score not above 0 becomes 0; all of them 0 gives whole numbers.
  const auto r2 = make_calc_vaz_score(metrics::scorer_entry("R2").score_f, "y");
  const framekit::Frame r = scorer_per_group(r2, {"store", "dept"}, dir_.string(), two, "R2", true);
  // Group a/x has four exactly predicted rows, which is the best possible R2 and so comes first.
  EXPECT_NEAR(r.column("R2").get(0).as_double(), 1.0, 1e-12);
  // The one-row group a/y has no R2: 0, after the groups with a score.
  EXPECT_EQ(r.column("R2").get(3).as_double(), 0.0);
  EXPECT_EQ(r.column("dept").str(3), "y");
  // Constant predictions: no correlation in any group.
  framekit::Frame bad = two;
  bad.set_column("predictions", framekit::Column::from_vector(std::vector<double>(10, 9.0)));
  // One name makes the whole frame one group. Its score is replaced by 0, and the column becomes
  // integer, so code that reads this file must not count on a floating-point score column.
  const framekit::Frame zeros = scorer_per_group(r2, {"store"}, dir_.string(), bad, "R2", true);
  EXPECT_EQ(zeros.column("R2").ltype(), framekit::LType::int_);
}

TEST_F(TimeSeriesInterp, TextTargetsOfTwoClassesScoreAgainstTheirLabels) {
  const framekit::Frame df(
      {{"y", framekit::Column::from_strings({"no", "yes", "yes", "no"})},
       {"predictions", framekit::Column::from_vector(std::vector<double>{0.2, 0.9, 0.6, 0.4})}});
  const std::vector<std::int64_t> rows{0, 1, 2, 3};
  // The label list fixes the coding: "no" is class 0 and "yes" is class 1. The predictions are
  // read as the probability of the second label.
  const auto logloss = make_calc_vaz_score(metrics::scorer_entry("LOGLOSS").score_f, "y", {"no", "yes"});
  // Row by row, the probability given to the true label is 1 - 0.2 for "no", 0.9 and 0.6 for
  // "yes", and 1 - 0.4 for "no", hence 0.6 twice.
  const double want = -(std::log(0.8) + std::log(0.9) + std::log(0.6) + std::log(0.6)) / 4;
  EXPECT_NEAR(logloss(df, rows).vaz_scorer, want, 1e-8);
  EXPECT_EQ(logloss(df, rows).count, 4);
}

TEST_F(TimeSeriesInterp, FrameServiceWindowsAndSelections) {
  std::vector<double> v(100);
  // Each cell holds its own row number, so the values in an answer show directly which rows were
  // picked.
  for (int i = 0; i < 100; ++i) v[static_cast<size_t>(i)] = i;
  fs::create_directories(path("lumex_experiment_timeseries_j1"));
  storage::write_dataframe(framekit::Frame({{"v", framekit::Column::from_vector(v)}}),
                           path("lumex_experiment_timeseries_j1/r2_ts.bin"));
  // A readable frame of the same name is put here too, so the refusal of the "planted" record
  // below cannot be put down to a file that is not there.
  fs::create_directories(path("outside"));
  storage::write_dataframe(framekit::Frame({{"v", framekit::Column::from_vector(v)}}),
                           path("outside/r2_ts.bin"));
  // Builds a job record that carries nothing but its directory, nested under "entity", which is
  // all these calls need from it.
  const auto job = [](const std::string& tmp_dir) {
    return report::build_record(
        "InterpretTimeSeriesJob",
        Value::dict({{Value("entity"), Value::dict({{Value("tmp_dir"), Value(tmp_dir)}})}}));
  };
  // Plays the record store: it checks the kind asked for on each lookup and maps keys to
  // directories. Its KeyError for an unknown key must reach the caller unchanged in type, as the
  // "nope" case below shows.
  const RecordReader read = [&](std::string_view kind, std::string_view key) -> records::RecordPtr {
    EXPECT_EQ(kind, "interpret_timeseries");
    if (key == "j1") return job("lumex_experiment_timeseries_j1");
    if (key == "planted") return job(path("outside"));
    if (key == "climb") return job("../outside");
    throw KeyError("no interpret_timeseries record under the key '" + std::string(key) + "'");
  };
  // The window runs from offset up to offset + rows, and each bound below zero counts from the
  // end, as in a Python slice. Offset -10 with 2 rows is -10 to -8, so rows 90 and 91; with 10
  // rows the end is 0 and nothing is left. Offset 2 with -97 rows ends at -95, which is row 5, so
  // rows 2 to 4.
  struct Window {
    std::int64_t offset, rows;
    const char* data;  // the values, as the answer holds them
  };
  for (const Window w :
       {Window{.offset = 20, .rows = 3, .data = "[[20.0],[21.0],[22.0]]"},
        Window{.offset = 98, .rows = 10, .data = "[[98.0],[99.0]]"},
        Window{.offset = 100, .rows = 5, .data = "[]"}, Window{.offset = 5, .rows = 0, .data = "[]"},
        Window{.offset = -10, .rows = 2, .data = "[[90.0],[91.0]]"},
        Window{.offset = -10, .rows = 10, .data = "[]"},
        Window{.offset = 2, .rows = -97, .data = "[[2.0],[3.0],[4.0]]"},
        Window{.offset = 5, .rows = -2, .data = "[]"}}) {
    const std::string got = get_interpret_timeseries_frame_data(read, "r2_ts.bin", w.offset, w.rows, "j1");
    // The closing brace is part of the text searched for, so the data must be the last member.
    EXPECT_NE(got.find(std::string("\"data\":") + w.data + "}"), std::string::npos)
        << w.offset << " " << w.rows << ": " << got;
  }
  // The index is numbered anew within the window: row 20 of the file is index 0 of the answer, so
  // a caller has to add the offset itself.
  EXPECT_EQ(get_interpret_timeseries_frame_data(read, "r2_ts.bin", 20, 2, "j1"),
            "{\"columns\":[\"v\"],\"index\":[0,1],\"data\":[[20.0],[21.0]]}");
  // A file name that is not served gives an empty JSON object, not an exception. That covers names
  // with path parts and the empty name, and also a plain frame name such as shapley.bin.
  for (const char* name : {"shapley.bin", "..", "a/b", ""}) {
    EXPECT_EQ(get_interpret_timeseries_frame_data(read, name, 0, 5, "j1"), "{}") << name;
  }
  // A record's directory outside the data directory is refused; an unknown key is named.
  EXPECT_THROW(get_interpret_timeseries_frame_data(read, "r2_ts.bin", 0, 5, "planted"), ValueError);
  // This record climbs with ".." where "planted" gives an absolute path; both forms end in a
  // ValueError.
  EXPECT_THROW(get_interpret_timeseries_frame_data(read, "r2_ts.bin", 0, 5, "climb"), ValueError);
  // The reader's own error comes through, so an unknown key can be told from a refused directory
  // by its type.
  EXPECT_THROW(get_interpret_timeseries_frame_data(read, "r2_ts.bin", 0, 5, "nope"), KeyError);

  const std::string dir = path("lumex_experiment_timeseries_j1");
  struct Sel {
    const char* text;
    const char* data;
  };
  // The accepted texts are an integer, a bracketed list and a slice, with blanks allowed around
  // the parts. A list keeps its order and repeats: [3, 1, 3] gives rows 3, 1 and 3. In a slice a
  // part may be left out, negative bounds count from the end, and a start past the stop gives no
  // rows instead of an error.
  for (const Sel s :
       {Sel{.text = "5", .data = "[[5.0]]"}, Sel{.text = "-1", .data = "[[99.0]]"},
        Sel{.text = " [3, 1, 3] ", .data = "[[3.0],[1.0],[3.0]]"}, Sel{.text = "[]", .data = "[]"},
        Sel{.text = "2:8:2", .data = "[[2.0],[4.0],[6.0]]"},
        Sel{.text = "97:", .data = "[[97.0],[98.0],[99.0]]"}, Sel{.text = ":2", .data = "[[0.0],[1.0]]"},
        Sel{.text = "-2 : ", .data = "[[98.0],[99.0]]"}, Sel{.text = "8:2", .data = "[]"},
        Sel{.text = "1:4:", .data = "[[1.0],[2.0],[3.0]]"}}) {
    // The directory is given with a trailing slash here and without one in the calls below; both
    // forms are accepted.
    const std::string got = query_framekit_process("r2_ts.bin", dir + "/", s.text);
    EXPECT_NE(got.find(std::string("\"data\":") + s.data + "}"), std::string::npos) << s.text << ": " << got;
  }
  // Texts outside that small grammar are refused, among them expressions, bare comma lists, and
  // steps that are zero or negative.
  for (const char* text : {"8:2:-2", "1:5:0", "v > 3", "1 2", "[1, 2", "1,2", "", "1:2:3:4", "[1;2]"}) {
    try {
      // The file does not exist, so an error that quotes the selection shows that the text is
      // judged before the file is opened. Opening first would give a different failure.
      query_framekit_process("missing.bin", dir, text);
      ADD_FAILURE() << text;
    } catch (const ValueError& e) {
      // The message has to hold the refused text in quotes. For the empty text that means a bare
      // pair of quotes.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos) << e.what();
    }
  }
  // With 100 rows the valid positions are -100 to 99, so 100 is the first one past the end. Unlike
  // a slice, a single position is not cut to fit.
  EXPECT_THROW(query_framekit_process("r2_ts.bin", dir, "100"), ValueError);
  // One position out of range refuses the whole list, although its 0 is valid.
  EXPECT_THROW(query_framekit_process("r2_ts.bin", dir, "[0, -101]"), ValueError);
  // The file name may not lead out of the given directory, even when the selection itself is
  // valid.
  EXPECT_THROW(query_framekit_process("../r2_ts.bin", dir, "1"), ValueError);
}

TEST_F(TimeSeriesInterp, LogsAreCollectedAndArchived) {
  const std::string tmp = path("lumex_experiment_timeseries_k1");
  fs::create_directories(tmp);
  Recorder task;
  // Only the log exists: not collected, no archive, an empty report.
  std::ofstream(path("vennel_experiment_k1.log")) << "log\n";
  logging::ExperimentLoggerOptions lo;
  lo.experiment_id = "w1";
  // The logger writes to a directory of its own, so its file can be read back for the warnings
  // without lying among the logs being collected.
  lo.tmp_dir = path("logs");
  const auto logger = logging::make_experiment_logger(lo);
  // Both logs are needed: with the anonymized one absent the collection reports false.
  EXPECT_FALSE(collect_lumex_ts_logs(tmp, logger, "k1"));
  // The warnings name the logs' places as the directory above this one.
  const std::string warned = out("logs/vennel_experiment_w1.log");
  // The path in the message keeps the "/../" as written instead of being resolved, so the text to
  // look for is built by joining strings.
  EXPECT_NE(warned.find("LUMEX TS log file is now located here: " + tmp + "/../vennel_experiment_k1.log\n"),
            std::string::npos)
      << warned;
  EXPECT_NE(warned.find("LUMEX TS anonymized log file is now located here: " + tmp +
                        "/../vennel_experiment_k1_anonymized.log\n"),
            std::string::npos)
      << warned;
  // The last argument carries the outcome of the collection. With false no archive is made, but
  // the task still gets its one message, with empty data, so a listener is not left waiting.
  zip_lumex_ts_logs(&task, tmp, nullptr, "k1", false);
  EXPECT_FALSE(fs::exists(tmp + "/lumex_experiment_timeseries_logs_k1.zip"));
  ASSERT_EQ(task.seen.size(), 1u);
  EXPECT_EQ(task.seen[0].get(Value("data")).as_string(), "");

  std::ofstream(path("vennel_experiment_k1_anonymized.log")) << "anon\n";
  EXPECT_TRUE(collect_lumex_ts_logs(tmp, nullptr, "k1"));
  EXPECT_EQ(storage::read_file_bytes(tmp + "/vennel_experiment_k1_anonymized.log"), "anon\n");
  zip_lumex_ts_logs(&task, tmp, nullptr, "k1", true);
  // The entries are stored without compression, which is why both the names and the text "anon"
  // can be found in the archive's raw bytes.
  const std::string zip = storage::read_file_bytes(tmp + "/lumex_experiment_timeseries_logs_k1.zip");
  // Two stored entries, the log first.
  const auto first = zip.find("vennel_experiment_k1.log"),
             second = zip.find("vennel_experiment_k1_anonymized.log");
  EXPECT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(zip.find("anon\n"), std::string::npos);
  // The message names the archive relative to the data directory: the interpretation directory's
  // last part and the file name.
  EXPECT_EQ(task.seen.back().get(Value("data")).as_string(),
            "lumex_experiment_timeseries_k1/lumex_experiment_timeseries_logs_k1.zip");
  // An id that could climb out is refused before anything is read.
  EXPECT_THROW(collect_lumex_ts_logs(tmp, nullptr, "../k1"), ValueError);
  // The logs are looked for where "<dir>/.." leads: for a directory given
  // by a link, above the directory the link names.
  fs::create_directories(path("real/lumex_experiment_timeseries_k2"));
  // The link lies in the test's directory and its target one level down in "real". The k2 logs
  // exist only in "real", so cutting the last part off the link's path would find none.
  fs::create_directory_symlink(path("real/lumex_experiment_timeseries_k2"), path("link_k2"));
  std::ofstream(path("real/vennel_experiment_k2.log")) << "k2\n";
  std::ofstream(path("real/vennel_experiment_k2_anonymized.log")) << "k2 anon\n";
  EXPECT_TRUE(collect_lumex_ts_logs(path("link_k2"), nullptr, "k2"));
  // The copy is read through the real directory, which shows that it landed in the link's target.
  EXPECT_EQ(storage::read_file_bytes(path("real/lumex_experiment_timeseries_k2/vennel_experiment_k2.log")),
            "k2\n");
}

TEST_F(TimeSeriesInterp, RefusesWhatItDoesNotInterpret) {
  const framekit::Frame rows({{"t", framekit::Column::from_strings({"2021-01-01", "2021-01-02"})},
                              {"y", framekit::Column::from_vector(std::vector<double>{1, 2})}});
  storage::write_dataframe(rows, path("train.bin"));
  storage::write_dataframe(rows, path("test.bin"));
  // The same two rows without the time column, for the case where the test data lacks it.
  storage::write_dataframe(framekit::Frame({{"y", rows.column("y")}}), path("notime.bin"));
  // Builds a Model record from the parts that the cases vary. Null labels stand for regression and
  // three labels for a multiclass model, and a null fitted path differs from an empty one.
  const auto model = [](Value labels, const char* time_col, Value fitted) {
    return report::build_record(
        "Model", Value::dict({{Value("key"), Value("m")},
                              {Value("labels"), std::move(labels)},
                              {Value("fitted_model_path"), std::move(fitted)},
                              {Value("parameters"), Value::dict({{Value("target_col"), Value("y")},
                                                                 {Value("time_col"), Value(time_col)},
                                                                 {Value("scorer"), Value("RMSE")}})}}));
  };
  // The fitted path is null unless a case sets it. The two forms fail differently: null is
  // reported as a record without a model, while an empty string gets as far as the path helper and
  // is refused there.
  struct Case {
    Value labels;
    const char* time_col;
    const char* test;
    const char* message;
    Value fitted = Value();
  };
  const Value three = Value::list({Value("a"), Value("b"), Value("c")});
  // The first two cases have no fitted model either, yet they report their own problem. The class
  // count and the test set are therefore checked before the model is looked for, and a change in
  // that order would alter which message is seen.
  for (const Case& c :
       {Case{.labels = three,
       .time_col = "t",
       .test = "test.bin",
       .message = "LUMEX time series for multinomial problems is not implemented yet."},
        Case{.labels = Value(),
        .time_col = "t",
        .test = "",
        .message = "LUMEX time series for VAZ experiments without test set is not implemented yet."},
        // A model without a time column, or test data without it, is not
        // refused at the entry: the frames are read and the model is looked
        // for; the time column is first needed for the test window.
        Case{.labels = Value(),
        .time_col = "[OFF]",
        .test = "test.bin",
        .message =
                 "LUMEX time series: the Model record names no fitted model (fitted_model_path is missing)."},
        Case{.labels = Value(),
        .time_col = "t",
        .test = "notime.bin",
        .message =
                 "LUMEX time series: the Model record names no fitted model (fitted_model_path is missing)."},
        // The model is looked for only once the frames are read.
        Case{.labels = Value(),
        .time_col = "t",
        .test = "test.bin",
        .message =
                 "LUMEX time series: the Model record names no fitted model (fitted_model_path is missing)."},
        Case{.labels = Value(),
        .time_col = "t",
        .test = "test.bin",
        .message = "get_absolute_path p is empty",
        .fitted = Value("")}}) {
    Recorder task;
    InterpretTimeSeriesArgs a;
    a.task = &task;
    a.vaz_model = model(c.labels, c.time_col, c.fitted);
    a.experiment_id = "k2";
    a.tmp_dir = path("lumex_experiment_timeseries_k2");
    a.train_bin_path = path("train.bin");
    // An empty name leaves the argument at its default, which is how a run without a test set is
    // expressed.
    if (*c.test) a.test_bin_path = path(c.test);
    try {
      do_interpret_timeseries(a);
      ADD_FAILURE() << c.message;
    } catch (const ValueError& e) {
      // The whole message is compared, since each case is refused with the same exception type and
      // only the text tells them apart.
      EXPECT_STREQ(e.what(), c.message);
    }
    ASSERT_FALSE(task.seen.empty());
    // The first progress message goes out before any of the checks, so even a refused run has
    // announced itself with 0.01.
    EXPECT_EQ(task.seen[0].get(Value("data")).get(Value("progress")).as_double(), 0.01);
    // The stop comes before the first frame is written, so no partial result is left for a reader
    // to pick up.
    EXPECT_FALSE(fs::exists(path("lumex_experiment_timeseries_k2/actual_v_predicted.bin")));
  }
}

// A two-class model over two stores and two departments: 20 days of
// training, 7 of test, the days written month first.
TEST_F(TimeSeriesInterp, TwoClassRunOverThreeGroupColumns) {
  models::register_xgboost_model();
  std::vector<std::string> t, store, dept;
  std::vector<float> f0, f1;
  std::vector<double> y;
  // Each day gives four rows, one per group in the order a/x, a/y, b/x, b/y, so the 27 days make
  // 108 rows. Cutting at row 80 = 20 * 4 falls between two days, with each group present on both
  // sides.
  for (int d = 0; d < 27; ++d) {
    for (int g = 0; g < 4; ++g) {
      char day[16];
      std::snprintf(day, sizeof day, "03/%02d/2021", d + 1);
      t.emplace_back(day);
      store.push_back(g < 2 ? "a" : "b");
      dept.push_back(g % 2 ? "y" : "x");
      f0.push_back(static_cast<float>((d * 7 + g * 3) % 11) / 10.f);
      f1.push_back(static_cast<float>(g));
      // The target depends on both features, so both have something to explain. On day 0, group 0
      // has f0 = 0.0 and gets class 0, while group 3 has f0 = 0.9, the sum is 1.2, and it gets
      // class 1.
      y.push_back(f0.back() + 0.1 * g > 0.6 ? 1.0 : 0.0);
    }
  }
  const framekit::Frame all({{"t", framekit::Column::from_strings(t)},
                             {"store", framekit::Column::from_strings(store)},
                             {"dept", framekit::Column::from_strings(dept)},
                             {"f0", framekit::Column::from_vector(f0)},
                             {"f1", framekit::Column::from_vector(f1)},
                             {"y", framekit::Column::from_vector(y)}});
  storage::write_dataframe(all.rows(framekit::Slice{0, 80, 1}), path("train.bin"));
  storage::write_dataframe(all.rows(framekit::Slice{80, 108, 1}), path("test.bin"));
  {
    // The model lives only within this block. The run below therefore has to load it from the
    // saved file, as it would in another process.
    auto ctx = system::RundriverRuntimeContext::make(dir_.string(), "m", dir_.string());
    models::XGBoostModel model(ctx, std::nullopt, std::nullopt,
                               ValueMap{{"n_gpus", 0},
                                        {"objective", "binary:logistic"},
                                        {"num_classes", 2},
                                        {"n_estimators", 10},
                                        {"max_depth", 3},
                                        {"n_jobs", 1}});
    // Training sees only the two feature columns and the first 80 rows; time, store and dept are
    // not model inputs.
    model.fit(all.select({"f0", "f1"}).rows(framekit::Slice{0, 80, 1}),
              framekit::NdArray::from_vector(std::vector<double>(y.begin(), y.begin() + 80)));
    experiment::save_model_file(model, path("fitted_model.pickle"));
  }
  // The time column stands in the list along with the two real group columns. The driver has to
  // leave it out when it forms groups, or each row would become a group of its own.
  const Value tgc = Value::list({Value("t"), Value("store"), Value("dept")});
  const auto model = report::build_record(
      "Model",
      Value::dict({{Value("key"), Value("m")},
                   {Value("labels"), Value::list({Value(0), Value(1)})},
                   {Value("fitted_model_path"), Value("fitted_model.pickle")},
                   {Value("parameters"), Value::dict({{Value("target_col"), Value("y")},
                                                      {Value("time_col"), Value("t")},
                                                      {Value("scorer"), Value("LOGLOSS")},
                                                      {Value("time_groups_columns"), tgc},
                                                      {Value("time_period_in_seconds"), Value(86400)},
                                                      {Value("num_prediction_periods"), Value(7)}})}}));
  Recorder task;
  InterpretTimeSeriesArgs a;
  a.task = &task;
  a.vaz_model = model;
  a.experiment_id = "k3";
  a.tmp_dir = path("lumex_experiment_timeseries_k3");
  a.train_bin_path = path("train.bin");
  a.test_bin_path = path("test.bin");
  do_interpret_timeseries(a);

  std::string seq;
  for (const Value& p : task.seen) {
    // Plain progress messages have an empty type and are written as their number; the others are
    // written as their type. One string then fixes the kind, the value and the order of the
    // messages.
    const std::string type = p.get(Value("type")).as_string();
    seq += type.empty() ? core::py_repr(p.get(Value("data")).get(Value("progress"))) + " " : type + " ";
  }
  EXPECT_EQ(seq, "0.01 0.1 0.2 0.4 0.5 0.6 time_series_update 0.7 0.8 0.9 log_write_update 0.99 ");
  EXPECT_EQ(task.seen[5].get(Value("data")).get(Value("msg")).as_string(), "Calculating Shapley...");
  const Value& window = task.seen[6].get(Value("data"));
  // Row 80 is the first test row, on day 21. The end is exclusive: 7 periods of 86400 seconds
  // after the start give 28 March, although the last test row is dated the 27th.
  EXPECT_EQ(window.get(Value("test_window_start")).as_string(), "2021-03-21 00:00:00");
  EXPECT_EQ(window.get(Value("test_window_end")).as_string(), "2021-03-28 00:00:00");
  // The made logger's files lie in the interpretation directory: nothing to collect.
  EXPECT_EQ(task.seen[10].get(Value("data")).as_string(), "");
  // The record's own list keeps the time column.
  EXPECT_EQ(
      core::py_repr(
          records::read_record(model->get("parameters"), "ModelParameters")->get("time_groups_columns")),
      "['t', 'store', 'dept']");

  const std::string d = a.tmp_dir + "/";
  const framekit::Frame avp = storage::open_dt(d + "actual_v_predicted.bin");
  EXPECT_EQ(avp.names(), (std::vector<std::string>{"t", "store", "dept", "f0", "f1", "y", "predictions"}));
  const framekit::Frame shap = storage::open_dt(d + "shapley.bin");
  // The group columns come first, then time, then one contribution per feature, and the bias last.
  // The feature names are kept, but these columns hold contributions, not the feature values.
  ASSERT_EQ(shap.names(), (std::vector<std::string>{"store", "dept", "t", "f0", "f1", "bias"}));
  ASSERT_EQ(shap.nrows(), avp.nrows());
  for (std::size_t i = 0; i < shap.nrows(); ++i) {
    // The contributions and the bias add up to the model's raw margin in log-odds. The logistic
    // function turns that into the probability, which must match the stored prediction of the same
    // row. This also shows that both files keep the same row order.
    const double margin = shap.column("f0").get(i).as_double() + shap.column("f1").get(i).as_double() +
                          shap.column("bias").get(i).as_double();
    ASSERT_NEAR(1 / (1 + std::exp(-margin)), avp.column("predictions").get(i).as_double(), 1e-5) << i;
  }
  // Four groups, each scored on its 7 test days.
  const framekit::Frame groups = storage::open_dt(d + "groups_r2.bin");
  EXPECT_EQ(groups.names(), (std::vector<std::string>{"store", "dept", "LOGLOSS", "count"}));
  ASSERT_EQ(groups.nrows(), 4u);
  // Only test rows are counted here. With the training rows included each group would have 27.
  EXPECT_EQ(groups.column("count").get(0).as_double(), 7.0);
  // A lower log loss is better, so the first group may not score above the last.
  EXPECT_LE(groups.column("LOGLOSS").get(0).as_double(), groups.column("LOGLOSS").get(3).as_double());
  // The per-step file, unlike the group file, covers training and test together: 20 + 7 days.
  EXPECT_EQ(storage::open_dt(d + "r2_ts.bin").nrows(), 27u);
  EXPECT_NE(out("lumex_experiment_timeseries_k3/unique_groups.json")
                .find(R"("data":[{"index":0,"store":"a","dept":"x"},{"index":1,"store":"a","dept":"y"},)"),
            std::string::npos);

  // Test rows without their actual target: both scorings fail, each logged
  // as two ERROR lines, and the run goes on to its end.
  framekit::Frame blind = all.rows(framekit::Slice{80, 108, 1});
  // The whole target of the test part is made NaN, while features, times and groups stay as they
  // were, so predictions and contributions can still be computed.
  blind.set_column("y", framekit::Column::from_vector(std::vector<double>(28, std::nan(""))));
  storage::write_dataframe(blind, path("blind.bin"));
  Recorder again;
  a.task = &again;
  a.experiment_id = "k4";
  // The new directory matters for the checks below: a file left by the first run would hide that
  // the second one wrote none.
  a.tmp_dir = path("lumex_experiment_timeseries_k4");
  a.test_bin_path = path("blind.bin");
  do_interpret_timeseries(a);
  EXPECT_EQ(core::py_repr(again.seen.back().get(Value("data")).get(Value("progress"))), "0.99");
  // The top and bottom list is built from the group scores, so it is absent along with the two
  // score files.
  for (const char* f : {"r2_ts.bin", "groups_r2.bin", "top_bottom_grouped_r2s.json"}) {
    EXPECT_FALSE(fs::exists(a.tmp_dir + "/" + f)) << f;
  }
  // The Shapley values need the features and the model but no actual target, so the failed
  // scorings do not stop them.
  EXPECT_TRUE(fs::exists(a.tmp_dir + "/shapley.bin"));
  const std::string log = out("lumex_experiment_timeseries_k4/vennel_experiment_k4.log");
  const auto first =
      log.find("ERROR  : Test set metric calculation failed (test set is missing actual target?)\n");
  // The scorer's own refusal follows each fixed line.
  const auto second = log.find("ERROR  : Input contains NaN.\n", first);
  const auto third =
      log.find("ERROR  : Test set metric calculation failed after filtering test observations");
  const auto fourth = log.find("ERROR  : Input contains NaN.\n", third);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, fourth);
  // The "not found" value is the largest of its type, so the comparison above would hold without
  // the fourth line; it needs this check of its own.
  EXPECT_NE(fourth, std::string::npos) << log;
}

// A regression model on one series whose month-first days cross a new year:
// the window starts at the earliest test date (not the first text), and the
// single series is scored, listed and bound as one group.
TEST_F(TimeSeriesInterp, RegressionRunOnOneSeriesAcrossANewYear) {
  models::register_xgboost_model();
  std::vector<std::string> t, store;
  std::vector<float> f0;
  std::vector<double> y;
  // The days run from 1 December 2017 to 4 January 2018; d = 31 gives d - 30 = 1, the first of
  // January. As text "01/01/2018" sorts before "12/01/2017", so ordering by the raw strings would
  // put the new year first.
  for (int d = 0; d < 35; ++d) {
    char day[16];
    if (d < 31) {
      std::snprintf(day, sizeof day, "12/%02d/2017", d + 1);
    } else {
      std::snprintf(day, sizeof day, "01/%02d/2018", d - 30);
    }
    t.emplace_back(day);
    store.emplace_back("s");
    f0.push_back(static_cast<float>((d * 5) % 9));
    y.push_back(2.0 * f0.back() + 1);
  }
  const framekit::Frame all({{"t", framekit::Column::from_strings(t)},
                             {"store", framekit::Column::from_strings(store)},
                             {"f0", framekit::Column::from_vector(f0)},
                             {"y", framekit::Column::from_vector(y)}});
  // The cut at row 28 makes 29 December the first test day, and the seven test rows run on to 4
  // January. The test part itself thus crosses the year.
  storage::write_dataframe(all.rows(framekit::Slice{0, 28, 1}), path("train.bin"));
  storage::write_dataframe(all.rows(framekit::Slice{28, 35, 1}), path("test.bin"));
  {
    auto ctx = system::RundriverRuntimeContext::make(dir_.string(), "m", dir_.string());
    models::XGBoostModel model(ctx, std::nullopt, std::nullopt,
                               ValueMap{{"n_gpus", 0},
                                        {"objective", "reg:squarederror"},
                                        {"num_classes", 1},
                                        {"n_estimators", 10},
                                        {"max_depth", 3},
                                        {"n_jobs", 1}});
    model.fit(all.select({"f0"}).rows(framekit::Slice{0, 28, 1}),
              framekit::NdArray::from_vector(std::vector<double>(y.begin(), y.begin() + 28)));
    experiment::save_model_file(model, path("fitted_model.pickle"));
  }
  struct Case {
    const char* key;
    Value groups;
    bool marked;  // whether the actual-versus-predicted rows carry the one group
  };
  // Both lists come down to one series once the time column is out: "r1" is left with no name and
  // "r2" with store alone. While the time column is still in the list, "r2" counts two names, so
  // its rows are not marked at that stage.
  for (const Case& c :
       {Case{.key = "r1", .groups = Value::list({Value("t")}), .marked = true},
        // The time column is taken out after that file is written.
        Case{.key = "r2", .groups = Value::list({Value("t"), Value("store")}), .marked = false}}) {
    const auto model = report::build_record(
        "Model",
        Value::dict({{Value("key"), Value("m")},
                     {Value("labels"), Value()},
                     {Value("fitted_model_path"), Value("fitted_model.pickle")},
                     {Value("parameters"), Value::dict({{Value("target_col"), Value("y")},
                                                        {Value("time_col"), Value("t")},
                                                        {Value("scorer"), Value("RMSE")},
                                                        {Value("time_groups_columns"), c.groups},
                                                        {Value("time_period_in_seconds"), Value(86400)},
                                                        {Value("num_prediction_periods"), Value(7)}})}}));
    Recorder task;
    InterpretTimeSeriesArgs a;
    a.task = &task;
    a.vaz_model = model;
    a.experiment_id = c.key;
    a.tmp_dir = path(std::string("lumex_experiment_timeseries_") + c.key);
    a.train_bin_path = path("train.bin");
    a.test_bin_path = path("test.bin");
    do_interpret_timeseries(a);

    // The window message is searched for by type instead of by index. The pointer leads into the
    // task's list and stays valid because no further message is added after the run.
    const Value* window = nullptr;
    for (const Value& p : task.seen) {
      if (p.get(Value("type")).as_string() == "time_series_update") window = &p.get(Value("data"));
    }
    ASSERT_NE(window, nullptr) << c.key;
    // The smallest test text is "01/01/2018", but the window must start at the earliest date, 29
    // December. Seven days later is 5 January, the exclusive end.
    EXPECT_EQ(window->get(Value("test_window_start")).as_string(), "2017-12-29 00:00:00");
    EXPECT_EQ(window->get(Value("test_window_end")).as_string(), "2018-01-05 00:00:00");

    const std::string d = a.tmp_dir + "/";
    const framekit::Frame avp = storage::open_dt(d + "actual_v_predicted.bin");
    EXPECT_EQ(avp.has_column("EntireTimeSeries"), c.marked) << c.key;
    // The predictions follow the four input columns directly, and the group mark, where there is
    // one, comes after them. The position is therefore the same in both cases.
    EXPECT_EQ(avp.names()[4], "predictions");
    // The whole series, its 7 test days, is one group.
    const framekit::Frame groups = storage::open_dt(d + "groups_r2.bin");
    EXPECT_EQ(groups.names(), (std::vector<std::string>{"index", "RMSE", "count"}));
    ASSERT_EQ(groups.nrows(), 1u);
    // Only the seven test days are scored here, not the 28 days of training.
    EXPECT_EQ(groups.column("count").get(0).as_double(), 7.0);
    const framekit::Frame ts = storage::open_dt(d + "r2_ts.bin");
    ASSERT_EQ(ts.nrows(), 35u);
    // The first and last steps show that the dates were sorted as dates: December comes first,
    // although its text is the larger one.
    EXPECT_EQ(ts.column("t").str(0), "2017-12-01 00:00:00");
    EXPECT_EQ(ts.column("t").str(34), "2018-01-04 00:00:00");
    const framekit::Frame shap = storage::open_dt(d + "shapley.bin");
    // By the time this file is written both cases are one series, so the mark is present even for
    // "r2", and the store column is not carried along.
    EXPECT_EQ(shap.names(), (std::vector<std::string>{"t", "f0", "bias", "EntireTimeSeries"})) << c.key;
    EXPECT_NE(out(std::string("lumex_experiment_timeseries_") + c.key + "/unique_groups.json")
                  .find(R"j("data":[{"index":0,"EntireTimeSeries":"Entire Time Series (one group)"}])j"),
              std::string::npos);
    const std::string log =
        out(std::string("lumex_experiment_timeseries_") + c.key + "/vennel_experiment_" + c.key + ".log");
    // Null labels are logged as "None" and count as one class, which leads to the regression
    // wording in the last of these lines.
    for (const char* line :
         {"Number of classes in outcome: 1\n", "Labels in outcome: None\n",
          "Fast approximation NOT enabled for VAZ model\n", "Shapley enabled for VAZ model\n",
          "Calculating Shapley values for regression experiment...\n"}) {
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
  }

  // A sample of 30 of the 35 rows is drawn from the process's random stream,
  // in the order drawn; the Shapley rows follow the sampled rows.
  InterpretTimeSeriesArgs s;
  s.vaz_model = report::build_record(
      "Model", Value::dict({{Value("key"), Value("m")},
                            {Value("labels"), Value()},
                            {Value("fitted_model_path"), Value("fitted_model.pickle")},
                            {Value("parameters"),
                             Value::dict({{Value("target_col"), Value("y")},
                                          {Value("time_col"), Value("t")},
                                          {Value("scorer"), Value("RMSE")},
                                          {Value("time_groups_columns"), Value::list({Value("t")})},
                                          {Value("time_period_in_seconds"), Value(86400)},
                                          {Value("num_prediction_periods"), Value(7)}})}}));
  s.experiment_id = "r3";
  s.tmp_dir = path("lumex_experiment_timeseries_r3");
  s.train_bin_path = path("train.bin");
  s.test_bin_path = path("test.bin");
  // Below the 35 rows of training and test together, so the driver has to sample.
  s.sample_num_rows = 30;
  const core::ProcessRngGuard keep;  // the stream as other tests find it
  // The stream is seeded, the expected rows are drawn, and the same seed is set again so that the
  // driver starts from the same point. This holds only while the driver takes nothing else from
  // the stream before its sample; a new draw ahead of it would shift the rows.
  core::process_rng().seed(7);
  // Draws 30 different positions out of 35, without replacement, and leaves them unsorted.
  const std::vector<std::int64_t> drawn = core::process_rng().numpy().choice(35, 30, false);
  core::process_rng().seed(7);
  do_interpret_timeseries(s);
  const framekit::Frame sampled = storage::open_dt(s.tmp_dir + "/actual_v_predicted.bin");
  ASSERT_EQ(sampled.nrows(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    // Training rows come first and test rows after them, so a drawn position is also the index
    // into t. Position 28, for example, is the first test row. The times are kept in their
    // original month-first text.
    ASSERT_EQ(sampled.column("t").str(i), t[static_cast<std::size_t>(drawn[i])]) << i;
  }
  // The last of the 30 rows is compared: if the Shapley frame had been sorted or had lost rows, it
  // would be unlikely to line up with the last drawn position.
  EXPECT_EQ(storage::open_dt(s.tmp_dir + "/shapley.bin").column("t").str(29),
            t[static_cast<std::size_t>(drawn[29])]);
}

}  // namespace
}  // namespace vennelcore::interpretation
