/*
 * Pins the text forms of process usage figures: load percentages drawn as bar characters, byte
 * counts with a unit, and command output copied to the log. The log cases read records back
 * through the fixture's sink, which has to be cleared between commands because records add up.
 */
#include "vennelcore/process/usage_format.h"

#include <gtest/gtest.h>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/system/bytes2human.h"

namespace vennelcore::process {
namespace {

class UsageFormat : public testing::ProcessTest {};

TEST_F(UsageFormat, LoadBars) {
  EXPECT_EQ(percent_array_to_bars({}), "");
  EXPECT_EQ(percent_array_to_bars({0, 50, 100}), " \u2584\u2588");
  // Each bar step is 12.5 percent wide and halves go up: 6.25 is step 0.5 and draws the lowest
  // bar, 6.2 falls to a space, 93.75 is step 7.5 and draws the full block.
  EXPECT_EQ(percent_array_to_bars({6.25, 6.2, 93.75}), "\u2581 \u2588");
  // A value of 106.25 or more has no character: nothing is returned.
  EXPECT_EQ(percent_array_to_bars({106.24}), "\u2588");
  EXPECT_THROW((void)percent_array_to_bars({50, 106.25}), IndexError);
}

TEST_F(UsageFormat, ByteCountsAtTheUnitEdges) {
  // The unit is picked before rounding: 1048575 / 1024 is 1023.999, which prints as 1024.0KB and
  // not 1.0MB.
  EXPECT_EQ(system::bytes2human(1048575), "1024.0KB");
  EXPECT_EQ(system::bytes2human(1208925819614629174706176.0), "1.0YB");
  EXPECT_EQ(system::bytes2human(1237940039285380274899124224.0), "1024.0YB");
  EXPECT_EQ(system::bytes2human(1023.5), "1024B");
  EXPECT_EQ(system::bytes2human(1023.5, false), "1023.5B");
  // Plain bytes round halves to the even number, so 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(system::bytes2human(2.5), "2B");
  EXPECT_EQ(system::bytes2human(3.5), "4B");
  EXPECT_EQ(system::bytes2human(-5), "-5B");
}

TEST_F(UsageFormat, CommandOutputGoesToTheLogAtDataLevelAndAFailedCommandLogsNothing) {
  system_to_logger({"/bin/sh", "-c", "printf 'one\\ntwo\\n'"}, logger_);
  EXPECT_EQ(messages(logging::log_levels::DATA), (std::vector<std::string>{"one", "two", ""}));
  sink_->records.clear();
  system_to_logger({"/bin/true"}, logger_);
  EXPECT_EQ(messages(logging::log_levels::DATA), std::vector<std::string>{""});
  sink_->records.clear();
  // A command line in the output (a process listing) can carry a credential.
  system_to_logger({"/bin/sh", "-c", "echo 'run redis_pwd = \"s3cr3t-x\" master_redis_password=zz9'"},
                   logger_);
  EXPECT_EQ(
      messages(logging::log_levels::DATA),
      (std::vector<std::string>{"run redis_pwd = \"**********\" master_redis_password=**********", ""}));
  sink_->records.clear();
  // A failed command raises with its status and output; nothing is logged.
  try {
    system_to_logger({"/bin/sh", "-c", "echo partial; exit 9"}, logger_);
    FAIL() << "no error";
  } catch (const CalledProcessError& e) {
    EXPECT_EQ(e.message(), "Command '/bin/sh -c echo partial; exit 9' returned non-zero exit status 9.");
    EXPECT_EQ(e.status, 9);
    EXPECT_EQ(e.output, "partial\n");
  }
  // Octal 377 is the byte 0xFF, which cannot occur in UTF-8 text.
  EXPECT_THROW(system_to_logger({"/bin/sh", "-c", "printf '\\377\\n'"}, logger_), ValueError);
  EXPECT_THROW(system_to_logger({"/usr/bin/nvidia-smi-not-here"}, logger_), OSError);
  EXPECT_TRUE(messages(logging::log_levels::DATA).empty());
  EXPECT_TRUE(messages(logging::log_levels::INFO).empty());
}

}  // namespace
}  // namespace vennelcore::process
