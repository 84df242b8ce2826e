// The CPUs the process may run on: affinity mask and cgroup CPU quota, and
// the thread counts that start from them.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/host_test_util.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/init_framekit.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::host {
namespace {

namespace fs = std::filesystem;
using testing::HostTest;

TEST(CpuSet, QuotaTextsOfBothCgroupVersions) {
  const struct {
    const char* text;
    std::optional<double> cpus;
  } v2[] = {
      {.text = "max 100000\n", .cpus = std::nullopt},
      {.text = "150000 100000\n", .cpus = 1.5},
      {.text = "50000 100000", .cpus = 0.5},
      {.text = "200000", .cpus = 2.0},  // the period defaults to 100 ms
      {.text = "", .cpus = std::nullopt},
      {.text = "lots 100000", .cpus = std::nullopt},
      {.text = "100000 0", .cpus = std::nullopt},
  };
  for (const auto& c : v2) EXPECT_EQ(parse_cpu_max(c.text), c.cpus) << c.text;
  EXPECT_EQ(parse_cfs_quota("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(parse_cfs_quota("400000\n", "100000\n"), 4.0);
  EXPECT_EQ(parse_cfs_quota("x", "100000"), std::nullopt);
}

TEST(CpuSet, UsableCpusAreTheMaskLoweredToTheQuotaRoundedUp) {
  EXPECT_EQ(usable_cpus(8, std::nullopt), 8);
  EXPECT_EQ(usable_cpus(8, 1.5), 2);
  EXPECT_EQ(usable_cpus(8, 2.0), 2);
  EXPECT_EQ(usable_cpus(8, 0.2), 1);
  EXPECT_EQ(usable_cpus(2, 6.0), 2);
  EXPECT_EQ(usable_cpus(0, std::nullopt), 1);
}

class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vz_cgroup_XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  fs::path root_;
};

TEST_F(CgroupTree, TheSmallestQuotaOfTheCgroupAndItsAncestorsHolds) {
  // cgroup v2: the parent's quota is below the child's.
  write("cpu.max", "max 100000\n");
  write("a/cpu.max", "150000 100000\n");
  write("a/b/cpu.max", "300000 100000\n");
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/a/b\n"), 1.5);
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/\n"), std::nullopt);
  // No cgroup text at all, or a cgroup without a CPU controller.
  EXPECT_EQ(cgroup_cpu_quota(root_, ""), std::nullopt);
}

TEST_F(CgroupTree, CgroupV1QuotaFromTheCpuHierarchy) {
  const std::string self = "4:memory:/x\n3:cpu,cpuacct:/docker/abc\n0::/\n";
  write("cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n");
  write("cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
  write("cpu,cpuacct/docker/cpu.cfs_quota_us", "250000\n");
  write("cpu,cpuacct/docker/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_cpu_quota(root_, self), 2.5);
  // A container that sees its own cgroup as the mount's root: the path
  // names nothing below it, the files at the root hold.
  fs::remove_all(root_ / "cpu,cpuacct");
  write("cpu/cpu.cfs_quota_us", "100000\n");
  write("cpu/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_cpu_quota(root_, "2:cpu:/docker/abc\n"), 1.0);
}

// Runs `f` on a thread pinned to one CPU of this process's mask (the mask
// of the calling thread alone changes; a process started from it inherits
// it, as under `taskset -c N`).
template <class F>
void on_one_cpu(F&& f) {
  const auto cpus = affinity_cpus();
  ASSERT_TRUE(cpus && !cpus->empty());
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus->back(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    f();
  });
  t.join();
}

TEST_F(HostTest, EveryThreadCountStartsFromTheCpusOfTheAffinityMask) {
  const auto cpus = affinity_cpus();
  ASSERT_TRUE(cpus);
  EXPECT_LE(static_cast<int>(cpus->size()), logical_cpu_count());
  set("max_cores", Value());
  set("max_cores_by_physical", Value(false));
  on_one_cpu([&] {
    EXPECT_EQ(usable_cpu_count(), 1);
    EXPECT_EQ(get_physical_cores(), 1);
    EXPECT_EQ(max_threads(), 1);
    // The sensitive count is the physical cores' taken at start-up alone.
    const long physical = std::min<long>(config::config().get_int("max_cores_limit"),
                                         config::load_time().physical_cores_count.value_or(1));
    EXPECT_EQ(max_threads_sensitive(), std::max(1L, physical - 1));
    EXPECT_EQ(utils::max_threads(), 1);
    // framekit's default count, as start-up sets it in a pinned process.
    set("max_cores", Value(0));
    apply_framekit_options(*config::config().snapshot());
    EXPECT_EQ(framekit::get_nthreads(), 1);
    // An explicit count beyond the one CPU is lowered to it.
    set("max_cores", Value(std::int64_t{9223372036854775807}));
    EXPECT_EQ(max_threads(), 1);
    EXPECT_EQ(max_threads_sensitive(), 1);
    apply_framekit_options(*config::config().snapshot());
    EXPECT_EQ(framekit::get_nthreads(), 1);
  });
  // Back on the whole mask.
  set("max_cores", Value(0));
  apply_framekit_options(*config::config().snapshot());
  EXPECT_EQ(framekit::get_nthreads(), usable_cpu_count());
}

TEST_F(HostTest, TheNumericLibraryTakesFramekitsCountOnlyWhenMaxCoresIsGiven) {
  // The count the numeric library holds, without loading it here.
  const auto held = [] { return openblas_loaded() ? openblas().get_num_threads() : pending_num_threads(); };
  const auto hold = [](int n) {
    if (!defer_num_threads(n)) openblas().set_num_threads(Value(n));
  };
  for (const Value& cores : {Value(), Value(std::int64_t{-1})}) {
    SCOPED_TRACE(cores.is_null() ? "none" : "-1");
    set("max_cores", cores);
    hold(1);
    apply_framekit_options(*config::config().snapshot());
    EXPECT_EQ(held(), 1) << "left as it was";
  }
  set("max_cores", Value(std::int64_t{2}));
  apply_framekit_options(*config::config().snapshot());
  EXPECT_EQ(held(), framekit::get_nthreads());
  set("max_cores", Value(std::int64_t{0}));
  apply_framekit_options(*config::config().snapshot());
  EXPECT_EQ(held(), framekit::get_nthreads());
  set_num_threads_when_loaded(-1);
}

TEST_F(HostTest, AnExplicitCountAboveTheCpusIsCappedWithOneWarning) {
  const int usable = usable_cpu_count();
  set("max_cores", Value(std::int64_t{9223372036854775807}));
  EXPECT_EQ(max_threads(), usable);
  set("max_cores", Value(1e300));
  EXPECT_EQ(max_threads(), usable);
  set("max_cores", Value(std::int64_t{1}));
  EXPECT_EQ(max_threads(), 1);
  EXPECT_EQ(cap_max_cores(1), 1);
  EXPECT_EQ(cap_max_cores(std::int64_t{1} << 40), usable);
}

}  // namespace
}  // namespace vennelcore::host
