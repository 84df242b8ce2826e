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
#include <vector>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::fresh_dir;
using vennel::cli_test::Outcome;
using vennel::cli_test::run_in;
using vennel::cli_test::script;
using vennel::cli_test::slurp;

// A script line writing train.csv: `rows` rows of a, b, c and a text target
// y ("no" for two in five rows).
std::string labelled_csv(int rows) {
  return "echo a,b,c,y >train.csv && for i in $(seq 1 " + std::to_string(rows) +
         "); do echo $i,$((i % 7)),k$((i % 3)),$([ $((i % 5)) -lt 2 ] && echo no || echo yes) >>train.csv; done";
}

Outcome run_vennel(const std::string& args, const std::string& env = "") {
  return run_in(fresh_dir(""), env + " '" VENNEL_BINARY_DIR "/vennel' " + args);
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
      {"experiment --train t.csv -y y --accuracy 11", "--accuracy: Value 11 not in range 0 to 10"},
      {"config --bogus", "--bogus"},
      {"no-such-command", "no-such-command"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_vennel(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// A mistyped name is the fault named, with the nearest name there is, not
// what the slip left missing.
TEST(Cli, AMistypedNameIsNamedWithItsNearMatch) {
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"experiment --trian x.csv", "Unknown option --trian for vennel experiment; did you mean --train?\n"},
      {"experiment --train x.csv --taregt=y",
       "Unknown option --taregt=y for vennel experiment; did you mean --target?\n"},
      {"experiment --zzzzzz x.csv", "Unknown option --zzzzzz for vennel experiment\n"},
      {"experiment x.csv", "Unexpected argument x.csv for vennel experiment\n"},
      {"experimnet --train x.csv", "Unknown command experimnet for vennel; did you mean experiment?\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_vennel(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.err, c.err + "Run with --help for more information.\n") << c.args;
  }
}

// The help lists the commands by task, the experiment first.
TEST(Cli, HelpGroupsTheCommandsByTask) {
  const Outcome r = run_vennel("--help");
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t at = 0;
  for (const char* line : {"\nExperiments:\n  experiment ", "\n  rundriver ", "\nScoring:\n  build-vexo ",
                           "\nInterpretation:\n  lumex ", "\nData:\n  import ",
                           "\nSettings and host:\n  config ", "\nCluster and developer tools:\n  node "}) {
    const std::size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << ":\n" << r.out;
    at = found;
  }
  EXPECT_EQ(r.out.find("Subcommands:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n  worker "), std::string::npos) << r.out;
}

// The aggregation's record of the data it read (a line a column, with the
// user's values) goes to the dataset's log, not to the console.
// The aggregation of a frame file prints the result's two frames and none
// of the data; a data file that is no frame file is refused.
TEST(Cli, AggregatePrintsTheTwoFramesAndNoData) {
  const Outcome r = script(
      "export TORVANE_DATA_DIRECTORY=$PWD/data TORVANE_DISK_LIMIT_GB=0 && echo a,b,t >d.csv && "
      "for i in $(seq 1 50); do echo $i,$((i % 3)),zebra$((i % 2)) >>d.csv; done && "
      "$V import d.csv -o d.bin >/dev/null && "
      "$V aggregate --dataset-key ag --file d.bin; echo status=$?; "
      "$V aggregate --dataset-key ag2 --file d.csv; echo csv=$?");
  EXPECT_NE(r.out.find("/data/ag/dataset/aggregated\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("/data/ag/dataset/mapping\nstatus=0\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("csv=1"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("is not a framekit binary frame file"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("zebra"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find(" DATA "), std::string::npos) << r.out;
}

TEST(Cli, CheckReportsMemoryAndDiskWithTheirMessages) {
  const Outcome ok = run_vennel("check", "TORVANE_MEMORY_LIMIT_GB=0 TORVANE_DISK_LIMIT_GB=0");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("Size of file system containing temp dir: "), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Available space on file system containing temp dir: "), std::string::npos) << ok.out;

  const Outcome disk = run_vennel(
      "check", "TORVANE_MEMORY_LIMIT_GB=0 TORVANE_DISK_LIMIT_GB=1000000000 TORVANE_DATA_DIRECTORY=.");
  EXPECT_EQ(disk.status, 1);
  EXPECT_NE(disk.err.find("RuntimeError: Not enough disk space: Need at least 953.7PB, but detected "),
            std::string::npos)
      << disk.err;
  // A data directory not made yet ("./tmp" here) cannot be measured: 0B of
  // 0B, which passes whatever the limit.
  const Outcome unmade = run_vennel("check", "TORVANE_MEMORY_LIMIT_GB=0 TORVANE_DISK_LIMIT_GB=1000000000");
  EXPECT_EQ(unmade.status, 0) << unmade.err;
  EXPECT_NE(unmade.out.find("Available space on file system containing temp dir: 0B"), std::string::npos)
      << unmade.out;

  const Outcome memory = run_vennel("check", "TORVANE_MEMORY_LIMIT_GB=1000000000");
  EXPECT_EQ(memory.status, 1);
  EXPECT_NE(memory.err.find("RuntimeError: Not enough system memory: Need at least 953.7PB, but detected "),
            std::string::npos)
      << memory.err;
  EXPECT_EQ(memory.out.find("Size of file system"), std::string::npos) << "memory is checked first";
}

// A setting's value is listed and reported in its whole text form, however
// long; only the refusal of a value that does not convert names it cut.
TEST(Cli, LongSettingValuesAreShownWholeAndRefusedCut) {
  const std::string x1000(1000, 'x');
  const Outcome bad = script("TORVANE_LOG_LEVEL=$(head -c 100000 /dev/zero | tr '\\0' x) $V config");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("TORVANE_LOG_LEVEL='" + x1000 + "...' is invalid"), std::string::npos)
      << bad.err.substr(0, 3000);

  const Outcome big = script(
      "{ printf 'pretrained_embeddings_file_path = \"'; head -c 2000000 /dev/zero | tr '\\0' x; printf '\"\\n'; } "
      ">user.toml && TORVANE_CONFIG_FILE=$PWD/user.toml $V config");
  EXPECT_EQ(big.status, 0) << big.err.substr(0, 3000);
  EXPECT_NE(big.out.find("pretrained_embeddings_file_path"), std::string::npos) << big.out.substr(0, 3000);
  EXPECT_NE((big.out + big.err).find(std::string(2000000, 'x')), std::string::npos);
  EXPECT_EQ((big.out + big.err).find(x1000 + "..."), std::string::npos);
}

// What `vennel import` reads, prints and writes over: a pipe is read, a
// device never, a named pipe without a writer is no reason to wait for ever,
// binary data are not taken for text, column names are printed escaped and
// cut, and `-o` writes frame files only and never over something that is not
// a regular file. Every run is bounded by
// `timeout`, whose status 124 would show a wait.
TEST(Cli, ImportOfPipesDevicesAndOutputs) {
  const std::string csv = "'" VENNEL_TEST_DATA_DIR "/storage/small.csv'";
  const std::string x100(100, 'x');
  const struct {
    std::string script;
    int status;
    std::string in_out = "", in_err = "";
  } cases[] = {
      {.script = "cat " + csv + " | timeout 60 $V import /dev/stdin", .status = 0, .in_out = "shape: (3, 3)"},
      {.script = "timeout 60 $V import /dev/zero",
       .status = 1,
       .in_err = "'/dev/zero' is a character device, not a data file"},
      {.script = "mkfifo fifo.csv && timeout 60 $V import fifo.csv",
       .status = 1,
       .in_err = "Empty input: fifo.csv holds no data"},
      {.script = "cp /bin/ls ls.dat && timeout 60 $V import ls.dat",
       .status = 1,
       .in_err = "are not text: it holds a NUL byte"},
      {.script = "ln -s loop loop && timeout 60 $V import loop || exit 1",
       .status = 1,
       .in_err = "[Errno 40] Too many levels of symbolic links: 'loop'"},
      // Names reach the terminal escaped and cut, as the load summary shows
      // them.
      {.script = "printf '\\033]0;PWNED\\007a,b\\n1,2\\n' >e.csv && timeout 60 $V import e.csv",
       .status = 0,
       .in_out = "\\x1b]0;PWNED\\x07a  int "},
      {.script = "(head -c 300000 /dev/zero | tr '\\0' x; printf ',b\\n1,2\\n') >long.csv && "
                 "timeout 60 $V import long.csv | grep -v ' DATA '",
       .status = 0,
       .in_out = "\n" + x100 + "...  int "},
      // A frame file's column is checked when first used: a damaged one is
      // an OSError like any other damaged input.
      {.script = "printf 'n\\n1\\n2\\n' >d.csv && timeout 60 $V import d.csv -o d.jay >/dev/null && "
                 "printf '\\011' | dd of=d.jay bs=1 seek=64 conv=notrunc 2>/dev/null && timeout 60 $V import d.jay",
       .status = 1,
       .in_err = "OSError: Frame file \"d.jay\" is corrupt: the data of column `n`"},
      {.script = "timeout 60 $V import " + csv + " -o x.csv; s=$?; test -e x.csv && echo written; exit $s",
       .status = 1,
       .in_err = "Cannot write x.csv: the output is a binary frame file, so its name must end in .jay or .bin"},
      {.script = "timeout 60 $V import " + csv + " -o ''",
       .status = 1,
       .in_err = "ValueError: Cannot write an output without a name"},
      // A FIFO is written in place, the frame file streamed to its reader;
      // a link is followed and stays a link.
      {.script = "mkfifo out.jay && { timeout 60 cat out.jay >got.bin & } && timeout 60 $V import " + csv +
                 " -o out.jay >/dev/null && wait && test -p out.jay && timeout 60 $V import got.bin",
       .status = 0,
       .in_out = "shape: (3, 3)"},
      {.script = "echo old >real.jay && ln -s real.jay link.jay && timeout 60 $V import " + csv +
                 " -o link.jay >/dev/null && test -L link.jay && timeout 60 $V import real.jay",
       .status = 0,
       .in_out = "shape: (3, 3)"},
      {.script = "timeout 60 $V import " + csv + " -o f.JAY >/dev/null && test -f f.JAY && echo file",
       .status = 0,
       .in_out = "file"},
  };
  for (const auto& c : cases) {
    const Outcome r = script(c.script);
    EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.err;
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.script << ": " << r.out;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.script << ": " << r.err;
  }
  // The listing is the summary: no reader's log line a column (a million of
  // them for a wide file) besides it.
  const Outcome listed = script("timeout 60 $V import " + csv);
  EXPECT_EQ(listed.out.find(" DATA "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("shape: (3, 3)"), std::string::npos) << listed.out;
}

// Thread counts follow the CPUs the program may run on: pinned to one CPU
// (as `taskset -c N` does) framekit runs one thread, and a max_cores far
// beyond the host is lowered to its CPUs with one warning, instead of
// starting threads until the system refuses.
TEST(Cli, ThreadCountsFollowTheCpusTheProgramMayRunOn) {
  const std::string csv = "'" VENNEL_TEST_DATA_DIR "/storage/small.csv'";
  const std::string first_cpu = "$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')";
  const Outcome pinned = script("timeout 60 taskset -c " + first_cpu + " $V import " + csv);
  EXPECT_EQ(pinned.status, 0) << pinned.err;
  EXPECT_NE(pinned.out.find("Framekit dt.options.nthreads = 1'"), std::string::npos) << pinned.out;

  const Outcome huge = script("TORVANE_MAX_CORES=9223372036854775807 timeout 60 $V import " + csv);
  EXPECT_EQ(huge.status, 0) << huge.err;
  EXPECT_NE(huge.out.find("shape: (3, 3)"), std::string::npos) << huge.out;
  const std::string warning = "max_cores = 9223372036854775807 asks for more threads than the ";
  const auto first = huge.out.find(warning);
  ASSERT_NE(first, std::string::npos) << huge.out;
  EXPECT_EQ(huge.out.find(warning, first + 1), std::string::npos) << "one warning:\n" << huge.out;
}

}  // namespace

// `vennel rundriver`: a run on a CSV searches, fits the final model, and
// leaves its status, settings, model files and summaries (the fold files are
// removed once the final pipeline is fitted), with arguments its report can
// read; a bad target fails with the reason and leaves "FAILED".
TEST(Cli, RundriverRunsAnExperimentOnACsv) {
  const std::string make_csv =
      "echo a,b,y >train.csv && for i in $(seq 1 60); do echo $i,$((i % 4)),$((i % 2)) >>train.csv; done";
  const std::string run =
      " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V rundriver train.csv --classification --seed 1 "
      "--min-rows 10 --iterations 2 --individuals 2 --experiment-id e";
  const std::string d = "data/vennel_experiment_e_*";
  const Outcome ok = script(make_csv + run + " -y y && ls " + d +
                            " && grep -h 'Target column\\|Starting Iteration' " + d + ".log" +
                            " && grep -o '\"fold_reps\": [0-9a-zA-Z]*' " + d + "/args_do_rundriver.json" +
                            " && TORVANE_DATA_DIRECTORY=$PWD/data $V report " + d + "/ --output md");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"status: FINISHED", "FINISHED", "config.json", "summary.json", "timing.json",
                        "fitted_model.pickle", "unfitted_pipeline.pickle", "rundriver_result.pickle",
                        "features.txt", "best_individual.pickle", "best_population.pickle",
                        "vennel_experiment_summary_e_", "vennel_experiment_logs_e_",
                        "Target column: [XXXXX] (binary, 50.000% target class)", "Starting Iteration: 0",
                        "\"fold_reps\": 1", "/report.zip"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;

  const Outcome bad = script(make_csv + run + " -y target; echo status=$?; cat " + d + "/FAILED");
  EXPECT_NE(bad.out.find("status=1"), std::string::npos) << bad.out;
  // The console shows the user's own data without the log's marks; the
  // status file keeps them.
  EXPECT_NE(bad.err.find("InvalidDataError: Target column 'target' is not found in training data."),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.out.find("Target column <<<'target'>>> is not found in training data."), std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("Traceback (most recent call last):"), std::string::npos) << bad.out;
}

// `vennel experiment`: a text two-class target with knobs left to the data,
// a held-out test set with the target: the search's iterations on the
// console, the test score, and predictions in CSV with the target's labels.
TEST(Cli, ExperimentTrainsScoresAndPredictsATextTarget) {
  const std::string make_csv =
      labelled_csv(300) + " && "
      "head -n 1 train.csv >test.csv && tail -n 60 train.csv >>test.csv";
  const Outcome ok = script(make_csv +
                            " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
                            "train.csv --test test.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 "
                            "--experiment-id cli && head -n 1 data/vennel_experiment_cli/test_preds.csv && ls "
                            "data/vennel_experiment_cli");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"target y: classification", "iteration 0/", "test score (AUC): ",
                        "validation score (AUC, best individual, internal validation): ",
                        "test predictions: ", "y.no,y.yes", "FINISHED", "fitted_model.pickle",
                        "unfitted_pipeline.pickle", "vennel_experiment_logs_cli.zip"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
  // The progress after the final model's fit is the final model's, not one more iteration.
  const std::size_t fit = ok.out.find("Fitting final model...");
  ASSERT_NE(fit, std::string::npos) << ok.out;
  EXPECT_EQ(ok.out.find("] iteration ", fit), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("] final model  score ", fit), std::string::npos) << ok.out;
}

// `vennel experiment --fold-column`: the column's groups make the search's
// folds and, with a stacked final model, the final ensemble's folds too.
TEST(Cli, ExperimentFoldColumnReachesTheStackedEnsemble) {
  const Outcome ok = script(labelled_csv(300) +
                            " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
                            "train.csv -y y --fold-column b --seed 1 --accuracy 1 --time 1 --interpretability 8 "
                            "--config-overrides 'fixed_ensemble_level = 1' --experiment-id fc");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"Checking fold column...", "ensemble base learners", "Training ensemble meta learner...",
                        "validation score (AUC, out of fold in the final ensemble): "})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
}

// `vennel experiment` refuses inputs that cannot make an experiment before it
// makes anything (one clear line each), fits a final model with the time
// knob at 0, and refuses to overwrite a finished experiment.
TEST(Cli, ExperimentRefusesBadInputsAndRepeatedIdsAndFitsAtTimeZero) {
  const std::string make_csv =
      "echo a,b,y >train.csv && for i in $(seq 1 120); do echo $i,$((i % 7)),$((i % 2)) >>train.csv; done && "
      "mkdir adir && mkfifo pipe.csv && export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data";
  const std::string knobs = " -y y --classification --seed 1 --accuracy 1 --interpretability 8";
  const Outcome r = script(
      make_csv + " && $V experiment --train adir" + knobs + " --experiment-id d; echo status=$?; " +
      "$V experiment --train pipe.csv" + knobs + " --experiment-id p; echo status=$?; " +
      "$V experiment --train train.csv" + knobs + " --experiment-id '../evil'; echo status=$?; " +
      "echo dirs=$(ls -d data/vennel_experiment_* 2>/dev/null | wc -l) evil=$(ls -d evil data/evil 2>/dev/null | wc -l); " +
      "$V experiment --train train.csv" + knobs + " --time 0 --experiment-id z; echo status=$?; " +
      "ls data/vennel_experiment_z; $V experiment --train train.csv" + knobs +
      " --time 0 --experiment-id z; echo again=$?; ls data/vennel_experiment_z | wc -l");
  for (const char* f : {"dirs=0 evil=0", "status=0", "fitted_model.pickle", "FINISHED", "again=1"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out << r.err;
  size_t refused = 0;
  for (size_t at = r.out.find("status=1"); at != std::string::npos; at = r.out.find("status=1", at + 1))
    ++refused;
  EXPECT_EQ(refused, 3u) << r.out;
  for (const char* f : {"The training data 'adir' is a directory, not a data file",
                        "The training data 'pipe.csv' is a pipe", "Invalid experiment id '../evil'",
                        "Experiment z has already finished in "})
    EXPECT_NE(r.err.find(f), std::string::npos) << f << "\n" << r.err;
  EXPECT_EQ(r.err.find("****"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Final pipeline is not available"), std::string::npos) << r.out;
}

// The mistakes a newcomer makes first, each told what to do beside the
// engine's own message: a target named in the wrong case (its closest
// column named), a whole-number target of single-row values taken as
// classes, every one too small to validate (--regression suggested),
// --config-overrides keys that are no settings or may not be changed (on
// the console, not only in the log), and
// a fitted model cut short (the last attempt's reason beside "could not
// open ... after 10 trials", for each command that reads it).
TEST(Cli, CommonMistakesAreToldWhatToDo) {
  const std::string env = "export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data && ";
  const std::string knobs = " --seed 1 --accuracy 1 --time 0 --interpretability 8";
  const Outcome r = script(
      labelled_csv(120) +
          " && echo a,n >counts.csv && for i in $(seq 1 100); do echo $((i % 7)),$i >>counts.csv; done && " +
          env + "$V experiment --train train.csv -y Y" + knobs + "; echo case=$?; " +
          "$V experiment --train counts.csv -y n" + knobs + " --experiment-id counts; echo classes=$?; " +
          "$V experiment --train train.csv -y y" + knobs +
          " --experiment-id m --config-overrides \"$(printf 'max_corse = 2\ndata_directory = \"x\"')\" >run.txt 2>&1;"
          " echo run=$?; grep '^warning: ' run.txt; M=data/vennel_experiment_m/fitted_model.pickle &&"
          " cp $M whole && head -c 2000 whole >$M && $V build-vexo --model $M; echo cut=$?;"
          " $V lumex --id cut --train train.csv --model $M --target y; echo lumex_cut=$?;"
          " $V build-scoring-pipeline --model $M >package.txt 2>&1; echo package_cut=$?; sed 's/^/package: /' package.txt",
      "mistakes");
  for (const char* f :
       {"case=1", "classes=1", "run=0", "cut=1", "lumex_cut=1", "package_cut=1", "package: ValueError: /",
        "fitted_model.pickle is there but cannot be read (EOFError"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out << r.err;
  for (const char* f :
       {"warning: Ignoring override of max_corse: not a setting of this engine (a typo?)",
        "warning: Refusing to override protected setting data_directory from experiment settings"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out;
  for (const char* f : {"Target column 'Y' is not found in training data. Closest columns: ['y']",
                        "this classification problem", "run again with --regression", "could not open ",
                        " is there but cannot be read (EOFError"})
    EXPECT_NE(r.err.find(f), std::string::npos) << f << "\n" << r.err;
  // Each command that reads the cut model says why it cannot.
  const std::string cut_reason = " is there but cannot be read (EOFError";
  EXPECT_NE(r.err.find(cut_reason, r.err.find(cut_reason) + 1), std::string::npos) << r.err;
  // The package build says what failed and why, without a worker's
  // retries and traceback.
  for (const char* noise : {"PDEBUG", "WARNING", "Traceback", " 0# "})
    EXPECT_EQ(r.out.find(noise), std::string::npos) << noise << "\n" << r.out;
  // A refusal is told once, in the user's own words; the stand-ins of the
  // masked copy stay in the files kept for others.
  const std::string single =
      "experiment failed: Not enough data to perform proper validation for this classification problem.";
  EXPECT_NE(r.err.find(single), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(single, r.err.find(single) + 1), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("this classification problem"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("<anonymized>"), std::string::npos) << r.out << r.err;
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

// The progress count never steps back, also where the search begins after a
// regression's tuning: the model tuning's batches count the target-transform
// tuning's best, which they do not train again and the search's tally leaves
// out (22 then 21 of 29 models, here). The report's sections of the run are
// strict JSON: the search's ROC areas of a regression are missing values,
// written as null.
TEST(Cli, ProgressCountsNeverGoBack) {
  const Outcome r = script(
      "echo a,b,y >train.csv && for i in $(seq 1 300); do echo $i,$((i % 7)),$((3 * (i % 11) + i % 7)).5 "
      ">>train.csv; done && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
      "train.csv -y y --regression --seed 1 --accuracy 5 --time 1 --interpretability 7 --experiment-id cnt "
      ">/dev/null && grep -o 'Scored [0-9]*/' data/vennel_experiment_cnt/experiment_progress_trace.jsonl"
      " && TORVANE_DATA_DIRECTORY=$PWD/data $V report data/vennel_experiment_cnt --dump-sections sections.json"
      " >/dev/null && echo nan_in_sections=$(grep -c NaN sections.json)");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nan_in_sections=0\n"), std::string::npos) << r.out;
  std::istringstream lines(r.out);
  std::vector<int> counts;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Scored ")) counts.push_back(std::stoi(line.substr(7)));
  // The target-transform and model tuning's batches, the search, the final model.
  ASSERT_GT(counts.size(), 20u) << r.out;
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]) << "report " << i << "\n" << r.out;
}

// A separate validation set: the search and the final model both score on
// it, so its frame file outlives the clean-up before the final fit.
TEST(Cli, ExperimentWithValidationDataFitsTheFinalModel) {
  const std::string make_csv =
      "echo a,b,y >all.csv && for i in $(seq 1 400); do echo $i,$((i % 7)),$((3 * (i % 11) + i % 7)).5 "
      ">>all.csv; done && head -n 301 all.csv >train.csv && head -n 1 all.csv >valid.csv && "
      "tail -n 100 all.csv >>valid.csv";
  const Outcome ok = script(make_csv +
                            " && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
                            "train.csv --valid valid.csv -y y --regression --seed 1 --accuracy 1 --time 1 "
                            "--interpretability 8 --experiment-id val && ls data/vennel_experiment_val");
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const char* f : {"validation score (RMSE", "FINISHED", "fitted_model.pickle"})
    EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
}

// Workers that die under their fits: in every fold fit of the search (a
// crash injected before each fit), each fit runs once more on a fresh
// worker, told it follows a failure (on the CPU, without a new draw of the
// fault); in the final model's fits at random, each try draws afresh, as a
// real crash comes again only by chance, so a fit that crashed once does
// not crash until the retries run out. Either way the experiment ends with
// its score.
TEST(Cli, ExperimentSurvivesWorkerDeathsInItsFits) {
  const std::string make_csv =
      labelled_csv(300);
  const struct {
    const char* name;
    const char* settings;
    const char* knobs;
  } cases[] = {
      {"every fit of the search", "TORVANE_PROB_SEGFAULT_EVOLVE_MODEL=1", "--accuracy 1 --time 1"},
      // Three fold fits in the final model; more retries than the default,
      // so that four crashes in a row, likely enough at this rate, are not
      // what the test is about.
      {"fits of the final model at random",
       "TORVANE_PROB_SEGFAULT_FINAL_MODEL=0.8 TORVANE_REDUCE_COUNT_MAX=40", "--accuracy 5 --time 1"},
      // The library fits' own switches, in every booster fit of a worker
      // (search and final model): a retry draws afresh there too, so the
      // retries never run out at this rate.
      {"library fits at random",
       "TORVANE_PROB_SEGFAULT_XGBOOST=0.5 TORVANE_PROB_SEGFAULT_LIGHTGBM=0.5 TORVANE_REDUCE_COUNT_MAX=40",
       "--accuracy 5 --time 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome ok =
        script(make_csv + " && " + c.settings +
               " TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
               "train.csv -y y --seed 1 " +
               c.knobs + " --interpretability 6 --experiment-id crash && ls data/vennel_experiment_crash");
    EXPECT_EQ(ok.status, 0) << ok.err << ok.out;
    // The warning carries what the worker left: its crash report.
    EXPECT_NE(ok.out.find("(on_fatal_signal+"), std::string::npos) << ok.out;
    for (const char* f : {"validation score (AUC", "FINISHED",
                          "Caught broken pool during SUBPROCESS_FAIL_PROTECTION, adding to reduce_count 1"})
      EXPECT_NE(ok.out.find(f), std::string::npos) << f << "\n" << ok.out;
    EXPECT_EQ(ok.out.find("Subprocess failed"), std::string::npos) << ok.out;
  }
}

// A driver that dies at once (the library fit's crash switch fires in the
// driver's own shift check of the test data): the program ends by SIGSEGV,
// and its watcher turns "STARTED" into "FAILED", saying the process ended
// abruptly.
TEST(Cli, ADriverThatDiesLeavesFailedNotStarted) {
  const std::string d = "data/vennel_experiment_died";
  const Outcome r = script(
      labelled_csv(300) +
      " && head -n 1 train.csv >test.csv && tail -n 60 train.csv >>test.csv && ulimit -c 0 && "
      "TORVANE_PROB_SEGFAULT_XGBOOST=1 TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment "
      "--train train.csv --test test.csv -y y --seed 1 --accuracy 5 --time 1 --interpretability 8 "
      "--experiment-id died; echo status=$?; for i in $(seq 1 200); do [ -e " +
      d + "/FAILED ] && break; sleep 0.05; done; ls " + d + "; echo ---; cat " + d + "/FAILED");
  const std::string listing = r.out.substr(0, r.out.find("---"));
  EXPECT_NE(listing.find("FAILED"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(listing.find("STARTED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RuntimeError: The experiment's process ended abruptly"), std::string::npos) << r.out;
  // The process's own end is kept: the shell sees the signal.
  EXPECT_NE(r.out.find("status=139"), std::string::npos) << r.out;
}

// A driver killed while its disk is full: its watcher has no room for a new
// "FAILED", renames "STARTED" instead and says on the console that the
// reason is missing.
TEST(Cli, ADriverKilledOnAFullDiskLeavesFailedNotStarted) {
  const std::string d = "small/vennel_experiment_fullkill";
  const Outcome r = script(
      "mkdir small && { mount -t tmpfs -o size=2m tmpfs small || { echo nomount; exit 0; }; } && " +
      labelled_csv(3000) +
      " && { TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/small $V experiment --train train.csv -y y "
      "--seed 1 --accuracy 6 --time 6 --interpretability 5 --experiment-id fullkill >run.txt 2>run_err.txt & } ; "
      "pid=$!; for i in $(seq 1 1200); do [ -e " +
      d +
      "/STARTED ] && break; sleep 0.05; done; "
      "kill -STOP $pid; dd if=/dev/zero of=small/fill bs=4k 2>/dev/null; "
      // The run's workers go on after the stop and free their files as they
      // end: a filler takes back what they free while the watcher reacts.
      "( n=0; while [ ! -e stop_fill ]; do n=$((n+1)); dd if=/dev/zero of=small/fill$n bs=512 2>/dev/null; "
      "done ) & filler=$!; kill -KILL $pid; wait $pid; "
      "for i in $(seq 1 200); do grep -q 'experiment failed' run_err.txt && break; sleep 0.05; done; "
      "touch stop_fill; wait $filler; ls " +
      d + "; echo ---; grep 'experiment failed' run_err.txt; umount -l small");
  if (r.out.find("nomount") != std::string::npos) GTEST_SKIP() << "cannot mount a small file system";
  const std::string listing = r.out.substr(0, r.out.find("---"));
  EXPECT_NE(listing.find("FAILED"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(listing.find("STARTED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("experiment failed: its process ended abruptly; \"FAILED\" written in "),
            std::string::npos)
      << r.out;
  // Mostly there is no room left and the reason is missing; where a worker
  // freed a block in the instant the watcher wrote, the whole FAILED went in.
  const bool without_reason = r.out.find(" without its reason (no room on the disk)") != std::string::npos;
  const bool with_reason = r.out.find("\"FAILED\" written in ") != std::string::npos &&
                           r.out.find("without its reason") == std::string::npos;
  EXPECT_TRUE(without_reason || with_reason) << r.out;
}

// A target name holding escape sequences (a title change, a bell) reaches
// neither the console nor the log as such: the console shows it as `vennel
// import` does, and the log writes control characters as escapes.
TEST(Cli, ExperimentShowsAnEscapedTargetName) {
  const Outcome r = script(
      "printf 'a,b,\\033]0;PWNED\\007y\\n' >train.csv && for i in $(seq 1 200); do "
      "echo $i,$((i % 7)),$([ $((i % 5)) -lt 2 ] && echo no || echo yes) >>train.csv; done && "
      "TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train train.csv "
      "-y \"$(printf '\\033]0;PWNED\\007y')\" --seed 1 --accuracy 1 --time 1 --interpretability 8 "
      "--experiment-id esc; echo status=$?; "
      "echo raw_log=$(cat data/*.log | tr -cd '\\033\\007' | wc -c); "
      "echo escaped_log=$(grep -c 'x1b]0;PWNED' data/vennel_experiment_esc.log)");
  EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out << r.err;
  for (const char* f : {"target \\x1b]0;PWNED\\x07y: classification", "Target column: \\x1b_0;PWNED\\x07y (",
                        "raw_log=0"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out;
  EXPECT_EQ(r.out.find("escaped_log=0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\007'), std::string::npos) << r.out;
}

// Two runs of one experiment id at once: the second is refused at once,
// naming the running one, and leaves its directory alone; the first ends as
// it would have alone. The first runs until the test asks it to stop (a
// "STOP" file), and both are bounded by `timeout`.
TEST(Cli, ASecondRunOfARunningExperimentIsRefused) {
  const std::string make_csv =
      labelled_csv(3000);
  const std::string d = "data/vennel_experiment_twinrun";
  const Outcome r = script(
      make_csv +
      " && export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data && run='timeout 120 '$V' experiment "
      "--train train.csv -y y --seed 1 --accuracy 5 --time 10 --interpretability 6 --experiment-id twinrun' && "
      "{ $run >first.txt 2>&1 & } ; pid=$!; for i in $(seq 1 1200); do [ -e " +
      d + "/STARTED ] && break; sleep 0.05; done; $run >second.txt 2>&1; echo second=$?; touch " + d +
      "/STOP; wait $pid; echo first=$?; ls " + d + "; echo ---; cat second.txt; tail -n 2 first.txt");
  const std::string listing = r.out.substr(0, r.out.find("---"));
  for (const char* f : {"second=1", "first=0", "FINISHED"})
    EXPECT_NE(listing.find(f), std::string::npos) << f << "\n" << r.out;
  for (const char* f : {"STARTED", "FAILED"})
    EXPECT_EQ(listing.find(f), std::string::npos) << f << "\n" << r.out;
  const std::string after = r.out.substr(listing.size());
  EXPECT_NE(after.find("FileExistsError: Experiment twinrun is running in "), std::string::npos) << r.out;
  EXPECT_NE(after.find("validation score (AUC"), std::string::npos) << r.out;
}

// A signal in the middle of a search (SIGTERM, a hang-up, a console pipe
// whose reader went away): the run is no failure, so "STARTED" stays (the
// run watch leaves it: the run ended as it meant to), the console names the
// signal, no temporaries stay, and the program ends by the signal.
TEST(Cli, TerminatedExperimentKeepsStartedAndCleansUp) {
  const std::string make_csv =
      labelled_csv(3000);
  const std::string d = "data/vennel_experiment_sig";
  const std::string run =
      "TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train "
      "train.csv -y y --seed 1 --accuracy 6 --time 6 --interpretability 5 --experiment-id sig";
  const std::string in_search =
      "for i in $(seq 1 1200); do ls " + d + "/*.tmp.pickle >/dev/null 2>&1 && break; sleep 0.05; done";
  // A watcher that took the run for a dead one would write "FAILED" at once.
  const std::string report = "; sleep 1; ls " + d + "; echo ---; cat run.txt; echo; echo tmp=$(find " + d +
                             " -name '*.tmp.*' | wc -l)";
  const struct {
    const char* signal;
    std::string script;
    const char* status;
  } cases[] = {
      {"SIGTERM",
       "{ " + run + " >run.txt 2>&1 & } ; pid=$!; " + in_search +
           "; kill -TERM $pid; wait $pid; echo status=$?",
       "status=143"},
      {"SIGHUP",
       "{ " + run + " >run.txt 2>&1 & } ; pid=$!; " + in_search +
           "; kill -HUP $pid; wait $pid; echo status=$?",
       "status=129"},
      // The console's reader stops once the search runs: the next line
      // written breaks the pipe.
      {"SIGPIPE",
       "{ " + run + " 2>run.txt; echo status=$? >status.txt; } | { " + in_search + "; }; cat status.txt",
       "status=141"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    const Outcome r = script(make_csv + " && " + c.script + report);
    EXPECT_NE(r.out.find(c.status), std::string::npos) << r.out;
    const std::string listing = r.out.substr(0, r.out.find("---"));
    const std::string console = r.out.substr(listing.size());
    EXPECT_NE(console.find(std::string("Interrupted by ") + c.signal), std::string::npos) << r.out;
    EXPECT_EQ(console.find("ended abruptly"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tmp=0"), std::string::npos) << r.out;
    EXPECT_NE(listing.find("STARTED"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("FAILED"), std::string::npos) << listing;
  }
}

// A disk that fills during the run: the run fails with its first failed
// write, the log says once that it lost records, no temporary and no empty
// stack file stays, and "FAILED" holds the traceback and the advice.
TEST(Cli, ExperimentOnAFullDiskFailsWithItsFirstFailure) {
  const Outcome r = script(
      "mkdir small && { mount -t tmpfs -o size=1m tmpfs small || { echo nomount; exit 0; }; } && "
      "TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/small $V experiment --train "
      "'" VENNEL_SOURCE_DIR
      "/examples/credit_data.csv' -y Status --seed 1 --accuracy 1 --time 1 "
      "--interpretability 6 --experiment-id full >run.txt 2>run_err.txt; echo status=$?; "
      "echo logging_errors=$(grep -c -- '--- Logging error ---' run_err.txt); "
      "echo tmp=$(find small -name '*.tmp.*' | wc -l) empty_stacks=$(find small -name '*.stack' -size 0 | wc -l); "
      "grep 'experiment failed' run_err.txt; tail -n 1 small/vennel_experiment_full/FAILED; umount -l small");
  if (r.out.find("nomount") != std::string::npos) GTEST_SKIP() << "cannot mount a small file system";
  for (const char* f : {"status=1", "tmp=0 empty_stacks=0", "experiment failed: ", "No space left on device",
                        "The disk of the experiment directory is full"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out;
  EXPECT_EQ(r.out.find("rundriver_result.pickle"), std::string::npos) << r.out;
  const auto at = r.out.find("logging_errors=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LE(std::stoi(r.out.substr(at + 15)), 2) << r.out;
}
