#include "vennelcore/logging/user_warnings.h"

#include <gtest/gtest.h>

#include <thread>

#include "vennelcore/logging/logging_test_util.h"

namespace vennelcore::logging {
namespace {

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(UserWarnings, EachDistinctTextIsShownOnceOnStandardError) {
  auto dir = testing::fresh_dir("user_warnings");
  auto [out, err] = testing::capture_output(dir, [] {
    user_warning("uw-first text");
    user_warning("uw-second text");
    user_warning("uw-first text");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(count_of(err, "WARNING"), 2u) << err;
  EXPECT_EQ(count_of(err, "uw-first text"), 1u);
  EXPECT_EQ(count_of(err, "uw-second text"), 1u);
  // Shown once for the life of the process, not once per burst.
  auto [out2, err2] = testing::capture_output(dir, [] { user_warning("uw-first text"); });
  EXPECT_EQ(err2, "");
}

TEST(UserWarnings, CollectorTakesEveryCallAndPrintsNothing) {
  auto dir = testing::fresh_dir("user_warnings");
  auto [out, err] = testing::capture_output(dir, [] {
    UserWarningCollector outer;
    user_warning("uw-collected");
    {
      UserWarningCollector inner;
      user_warning("uw-inner");
      user_warning("uw-inner");
      EXPECT_EQ(inner.texts(), (std::vector<std::string>{"uw-inner", "uw-inner"}));
    }
    std::thread t([] { user_warning("uw-from a thread"); });
    t.join();
    EXPECT_EQ(outer.texts(), (std::vector<std::string>{"uw-collected", "uw-from a thread"}));
    EXPECT_TRUE(outer.contains("uw-collected"));
    EXPECT_FALSE(outer.contains("uw-inner"));
    outer.clear();
    EXPECT_TRUE(outer.texts().empty());
  });
  EXPECT_EQ(err, "");
  // A collected text was not marked as shown: with no collector it prints.
  auto [out2, err2] = testing::capture_output(dir, [] { user_warning("uw-collected"); });
  EXPECT_EQ(count_of(err2, "uw-collected"), 1u);
}

}  // namespace
}  // namespace vennelcore::logging
