// Memory, disk and core facts, on recorded text and on this host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vennelcore/host/facts.h"
#include "vennelcore/host/host_test_util.h"

namespace vennelcore::host {
namespace {

using testing::HostTest;

TEST(HostFacts, MeminfoGivesAvailableThenTotalInBytes) {
  // MemTotal comes first in the text but second in the pair, and the kB figures are multiplied by
  // 1024.
  const auto both =
      parse_meminfo("MemTotal:       24680696 kB\nMemFree: 1 kB\nMemAvailable:   19490376 kB\n");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, 19490376ull * 1024);
  EXPECT_EQ(both->second, 24680696ull * 1024);
  // Both figures are needed: one that is absent or not a number leaves no result, not half of one.
  EXPECT_FALSE(parse_meminfo("MemTotal: 10 kB\n"));
  EXPECT_FALSE(parse_meminfo("MemTotal: ten kB\nMemAvailable: 5 kB\n"));
}

TEST(HostFacts, TheCgroupLimitCapsMemory) {
  EXPECT_FALSE(parse_cgroup_limit("max\n"));
  // A number this near to 2^63 is taken as no limit, just as the word max is.
  EXPECT_FALSE(parse_cgroup_limit("9223372036854771712\n"));
  EXPECT_EQ(parse_cgroup_limit("2147483648\n"), 2147483648ull);
  const std::pair<std::uint64_t, std::uint64_t> host{16ull << 30, 32ull << 30};
  EXPECT_EQ(apply_cgroup(host, {}), host);
  // With a limit of 4 GiB and 1 GiB used, 3 GiB are available and the total drops from 32 to 4
  // GiB.
  EXPECT_EQ(apply_cgroup(host, {.limit = 4ull << 30, .usage = 1ull << 30}),
            (std::pair<std::uint64_t, std::uint64_t>{3ull << 30, 4ull << 30}));
  // Usage can exceed the limit. The figures are unsigned, so a plain 4 minus 5 GiB would wrap to a
  // huge number; available memory stops at 0.
  EXPECT_EQ(apply_cgroup(host, {.limit = 4ull << 30, .usage = 5ull << 30}).first, 0u);
  const auto live = get_vm_available_and_total();
  EXPECT_GT(live.second, 0u);
  EXPECT_LE(live.first, live.second);
  EXPECT_TRUE(is_vm_available_pct_total(100));
}

TEST(HostFacts, LscpuPairsAndOvercommitTokens) {
  const std::string lscpu =
      "# The following is the parsable format\n# CPU,Core,Socket,Node,,L1d\n"
      "0,0,0,0,,0\n1,1,0,0,,1\n2,2,0,0,,2\n3,3,0,0,,3\n4,0,0,0,,0\n5,1,0,0,,1\n6,2,0,0,,2\n7,3,0,0,,3\n";
  // Eight CPUs share cores 0 to 3 of socket 0, two on each, so the distinct pairs number 4.
  EXPECT_EQ(count_lscpu_cores(lscpu), 4);
  EXPECT_EQ(count_lscpu_cores("# only\n# comments\n"), 0);
  EXPECT_EQ(parse_overcommit("2\n"), (std::vector<long>{2}));
  // The 1 of the first line is missing from the result, so the tokens come from the second line,
  // where x reads as 0 and 3 as itself.
  EXPECT_EQ(parse_overcommit("1\nx 3\n"), (std::vector<long>{0, 3}));
  EXPECT_FALSE(parse_overcommit(""));
  const auto cores = get_physical_cores();
  ASSERT_TRUE(cores);
  EXPECT_GE(*cores, 1);
  EXPECT_LE(*cores, logical_cpu_count());
}

TEST(HostFacts, TheRunningCountOfALoadLine) {
  // The running count is the part before the slash in the fourth field: 3/812 gives 3.
  EXPECT_EQ(parse_runnable_threads("0.52 0.41 0.30 3/812 1234\n"), 3);
  EXPECT_EQ(parse_runnable_threads("23.28 19.39 12.83 27/1540 88"), 27);
  // The bad lines lack the fourth field, the number before the slash, or the slash itself. None of
  // them may pass as a count of 0.
  for (const char* bad : {"", "0.5 0.4 0.3", "0.5 0.4 0.3 /812 1", "0.5 0.4 0.3 x/812 1", "0.5 0.4 0.3 812 1"})
    EXPECT_EQ(parse_runnable_threads(bad), std::nullopt) << bad;
  const std::optional<int> now = runnable_threads();
  ASSERT_TRUE(now);
  EXPECT_GE(*now, 1);  // the reader itself runs
}

TEST_F(HostTest, DiskInfoMeasuresTheDataDirectoryAndCountsGibibytes) {
  set("disk_limit_gb", Value(5));
  const DiskInfo d = diskinfo();
  EXPECT_TRUE(d.measured);
  EXPECT_GT(d.total_disk, 0);
  EXPECT_LE(d.avail_disk, d.total_disk);
  // The limit is set in GiB but reported in bytes, so 5 becomes 5 times 2^30.
  EXPECT_EQ(d.limit_disk, 5.0 * 1073741824);
  // What cannot be measured is 0, 0, 0, the limit too: a directory not made
  // yet (and not made by measuring it), one below a file, a limit that is
  // no number.
  std::ofstream(dir_ / "plain") << "x";
  for (const std::filesystem::path& unmeasurable : {dir_ / "absent" / "deeper", dir_ / "plain" / "sub"}) {
    set("data_directory", Value(unmeasurable.string()));
    const DiskInfo none = diskinfo();
    EXPECT_FALSE(none.measured) << unmeasurable;
    EXPECT_EQ(none.total_disk + none.avail_disk + none.limit_disk, 0) << unmeasurable;
  }
  // Measuring must not create the directory, or a mere look would change the disk.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent"));
  // A relative directory is taken from the current one.
  set("data_directory", Value("."));
  EXPECT_TRUE(diskinfo().measured);
  set("data_directory", Value(dir_.string()));
  set("disk_limit_gb", Value("lots"));
  // The directory itself can be measured here; the limit that is no number is enough to turn the
  // sizes to 0 as well.
  const DiskInfo no_limit = diskinfo();
  EXPECT_EQ(no_limit.total_disk + no_limit.avail_disk + no_limit.limit_disk, 0);
}

}  // namespace
}  // namespace vennelcore::host
