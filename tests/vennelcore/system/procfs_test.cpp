/*
 * Checks the readers of the proc file system in two ways: parsers get fixture files or short
 * literal texts with known answers, and live calls are compared with what the system calls say
 * about this process. Parsers answer malformed input with an empty result, and the per-process
 * readers also set an error code that tells why. The last test covers the formatter that turns
 * byte counts into short text.
 */
#include "vennelcore/system/procfs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "vennelcore/system/bytes2human.h"
#include "test_paths.h"

namespace vennelcore::system::procfs {
namespace {

// A missing fixture is recorded as a failure by name, and the empty text returned lets the calling
// test go on without reading an empty optional.
std::string fixture(const std::string& name) {
  auto text = read_text_file(std::string(VENNEL_TEST_DATA_DIR) + "/proc/" + name);
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

TEST(Procfs, MemAvailableInBytesAndMissingOnOldKernels) {
  EXPECT_EQ(parse_mem_available(fixture("meminfo")), 41234567ull * 1024);
  EXPECT_FALSE(parse_mem_available(fixture("meminfo_old_kernel")).has_value());
  EXPECT_FALSE(parse_mem_available("MemAvailable: lots kB\n").has_value());
}

TEST(Procfs, CpuPercentBetweenTwoReadings) {
  auto t0 = parse_cpu_times(fixture("stat_t0"));
  auto t1 = parse_cpu_times(fixture("stat_t1"));
  // The sizes are asserted, not just expected, because the indexing further down would run past
  // the end of a shorter vector.
  ASSERT_EQ(t0.size(), 4u);  // the aggregate "cpu" line is not a CPU
  ASSERT_EQ(t1.size(), 4u);
  auto pct = cpu_percent_between(t0, t1);
  ASSERT_EQ(pct.size(), 4u);
  EXPECT_DOUBLE_EQ(pct[0], 100.0);
  EXPECT_DOUBLE_EQ(pct[1], 0.0);
  // The expected value is rounded to four decimals, so an exact comparison would fail.
  EXPECT_NEAR(pct[2], 66.6667, 1e-3);
  EXPECT_DOUBLE_EQ(pct[3], 100.0);
  // No ticks elapsed, or a CPU that appeared since: no load, no division by zero.
  EXPECT_EQ(cpu_percent_between(t1, t1), (std::vector<double>{0, 0, 0, 0}));
  // The result takes its length from the later reading, even when the earlier one is empty.
  EXPECT_EQ(cpu_percent_between({}, t1).size(), 4u);
}

TEST(Procfs, SocketsFromPhysicalIds) {
  EXPECT_EQ(count_physical_ids(fixture("cpuinfo_two_sockets")), 2);
  // Without any physical ids the answer is one socket, not zero.
  EXPECT_EQ(count_physical_ids(fixture("cpuinfo_no_ids")), 1);
  EXPECT_GE(cpu_sockets(), 1);
}

TEST(Procfs, UssAndParentPid) {
  // Three entries add up to 4024 kB, which is 4120576 bytes.
  EXPECT_EQ(parse_uss(fixture("smaps_rollup")), (1000ull + 3000 + 24) * 1024);
  EXPECT_FALSE(parse_uss("Rss: 5 kB\n").has_value());
  // A command name with blanks and parentheses does not shift the fields.
  EXPECT_EQ(parse_ppid(fixture("stat_pid")), 4100);

  ProcError err;
  EXPECT_EQ(parent_pid(::getpid(), err), ::getppid());
  EXPECT_EQ(err, ProcError::None);
  EXPECT_GT(uss_bytes(::getpid(), err), 0u);
  // This pid is above the highest one Linux hands out, so no running process can have it by
  // chance.
  EXPECT_FALSE(parent_pid(999999999, err).has_value());
  EXPECT_EQ(err, ProcError::NoSuchProcess);
}

TEST(Procfs, ProcessStatAndStatus) {
  // The fixture ends in a line feed, as the kernel's file does.
  const auto st = parse_pid_stat(fixture("stat_pid"));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->pid, 4242);
  // The name itself holds a closing parenthesis, so it has to end at the last one in the line, not
  // the first.
  EXPECT_EQ(st->comm, "my (odd) name");
  EXPECT_EQ(st->state, 'S');
  EXPECT_EQ(st->ppid, 4100);
  EXPECT_EQ(st->utime, 1u);
  EXPECT_EQ(st->stime, 2u);
  EXPECT_EQ(st->starttime, 100u);
  // A line that breaks off before the later fields gives no result at all, not a partly filled
  // one.
  EXPECT_FALSE(parse_pid_stat("4242 (x) S 1 2").has_value());
  EXPECT_FALSE(parse_pid_stat("").has_value());

  const auto status = parse_pid_status("Name:\tx\nUid:\t1000\t1000\t1000\t1000\nSigCgt:\t0000000000000200\n");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->uid, 1000);
  EXPECT_EQ(status->sig_caught, 0x200u);  // bit 9: SIGUSR1 (10) has a handler
  EXPECT_FALSE(parse_pid_status("Name:\tx\n").has_value());

  ProcError err;
  const auto self = pid_stat(::getpid(), err);
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->ppid, ::getppid());
  EXPECT_EQ(pid_status(::getpid(), err)->uid, static_cast<long>(::getuid()));
  EXPECT_FALSE(pid_stat(999999999, err).has_value());
  EXPECT_EQ(err, ProcError::NoSuchProcess);
  const auto args = pid_cmdline(::getpid(), err);
  ASSERT_TRUE(args.has_value());
  EXPECT_FALSE(args->empty());
  // Standard input, output and error account for the three descriptors expected at least.
  EXPECT_GE(pid_open_fds(::getpid(), err).value_or(0), 3u);
  EXPECT_FALSE(pid_open_fds(999999999, err).has_value());
  EXPECT_EQ(err, ProcError::NoSuchProcess);
  const auto pids = list_pids();
  EXPECT_NE(std::find(pids.begin(), pids.end(), static_cast<long>(::getpid())), pids.end());
}

TEST(Procfs, LiveReadingsAreSane) {
  EXPECT_GT(mem_available(), 0u);
  EXPECT_GT(disk_free_bytes("/tmp"), 0u);
  // A path that does not exist reads as zero free bytes, so callers cannot tell it from a full
  // disk.
  EXPECT_EQ(disk_free_bytes("/no/such/dir/anywhere"), 0u);
  auto first = cpu_percent_per_cpu();
  EXPECT_FALSE(first.empty());
  for (double v : first) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 100.0);
  }
}

// Plain bytes are rounded to a whole number by default, so 10.4 gives 10B, while larger units keep
// one decimal: 1536 / 1024 gives 1.5KB. The step to the next unit comes at exactly 1024, as 1023
// and 1024 show.
TEST(Bytes2Human, UnitsOfPowersOf1024) {
  struct Case {
    double n;
    const char* want;
  } cases[] = {{0, "0B"},
               {1023, "1023B"},
               {1024, "1.0KB"},
               {1536, "1.5KB"},
               {1048576, "1.0MB"},
               {3.5 * 1073741824.0, "3.5GB"},
               {1099511627776.0 * 2, "2.0TB"},
               {10.4, "10B"}};
  for (const auto& c : cases) EXPECT_EQ(bytes2human(c.n), c.want) << c.n;
  // Passing false keeps the fraction of a plain byte count.
  EXPECT_EQ(bytes2human(10.5, false), "10.5B");
  // Sizes no int64 holds keep their float text instead of a wrapped number.
  EXPECT_EQ(bytes2human(std::nan("")), "nanB");
  EXPECT_EQ(bytes2human(-1e300), "-1e+300B");
}

}  // namespace
}  // namespace vennelcore::system::procfs
