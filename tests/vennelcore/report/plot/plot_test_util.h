#pragma once
// Shared helpers of the figure tests: a scratch directory, PNG sizes and
// file bytes, and the display-list goldens under tests/data/report_plot/
// (rewritten when VENNEL_UPDATE_GOLDENS is set).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "test_paths.h"

namespace vennelcore::report::testing {

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Width and height from a PNG's header.
inline std::pair<int, int> png_size(const std::filesystem::path& p) {
  const std::string b = read_bytes(p);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {-1, -1};
  auto be = [&](size_t at) {
    return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  return {be(16), be(20)};
}

inline void expect_golden(const std::string& name, const std::string& got) {
  const std::filesystem::path p = std::filesystem::path(VENNEL_TEST_DATA_DIR) / "report_plot" / name;
  if (std::getenv("VENNEL_UPDATE_GOLDENS")) {
    std::ofstream(p, std::ios::binary) << got;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(p)) << p;
  EXPECT_EQ(read_bytes(p), got) << "display list differs from " << p;
}

class PlotDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vennel_plot_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // VENNEL_KEEP_PLOTS keeps the drawn files for a look.
  void TearDown() override {
    if (!std::getenv("VENNEL_KEEP_PLOTS")) std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

}  // namespace vennelcore::report::testing
