// The slot tables: their file form, resets and the removal of ended holders.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/gpu_test_util.h"
#include "vennelcore/gpu/tables.h"

namespace vennelcore::gpu {
namespace {

using testing::GpuTest;

// A pid that ran and has been reaped.
long ended_pid() {
  const pid_t p = fork();
  // _exit skips the exit handlers and stream flushing the child inherited from the test process.
  if (p == 0) _exit(0);
  int status = 0;
  // Without reaping, the child would stay a zombie and its pid would still exist.
  waitpid(p, &status, 0);
  return p;
}

TEST_F(GpuTest, TablesRoundTripAndRefuseOtherShapes) {
  const std::string f = files().usage_file;
  const UsageTable t = {std::nullopt, UserEntry{.experiment_id = "3fa2c1", .pid = 4711}};
  save_usage_table(t, f);
  EXPECT_EQ(load_usage_table(f), t);
  EXPECT_EQ(table_text(t), "[None, ('3fa2c1', 4711)]");
  // The saved file gives other users no read, write or execute permission.
  EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);

  const PastUsageTable p = {std::nullopt, std::vector<UserEntry>{{"a", 1}, {"b", 2}}};
  save_past_usage_table(p, files().past_usage_file);
  EXPECT_EQ(load_past_usage_table(files().past_usage_file), p);
  EXPECT_EQ(table_text(p), "[None, [('a', 1), ('b', 2)]]");

  // In turn: empty, bytes that are not JSON, an object instead of a list, an entry without a pid,
  // an id that is no string, and a negative pid.
  for (const char* bad : {"", "\x80\x04\x95 pickled", "{}", "[[\"a\"]]", "[[1, 2]]", "[[\"a\", -3]]"}) {
    std::ofstream(f, std::ios::trunc) << bad;
    EXPECT_THROW(load_usage_table(f), ValueError) << bad;
  }
  // A missing file has its own error type, so callers can tell it from a damaged one.
  EXPECT_THROW(load_usage_table(dir_ / "absent"), FileNotFoundError);
}

TEST_F(GpuTest, InitLockFileReplacesADamagedTableWithFreeSlots) {
  const std::string f = files().usage_file;
  std::ofstream(f) << "garbage";
  init_lock_file(f, 3, "why not");
  // The table gets 4 slots, one per fake GPU of the fixture; the 3 passed above is not the size.
  EXPECT_EQ(load_usage_table(f), UsageTable(4));
  // An explicit fourth argument sets the number of slots, here none.
  init_lock_file(f, 0, "", 0);
  EXPECT_TRUE(load_usage_table(f).empty());

  // A caller without the lock takes it first, and writes nothing while
  // another holder keeps it.
  auto held = GpuLock::acquire(files().lock_file, 0.1);
  EXPECT_FALSE(init_lock_file_locked(files(), f, 0, "thrust", 0.05));
  // Still empty: a write would have left 4 slots.
  EXPECT_TRUE(load_usage_table(f).empty());
  held.reset();
  EXPECT_TRUE(init_lock_file_locked(files(), f, 0, "thrust"));
  EXPECT_EQ(load_usage_table(f), UsageTable(4));
}

TEST_F(GpuTest, ZombieRemovalFreesEndedHoldersAndTheParentOnly) {
  const long dead = ended_pid();
  UsageTable t = {UserEntry{"dead", dead}, UserEntry{"parent", static_cast<long>(getppid())},
                  UserEntry{"self", static_cast<long>(getpid())}, UserEntry{"init", 1}};
  // The table is changed in place and returned by reference, so the result is the caller's own
  // object.
  UsageTable& out = remove_zombies_once_have_lock(t, files());
  EXPECT_EQ(&out, &t);
  // The parent's slot is freed although that process is alive, while this process and the running
  // pid 1 keep theirs.
  const UsageTable want = {std::nullopt, std::nullopt, UserEntry{"self", static_cast<long>(getpid())},
                           UserEntry{"init", 1}};
  EXPECT_EQ(t, want);
  EXPECT_EQ(load_usage_table(files().usage_file), want);

  // Stored even when nothing changed.
  std::filesystem::remove(files().usage_file);
  UsageTable same = {std::nullopt};
  remove_zombies_once_have_lock(same, files());
  EXPECT_EQ(load_usage_table(files().usage_file), same);
}

TEST_F(GpuTest, TheLockExcludesASecondHolderAndTimesOut) {
  auto first = GpuLock::acquire(files().lock_file, 0.1);
  ASSERT_TRUE(first);
  // The lock shuts out a second attempt even from the same process.
  EXPECT_FALSE(GpuLock::acquire(files().lock_file, 0.05));
  first.reset();
  EXPECT_TRUE(GpuLock::acquire(files().lock_file, 0.05));
  // The file outlives the release, so its presence alone does not mean that the lock is held.
  EXPECT_TRUE(std::filesystem::exists(files().lock_file));
}

}  // namespace
}  // namespace vennelcore::gpu
