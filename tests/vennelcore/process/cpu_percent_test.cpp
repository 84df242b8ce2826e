/*
 * Measures the CPU use of real child processes and checks how marks in a process title replace the
 * measured figure. The samples take real time, so the bounds are loose. The title tests change
 * this process's own title, which the relative mark count depends on, and put it back before they
 * end.
 */
#include "vennelcore/process/cpu_percent.h"

#include <gtest/gtest.h>

#include <chrono>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {
namespace {

namespace sys_testing = system::testing;
using testing::Spawned;

// Runs only inside the child: an idle process under the title in VZ_CHILD_TOKEN.
TEST(CpuPercentChildHelper, IdleUnderATitle) {
  if (!sys_testing::child_dir()) GTEST_SKIP() << "helper of the CPU-use tests";
  ASSERT_TRUE(system::init_proctitle_from_proc());
  system::set_proctitle(std::getenv("VZ_CHILD_TOKEN"));
  // The title must be in place before the parent goes on, because the parent samples this process
  // by its title.
  sys_testing::signal_ready();
  // pause returns after a handled signal, so the loop keeps the child alive until it is killed.
  for (;;) ::pause();
}

class CpuPercent : public testing::ProcessTest {};

TEST_F(CpuPercent, BusyAndIdleProcessesOfATree) {
  Spawned busy({"/bin/sh", "-c", "while :; do :; done"});
  Spawned idle({"/bin/sleep", "30"});
  const CpuPercentMap m = get_cpu_percent_dict({.with_children = true, .interval = 0.5});
  // The test process itself belongs to the tree. A missing id stops the test here, before at()
  // would throw.
  ASSERT_TRUE(m.count(busy.pid) && m.count(idle.pid) && m.count(::getpid()));
  EXPECT_GT(m.at(busy.pid), 20.0);
  EXPECT_LT(m.at(idle.pid), 5.0);
  // Entries of a passed map stay and count in the sum; a gone id adds nothing.
  CpuPercentMap into{{1234567890, 7.0}};
  // The map starts with one entry worth 7.0 and gains one for the sleeping child, which makes two;
  // the sum is therefore at least 7.0.
  const double sum =
      get_cpu_percent({.pids = std::vector<long>{idle.pid, 999999999}, .interval = 0.1}, &into);
  EXPECT_EQ(into.size(), 2u);
  EXPECT_GE(sum, 7.0);
  // An empty list is not the same as no list: it selects no process.
  EXPECT_TRUE(get_cpu_percent_dict({.worker_pids = std::vector<long>{}, .interval = 0.1}).empty());
}

TEST_F(CpuPercent, EachProcessIsSampledOverItsOwnInterval) {
  Spawned a({"/bin/sleep", "30"});
  Spawned b({"/bin/sleep", "30"});
  Spawned c({"/bin/sleep", "30"});
  const auto start = std::chrono::steady_clock::now();
  const CpuPercentMap m =
      get_cpu_percent_dict({.pids = std::vector<long>{a.pid, b.pid, c.pid}, .interval = 0.3});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(m.size(), 3u);
  // Three processes at 0.3 seconds each, one after another, take at least 0.9; one shared interval
  // would take about 0.3.
  EXPECT_GE(took, 0.9);
}

TEST_F(CpuPercent, MarkedTitlesReportAMillion) {
  const std::string own = system::get_proctitle();
  system::set_proctitle("@parent");
  ::setenv("VZ_CHILD_TOKEN", "@@@nested_pool", 1);
  sys_testing::Child nested = sys_testing::spawn_helper("CpuPercentChildHelper.IdleUnderATitle", dir_);
  ASSERT_TRUE(nested.wait_ready());
  const std::vector<TitleMark> marks{{.text = "@", .type = "front"}, {.text = "!", .type = "front"}};
  // Relative to this process's one pool mark: 2 + 1 = 3 marks make a nested pool.
  const CpuPercentMap m = get_cpu_percent_dict(
      {.pid = nested.pid, .interval = 0.05, .marks = marks, .relmark_count = std::vector<long long>{2, 1}});
  EXPECT_EQ(m.at(nested.pid), kMarkedPercent);
  // mark_count is absolute, so this process's own mark is not added: the child's three marks fall
  // short of 4 and it reports its measured use.
  const CpuPercentMap four = get_cpu_percent_dict(
      {.pid = nested.pid, .interval = 0.05, .marks = marks, .mark_count = std::vector<long long>{4, 1}});
  EXPECT_LT(four.at(nested.pid), kMarkedPercent);
  system::set_proctitle(own);
  EXPECT_THROW(get_cpu_percent_dict({.interval = 0.01, .marks = marks}), AssertionError);
}

TEST_F(CpuPercent, CountsOfMarks) {
  EXPECT_EQ(front_check("@@x@", "@"), 2);
  EXPECT_EQ(front_check("x@@", "@"), 0);
  EXPECT_EQ(front_check("", "@"), 0);
  // A mark of two characters is not counted at the front, whereas the anywhere count below finds
  // "aa" twice in "aaaa", without overlaps.
  EXPECT_EQ(front_check("@@", "@@"), 0);
  EXPECT_EQ(mark_count_in("a!b!!", {.text = "!", .type = "anywhere"}), 3);
  EXPECT_EQ(mark_count_in("aaaa", {.text = "aa", .type = "anywhere"}), 2);
  EXPECT_EQ(mark_count_in("!!", {.text = "!", .type = "other"}), 0);
}

}  // namespace
}  // namespace vennelcore::process
