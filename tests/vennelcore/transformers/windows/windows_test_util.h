#pragma once
// Scaffolding of the window generator tests: a logger whose lines are kept,
// the golden frames of tests/tools/make_window_golden.py, and a column-wise
// comparison of a result with its golden frame.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"
#include "test_paths.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {

class KeptLines : public logging::Handler {
 public:
  std::vector<std::string> lines;
  std::vector<int> levels;  // by line

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override {
    lines.push_back(r.message);
    levels.push_back(r.levelno);
  }
};

class WindowsTest : public TransformersTest {
 protected:
  std::shared_ptr<logging::Logger> logger = std::make_shared<logging::Logger>("windows", nullptr);
  std::shared_ptr<KeptLines> kept = std::make_shared<KeptLines>();
  void SetUp() override {
    TransformersTest::SetUp();
    logger->set_level(1);
    logger->add_handler(kept);
  }
  int count(const std::string& line) const {
    int c = 0;
    for (const auto& l : kept->lines) c += l == line;
    return c;
  }
  // The lines equal to `line` logged at information level.
  int count_info(const std::string& line) const {
    int c = 0;
    for (std::size_t i = 0; i < kept->lines.size(); ++i)
      c += kept->lines[i] == line && kept->levels[i] == logging::log_levels::INFO;
    return c;
  }
};

inline Frame golden(const std::string& file) {
  return framekit::read_csv(std::string(VENNEL_TEST_DATA_DIR) + "/transformers/windows/" + file);
}

inline std::vector<double> as_doubles(const Column& c) {
  const Column f = c.cast(framekit::SType::float64);
  return {f.span<double>().begin(), f.span<double>().end()};
}

// Column `ours` of `got` against column `theirs` of `want`, value by value
// (NaN equals NaN), to a relative `tol`.
inline void expect_column(const Frame& got, const std::string& ours, const Frame& want,
                          const std::string& theirs, double tol) {
  ASSERT_TRUE(got.has_column(ours)) << ours;
  const auto a = as_doubles(got.column(ours)), b = as_doubles(want.column(theirs));
  ASSERT_EQ(a.size(), b.size()) << ours;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(b[i])) {
      EXPECT_TRUE(std::isnan(a[i])) << ours << " row " << i << ": " << a[i];
    } else {
      EXPECT_NEAR(a[i], b[i], tol * std::max(1.0, std::fabs(b[i]))) << ours << " row " << i;
    }
  }
}

}  // namespace vennelcore::transformers::testing
