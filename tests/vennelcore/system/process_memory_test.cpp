/*
 * Checks the memory readings of the running process and the text made from them. Parsing and
 * formatting are tested on fixed input with exact results, while live readings are only compared
 * with each other or with bounds, since their values change from run to run. The printing tests
 * capture the output streams and look at how the text starts and what it contains.
 */
#include "vennelcore/system/process_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "vennelcore/core/errors.h"

namespace vennelcore::system {
namespace {

TEST(ProcessMemory, StatusEntriesInBytes) {
  // Units are matched whatever their case and count in powers of 1024, so 4 kB gives 4 * 1024 =
  // 4096.
  EXPECT_DOUBLE_EQ(vm_bytes_from_status("Name:\tx\nVmRSS:\t4 kB\n", "VmRSS:"), 4096.0);
  EXPECT_DOUBLE_EQ(vm_bytes_from_status("VmSize: 2 mB\n", "VmSize:"), 2.0 * 1048576.0);
  EXPECT_DOUBLE_EQ(vm_bytes_from_status("VmStk:   3 KB", "VmStk:"), 3072.0);
  EXPECT_DOUBLE_EQ(vm_bytes_from_status("a\nVmRSS: 4", "VmRSS:"), 0.0);  // too few pieces
  // An unknown unit is a KeyError, whereas a malformed number or an absent entry is a ValueError.
  EXPECT_THROW(vm_bytes_from_status("VmRSS: 4 GB\n", "VmRSS:"), KeyError);
  EXPECT_THROW(vm_bytes_from_status("VmRSS: x kB\n", "VmRSS:"), ValueError);
  EXPECT_THROW(vm_bytes_from_status("VmSize: 4 kB\n", "VmRSS:"), ValueError);
}

TEST(ProcessMemory, LiveReadingsOfThisProcess) {
  EXPECT_GT(resident(), 0.0);
  EXPECT_GT(memory(), resident());
  // `since` is subtracted from a fresh reading: two readings a moment apart
  // differ by far less than the whole resident size.
  const double r = resident();
  EXPECT_LT(std::abs(resident(r)), r / 2) << r;
  // No process comes near 1e18 bytes, so a negative result shows that the difference is not cut
  // off at zero.
  EXPECT_LT(memory(1e18), 0.0);
  EXPECT_LT(stacksize(1e18), 0.0);
}

TEST(ProcessMemory, UsageLine) {
  EXPECT_EQ(usage_line(Value("x"), 2.5e9, 5e8), "x memoryusage=2.5 GB  residentusage=0.5 GB");
  // Here a GB is 1e9 bytes, and six significant digits are kept: 1.23456789 becomes 1.23457.
  EXPECT_EQ(usage_line(Value(3), 0, 1.23456789e9), "3 memoryusage=0 GB  residentusage=1.23457 GB");
}

TEST(ProcessMemory, PrintusageOnlyWithTrackmemory) {
  ::unsetenv("TRACKMEMORY");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  printusage(Value("step"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::setenv("TRACKMEMORY", "", 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The variable is now set but empty, which is enough to switch the output on: its presence
  // counts, not its text.
  printusage(Value("step"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("TRACKMEMORY");
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(err.rfind("step memoryusage=", 0), 0u) << err;
  EXPECT_NE(err.back(), '\n');
  EXPECT_NE(out.find("ru_maxrss="), std::string::npos) << out;
}

TEST(ProcessMemory, GetmemLine) {
  ::testing::internal::CaptureStdout();
  getmem(Value("here"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("(None, 'here " + std::to_string(::getpid()) + " ", 0), 0u) << out;
  EXPECT_NE(out.find("rss="), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::system
