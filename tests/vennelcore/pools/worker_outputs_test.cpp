// What a pool's workers leave joins the temporary directory when the pool
// ends: every file moved up, empty ones too, the pool's directory gone.
#include "vennelcore/pools/worker_outputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pool_test_util.h"
#include "vennelcore/pools/mppool.h"

namespace vennelcore::pools {
namespace {

namespace fs = std::filesystem;

// Each test gets a private directory in dir_, and these two helpers write and read whole small
// files, so a move is checked by content as well as by name.
class WorkerOutputs : public testing::PoolTest {
 protected:
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    // The empty braces become the end-of-stream iterator, so the file is returned whole; a file
    // that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(WorkerOutputs, EveryFileMovesUpEmptyOnesToo) {
  const fs::path top = dir_ / "exp";
  const fs::path diag = top / "pool_diagnostics_a";
  fs::create_directories(diag);
  write(diag / "task_1.0.stdout", "");
  write(diag / "task_1.0.stderr", "warning\n");
  write(diag / "123.stack", "frames\n");
  // A name the directory already holds is not overwritten.
  write(top / "task_2.0.stdout", "mine\n");
  // This name is taken in both places. The upper file keeps it, and the worker's file arrives
  // under the pool directory's name, an underscore and its own name.
  write(diag / "task_2.0.stdout", "worker's\n");
  gather_worker_outputs(diag, top);
  EXPECT_FALSE(fs::exists(diag));
  // A missing file has to stop the test here, because file_size throws for a path that does not
  // exist.
  ASSERT_TRUE(fs::exists(top / "task_1.0.stdout"));
  EXPECT_EQ(fs::file_size(top / "task_1.0.stdout"), 0u);
  EXPECT_EQ(read(top / "task_1.0.stderr"), "warning\n");
  EXPECT_EQ(read(top / "123.stack"), "frames\n");
  EXPECT_EQ(read(top / "task_2.0.stdout"), "mine\n");
  EXPECT_EQ(read(top / "pool_diagnostics_a_task_2.0.stdout"), "worker's\n");
  // Missing directories are no error.
  gather_worker_outputs(diag, top);
}

TEST_F(WorkerOutputs, OnlyPoolDirectoriesAreSwept) {
  const fs::path top = dir_ / "exp";
  for (const char* d : {"pool_diagnostics_a", "pool_diagnostics_b", "other"}) {
    fs::create_directories(top / d);
    // Files are named after their directory, so those of the two pools cannot collide on moving up
    // and each one shows where it came from.
    write(top / d / (std::string(d) + ".stderr"), "");
    write(top / d / (std::string(d) + ".stdout"), "x");
  }
  // Something that is not worker output keeps its pool's directory.
  fs::create_directories(top / "pool_diagnostics_b" / "sub");
  gather_all_worker_outputs(top);
  EXPECT_FALSE(fs::exists(top / "pool_diagnostics_a"));
  EXPECT_TRUE(fs::exists(top / "pool_diagnostics_a.stdout"));
  EXPECT_TRUE(fs::exists(top / "pool_diagnostics_b.stdout"));
  // The subdirectory holds its parent in place, yet the two files beside it have still moved up.
  EXPECT_TRUE(fs::exists(top / "pool_diagnostics_b" / "sub"));
  EXPECT_TRUE(fs::exists(top / "pool_diagnostics_a.stderr"));
  EXPECT_TRUE(fs::exists(top / "pool_diagnostics_b.stderr"));
  EXPECT_TRUE(fs::exists(top / "other" / "other.stderr"));
  EXPECT_FALSE(fs::exists(top / "other.stdout"));
}

TEST_F(WorkerOutputs, AnEndedPoolLeavesItsReportsBesideItsDirectory) {
  // Both paths are needed after the block, when the pool object no longer exists.
  std::string diag, tmp;
  {
    mppool pool({.max_workers = 1, .sleeptouse = 0.01, .num_tasks = 1, .description = "crash_pool"});
    pool.submit({.function = "crash"});
    EXPECT_ANY_THROW(pool.finish());
    diag = pool.diagnostics_dir();
    tmp = pool.tmp_dir;
    ASSERT_FALSE(diag.empty());
  }
  // Checked only after the closing brace, once the pool's destructor has run.
  EXPECT_FALSE(fs::exists(diag));
  bool report = false;
  for (const auto& e : fs::directory_iterator(tmp)) report = report || e.path().extension() == ".brokenstack";
  EXPECT_TRUE(report);
}

}  // namespace
}  // namespace vennelcore::pools
