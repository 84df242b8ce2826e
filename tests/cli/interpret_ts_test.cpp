// `vennel interpret-ts` on small time-series experiments of one, two and
// three time-group columns (the time column among them), and `vennel
// ts-frame` on what it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace {

using vennel::cli_test::Outcome;

// Daily sales over 60 days of training and 7 of test for `series` series:
// columns date, store, dept, price, sales.
std::string make_sales(int stores, int depts) {
  // The text ends without a separator, so callers append their own " && ". Headers are written
  // with > before the loops append with >>. Day 0 is 2021-03-01; days 60 to 66 go to test.csv,
  // which makes 2021-04-30 to 2021-05-06. The formulas use no random numbers, so reruns give the
  // same rows: day 0, store 1, dept 1 sells 20 + 5 + 0 + 0 = 25.
  return "for f in train test; do echo date,store,dept,price,sales >$f.csv; done && for d in $(seq 0 66); do "
         "day=$(date -u -d \"2021-03-01 +$d day\" +%Y-%m-%d); f=train; [ $d -ge 60 ] && f=test; "
         "for s in $(seq 1 " +
         std::to_string(stores) + "); do for p in $(seq 1 " + std::to_string(depts) +
         "); do echo $day,s$s,d$p,$(( (d * 7 + s) % 5 + 1 )),$(( 20 * s + 5 * p + (d % 7) * 3 + d / 10 )) "
         ">>$f.csv; done; done; done";
}

// Continues a shell chain, hence the leading " && ". The exported settings stay in force for later
// commands of the same script, and $PWD is the folder the script stands in at that point. Output
// goes to exp.txt so that the experiment's own text does not mix with what the tests search.
std::string experiment(const std::string& groups) {
  return " && export TORVANE_MAX_CORES=2 TORVANE_DISK_LIMIT_GB=0 TORVANE_MIN_NUM_ROWS=50 TORVANE_DATA_DIRECTORY=$PWD/data && $V experiment "
         "--train train.csv --test test.csv -y sales --regression --time-column date --seed 1 "
         "--accuracy 1 --time 1 --interpretability 5 --experiment-id ts " +
         groups + " >exp.txt 2>&1";
}

// Passed to ls inside the && chain, so one absent file fails the whole script.
const char* const kFiles[] = {"actual_v_predicted.bin",
                              "r2_ts.bin",
                              "groups_r2.bin",
                              "top_bottom_grouped_r2s.json",
                              "unique_groups.json",
                              "shapley.bin",
                              "shapley_globalvarimp.json",
                              "lumex_experiment_timeseries_logs_ts_ts.zip"};

// The progress values and update types of the run, in order.
std::string progress_sequence(const std::string& out) {
  std::string seq;
  // An update without a type carries its number in a second "progress" key, which has no {"type"
  // after it, so this search does not count it twice.
  for (std::size_t at = 0; (at = out.find("\"progress\": {\"type\": ", at)) != std::string::npos; ++at) {
    // The matched text is 21 characters long, so t is the opening quote of the type's value.
    const std::size_t t = at + 21;
    const std::string type = out.substr(t + 1, out.find('"', t + 1) - t - 1);
    if (type.empty()) {
      // 12 is the length of the key with its colon and space. The number runs to the next comma:
      // "progress": 0.1, adds "0.1 ".
      const std::size_t p = out.find("\"progress\": ", t) + 12;
      seq += out.substr(p, out.find(',', p) - p) + " ";
    } else {
      seq += type + " ";
    }
  }
  return seq;
}

// `groups` ends the experiment's command line. `sample` follows `interpret-ts --experiment ts`
// directly, so it can hold options and then further commands joined by &&.
struct TsCase {
  const char* name;
  int stores, depts;
  const char* groups;
  const char* sample;
  const char* unique;  // a text unique_groups.json holds
  const char* progress;
};

TEST(Cli, InterpretTsWritesItsFilesForOneTwoAndThreeGroupColumns) {
  // The cases keep a pointer into this string, so it must outlive the loop. The closing space
  // matters, as progress_sequence ends each entry with one. The three-column case spells out its
  // own sequence because it also reports 0.3.
  const std::string full = "0.01 0.1 0.2 0.4 0.5 0.6 time_series_update 0.7 0.8 0.9 log_write_update 0.99 ";
  for (
      const TsCase& c :
      // The first experiment is given no horizon: the interpretation takes
      // the one the experiment settled, the test data's seven days.
      {TsCase{.name = "one",
      .stores = 1,
      .depts = 1,
      .groups = "",
      .sample = "",
      .unique = "\"EntireTimeSeries\":\"Entire Time Series (one group)\"",
      .progress = full.c_str()},
       TsCase{.name = "two",
       .stores = 3,
       .depts = 1,
       .groups = "--forecast-horizon 7 --time-groups-columns store",
       .sample = "",
       .unique = "\"EntireTimeSeries\":\"Entire Time Series (one group)\"",
       .progress = full.c_str()},
       TsCase{
           .name = "three",
    .stores = 2,
    .depts = 2,
    .groups = "--forecast-horizon 7 --time-groups-columns store dept",
    // The second run names the experiment by its folder, from another
    // directory with another default data directory.
    .sample = " --sample-num-rows 200 && (mkdir -p elsewhere && cd elsewhere && unset TORVANE_DATA_DIRECTORY &&"
              " $V interpret-ts --experiment ../data/vennel_experiment_ts --id again --sample-num-rows 200"
              " >/dev/null && [ ! -e tmp ]) && for k in ts_ts again; do $V ts-frame --dir data/lumex_experiment_timeseries_$k"
              " --frame actual_v_predicted.bin --query :20 | grep '^{' >$k.json; done && cmp ts_ts.json again.json"
              " && ! $V interpret-ts --experiment ts --id ts 2>/dev/null",
    .unique = "\"data\":[{\"index\":0,\"store\":\"s1\",\"dept\":\"d1\"},{\"index\":1,\"store\":\"s1\","
              "\"dept\":\"d2\"},{\"index\":2,\"store\":\"s2\",\"dept\":\"d1\"},{\"index\":3,\"store\":\"s2\","
              "\"dept\":\"d2\"}]}",
    .progress = "0.01 0.1 0.2 0.3 0.4 0.5 0.6 time_series_update 0.7 0.8 0.9 log_write_update 0.99 "}}) {
    std::string files;
    for (const char* f : kFiles) files += std::string(" data/lumex_experiment_timeseries_ts_ts/") + f;
    // In the three-column case the subshell keeps its cd and unset from the commands after it, and
    // the second run prints to /dev/null so that only one run's progress is counted. The `!` there
    // lets the chain go on only if that last interpret-ts fails.
    const Outcome r = vennel::cli_test::script(
        make_sales(c.stores, c.depts) + experiment(c.groups) + " && $V interpret-ts --experiment ts" +
            c.sample + " && ls" + files +
            " >/dev/null && echo UNIQUE $(cat data/lumex_experiment_timeseries_ts_ts/unique_groups.json)"
            " && $V ts-frame --job ts_ts --frame r2_ts.bin --offset 0 --rows 2 && $V ts-frame --job ts_ts --frame ../x"
            " && $V ts-frame --dir data/lumex_experiment_timeseries_ts_ts --frame groups_r2.bin --query 0",
        std::string("its_") + c.name);
    // All steps are joined by &&, so this also covers the file listing, the cmp and the frame
    // queries.
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err << r.out;
    EXPECT_EQ(progress_sequence(r.out), c.progress) << c.name << "\n" << r.out;
    // The window starts on day 60, the first test day, and ends on the day after the last one, day
    // 66 (2021-05-06).
    EXPECT_NE(
        r.out.find(
            "{\"type\": \"time_series_update\", \"data\": {\"test_window_start\": \"2021-04-30 00:00:00\", "
            "\"test_window_end\": \"2021-05-07 00:00:00\"}}"),
        std::string::npos)
        << c.name << "\n"
        << r.out;
    EXPECT_NE(r.out.find(c.unique), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(
        r.out.find("{\"columns\":[\"date\",\"RMSE\"],\"index\":[0,1],\"data\":[[\"2021-03-01 00:00:00\","),
        std::string::npos)
        << c.name << "\n"
        << r.out;
    // The answer for `--frame ../x`: an empty object on a line of its own, with exit status 0.
    EXPECT_NE(r.out.find("\n{}\n"), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find("\"RMSE\",\"count\"],\"index\":[0],\"data\":[["), std::string::npos)
        << c.name << "\n"
        << r.out;
  }
}

// The status is saved in st before ls and grep run, since grep's own status would replace it. grep
// prints any leftover folder or log name for the checks below.
TEST(Cli, InterpretTsRefusesAnExperimentWithoutTestData) {
  const Outcome r = vennel::cli_test::script(
      make_sales(1, 1) +
          " && export TORVANE_MAX_CORES=2 TORVANE_DISK_LIMIT_GB=0 TORVANE_MIN_NUM_ROWS=50 TORVANE_DATA_DIRECTORY=$PWD/data && $V experiment "
          "--train train.csv -y sales --regression --time-column date --forecast-horizon 7 --seed 1 --accuracy 1 "
          "--time 1 --interpretability 5 --experiment-id nt >exp.txt 2>&1 && $V interpret-ts --experiment nt; "
          "st=$?; ls data | grep -e timeseries -e _nt_ts; exit $st",
      "its_notest");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The refused run takes the folder it made with it, and its two log files.
  EXPECT_EQ(r.out.find("lumex_experiment_timeseries_"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("vennel_experiment_nt_ts"), std::string::npos) << r.out;
  // Status 1 alone could come from a failed experiment; that one writes to exp.txt, so this text
  // shows that the interpretation refused.
  EXPECT_NE(r.err.find("LUMEX time series for VAZ experiments without test set is not implemented yet."),
            std::string::npos)
      << r.err;
}

// Data whose names the engine rewrites ("unit.price" is "unit_price" to the
// model): the interpretation scores the rows under the model's names and
// answers as it does for the same data under plain names.
TEST(Cli, InterpretTsOfRenamedColumnsIsTheInterpretationOfPlainOnes) {
  std::string run;
  // Both runs use the experiment id ts, so each gets its own folder and, through $PWD, its own
  // data directory.
  for (const std::string name : {"plain", "dotted"}) {
    const bool dotted = name == "dotted";
    std::string make = make_sales(2, 2);
    // Only the header holds "price,sales" (11 characters), so the data rows stay identical in both
    // runs.
    if (dotted) make.replace(make.find("price,sales"), 11, "unit.price,sales.qty");
    std::string exp = experiment("--forecast-horizon 7 --time-groups-columns store dept");
    if (dotted) exp.replace(exp.find("-y sales"), 8, "-y sales.qty");
    // Two stores, two depts and 67 days make 268 rows, so 300 asks for more than the data hold.
    run +=
        (run.empty() ? "" : " && ") + std::string("mkdir ") + name + " && cd " + name + " && " + make + exp +
        " && $V interpret-ts --experiment ts >its.txt && $V ts-frame --job ts_ts --frame actual_v_predicted.bin"
        " --offset 0 --rows 300 | grep '^{' >avp.json && $V ts-frame --job ts_ts --frame shapley.bin --offset 0"
        " --rows 1 | grep '^{' >shap.json && cd ..";
  }
  // sed cuts each answer up to "index", dropping the column names, which differ by design. cmp
  // then compares index and values byte for byte, and a difference shows as a non-zero status.
  const Outcome r = vennel::cli_test::script(
      run +
          " && cat dotted/avp.json dotted/shap.json && for d in plain dotted; do sed 's/.*\"index\"//' $d/avp.json"
          " >$d/rows; done && cmp plain/rows dotted/rows",
      "its_renamed");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(
      r.out.find("{\"columns\":[\"date\",\"store\",\"dept\",\"unit.price\",\"sales.qty\",\"predictions\"]"),
      std::string::npos)
      << r.out;
  // The Shapley frame keeps the model's name for the column, while the frame checked above answers
  // under the data's names.
  EXPECT_NE(r.out.find("\"0_unit_price\""), std::string::npos) << r.out;
}

}  // namespace
