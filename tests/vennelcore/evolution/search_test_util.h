#pragma once
// Shared helpers of the feature-search tests: a logger that keeps its records.

#include <memory>
#include <string>
#include <vector>

#include "vennelcore/logging/core.h"

namespace vennelcore::evolution::testing {

struct Collect : logging::Handler {
  std::vector<logging::LogRecord> records;
  void emit(const logging::LogRecord& r, const std::string&) override { records.push_back(r); }
};

// A fresh logger at every level that writes only into `sink`.
struct CollectingLogger {
  CollectingLogger() {
    static int n = 0;
    logger = logging::get_logger("evolution_test_" + std::to_string(n++));
    logger->set_level(9);
    logger->propagate = false;
    sink = std::make_shared<Collect>();
    logger->add_handler(sink);
  }
  std::vector<std::string> messages(int levelno = -1) const {
    std::vector<std::string> m;
    for (auto& r : sink->records) {
      if (levelno < 0 || r.levelno == levelno) m.push_back(r.message);
    }
    return m;
  }
  bool has(const std::string& text) const {
    for (auto& r : sink->records) {
      if (r.message == text) return true;
    }
    return false;
  }
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<Collect> sink;
};

}  // namespace vennelcore::evolution::testing
