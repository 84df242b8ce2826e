#pragma once
// A scratch directory per test, removed when the test ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace vexo_runtime::testing {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("vexo_runtime_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

}  // namespace vexo_runtime::testing
