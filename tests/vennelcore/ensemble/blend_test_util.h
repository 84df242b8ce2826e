/*
 * SetUp starts the engine first and then gives the test its own logger, a sink that keeps the
 * records, and float64 as the working dtype. A test passes logger() to the code it runs and reads
 * the messages back through lines() or lines_at().
 */
#pragma once
// What the blender tests share: a started engine, a logger whose records the
// test reads, and small matrix builders.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::ensemble::test {

struct Collect : logging::Handler {
  std::vector<logging::LogRecord> records;
  // Keeps a copy of the record and ignores the second argument, so tests compare the bare message
  // and the level.
  void emit(const logging::LogRecord& r, const std::string&) override { records.push_back(r); }
};

class BlendTest : public test_support::EngineTest {
 protected:
  BlendTest() : EngineTest("vz_ensemble_") {}
  void SetUp() override {
    EngineTest::SetUp();
    static int n = 0;
    // A numbered name gives each test of the process its own logger, so no sink from an earlier
    // test is attached to it.
    logger_ = logging::get_logger("blend_test_" + std::to_string(n++));
    logger_->set_level(logging::log_levels::DEBUG);
    logger_->propagate = false;
    sink_ = std::make_shared<Collect>();
    logger_->add_handler(sink_);
    dtype_ = std::make_unique<metrics::ScopedDtypeGlobal>(framekit::DType::float64);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the dtype override ends while the engine's directory
    // and settings are still in place.
    dtype_.reset();
    EngineTest::TearDown();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> m;
    for (const auto& r : sink_->records) m.push_back(r.message);
    return m;
  }
  std::vector<std::string> lines_at(int level) const {
    std::vector<std::string> m;
    for (const auto& r : sink_->records)
      if (r.levelno == level) m.push_back(r.message);
    return m;
  }
  logging::LoggerArg logger() const { return logger_; }

  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<Collect> sink_;
  std::unique_ptr<metrics::ScopedDtypeGlobal> dtype_;
};

inline framekit::NdArray matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  return framekit::NdArray::from_vector(values, rows, cols);
}
inline framekit::NdArray flat(const std::vector<double>& values) {
  return framekit::NdArray::from_vector(values);
}

}  // namespace vennelcore::ensemble::test
