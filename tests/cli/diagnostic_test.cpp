// `vennel diagnostic` on the predictions files of the diagnostics tests: the
// progress lines and the record as JSON, and a path outside the data
// directory refused by name.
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
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/value.h"

namespace {

using vennel::cli_test::Outcome;
using vennel::cli_test::run_in;
using vennel::cli_test::slurp;



// Runs `vennel diagnostic ARGS` on a data directory holding the fixtures and
// the experiment directory of the model "m1".
// `setting` goes before the program (the data directory's by default).
Outcome diagnostic(const std::string& args, const std::string& setting = "TORVANE_DATA_DIRECTORY=\"$PWD/data\"") {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_diag_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "data" / "vennel_experiment_m1");
  for (const char* f : {"binary.csv", "multiclass.csv", "regression.csv"})
    std::filesystem::copy_file(std::filesystem::path(VENNEL_TEST_DATA_DIR) / "diagnostics" / f,
                               dir / "data" / f);
  return run_in(dir, setting + " '" VENNEL_BINARY_DIR "/vennel' diagnostic " + args);
}

using vennelcore::Value;

// The JSON lines of the output (log lines aside); scores may be NaN.
std::vector<Value> json_lines(const std::string& out) {
  std::vector<Value> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '{') v.push_back(vennelcore::core::parse_py_json(line));
  return v;
}

TEST(CliDiagnostic, PrintsProgressThenTheRecord) {
  const struct {
    std::string args;
    std::size_t reports;
    std::string last_scorer;
  } cases[] = {
      {"--preds binary.csv --model-key m1 --classification --labels no yes --key k1", 11, "AUCPR"},
      {"--preds multiclass.csv --model-key m1 --classification --labels a b c --key k1", 12, "MACROAUC"},
      {"--preds regression.csv --model-key m1 --key k1", 13, "SMAPE"},
  };
  for (const auto& c : cases) {
    const Outcome r = diagnostic(c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    const auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), c.reports + 1) << c.args << "\n" << r.out;
    EXPECT_EQ(lines.front().get("key").as_string(), "k1");
    const Value& record = lines.back();
    EXPECT_EQ(record.get("key").as_string(), "k1");
    EXPECT_EQ(record.get("scores").as_sequence().back().get("scorer").as_string(), c.last_scorer) << c.args;
    EXPECT_EQ(record.get("model_key").as_string(), "m1");
    // The predictions file's values stay off the answer.
    EXPECT_EQ(r.out.find(" DATA "), std::string::npos) << c.args << "\n" << r.out;
  }
}

// One row has no spread: its scores' "std" is a missing value, written as
// null (strict JSON has no NaN token), in the record and the progress lines.
TEST(CliDiagnostic, AMissingValueIsNullInTheJson) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_diag_one_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "data" / "vennel_experiment_m1");
  std::ofstream(dir / "data" / "one.csv") << "prediction,Actual\n6.794,6.746\n";
  const Outcome r = run_in(dir, "TORVANE_DATA_DIRECTORY=\"$PWD/data\" '" VENNEL_BINARY_DIR
                                "/vennel' diagnostic --preds one.csv --model-key m1 --key k1");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = json_lines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"std\": null"), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

// Typed from the folder above the data directory, without the setting: the
// experiment's folder names the data directory, the predictions file is
// found as the shell completes it, and no ./tmp is made.
TEST(CliDiagnostic, FindsTheDataDirectoryFromTheExperimentsFolder) {
  const Outcome r = diagnostic(
      "--preds data/binary.csv --model-key data/vennel_experiment_m1 --classification --labels no yes --key k1; "
      "echo stray=$(ls -d tmp 2>/dev/null | wc -l)",
      "");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = json_lines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out << r.err;
  EXPECT_EQ(lines.back().get("model_key").as_string(), "m1");
  EXPECT_NE(r.out.find("stray=0"), std::string::npos) << r.out;
}

TEST(CliDiagnostic, RefusesPathsOutsideTheDataDirectoryAndBadKeys) {
  Outcome r = diagnostic("--preds /etc/hostname --model-key m1");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Path to predictions csv lies outside the data directory: /etc/hostname"),
            std::string::npos)
      << r.err;
  r = diagnostic("--preds regression.csv --model-key ../m1");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("../m1"), std::string::npos) << r.err;
}

}  // namespace
