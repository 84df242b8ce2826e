// framekit's process-wide options follow the settings they come from, at
// start-up and whenever those settings change.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framekit/base/thread_pool.h"
#include "framekit/base/warnings.h"
#include "framekit/csv/csv_reader.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/init.h"
#include "vennelcore/init/init_test_util.h"

namespace vennelcore {
namespace {

class FramekitOptions : public testing::InitTest {
 protected:
  void TearDown() override {
    framekit::set_nthreads(0);
    framekit::set_warnings_as_errors(false);
    framekit::set_core_logger(nullptr);
    framekit::set_csv_anonymize(false);
    InitTest::TearDown();
  }
};

TEST_F(FramekitOptions, StartUpSetsThemFromTheSettings) {
  framekit::set_csv_anonymize(false);
  init(options(
      {{"TORVANE_MAX_CORES", "2"}, {"TORVANE_HARD_ASSERTS", "on"}, {"TORVANE_FRAMEKIT_VERBOSE_LOG", "1"}}));
  EXPECT_EQ(framekit::get_nthreads(), 2);
  EXPECT_TRUE(framekit::warnings_as_errors());
  EXPECT_TRUE(framekit::has_core_logger());
  EXPECT_TRUE(framekit::csv_anonymize());
  EXPECT_THROW(framekit::warn("strict"), framekit::FramekitWarning);
}

TEST_F(FramekitOptions, ANegativeThreadCountLeavesFramekitsOwn) {
  framekit::set_nthreads(3);
  init(options({{"TORVANE_MAX_CORES", "-1"}}));
  EXPECT_EQ(framekit::get_nthreads(), 3);
  EXPECT_FALSE(framekit::warnings_as_errors());
  EXPECT_FALSE(framekit::has_core_logger());
}

TEST_F(FramekitOptions, ChangedSettingsReachFramekit) {
  init(options({{"TORVANE_MAX_CORES", "2"}}));
  config::config().set("max_cores", Value(5));
  EXPECT_EQ(framekit::get_nthreads(), 5);
  config::config().set("hard_asserts", Value(true));
  EXPECT_TRUE(framekit::warnings_as_errors());
  config::config().set("hard_asserts", Value(false));
  EXPECT_FALSE(framekit::warnings_as_errors());
  config::config().set("framekit_verbose_log", Value(true));
  EXPECT_TRUE(framekit::has_core_logger());
  config::config().set("framekit_verbose_log", Value(false));
  EXPECT_FALSE(framekit::has_core_logger());
  // Other settings leave framekit alone (a task's thread budget stays).
  framekit::set_nthreads(1);
  config::config().set("log_level", Value(2));
  EXPECT_EQ(framekit::get_nthreads(), 1);
  config::config().set("max_cores", Value(5));
  EXPECT_EQ(framekit::get_nthreads(), 1);
  config::config().set("max_cores", Value(6));
  EXPECT_EQ(framekit::get_nthreads(), 6);

  // An experiment's overrides hold for the experiment only.
  {
    config::ExperimentConfigScope scope(std::string("max_cores = 7\nhard_asserts = true\n"));
    EXPECT_EQ(framekit::get_nthreads(), 7);
    EXPECT_TRUE(framekit::warnings_as_errors());
  }
  EXPECT_EQ(framekit::get_nthreads(), 6);
  EXPECT_FALSE(framekit::warnings_as_errors());
}

}  // namespace
}  // namespace vennelcore
