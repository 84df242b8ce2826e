// framekit's process-wide options come from the settings at start-up and
// keep those values when the settings change later.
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

// These options belong to the process, not to a test, so TearDown must reset them or the next test
// would start with this one's values.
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
  // Turned off first so that the check below proves start-up turned it on; none of the variables
  // passed here names it.
  framekit::set_csv_anonymize(false);
  init(options(
      {{"TORVANE_MAX_CORES", "2"}, {"TORVANE_HARD_ASSERTS", "on"}, {"TORVANE_FRAMEKIT_VERBOSE_LOG", "1"}}));
  EXPECT_EQ(framekit::get_nthreads(), 2);
  EXPECT_TRUE(framekit::warnings_as_errors());
  EXPECT_TRUE(framekit::has_core_logger());
  EXPECT_TRUE(framekit::csv_anonymize());
  // Shows the flag at work: a warning is now thrown.
  EXPECT_THROW(framekit::warn("strict"), framekit::FramekitWarning);
}

TEST_F(FramekitOptions, ANegativeThreadCountLeavesFramekitsOwn) {
  // The 3 is set beforehand, so finding it afterwards proves that -1 was skipped and not passed
  // on.
  framekit::set_nthreads(3);
  init(options({{"TORVANE_MAX_CORES", "-1"}}));
  EXPECT_EQ(framekit::get_nthreads(), 3);
  EXPECT_FALSE(framekit::warnings_as_errors());
  EXPECT_FALSE(framekit::has_core_logger());
}

TEST_F(FramekitOptions, LaterChangesOfTheSettingsLeaveThemAsStartUpSetThem) {
  init(options({{"TORVANE_MAX_CORES", "2"}}));
  // The numbers differ by source, 2 at start-up, 5 here and 7 in the scope, so a wrong count tells
  // which one leaked through.
  config::config().set("max_cores", Value(5));
  config::config().set("hard_asserts", Value(true));
  config::config().set("framekit_verbose_log", Value(true));
  EXPECT_EQ(framekit::get_nthreads(), 2);
  EXPECT_FALSE(framekit::warnings_as_errors());
  EXPECT_FALSE(framekit::has_core_logger());
  // An experiment's overrides do not reach them either.
  {
    config::ExperimentConfigScope scope(std::string("max_cores = 7\nhard_asserts = true\n"));
    EXPECT_EQ(framekit::get_nthreads(), 2);
    EXPECT_FALSE(framekit::warnings_as_errors());
  }
  // Leaving the scope must not push the settings to framekit either.
  EXPECT_EQ(framekit::get_nthreads(), 2);
}

}  // namespace
}  // namespace vennelcore
