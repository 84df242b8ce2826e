// `vennel rundriver` with each kind of data it takes: a test file, a
// validation file, a date or an integer time column, the columns that name
// each series. A time series runs the lag genes from the tuning's first
// population on, which needs the series' facts; the target's lags, plain or
// smoothed, reach the final model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace {

using vennel::cli_test::Outcome;

// 150 days of a series with a weekly pattern and a trend (ts.csv), the same
// rows as two stores numbered by an integer period (groups.csv), the first
// 125 days as training and the last 25 as test data, the last 100 as
// validation data.
const char* const kMakeSeries =
    "echo t,x1,x2,yn >ts.csv && echo n,store,x1,x2,yn >groups.csv && for d in $(seq 0 149); do "
    "x1=$((d % 7)); x2=$(((d * 37) % 11)); y=$((10 + d / 10 + x1 * 2 + x2)); "
    "echo $(date -u -d \"2020-01-01 +$d day\" +%Y-%m-%d),$x1,$x2,$y >>ts.csv; "
    "echo $((d / 2 + 1)),s$((d % 2)),$x1,$x2,$((y + (d % 2) * 5)) >>groups.csv; done && "
    "head -n 126 ts.csv >train.csv && (head -n 1 ts.csv; tail -n 25 ts.csv) >test.csv && "
    "(head -n 1 ts.csv; tail -n 100 ts.csv) >valid.csv";

TEST(CliRundriver, EachDataRoleFinishes) {
  const struct {
    const char* name;
    std::string args;
    std::vector<std::string> in_out;
  } cases[] = {
      {"date time column and test file",
       "train.csv --test test.csv --time-column t",
       {"Lag of target", "test_preds.csv", "Time column: 't'"}},
      {"integer time column and its groups",
       "groups.csv --time-column n --time-groups-columns store",
       {"Lag of target", "Time Group Columns: ['store']"}},
      {"integer time column, groups detected", "groups.csv --time-column n", {"Lag of target"}},
      {"validation file", "ts.csv --valid valid.csv", {"valid_preds.csv"}},
  };
  for (const auto& c : cases) {
    const std::string d = "data/vennel_experiment_r_*";
    const Outcome r = vennel::cli_test::script(
        std::string(kMakeSeries) +
            " && TORVANE_MAX_CORES=2 TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V rundriver " +
            c.args +
            " -y yn --seed 1 --accuracy 1 --time 1 --iterations 2 --individuals 2 --experiment-id r && ls " +
            d + " && cat " + d + "/features.txt && grep -h 'Time column\\|Time Group Columns' " + d +
            ".log; true",
        "rd_");
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find("status: FINISHED"), std::string::npos) << c.name << "\n" << r.err << r.out;
    for (const std::string& f : c.in_out) {
      if (f == "Lag of target") {
        const bool lags =
            r.out.find(f) != std::string::npos || r.out.find("of target lags") != std::string::npos;
        EXPECT_TRUE(lags) << c.name << "\n" << r.out;
        continue;
      }
      EXPECT_NE(r.out.find(f), std::string::npos) << c.name << ": " << f << "\n" << r.out;
    }
    EXPECT_EQ(r.err.find("is missing in"), std::string::npos) << c.name << "\n" << r.err;
  }
}

}  // namespace
