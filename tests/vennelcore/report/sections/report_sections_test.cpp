// The report's sections built from trimmed experiment directories (made by
// tests/tools/trim_report_fixture.py from runs of `vennel experiment` at
// knobs 1/1/10): each section dump equals its golden, and bad directories
// give clear errors without changing a file.
#include "vennelcore/report/sections/report_sections.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include <gtest/gtest.h>

#include "../../engine_test.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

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

  // A fresh copy of the binary run in `work`, its run arguments changed by
  // `given`; the experiment directory.
  static fs::path binary_run(const fs::path& work, std::span<const std::pair<const char*, Value>> given) {
    const fs::path exp = work / "vennel_experiment_bin2";
    fs::remove_all(work);
    fs::copy(fs::path(VENNEL_TEST_DATA_DIR) / "report" / "binary_test", work, fs::copy_options::recursive);
    Value args = core::parse_py_json(read(exp / "args_do_rundriver.json"));
    for (const auto& [key, v] : given) args.as_dict().set(Value(key), v);
    std::ofstream(exp / "args_do_rundriver.json") << core::py_json_dumps(args);
    return exp;
  }
  // Each parameter's text form.
  static void expect_params(const Value& params, std::span<const std::pair<const char*, const char*>> want) {
    for (const auto& [key, repr] : want) EXPECT_EQ(core::py_repr(params.get(Value(key))), repr) << key;
  }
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
      // An aborted feature evolution: two fits traced before the final pipeline.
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

TEST_F(ReportSections, TheDataSectionDescribesTheExperimentsOwnCopyOfItsData) {
  // A finished run (60 training and 60 test rows): what becomes of the data
  // files it was given, and where they lay, changes nothing the data section
  // shows; a missing copy is named.
  const fs::path work = fs::temp_directory_path() / ("vz_own_data_" + std::to_string(::getpid()));
  const fs::path exp = work / "vennel_experiment_bin2";
  const auto fresh = [&] {
    fs::remove_all(work);
    fs::copy(fs::path(VENNEL_TEST_DATA_DIR) / "report" / "binary_test", work, fs::copy_options::recursive);
  };
  // Each dataset's file, row count and columns as the data section holds them.
  const auto datasets = [&] {
    const Value info = dump_sections(exp.string(), "md", fixed_host).get(Value("data_info"));
    Value::List out;
    for (const char* key : {"_train_data", "_test_data"}) {
      const Value& d = info.get(Value(key));
      out.push_back(
          Value::list({d.get(Value("file_path")), d.get(Value("row_count")), d.get(Value("columns"))}));
    }
    return Value::list(std::move(out));
  };
  fresh();
  const Value want = datasets();
  ASSERT_EQ(want.as_list()[0].as_list()[1].as_int(), 60);
  const auto record_paths = [&](const std::string& train, const std::string& test) {
    Value args = core::parse_py_json(read(exp / "args_do_rundriver.json"));
    args.as_dict().set(Value("train_data"), Value(train));
    args.as_dict().set(Value("test_data"), Value(test));
    std::ofstream(exp / "args_do_rundriver.json") << core::py_json_dumps(args);
  };
  const auto with_files = [](Value v, const std::string& train, const std::string& test) {
    Value::List out;
    for (std::size_t i = 0; i < 2; ++i) {
      Value::List d = v.as_list()[i].as_list();
      d[0] = Value(i == 0 ? train : test);
      out.push_back(Value::list(std::move(d)));
    }
    return Value::list(std::move(out));
  };
  {
    SCOPED_TRACE("data given from outside the data directory, since gone");
    fresh();
    const std::string train = "/nonexistent/elsewhere/credit_train.csv", test = "../../credit_test.csv";
    record_paths(train, test);
    fs::remove(work / "train.csv");
    fs::remove(work / "test.csv");
    EXPECT_EQ(core::py_repr(datasets()), core::py_repr(with_files(want, train, test)));
  }
  {
    SCOPED_TRACE("data files changed after the run");
    fresh();
    std::ofstream(work / "train.csv", std::ios::trunc) << "Status,Seniority\ngood,1\nbad,2\n";
    std::ofstream(work / "test.csv", std::ios::trunc) << "Status\nbad\n";
    EXPECT_EQ(core::py_repr(datasets()), core::py_repr(want));
  }
  struct Missing {
    const char* file;
    const char* role;
  };
  for (const Missing& m : {Missing{.file = "input_train.jay", .role = "training"},
                           Missing{.file = "input_test.jay", .role = "test"}}) {
    SCOPED_TRACE(m.file);
    fresh();
    fs::remove(exp / m.file);
    try {
      dump_sections(exp.string(), "md", fixed_host);
      ADD_FAILURE();
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(), (exp / m.file).string() +
                                 " not found: the report reads the experiment's own copy of its " + m.role +
                                 " data, never the file the run was given");
    }
  }
  fs::remove_all(work);
}

TEST_F(ReportSections, TheParametersShowTheRunsOverridesResumptionAndTimeSettings) {
  const fs::path work = fs::temp_directory_path() / ("vz_params_" + std::to_string(::getpid()));
  const std::pair<const char*, Value> given[] = {
      {"config_overrides", Value("<given>")},
      {"resumed_experiment_id", Value("val1")},
      {"time_groups_columns", Value::list({Value("store")})},
      {"time_period_in_seconds", Value(86400)},
      {"num_prediction_periods", Value(7)},
      {"num_gap_periods", Value(2)},
  };
  const fs::path exp = binary_run(work, given);
  // The run keeps the override text itself beside its arguments.
  storage::save_obj(Value("max_cores = 3\nfeature_brain_level = 0\n"), (exp / "config_overrides.pickle").string());
  const Value params = dump_sections(exp.string(), "md", fixed_host).get(Value("params"));
  const Value& p = params.get(Value("_params"));
  const std::pair<const char*, const char*> shown[] = {
      {"resumed_model_key", "'val1'"},     {"time_groups_columns", "['store']"}, {"time_period_in_seconds", "86400"},
      {"time_unit", "'day'"},              {"num_prediction_periods", "7"},      {"num_gap_periods", "2"},
  };
  expect_params(p, shown);
  EXPECT_EQ(core::py_repr(params.get(Value("_config_overrides"))), "{'max_cores': 3, 'feature_brain_level': 0}");
  fs::remove_all(work);
}

// A time series given no period, horizon or gap settles them from its data
// and says so in its trace: the report shows what the run used.
TEST_F(ReportSections, TheTimeSettingsTheRunSettledAreItsParameters) {
  const fs::path work = fs::temp_directory_path() / ("vz_params_ts_" + std::to_string(::getpid()));
  const std::pair<const char*, Value> given[] = {{"time_column", Value("Time")}, {"num_gap_periods", Value(1)}};
  const fs::path exp = binary_run(work, given);
  // An earlier record is overtaken by a later one; a null leaves the given value.
  std::ofstream(exp / "experiment_progress_trace.jsonl", std::ios::app)
      << "{\"type\": \"parameters\", \"data\": {\"time_period_in_seconds\": 60.0}}\n"
      << "{\"type\": \"parameters\", \"data\": {\"time_groups_columns\": [\"Time\"], \"is_timeseries\": true, "
         "\"num_prediction_periods\": 5, \"num_gap_periods\": null, \"time_period_in_seconds\": 3600.0}}\n";
  const Value params = dump_sections(exp.string(), "md", fixed_host).get(Value("params"));
  const Value& p = params.get(Value("_params"));
  const std::pair<const char*, const char*> shown[] = {
      {"time_groups_columns", "['Time']"}, {"time_period_in_seconds", "3600.0"}, {"time_unit", "'hour'"},
      {"num_prediction_periods", "5"},     {"num_gap_periods", "1"},
  };
  expect_params(p, shown);
  const std::string table = core::py_str(params.get(Value("get_internal_parameters_table()")));
  EXPECT_NE(table.find("hour"), std::string::npos) << table;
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
  // The data file the run was given is never opened, wherever it lies: the
  // report wants the experiment's own copy.
  std::ofstream(base / "train.csv") << "y,x\n1,2\n0,3\n";
  for (const char* train : {"train.csv", "../../etc/passwd", "/etc/passwd"}) {
    std::ofstream(dir / "args_do_rundriver.json") << R"({"train_data": ")" << train << R"(", "target": "y"})";
    EXPECT_EQ(message(), (dir / "input_train.jay").string() +
                             " not found: the report reads the experiment's own copy of its training data, "
                             "never the file the run was given")
        << train;
  }
  framekit::write_frame_file(
      framekit::Frame({{"y", framekit::Column::from_vector(std::vector<std::int64_t>{1, 0})}}),
      (dir / "input_train.jay").string());
  // The trace names the line that does not parse.
  std::ofstream(dir / "experiment_progress_trace.jsonl")
      << "{\"type\": \"warning\", \"data\": \"w\"}\n{oops\n";
  EXPECT_NE(message().find("experiment_progress_trace.jsonl line 2: "), std::string::npos) << message();
  fs::remove(dir / "experiment_progress_trace.jsonl");
  EXPECT_EQ(message(), "timing.json not found");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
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
