/*
 * Checks that a directory and a frame key become an absolute, normalised file path, and that
 * malformed keys raise an AssertionError naming the key.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/outputs/frame_paths.h"

namespace vennelcore::experiment {
namespace {

// A key needs exactly two underscores, and the last one becomes the dot before the extension.
// Empty parts are allowed, so "a__" gives "a_.", while one or three underscores are refused.
TEST(FramePaths, KeysToAbsolutePaths) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    std::string dir, key, path;
  } cases[] = {
      {"/d", "train_preds_bin", "/d/train_preds.bin"},
      {"/d", "dtpaths_frame_bin", "/d/dtpaths_frame.bin"},
      {"/d/x/../", "train_preds_bin", "/d/train_preds.bin"},
      {"/d//x/./", "train_preds_bin", "/d/x/train_preds.bin"},
      {"exp", "train_preds_bin", cwd + "/exp/train_preds.bin"},
      {"", "test_preds_csv", cwd + "/test_preds.csv"},
      {"/d", "_b_c", "/d/_b.c"},
      {"/d", "a__", "/d/a_."},
  };
  for (const auto& c : cases) EXPECT_EQ(get_df_path(c.dir, c.key), c.path) << c.dir << " " << c.key;
  for (const char* bad : {"a_b", "a_b_c_d"}) {
    try {
      get_df_path("/d", bad);
      FAIL() << bad;
    } catch (const AssertionError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid input: ") + bad);
    }
  }
}

}  // namespace
}  // namespace vennelcore::experiment
