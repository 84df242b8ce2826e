// `vennel report` over a directory that `vennel experiment` has just left:
// the console task's progress trace is there and the section dump reads the
// run's scores, iterations and stages from it; a directory without run
// arguments fails with the system's message and a non-zero status.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::slurp;


TEST(CliReport, DumpsTheSectionsOfAFinishedExperiment) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_report_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string text =
      // The data files lie outside the data directory, and change after the
      // run: the report describes the experiment's own copy of its data.
      "mkdir data && mkdir given && cd given"
      " && echo a,b,y >train.csv && for i in $(seq 1 200); do echo $i,$((i % 7)),$((i % 3 == 0)) >>train.csv; done"
      " && head -41 train.csv >test.csv && cd ../data"
      " && TORVANE_DATA_DIRECTORY=$PWD TORVANE_DISK_LIMIT_GB=0 TORVANE_OMP_NUM_THREADS=2"
      " $V experiment --train ../given/train.csv --test ../given/test.csv"
      " -y y --classification --seed 1 --accuracy 1 --time 1 --interpretability 10 --experiment-id rep"
      " && cd .. && head -3 given/train.csv >given/short.csv && mv given/short.csv given/train.csv"
      " && rm given/test.csv"
      " && TORVANE_DATA_DIRECTORY=$PWD/data $V report data/vennel_experiment_rep --dump-sections out.json"
      " --output-type docx"
      // A FIFO is written in place, standard output through itself (the
      // success line then on stderr); /dev/fd/1 as /dev/stdout names it.
      " && mkfifo sections.fifo && { timeout 60 cat sections.fifo >fifo.json & }"
      " && TORVANE_DATA_DIRECTORY=$PWD/data $V report data/vennel_experiment_rep --dump-sections sections.fifo"
      " --output-type docx >/dev/null && wait && test -p sections.fifo"
      " && TORVANE_DATA_DIRECTORY=$PWD/data $V report data/vennel_experiment_rep --dump-sections /dev/fd/1"
      " --output-type docx >stdout.json 2>stdout_line.txt"
      " && TORVANE_DATA_DIRECTORY=$PWD/data $V report data/vennel_experiment_rep --output md >path.txt"
      " && grep -h '  Backend tuning: \\|  Target transform tuning: \\|  Model and feature tuning: '"
      " $(find data -name 'vennel_experiment_rep*.log' ! -name '*anonymized*') >counts.txt"
      " && ! TORVANE_DATA_DIRECTORY=$PWD/data $V report data 2>bad.txt"
      " && ! $V report data/vennel_experiment_rep --output md --lumex-key nolumex 2>nolumex.txt";
  const std::string cmd =
      "cd '" + dir.string() + "' && V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ") >log.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << slurp(dir / "log.txt") << slurp(dir / "err.txt");
  const std::string trace = slurp(dir / "data/vennel_experiment_rep/experiment_progress_trace.jsonl");
  EXPECT_NE(trace.find("{\"type\": \"rundriver\""), std::string::npos);
  EXPECT_NE(trace.find("{\"type\": \"done\""), std::string::npos);
  const std::string dump = slurp(dir / "out.json");
  EXPECT_TRUE(slurp(dir / "fifo.json") == dump);
  // Strict JSON: a missing value (a score of no spread) is null, never NaN.
  EXPECT_EQ(dump.find("NaN"), std::string::npos);
  // The console's log lines come first on standard output, then the dump.
  EXPECT_TRUE(slurp(dir / "stdout.json").ends_with(dump));
  EXPECT_NE(slurp(dir / "stdout_line.txt").find("report sections written to /dev/fd/1"), std::string::npos)
      << slurp(dir / "stdout_line.txt");
  EXPECT_NE(slurp(dir / "log.txt").find("report sections written to " + (dir / "out.json").string()),
            std::string::npos)
      << slurp(dir / "log.txt");
  // An interpretation that is not there: the missing file's own error, and
  // beside it which folder was looked for and what makes it; no warning
  // about a model it would name.
  const std::string nolumex = slurp(dir / "nolumex.txt");
  EXPECT_NE(nolumex.find("was not found for lumex_experiment_nolumex"), std::string::npos) << nolumex;
  EXPECT_NE(nolumex.find("no interpretation \"nolumex\" in " + (dir / "data").string()), std::string::npos)
      << nolumex;
  EXPECT_EQ(slurp(dir / "log.txt").find("names no experiment model"), std::string::npos);
  for (const char* part :
       {"\"experiment_overview\"", "\"params\"", "\"Internal Validation\"", "\"actual_num_iterations\"",
        "\"Feature evolution\"", "\"_problem_type\": \"binary\"", "\"get_internal_parameters_table()\"",
        "\"data_info\"", "\"_comparison_string\": \"train and test data\"", "\"validation_schema\"",
        "\"_num_validation_datasets\""})
    EXPECT_NE(dump.find(part), std::string::npos) << part;
  EXPECT_EQ(dump.find("Test Data not Provided"), std::string::npos);
  EXPECT_NE(dump.find("\"row_count\": 200"), std::string::npos);
  EXPECT_NE(dump.find("\"row_count\": 40"), std::string::npos);
  // The data section keeps the training summary beside the run's files.
  EXPECT_TRUE(std::filesystem::exists(dir / "data/vennel_experiment_rep/train_data_summary.csv"));
  // The Markdown report: its archive beside the summary archive, whose path is printed.
  const auto report_zip = dir / "data/vennel_experiment_rep/report.zip";
  EXPECT_NE(slurp(dir / "path.txt").find(report_zip.filename().string()), std::string::npos)
      << slurp(dir / "path.txt");
  EXPECT_TRUE(std::filesystem::exists(report_zip));
  EXPECT_NE(slurp(dir / "data/vennel_experiment_rep/report/report.md").find("## Experiment Overview"),
            std::string::npos);
  // The tuning stage counts every model the backend, target-transform and
  // parameter tuning trained, as the closing log lines give them, in the
  // timing file and in the report's stage table.
  const std::string counts = slurp(dir / "counts.txt");
  std::int64_t tuned = 0;
  int lines = 0;
  const std::regex count_line(R"(  (Backend tuning|Target transform tuning|Model and feature tuning): (\d+)\n)");
  for (auto it = std::sregex_iterator(counts.begin(), counts.end(), count_line); it != std::sregex_iterator();
       ++it, ++lines) {
    tuned += std::stoll((*it)[2]);
    if ((*it)[1] == "Model and feature tuning") {
      EXPECT_GT(std::stoll((*it)[2]), 0) << counts;
    }
  }
  EXPECT_EQ(lines, 3) << counts;
  const std::string timing = slurp(dir / "data/vennel_experiment_rep/timing.json");
  std::smatch row;
  ASSERT_TRUE(std::regex_search(timing, row, std::regex(R"("Model and feature tuning": \{"length": [^,]+, "models": (\d+),)")))
      << timing;
  EXPECT_EQ(std::stoll(row[1]), tuned) << timing << "\n" << counts;
  const std::string md = slurp(dir / "data/vennel_experiment_rep/report/report.md");
  ASSERT_TRUE(std::regex_search(md, row, std::regex(R"(\| Model and feature tuning \| [^|]+ \| (\d+) \|)"))) << md;
  EXPECT_EQ(std::stoll(row[1]), tuned);
  EXPECT_NE(slurp(dir / "bad.txt").find("args_do_rundriver.json not found"), std::string::npos)
      << slurp(dir / "bad.txt");
  std::filesystem::remove_all(dir);
}

}  // namespace
