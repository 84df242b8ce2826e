// A handler whose writes fail: a full disk is reported once and then left
// alone; any other failure is reported with each record it loses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::logging {
namespace {

// Throws for each record it is handed, with an error text other than that of a full disk, so the
// logger never has cause to give up on it.
struct Refusing : Handler {
  void emit(const LogRecord&, const std::string&) override { throw OSError("[Errno 5] Input/output error"); }
};

// Counts matches that do not overlap, because the search resumes behind the match just found. The
// sought text must not be empty: the position would then never advance and the loop would not end.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(LoggingHandlers, AFullDiskIsReportedOnceAndThenLeftAlone) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::shared_ptr<Handler> handler;
    std::size_t reports;
    bool stopped;
  };
  // Five records are logged per case, so a handler that stops after its first failure gives 1
  // report and one that keeps trying gives 5.
  const Case cases[] = {{.handler = std::make_shared<FdHandler>(full, true), .reports = 1, .stopped = true},
                        {.handler = std::make_shared<Refusing>(), .reports = 5, .stopped = false}};
  for (const Case& c : cases) {
    auto logger = get_logger("handlers_test_full_disk");
    logger->propagate = false;
    logger->set_level(log_levels::DEBUG);
    logger->clear_handlers();
    logger->add_handler(c.handler);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) logger->error("record " + std::to_string(i));
    const std::string err = ::testing::internal::GetCapturedStderr();
    logger->clear_handlers();
    EXPECT_EQ(occurrences(err, "--- Logging error ---"), c.reports) << err;
    // Record 0 is the one to look for, since it is reported in both cases.
    EXPECT_NE(err.find("Message: record 0"), std::string::npos) << err;
    EXPECT_EQ(c.handler->stopped_on_full_disk(), c.stopped);
  }
}

}  // namespace
}  // namespace vennelcore::logging
