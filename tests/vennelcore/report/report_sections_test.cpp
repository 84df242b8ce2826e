// The report's sections built from trimmed experiment directories (made by
// tests/tools/trim_report_fixture.py from runs of `vennel experiment` at
// knobs 1/1/10): each section dump equals its golden, and bad directories
// give clear errors without changing a file.
#include "vennelcore/report/report_sections.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../engine_test.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;

HostFacts fixed_host() {
  return {.gpu_allowance = 0, .num_cpus = 4, .system = "Linux", .memory_bytes = 16ull << 30};
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string dump_text(const std::string& dir, const std::string& type) {
  core::JsonDumpOptions o;
  o.indent = 2;
  return core::py_json_dumps(dump_sections(dir, type, fixed_host), o) + "\n";
}

class ReportSections : public test_support::EngineTest {
 protected:
  ReportSections() : EngineTest("vz_sections_") {}
};

TEST_F(ReportSections, DumpsEqualTheirGoldens) {
  const fs::path root = fs::path(VENNEL_TEST_DATA_DIR) / "report";
  // The sections draw their figures into the experiment's "report/images":
  // they run on a copy, whose path is not part of the golden.
  const fs::path work = fs::temp_directory_path() / ("vz_golden_" + std::to_string(::getpid()));
  struct Case {
    const char* base;
    const char* dir;
  };
  const Case cases[] = {
      {.base = "binary_test", .dir = "vennel_experiment_bin2"},
      {.base = "regression", .dir = "vennel_experiment_reg1"},
      // Tuning, a stacked ensemble, and traced model fits from the feature
      // evolution's start to the final pipeline.
      {.base = "tuned_ensemble", .dir = "vennel_experiment_ens2"},
      // A leaderboard without model tuning, and target-transform tuning.
      {.base = "no_tuning", .dir = "vennel_experiment_notune"},
      // The feature evolution started and the trace ends before the final pipeline.
      {.base = "aborted", .dir = "vennel_experiment_ens2"},
      // Validation and test data, with the validation scheme's count.
      {.base = "binary_valid", .dir = "vennel_experiment_val1"},
      {.base = "multiclass", .dir = "vennel_experiment_mc1"},
      {.base = "time_series", .dir = "vennel_experiment_ts1"},
      // Continues the search of binary_valid's run from the feature brain.
      {.base = "resumed", .dir = "vennel_experiment_res1"},
      // Validation and test data that shifted: findings and their figures.
      {.base = "shifted", .dir = "vennel_experiment_sh1"},
  };
  for (const auto& c : cases) {
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(root / c.base, work / c.base, fs::copy_options::recursive);
    for (const std::string type : {"md", "docx"}) {
      std::string got = dump_text((work / c.base / c.dir).string(), type);
      const std::string here = fs::absolute(work).lexically_normal().string();
      for (std::size_t at = got.find(here); at != std::string::npos; at = got.find(here, at))
        got.replace(at, here.size(), "<fixtures>");
      const fs::path golden = root / c.base / ("sections_" + type + ".json");
      const std::string want = read(golden);
      if (got != want)
        std::ofstream(fs::temp_directory_path() / (std::string(c.base) + "_sections_" + type + ".json"))
            << got;
      EXPECT_EQ(got, want) << golden;
    }
  }
  fs::remove_all(work);
}

TEST_F(ReportSections, AFailedRunHasNoReport) {
  // The run stopped before its final model: the files the model sections
  // read are not there, and the error names the first one missing.
  const fs::path work = fs::temp_directory_path() / ("vz_failed_" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::copy(fs::path(VENNEL_TEST_DATA_DIR) / "report" / "failed_run", work, fs::copy_options::recursive);
  const fs::path dir = work / "vennel_experiment_bin1";
  try {
    dump_sections(dir.string(), "md", fixed_host);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "tuning_leaderboard.json not found");
  }
  fs::remove_all(work);
}

TEST_F(ReportSections, BadDirectoriesGiveClearErrors) {
  const fs::path base = fs::temp_directory_path() / ("vz_sections_" + std::to_string(::getpid()));
  const fs::path dir = base / "vennel_experiment_x";
  fs::create_directories(dir);
  const auto message = [&] {
    try {
      dump_sections(dir.string(), "md", fixed_host);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(), "args_do_rundriver.json not found");
  std::ofstream(dir / "args_do_rundriver.json") << R"({"train_data": "train.csv", "target": "y",)";
  EXPECT_NE(message().find("args_do_rundriver.json: "), std::string::npos) << message();
  // A data file named outside the base directory is refused, not opened.
  std::ofstream(dir / "args_do_rundriver.json") << R"({"train_data": "../../etc/passwd", "target": "y"})";
  EXPECT_NE(message().find("leads outside"), std::string::npos) << message();
  std::ofstream(dir / "args_do_rundriver.json") << R"({"train_data": "/etc/passwd", "target": "y"})";
  EXPECT_NE(message().find("must be relative"), std::string::npos) << message();
  // The trace names the line that does not parse.
  std::ofstream(base / "train.csv") << "y,x\n1,2\n0,3\n";
  std::ofstream(dir / "args_do_rundriver.json") << R"({"train_data": "train.csv", "target": "y"})";
  std::ofstream(dir / "experiment_progress_trace.jsonl")
      << "{\"type\": \"warning\", \"data\": \"w\"}\n{oops\n";
  EXPECT_NE(message().find("experiment_progress_trace.jsonl line 2: "), std::string::npos) << message();
  fs::remove(dir / "experiment_progress_trace.jsonl");
  EXPECT_EQ(message(), "timing.json not found");
  // A run records an absolute path to its data: read when it lies inside the base.
  std::ofstream(dir / "args_do_rundriver.json")
      << R"({"train_data": ")" << (base / "train.csv").string() << R"(", "target": "y"})";
  EXPECT_EQ(message(), "timing.json not found");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  try {
    dump_sections((base / "none").string(), "md", fixed_host);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("is not an experiment directory"), std::string::npos);
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace vennelcore::report
