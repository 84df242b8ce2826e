#include "vennelcore/health/gpu_probes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "health_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/health/gpu_seam.h"
#include "vennelcore/process/reap.h"

namespace vennelcore::health {
namespace {

using testing::Child;
using testing::titled_sleep;

struct FakeGpus {
  explicit FakeGpus(std::map<long, double> usage, std::optional<std::map<long, double>> memory = std::nullopt,
                    bool fail = false) {
    set_gpu_hooks({.memory_by_pid = [memory] { return memory; },
                   .usage_by_pid = [usage, fail]() -> std::optional<std::map<long, double>> {
                     if (fail) return std::nullopt;
                     return usage;
                   }});
  }
  ~FakeGpus() { set_gpu_hooks({}); }
};

TEST(GpuProbes, NoGpusByDefault) {
  EXPECT_EQ(get_gpu_mem(), 0);
  EXPECT_TRUE(get_gpu_percent_dict({}).empty());
  EXPECT_EQ(get_gpu_percent({.with_children = true}), 0);
}

TEST(GpuProbes, TreeSumsAndListRules) {
  Child a({"/bin/sleep", "30"});
  Child b({"/bin/sleep", "30"});
  a.wait_cmdline("sleep");
  b.wait_cmdline("sleep");
  const long self = ::getpid();
  FakeGpus gpus({{a.pid, 40}, {b.pid, 10}},
                std::map<long, double>{{self, 100}, {a.pid, 1000}, {999999999, 5}});
  EXPECT_EQ(get_gpu_mem(), 1100);
  EXPECT_EQ(get_gpu_mem(b.pid), 0);
  // The process itself has no entry; its descendants do.
  EXPECT_EQ(get_gpu_percent({}), 0);
  EXPECT_EQ(get_gpu_percent({.with_children = true}), 50);
  // pid wins over pids, the pool's workers over both.
  EXPECT_EQ(get_gpu_percent({.pid = b.pid, .pids = std::vector<long>{a.pid}}), 10);
  EXPECT_EQ(get_gpu_percent({.pid = b.pid, .worker_pids = std::vector<long>{a.pid}}), 40);
  // A passed-in map keeps its entries and counts in the sum.
  std::map<long, double> into{{1, 7}};
  EXPECT_EQ(get_gpu_percent({.pid = a.pid}, &into), 47);
}

TEST(GpuProbes, MarkedTitlesCountAsBusy) {
  const std::string tag = std::to_string(::getpid());
  Child two(titled_sleep("@@w" + tag));
  Child three(titled_sleep("@@@w" + tag));
  Child acquire(titled_sleep("!w" + tag));
  two.wait_title("@@w" + tag);
  three.wait_title("@@@w" + tag);
  acquire.wait_title("!w" + tag);
  FakeGpus gpus({{two.pid, 1}, {three.pid, 2}, {acquire.pid, 3}});
  const std::vector<long> workers{two.pid, three.pid, acquire.pid};
  // Relative thresholds on top of this process's own title (no marks in front).
  const auto rel = get_gpu_percent_dict({.pids = workers,
                                         .mark_high_on_proctitle = std::vector<std::string>{"@", "!"},
                                         .mark_type = {"front", "front"},
                                         .relmark_count = std::vector<std::int64_t>{3, 1}});
  EXPECT_EQ(rel.at(two.pid), 1);
  EXPECT_EQ(rel.at(three.pid), kGpuMarkValue);
  EXPECT_EQ(rel.at(acquire.pid), kGpuMarkValue);
  // Absolute thresholds; a type other than front/anywhere never marks.
  const auto abs = get_gpu_percent_dict({.pids = workers,
                                         .mark_high_on_proctitle = std::vector<std::string>{"@", "w"},
                                         .mark_type = {"anywhere", "middle"},
                                         .mark_count = std::vector<std::int64_t>{2, 0}});
  EXPECT_EQ(abs.at(two.pid), kGpuMarkValue);
  EXPECT_EQ(abs.at(acquire.pid), 3);
  // An empty "anywhere" mark occurs once per character of the title and once more.
  const std::int64_t longer =
      static_cast<std::int64_t>(process::getprocname(process::Process(three.pid)).size()) + 1;
  const auto empty_mark = get_gpu_percent_dict({.pids = std::vector<long>{two.pid, three.pid},
                                                .mark_high_on_proctitle = std::vector<std::string>{""},
                                                .mark_type = {"anywhere"},
                                                .mark_count = std::vector<std::int64_t>{longer}});
  EXPECT_EQ(empty_mark.at(two.pid), 1);
  EXPECT_EQ(empty_mark.at(three.pid), kGpuMarkValue);
  // An empty mark list turns marking off.
  EXPECT_EQ(get_gpu_percent({.pids = workers, .mark_high_on_proctitle = std::vector<std::string>{}}), 6);
  EXPECT_THROW(
      get_gpu_percent(
          {.pids = workers, .mark_high_on_proctitle = std::vector<std::string>{"@"}, .mark_type = {"front"}}),
      vennelcore::ValueError);
}

TEST(GpuProbes, AFailedQueryIsAnErrorForTheLoadAndNoMemory) {
  FakeGpus gpus({}, std::nullopt, true);
  EXPECT_THROW(get_gpu_percent({.with_children = true}), vennelcore::RuntimeError);
  // No process to look at: no look-up, the passed-in map comes back as it was.
  std::map<long, double> into{{7, 3.0}};
  EXPECT_EQ(get_gpu_percent({.pids = std::vector<long>{}}, &into), 3.0);
  EXPECT_EQ(get_gpu_mem(), 0);
  // The thresholds are worked out before the first look-up: their error wins.
  try {
    get_gpu_percent({.mark_high_on_proctitle = std::vector<std::string>{"@"}, .mark_type = {"front"}});
    ADD_FAILURE() << "no error";
  } catch (const vennelcore::ValueError& e) {
    EXPECT_STREQ(e.what(), "mark_count and relmark_count were None in get_gpu_percent_dict");
  }
}

}  // namespace
}  // namespace vennelcore::health
