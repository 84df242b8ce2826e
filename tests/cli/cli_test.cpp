// The `vennel` program's answers to bad command lines: a clear message on
// standard error, nothing on standard output, and a failing exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_paths.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Outcome vennel(const std::string& args, const std::string& env = "") {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cmd = "cd '" + dir.string() + "' && " + env + " '" VENNEL_BINARY_DIR "/vennel' " + args +
                          " >out.txt 2>err.txt";
  Outcome r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  std::filesystem::remove_all(dir);
  return r;
}

// Runs a shell script in a fresh directory, with $V the `vennel` program.
Outcome script(const std::string& text) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_sh_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cmd =
      "cd '" + dir.string() + "' && V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ") >out.txt 2>err.txt";
  Outcome r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Cli, BadCommandLinesFailWithAMessage) {
  const std::string existing = VENNEL_BINARY_DIR "/CMakeCache.txt";
  const struct {
    std::string args;
    std::string in_err;
  } cases[] = {
      {"import /nonexistent-dir/data.csv", "File does not exist: /nonexistent-dir/data.csv"},
      {"import /", "File is actually a directory: /"},
      {"import", "file is required"},
      {"import --bogus " + existing, "--bogus"},
      {"import " + existing + " -o", "--output"},
      {"config --bogus", "--bogus"},
      {"no-such-command", "no-such-command"},
  };
  for (const auto& c : cases) {
    const Outcome r = vennel(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST(Cli, CheckReportsMemoryAndDiskWithTheirMessages) {
  const Outcome ok = vennel("check", "TORVANE_MEMORY_LIMIT_GB=0 TORVANE_DISK_LIMIT_GB=0");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("Size of file system containing temp dir: "), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Available space on file system containing temp dir: "), std::string::npos) << ok.out;

  const Outcome disk = vennel("check", "TORVANE_MEMORY_LIMIT_GB=0 TORVANE_DISK_LIMIT_GB=1000000000");
  EXPECT_EQ(disk.status, 1);
  EXPECT_NE(disk.err.find("RuntimeError: Not enough disk space: Need at least 953.7PB, but detected "),
            std::string::npos)
      << disk.err;

  const Outcome memory = vennel("check", "TORVANE_MEMORY_LIMIT_GB=1000000000");
  EXPECT_EQ(memory.status, 1);
  EXPECT_NE(memory.err.find("RuntimeError: Not enough system memory: Need at least 953.7PB, but detected "),
            std::string::npos)
      << memory.err;
  EXPECT_EQ(memory.out.find("Size of file system"), std::string::npos) << "memory is checked first";
}

// What `vennel import` reads and what it writes over: a pipe is read, a
// device never, a named pipe without a writer is no reason to wait for ever,
// binary data are not taken for text, and `-o` writes frame files only and
// never over something that is not a regular file. Every run is bounded by
// `timeout`, whose status 124 would show a wait.
TEST(Cli, ImportOfPipesDevicesAndOutputs) {
  const std::string csv = "'" VENNEL_TEST_DATA_DIR "/storage/small.csv'";
  const struct {
    std::string script;
    int status;
    std::string in_out, in_err;
  } cases[] = {
      {"cat " + csv + " | timeout 60 $V import /dev/stdin", 0, "shape: (3, 3)", ""},
      {"timeout 60 $V import /dev/zero", 1, "", "'/dev/zero' is a character device, not a data file"},
      {"mkfifo fifo.csv && timeout 60 $V import fifo.csv", 1, "", "Empty input: fifo.csv holds no data"},
      {"cp /bin/ls ls.dat && timeout 60 $V import ls.dat", 1, "", "are not text: it holds a NUL byte"},
      {"timeout 60 $V import " + csv + " -o x.csv; s=$?; test -e x.csv && echo written; exit $s", 1, "",
       "Cannot write x.csv: the output is a binary frame file, so its name must end in .jay or .bin"},
      {"mkfifo out.jay && timeout 60 $V import " + csv +
           " -o out.jay; s=$?; test -p out.jay && echo fifo; exit $s",
       1, "fifo", "Cannot write out.jay: it exists and is not a regular file"},
      {"timeout 60 $V import " + csv + " -o f.JAY >/dev/null && test -f f.JAY && echo file", 0, "file", ""},
  };
  for (const auto& c : cases) {
    const Outcome r = script(c.script);
    EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.err;
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.script << ": " << r.out;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.script << ": " << r.err;
  }
}

}  // namespace

// `vennel rundriver`: a run on a CSV searches, fits the final model, and
// leaves its status, settings, model files and summaries (the fold files are
// removed once the final pipeline is fitted); a bad target fails with the
// reason and leaves "FAILED".
TEST(Cli, RundriverRunsAnExperimentOnACsv) {
  const std::string make_csv =
      "echo a,b,y >train.csv && for i in $(seq 1 60); do echo $i,$((i % 4)),$((i % 2)) >>train.csv; done";
  const std::string run =
      " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V rundriver train.csv --classification --seed 1 "
      "--min-rows 10 --iterations 2 --individuals 2 --experiment-id e";
  const std::string d = "data/vennel_experiment_e_*";
  const Outcome ok = script(make_csv + run + " -y y && ls " + d +
                            " && grep -h 'Target column\\|Starting Iteration' " + d + "/*.log");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"status: FINISHED", "FINISHED", "config.json", "summary.json", "timing.json",
                        "fitted_model.pickle", "unfitted_pipeline.pickle", "rundriver_result.pickle",
                        "features.txt", "best_individual.pickle", "best_population.pickle",
                        "vennel_experiment_summary_e_", "vennel_experiment_logs_e_",
                        "Target column: [XXXXX] (binary, 50.000% target class)", "Starting Iteration: 0"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;

  const Outcome bad = script(make_csv + run + " -y target; echo status=$?; cat " + d + "/FAILED");
  EXPECT_NE(bad.out.find("status=1"), std::string::npos) << bad.out;
  EXPECT_NE(bad.err.find("InvalidDataError: Target column <<<'target'>>> is not found in training data."),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.out.find("Traceback (most recent call last):"), std::string::npos) << bad.out;
}

// `vennel experiment`: a text two-class target with knobs left to the data,
// a held-out test set with the target: the search's iterations on the
// console, the test score, and predictions in CSV with the target's labels.
TEST(Cli, ExperimentTrainsScoresAndPredictsATextTarget) {
  const std::string make_csv =
      "echo a,b,c,y >train.csv && for i in $(seq 1 300); do "
      "echo $i,$((i % 7)),k$((i % 3)),$([ $((i % 5)) -lt 2 ] && echo no || echo yes) >>train.csv; done && "
      "head -n 1 train.csv >test.csv && tail -n 60 train.csv >>test.csv";
  const Outcome ok = script(make_csv +
                            " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
                            "train.csv --test test.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 "
                            "--experiment-id cli && head -n 1 data/vennel_experiment_cli/test_preds.csv && ls "
                            "data/vennel_experiment_cli");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"target y: classification", "iteration 0/", "test score (AUC): ",
                        "test predictions: ", "y.no,y.yes", "FINISHED", "fitted_model.pickle",
                        "unfitted_pipeline.pickle", "vennel_experiment_logs_cli.zip"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
}

// `vennel experiment` on a numeric target: a regression through the final
// model, its cross-validated score on the console.
TEST(Cli, ExperimentRunsARegression) {
  const std::string make_csv =
      "echo a,b,y >train.csv && for i in $(seq 1 300); do echo $i,$((i % 7)),$((3 * (i % 11) + i % 7)).5 "
      ">>train.csv; done";
  const Outcome ok = script(make_csv +
                            " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
                            "train.csv -y y --regression --seed 1 --accuracy 1 --time 1 --interpretability 8 "
                            "--experiment-id reg && ls data/vennel_experiment_reg");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"target y: regression", "validation score (RMSE", "FINISHED", "fitted_model.pickle"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
  EXPECT_EQ(ok.out.find("test predictions:"), std::string::npos) << ok.out;
}
