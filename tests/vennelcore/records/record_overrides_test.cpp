// The settings text of parameters records, applied through the
// configuration's experiment scope.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/records/overrides.h"
#include "vennelcore/records/record.h"

namespace vm = vennelcore::records;
namespace vs = vennelcore::config;
namespace fs = std::filesystem;
using vennelcore::Value;

namespace {

// The settings text is the last positional argument and the only one that varies. It is taken as a
// Value so that tests can also pass null or a number.
vm::RecordPtr ts_parameters(Value overrides) {
  return vm::Record::make("InterpretTimeSeriesParameters",
                          {Value("model1"), Value("test1"), Value(0), std::move(overrides)});
}

class RecordOverrides : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink goes in before the configuration is loaded, so console messages from loading are
    // dropped too.
    vs::set_config_console_sink([](int, std::string_view) {});
    // The process id keeps test processes running side by side out of each other's directory;
    // tests within one process reuse the path after TearDown has removed it.
    dir_ = fs::temp_directory_path() / ("vz_overrides_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    vs::LoadSources sources;
    sources.packaged_text = std::string(vs::packaged_config_text());
    // An empty map replaces the real environment, so variables set on the machine cannot change
    // the results.
    sources.env = vs::environment_from_map({});
    sources.working_dir = dir_;
    vs::set_config(vs::load_config(sources));
  }
  void TearDown() override {
    // The configuration is global to the process, so a default one is installed before the
    // directory it was loaded with is deleted.
    vs::set_config(vs::Config());
    vs::reset_config_console_sink();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(RecordOverrides, TextIsReadFromARecordOrItsMap) {
  EXPECT_EQ(vm::config_overrides_of(Value(ts_parameters(Value("max_cores = 3")))), "max_cores = 3");
  EXPECT_EQ(vm::config_overrides_of(ts_parameters(Value("max_cores = 3"))->dump()), "max_cores = 3");
  // Null and empty text both count as no overrides, whereas a number, a map without the field or a
  // record of another kind throws.
  EXPECT_FALSE(vm::config_overrides_of(Value(ts_parameters(Value()))).has_value());
  EXPECT_FALSE(vm::config_overrides_of(Value(ts_parameters(Value("")))).has_value());
  EXPECT_THROW(vm::config_overrides_of(Value(ts_parameters(Value(3)))), vennelcore::TypeError);
  EXPECT_THROW(vm::config_overrides_of(Value::dict()), vennelcore::KeyError);
  EXPECT_THROW(vm::config_overrides_of(Value(vm::Record::make("UserInfo", {Value("u")}))),
               vennelcore::TypeError);
}

TEST_F(RecordOverrides, ServerTextCannotTouchProtectedSettings) {
  const Value data_directory = vs::config().get("data_directory");
  const std::int64_t cores = vs::config().get_int("max_cores");
  {
    // The overrides last as long as `scope` lives, so it must be a named variable: a discarded
    // temporary would undo them before the checks. The protected line is passed over without an
    // exception, and max_cores from the same text still applies.
    auto scope = vm::apply_config_overrides(
        Value(ts_parameters(Value("max_cores = 3\ndata_directory = '/etc'\nredis_pwd = 'x'\n"))));
    EXPECT_EQ(vs::config().get_int("max_cores"), 3);
    EXPECT_EQ(vs::config().get("data_directory"), data_directory);
  }
  // The scope puts the process's settings back.
  EXPECT_EQ(vs::config().get_int("max_cores"), cores);
}
