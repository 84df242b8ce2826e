// `vennel experiment` on a time series: three stores over ten weeks of days,
// split by forecast windows, the lag genes in the search and the final
// model's out-of-time holdout predictions.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::Outcome;
using vennel::cli_test::slurp;



// Runs a shell script in a fresh directory, with $V the `vennel` program.
Outcome ts_script(const std::string& text) { return vennel::cli_test::script(text, "ts_"); }

// Daily sales of three stores over 70 days: a level per store, a weekly
// pattern and a slow trend, so that the target's own lags carry the signal.
const char* const kMakeSales =
    "echo date,store,price,sales >train.csv && for d in $(seq 0 69); do "
    "day=$(date -u -d \"2021-03-01 +$d day\" +%Y-%m-%d); for s in 1 2 3; do "
    "echo $day,s$s,$(( (d * 7 + s) % 5 + 1 )),$(( 20 * s + (d % 7) * 3 + d / 10 )) >>train.csv; done; done";

TEST(Cli, ExperimentOnATimeSeriesRunsTheLagGenesAndHoldout) {
  const std::string run =
      std::string(kMakeSales) +
      " && TORVANE_MAX_CORES=2 TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
      "train.csv -y sales --regression --time-column date --forecast-horizon 7 --seed 1 --accuracy 1 --time 1 "
      "--interpretability 5 --experiment-id ts && D=data/vennel_experiment_ts && "
      "grep -h 'Estimated Period\\|Train Periods\\|Forecast Horizon\\|Train/Test Gap\\|Auto-detected top\\|"
      "time-based validation splits\\|Feature engineering validation split\\|holdout) predictions\\|holdout predictions' $D.log && "
      "echo lag features: $(grep -c 'Lag of target' $D/features.txt) && "
      "echo holdout rows: $(tail -n +2 $D/train_preds.csv | grep -c .) of $(tail -n +2 $D/train_preds.csv | wc -l) && "
      "head -n 1 $D/train_preds.csv && grep -h '\"type\": \"parameters\"' $D/experiment_progress_trace.jsonl && ls $D";
  const Outcome ok = ts_script(run);
  ASSERT_EQ(ok.status, 0) << ok.err << ok.out;
  for (const char* f : {"target sales: regression", "Estimated Period: 1.00 d", "Train Periods: 70 days",
                        "Forecast Horizon: 7 days", "Train/Test Gap: 0 days", "Auto-detected top ",
                        "Creating 3 time-based validation splits with 0.00 percent overlap",
                        "Feature engineering validation split #3: ", "Creating holdout predictions for split 1/",
                        "Created holdout predictions for ", "Writing binary train set (holdout) predictions to ",
                        "\nsales\n", "FINISHED", "fitted_model.pickle"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
  EXPECT_EQ(ok.out.find("Feature engineering validation split #4: "), std::string::npos) << ok.out;
  // The period it detected and the gap it chose are kept for the report's parameters.
  for (const char* f : {"\"time_period_in_seconds\": 86400.0", "\"num_prediction_periods\": 7",
                        "\"num_gap_periods\": 0"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
  // Lag features of the search reach the final model.
  EXPECT_EQ(ok.out.find("lag features: 0\n"), std::string::npos) << ok.out;
  // The earliest days lie in no validation window: their holdout rows stay empty.
  EXPECT_EQ(ok.out.find("holdout rows: 0 "), std::string::npos) << ok.out;
  EXPECT_EQ(ok.out.find("holdout rows: 210 of 210"), std::string::npos) << ok.out;
}

// At time 0 the model and feature tuning still runs and hands the search
// its individuals: their lag genes read the time column as the series'
// periods, for a date and for an integer time column alike, and the target's
// lags (plain or smoothed) reach the final model.
TEST(Cli, ExperimentOnATimeSeriesAtTimeZero) {
  const std::string by_day =
      "echo day,store,price,sales >days.csv && for d in $(seq 0 69); do for s in 1 2 3; do "
      "echo $((d + 1)),s$s,$(( (d * 7 + s) % 5 + 1 )),$(( 20 * s + (d % 7) * 3 + d / 10 )) >>days.csv; done; done";
  for (const char* args : {"--train train.csv --time-column date", "--train days.csv --time-column day"}) {
    const Outcome r =
        ts_script(std::string(kMakeSales) + " && " + by_day +
                  " && TORVANE_MAX_CORES=2 TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V "
                  "experiment " +
                  args +
                  " -y sales --regression --seed 1 --accuracy 1 --time 0 "
                  "--interpretability 5 --experiment-id ts0 && "
                  "echo lag features: "
                  "$(grep -c 'Lag of target\\|of target lags' data/vennel_experiment_ts0/features.txt)");
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err << r.out;
    EXPECT_NE(r.out.find("validation score (RMSE"), std::string::npos) << args << "\n" << r.out;
    EXPECT_EQ(r.out.find("lag features: 0\n"), std::string::npos) << args << "\n" << r.out;
  }
}

}  // namespace
