// Handler levels and the propagate flag change while other threads log.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vennelcore/logging/core.h"

namespace vennelcore::logging {
namespace {

struct Count : Handler {
  std::atomic<long> n{0};
  void emit(const LogRecord&, const std::string&) override { ++n; }
};

TEST(LoggingThreads, LevelsAndPropagationMayChangeWhileOthersLog) {
  // Records that propagate reach the root's handlers: only ours while this runs.
  auto root = root_logger();
  const auto root_handlers = root->handlers();
  root->clear_handlers();
  auto above = std::make_shared<Count>();
  root->add_handler(above);
  auto child = get_logger("threads_test_child");
  child->set_level(log_levels::DEBUG);
  auto own = std::make_shared<Count>();
  child->add_handler(own);
  constexpr int kRecords = 2000;
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      own->set_level(i % 2 ? log_levels::INFO : log_levels::ERROR);
      child->set_level(i % 3 ? log_levels::DEBUG : log_levels::WARNING);
      child->propagate = i % 2 == 0;
    }
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < 3; ++t) {
    loggers.emplace_back([&] {
      for (int i = 0; i < kRecords; ++i) child->info("record");
    });
  }
  for (auto& t : loggers) t.join();
  done = true;
  changer.join();
  EXPECT_LE(own->n.load(), 3 * kRecords);
  EXPECT_LE(above->n.load(), 3 * kRecords);
  // Settled again, the levels and the flag decide as before.
  own->set_level(log_levels::INFO);
  child->set_level(log_levels::DEBUG);
  child->propagate = false;
  const long before = own->n.load(), before_above = above->n.load();
  child->info("kept");
  child->debug("dropped by the handler");
  EXPECT_EQ(own->n.load(), before + 1);
  EXPECT_EQ(above->n.load(), before_above);
  child->clear_handlers();
  root->clear_handlers();
  for (auto& h : root_handlers) root->add_handler(h);
}

}  // namespace
}  // namespace vennelcore::logging
