// Release by experiment, GPU ids or processes, and the all-free check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/gpu/gpu_test_util.h"

namespace vennelcore::gpu {
namespace {

using testing::GpuTest;

TEST_F(GpuTest, ReleaseWorksOnlyWithOneGpuPerModelAndNeedsAnIdOrPids) {
  // Any count but one: nothing checked, locked or written.
  for (int per_model : {0, 2}) {
    set("num_gpus_per_model", Value(per_model));
    release_gpus({});
    EXPECT_FALSE(std::filesystem::exists(files().lock_file));
  }
  set("num_gpus_per_model", Value(1));
  try {
    release_gpus({.gpu_id_list = std::vector<int>{1}});
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "Can't have both experiment_id and pids passed as None in release_gpus");
  }
}

TEST_F(GpuTest, ReleaseMatchesEveryCriterionAndPrunesThePast) {
  const UserEntry e_p{"E", 100}, e_q{"E", 200}, f_p{"F", 100};
  save_usage_table({e_p, e_q, f_p, std::nullopt}, files().usage_file);
  save_past_usage_table({std::vector<UserEntry>{e_p, f_p}, std::vector<UserEntry>{e_q}, std::nullopt,
                         std::vector<UserEntry>{e_p}},
                        files().past_usage_file);
  // GPU 1 only: slot 0 stays held, yet its (E, 100) history goes; GPU 3 had
  // a free slot before the call, so its history stays.
  release_gpus({.experiment_id = "E", .gpu_id_list = std::vector<int>{1}});
  EXPECT_EQ(load_usage_table(files().usage_file), (UsageTable{e_p, std::nullopt, f_p, std::nullopt}));
  EXPECT_EQ(
      load_past_usage_table(files().past_usage_file),
      (PastUsageTable{std::vector<UserEntry>{f_p}, std::nullopt, std::nullopt, std::vector<UserEntry>{e_p}}));

  // Experiment and pids together: only slots matching both.
  release_gpus({.experiment_id = "F", .pids = std::vector<long>{200}, .pids_recursively = false});
  EXPECT_EQ(load_usage_table(files().usage_file), (UsageTable{e_p, std::nullopt, f_p, std::nullopt}));
  release_gpus({.experiment_id = "F", .pids = std::vector<long>{100}, .pids_recursively = false});
  EXPECT_EQ(load_usage_table(files().usage_file),
            (UsageTable{e_p, std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(GpuTest, AnUnreadableTableIsResetToAllFree) {
  std::ofstream(files().usage_file) << "not a table";
  save_past_usage_table(PastUsageTable(4), files().past_usage_file);
  release_gpus({.experiment_id = "E"});
  EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4));
  EXPECT_EQ(load_past_usage_table(files().past_usage_file), PastUsageTable(4));

  // A history longer than the usage table, pruned against it by GPU ids:
  // the tables do not fit each other, and both start again all free.
  const UserEntry held{"E", 100};
  save_usage_table({held, held}, files().usage_file);
  save_past_usage_table({std::nullopt, std::nullopt, std::vector<UserEntry>{held}, std::nullopt},
                        files().past_usage_file);
  release_gpus({.experiment_id = "F", .gpu_id_list = std::vector<int>{0}});
  EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4));
  EXPECT_EQ(load_past_usage_table(files().past_usage_file), PastUsageTable(4));
}

TEST_F(GpuTest, ClearCheckReadsTheUsageTableOfThisDataDirectory) {
  check_if_gpu_lock_file_clear();  // no table yet
  save_usage_table({std::nullopt, std::nullopt, UserEntry{"a", 5}, UserEntry{"b", 6}}, files().usage_file);
  try {
    check_if_gpu_lock_file_clear();
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "user 2 was not None: [None, None, ('a', 5), ('b', 6)]");
  }
  check_if_gpu_lock_file_clear(GpuFiles::in_dir(dir_.string(), 0));
}

}  // namespace
}  // namespace vennelcore::gpu
