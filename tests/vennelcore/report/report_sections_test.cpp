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
  struct Case {
    const char* base;
    const char* dir;
  };
  const Case cases[] = {
      {.base = "binary_test", .dir = "vennel_experiment_bin2"},
      {.base = "binary_valid", .dir = "vennel_experiment_val1"},
      {.base = "multiclass", .dir = "vennel_experiment_mc1"},
      {.base = "regression", .dir = "vennel_experiment_reg1"},
      {.base = "time_series", .dir = "vennel_experiment_ts1"},
      {.base = "resumed", .dir = "vennel_experiment_res1"},
      {.base = "no_tuning", .dir = "vennel_experiment_nt1"},
      {.base = "failed_run", .dir = "vennel_experiment_bin1"},
      {.base = "aborted", .dir = "vennel_experiment_ab1"},
      {.base = "shifted", .dir = "vennel_experiment_sh1"},
  };
  // The data section writes the training summary and its archive entry into
  // the experiment directory, so each run works on a copy.
  const fs::path work = fs::temp_directory_path() / ("vz_dumps_" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    for (const std::string type : {"md", "docx"}) {
      fs::remove_all(work);
      fs::create_directories(work);
      fs::copy(root / c.base, work / c.base, fs::copy_options::recursive);
      // The copy's own path is not part of the golden.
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
